/*
 * Builds the fixed-size, non-modal Parameters dialog. Each time the program shows it, the dialog
 * fills its controls from the target's current settings. On Ok it writes the control values into a
 * fresh copy of those settings and hands that copy to the target's commit. The combo boxes map by
 * row index onto fixed value lists (kBaudRates, 7/8 data bits, 1/2 stop bits, N/E/O parity), so
 * FormShow and Button1Click must keep the order of the items added in the constructor.
 * SerialDevicesPresent supplies the device nodes for the editable Device box. Cancel and the close
 * button only close, and the next show refills the controls.
 */
#include "core/ui/ParameterUnit.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QShowEvent>
#include <algorithm>
#include <cctype>

#include "core/ui/StausLogUnit.h"
#include "link/AdvCom32.h"
#include "widgets/WindowPlacement.h"

namespace kavrel::core {
namespace {

// Indexed by Baudbox's rows: entry i is the rate of item i, so the two lists must keep the same
// length and order.
const int kBaudRates[] = {9600, 19200, 38400, 57600, 115200};

// Only the position is given; adjustSize fits the label to its text, so a longer caption needs no
// geometry change.
QLabel* AddLabel(const QString& text, QWidget* parent, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->move(left, top);
  label->adjustSize();
  return label;
}

QComboBox* AddList(const QStringList& items, const char* name, QWidget* parent, QRect geometry) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->addItems(items);
  box->setGeometry(geometry);
  return box;
}

}  // namespace

