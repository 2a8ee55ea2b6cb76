#pragma once
// TParameterForm, "Kavrel Parameters": edits the serial line, the chart span and the EFC scale.
// Shown without blocking the main window. FormShow fills the controls from a copy of the running
// settings; Ok commits the edited copy (the port reopens only when a line setting changed, the
// history is read again when the span grew, the file is written), the wait cursor shown meanwhile;
// Cancel applies nothing.
//
// The "Device" list is an addition for Linux: the serial devices present, editable; empty means
// that the COM number decides.
//
// UI thread only. What the callbacks reach must outlive the dialog.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <functional>

#include "core/Session.h"

namespace kavrel::core {

// What the dialog works on: the settings as they stand, and the commit of an edited copy.
struct TParameterTarget {
  std::function<TSettings()> current;
  std::function<TSettingsCommit(const TSettings& values)> commit;
};

// The serial devices present in devFolder, sorted: ttyUSB*, ttyACM*, then ttyS* (full paths).
QStringList SerialDevicesPresent(const QString& devFolder = "/dev");

class TParameterForm : public QDialog {
  Q_OBJECT
 public:
  explicit TParameterForm(TParameterTarget target, QWidget* parent = nullptr);

  void FormShow();
  void Button1Click();  // Ok
  void Button2Click();  // Cancel

  QSpinBox* ComSpin = nullptr;
  QComboBox* Baudbox = nullptr;
  QComboBox* Databox = nullptr;
  QComboBox* Stopbox = nullptr;
  QComboBox* Paritybox = nullptr;
  QCheckBox* DTRBox = nullptr;
  QCheckBox* RTSBox = nullptr;
  QComboBox* DeviceBox = nullptr;
  QSpinBox* Spanedit = nullptr;
  QDoubleSpinBox* MantissaEdit = nullptr;
  QSpinBox* ExponentEdit = nullptr;
  QCheckBox* NotifyBox = nullptr;  // desktop notifications of alarms
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  // The box of the last Ok whose port did not open, while it is shown (else null).
  QMessageBox* PortErrorBox() const { return m_portErrorBox; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TParameterTarget m_target;
  QPointer<QMessageBox> m_portErrorBox;
};

}  // namespace kavrel::core
