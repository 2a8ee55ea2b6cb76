#pragma once
// TParameterForm, "Kavrel Parameters": edits the serial line, the chart span and the EFC scale.
// Shown without blocking the main window. FormShow fills the controls from the running state;
// Ok applies them in a fixed order (port closed, new line settings, port opened, span reload
// when enlarged, EFC scale, settings saved); Cancel applies nothing.
//
// The "Device" list is an addition for Linux: the serial devices present, editable; empty means
// that the COM number decides.
//
// UI thread only. The port, the settings values and the callbacks belong to the main window and
// must outlive the dialog.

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

#include "core/Settings.h"

namespace kavrel::link {
class T_AdvCom32;
}

namespace kavrel::core {

// What the dialog works on: the main window's port and values, and two of its actions.
struct TParameterTarget {
  link::T_AdvCom32* port = nullptr;
  // SpanMinutes, EfcMantissa and EfcExponent of the main window (its serial values live in the
  // port object).
  TSettings* values = nullptr;
  // After the span was enlarged and SpanMinutes set: empty the main chart and the holdover
  // window's series and reload them from the data files.
  std::function<void()> reloadForSpan;
  // SaveSettings of the main window.
  std::function<void()> saveSettings;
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