QStringList SerialDevicesPresent(const QString& devFolder) {
  QStringList devices;
  const QDir dir(devFolder);
  for (const char* pattern : {"ttyUSB*", "ttyACM*", "ttyS*"}) {
    // QDir::System is needed because device nodes are not regular files. Each pattern's matches
    // stay together as one block, so USB adapters come before ACM devices and ACM devices before
    // built-in ports.
    QStringList names = dir.entryList({pattern}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    // ttyS10 after ttyS9, as a user counts.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    for (const auto& name : names) devices.append(dir.filePath(name));
  }
  return devices;
}

// Not modal and fixed in size, so the main window stays usable while the dialog is open. Every
// widget below is placed by absolute geometry rather than by a layout.
TParameterForm::TParameterForm(TParameterTarget target, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_target(std::move(target)) {
  setWindowTitle("Kavrel Parameters");
  QFont font("MS Sans Serif", 8);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  setFixedSize(659, 201);
  setModal(false);

  auto* serial = new QGroupBox("Serial Port", this);
  serial->setGeometry(8, 8, 345, 185);
  AddLabel("Com", serial, 12, 28);
  ComSpin = new QSpinBox(serial);
  ComSpin->setObjectName("ComSpin");
  ComSpin->setRange(1, 255);
  ComSpin->setGeometry(80, 24, 60, 22);
  AddLabel("Baudrate", serial, 12, 56);
  Baudbox = AddList({"9600", "19200", "38400", "57600", "115200"}, "Baudbox", serial, {80, 52, 80, 22});
  AddLabel("Databits", serial, 12, 84);
  Databox = AddList({"7", "8"}, "Databox", serial, {80, 80, 60, 22});
  AddLabel("Stopbits", serial, 176, 28);
  Stopbox = AddList({"1", "2"}, "Stopbox", serial, {240, 24, 90, 22});
  AddLabel("Parity", serial, 176, 56);
  Paritybox = AddList({"none", "even", "odd"}, "Paritybox", serial, {240, 52, 90, 22});
  AddLabel("Device", serial, 12, 112);
  DeviceBox = new QComboBox(serial);
  DeviceBox->setObjectName("DeviceBox");
  DeviceBox->setEditable(true);
  DeviceBox->setInsertPolicy(QComboBox::NoInsert);
  DeviceBox->setGeometry(80, 108, 250, 22);
  DeviceBox->lineEdit()->setPlaceholderText("by Com number");
  DeviceBox->setToolTip(
      "Serial device to open, or tcp://HOST:PORT for a serial server on the network; empty: the Com number "
      "decides (Com n is /dev/ttyS<n-1>)");
  DTRBox = new QCheckBox("Set DTR handshake to active", serial);
  DTRBox->setObjectName("DTRBox");
  DTRBox->setGeometry(12, 136, 320, 20);
  RTSBox = new QCheckBox("Set RTS handshake to active", serial);
  RTSBox->setObjectName("RTSBox");
  RTSBox->setGeometry(12, 158, 320, 20);

  auto* graphics = new QGroupBox("Graphics", this);
  graphics->setGeometry(361, 8, 290, 56);
  AddLabel("Horizontal span / minutes", graphics, 12, 28);
  Spanedit = new QSpinBox(graphics);
  Spanedit->setObjectName("Spanedit");
  Spanedit->setRange(1, 14400);
  Spanedit->setSingleStep(10);
  Spanedit->setGeometry(190, 24, 88, 22);

  auto* efc = new QGroupBox("EFC", this);
  efc->setGeometry(361, 70, 290, 88);
  AddLabel("1 EFC unit equals", efc, 12, 28);
  MantissaEdit = new QDoubleSpinBox(efc);
  MantissaEdit->setObjectName("MantissaEdit");
  MantissaEdit->setDecimals(1);
  MantissaEdit->setRange(-9.9, 9.9);
  MantissaEdit->setSingleStep(0.1);
  MantissaEdit->setGeometry(120, 24, 56, 22);
  AddLabel("X 10", efc, 184, 28);
  ExponentEdit = new QSpinBox(efc);
  ExponentEdit->setObjectName("ExponentEdit");
  ExponentEdit->setRange(-99, 99);
  ExponentEdit->setGeometry(214, 24, 64, 22);
  AddLabel("relative change in OCXO frequency", efc, 12, 58);

  // Alarms always go into the status log; this switches their desktop notifications.
  NotifyBox = new QCheckBox("Alarm notifications", this);
  NotifyBox->setObjectName("NotifyBox");
  NotifyBox->setGeometry(365, 168, 126, 20);
  NotifyBox->setToolTip(
      "Show a desktop notification when the reference leaves or regains lock, or when no "
      "complete sample has come for three cycles");

  Button1 = new QPushButton("&Ok", this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(495, 166, 75, 25);
  Button1->setDefault(true);
  Button2 = new QPushButton("&Cancel", this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(576, 166, 75, 25);
  // Button1Click and Button2Click are plain methods, not slots, so lambdas connect them.
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TParameterForm::showEvent(QShowEvent* event) {
  // Only a show the program asks for recentres and refills the dialog. A spontaneous show from the
  // window system, such as restoring it after minimising, keeps the user's unsaved edits.
  if (!event->spontaneous()) {
    widgets::CentreOnParent(this);
    FormShow();
  }
  QDialog::showEvent(event);
}

void TParameterForm::FormShow() {
  // Without a current callback, the controls show a default-constructed TSettings.
  const TSettings values = m_target.current ? m_target.current() : TSettings{};
  const TSerialSettings& line = values.serial;
  ComSpin->setValue(line.port);
  // The loop starts at 1 because index 0 is the default: 38400 matches at i=2 and selects that
  // row, while 4800 matches nothing and leaves 9600 selected.
  int baudIndex = 0;  // any rate not in the list shows as 9600
  for (int i = 1; i < 5; ++i) {
    if (kBaudRates[i] == line.baud) baudIndex = i;
  }
  Baudbox->setCurrentIndex(baudIndex);
  Databox->setCurrentIndex(line.databits == 7 ? 0 : 1);
  Stopbox->setCurrentIndex(line.stopbits == 1 ? 0 : 1);
  // Case is ignored, so 'e' becomes 'E' and selects even; any letter other than N or E selects
  // odd. Likewise, any data bits but 7 show 8, and any stop bits but 1 show 2.
  const char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(line.parity)));
  Paritybox->setCurrentIndex(parity == 'N' ? 0 : parity == 'E' ? 1 : 2);
  DTRBox->setChecked(line.dtr);
  RTSBox->setChecked(line.rts);
  DeviceBox->clear();
  // A blank first row lets the user pick the empty entry, which leaves the Com number to decide.
  // Calling setEditText after adding the rows restores the stored device even when it is not among
  // the devices present.
  DeviceBox->addItem(QString());
  DeviceBox->addItems(SerialDevicesPresent());
  DeviceBox->setEditText(QString::fromStdString(line.device));

  Spanedit->setValue(values.spanMinutes);
  MantissaEdit->setValue(values.efcMantissa);
  ExponentEdit->setValue(values.efcExponent);
  NotifyBox->setChecked(values.notifications);
}

void TParameterForm::Button1Click() {
  // With either callback missing, nothing is committed and the dialog stays open.
  if (!m_target.current || !m_target.commit) return;
  // Starts from the settings as they stand now, not as they were at show time, so any field the
  // dialog has no control for keeps its current value.
  TSettings values = m_target.current();
  TSerialSettings& line = values.serial;
  line.port = ComSpin->value();
  // Trimmed, so a device text of only spaces is stored empty and the Com number decides.
  line.device = DeviceBox->currentText().trimmed().toStdString();
  // currentIndex is -1 only on an empty combo box; each guard then keeps the old value instead of
  // indexing out of range.
  if (Baudbox->currentIndex() >= 0) line.baud = kBaudRates[Baudbox->currentIndex()];
  if (Databox->currentIndex() >= 0) line.databits = Databox->currentIndex() == 0 ? 7 : 8;
  if (Stopbox->currentIndex() >= 0) line.stopbits = Stopbox->currentIndex() == 0 ? 1 : 2;
  // Rows 0, 1 and 2 map to 'N', 'E' and 'O', in the order of the Paritybox items.
  if (Paritybox->currentIndex() >= 0) line.parity = "NEO"[Paritybox->currentIndex()];
  line.dtr = DTRBox->isChecked();
  line.rts = RTSBox->isChecked();
  values.spanMinutes = Spanedit->value();
  values.efcMantissa = MantissaEdit->value();
  values.efcExponent = ExponentEdit->value();
  values.notifications = NotifyBox->isChecked();

  // The commit may reopen the port and read a longer history: the wait cursor meanwhile.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TSettingsCommit commit = m_target.commit(values);
  QApplication::restoreOverrideCursor();
  // A port that does not open is said so in a box that does not wait for the user; the polling
  // thread keeps trying it once per cycle, and the status bar shows how it stands.
  if (commit.PortReopened && !commit.PortOpen) {
    // Parented to the dialog's own parent, so the box outlives this dialog's close.
    // WA_DeleteOnClose deletes it once dismissed, and the QPointer in m_portErrorBox then reads
    // null.
    auto* box = new QMessageBox(
        QMessageBox::Warning, windowTitle(),
        QStringLiteral("Error opening COM%1: %2").arg(line.port).arg(QString::fromStdString(commit.PortError)),
        QMessageBox::Ok, parentWidget());
    box->setObjectName(QStringLiteral("PortErrorBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    m_portErrorBox = box;
  }
  // Closes whether or not the port opened.
  close();
}

void TParameterForm::Button2Click() {
  close();
}

}  // namespace kavrel::core
