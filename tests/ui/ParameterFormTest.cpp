#include "core/ui/ParameterUnit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "link/AdvCom32.h"

namespace kavrel::core {
namespace {

// A pseudo-terminal whose other end stands in for the receiver's serial line.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) m_slave = ::ptsname(m_master);
  }
  ~PseudoTerminal() {
    if (m_master >= 0) ::close(m_master);
  }
  const std::string& Path() const { return m_slave; }

 private:
  int m_master = -1;
  std::string m_slave;
};

// The main window's side of the dialog: its port, its values and a record of its actions.
struct MainSide {
  link::T_AdvCom32 port;
  TSettings values;
  std::vector<std::string> actions;
  TParameterTarget Target() {
    TParameterTarget t;
    t.port = &port;
    t.values = &values;
    t.reloadForSpan = [this] {
      actions.push_back("reload span=" + std::to_string(values.spanMinutes) +
                        (QApplication::overrideCursor() ? " busy" : ""));
    };
    t.saveSettings = [this] {
      actions.push_back("save span=" + std::to_string(values.spanMinutes) + (port.Opened() ? " open" : " closed"));
    };
    return t;
  }
};

TEST(ParameterForm, CaptionsAndLimits) {
  MainSide main;
  TParameterForm form(main.Target());
  EXPECT_EQ(form.windowTitle(), "Kavrel Parameters");
  EXPECT_EQ(form.size(), QSize(659, 201));
  EXPECT_EQ(form.ComSpin->minimum(), 1);
  EXPECT_EQ(form.ComSpin->maximum(), 255);
  EXPECT_EQ(form.Spanedit->minimum(), 1);
  EXPECT_EQ(form.Spanedit->maximum(), 14400);
  EXPECT_EQ(form.Spanedit->singleStep(), 10);
  EXPECT_EQ(form.MantissaEdit->decimals(), 1);
  EXPECT_EQ(form.MantissaEdit->maximum(), 9.9);
  EXPECT_EQ(form.ExponentEdit->minimum(), -99);
  EXPECT_EQ(form.ExponentEdit->maximum(), 99);
  EXPECT_EQ(form.DTRBox->text(), "Set DTR handshake to active");
  EXPECT_EQ(form.RTSBox->text(), "Set RTS handshake to active");
  EXPECT_EQ(form.Button1->text(), "&Ok");
  EXPECT_EQ(form.Button2->text(), "&Cancel");
  QStringList bauds;
  for (int i = 0; i < form.Baudbox->count(); ++i) bauds << form.Baudbox->itemText(i);
  EXPECT_EQ(bauds, QStringList({"9600", "19200", "38400", "57600", "115200"}));
  EXPECT_FALSE(form.isModal());
}

TEST(ParameterForm, ShowFillsTheControlsFromTheRunningState) {
  struct Case {
    int baud, databits, stopbits;
    char parity;
    const char *baudShown, *dataShown, *stopShown, *parityShown;
  };
  const Case cases[] = {
      {9600, 8, 1, 'N', "9600", "8", "1", "none"},
      {4800, 7, 2, 'E', "9600", "7", "2", "even"},
      {115200, 5, 3, 'O', "115200", "8", "2", "odd"},
      {57600, 6, 1, 'M', "57600", "8", "1", "odd"},
  };
  for (const auto& c : cases) {
    MainSide main;
    main.port.SetBaud(c.baud);
    main.port.SetDatabits(c.databits);
    main.port.SetStopbits(c.stopbits);
    main.port.SetParity(c.parity);
    main.port.SetPort(7);
    main.port.SetDtr(true);
    main.values.spanMinutes = 2880;
    main.values.efcMantissa = 2.5;
    main.values.efcExponent = -11;
    TParameterForm form(main.Target());
    form.show();
    EXPECT_EQ(form.Baudbox->currentText(), c.baudShown) << c.baud;
    EXPECT_EQ(form.Databox->currentText(), c.dataShown);
    EXPECT_EQ(form.Stopbox->currentText(), c.stopShown);
    EXPECT_EQ(form.Paritybox->currentText(), c.parityShown);
    EXPECT_EQ(form.ComSpin->value(), 7);
    EXPECT_TRUE(form.DTRBox->isChecked());
    EXPECT_FALSE(form.RTSBox->isChecked());
    EXPECT_EQ(form.Spanedit->value(), 2880);
    EXPECT_EQ(form.MantissaEdit->value(), 2.5);
    EXPECT_EQ(form.ExponentEdit->value(), -11);
    EXPECT_EQ(form.DeviceBox->currentText(), "");
  }
}

TEST(ParameterForm, OkReopensThePortWithTheNewLineSettings) {
  PseudoTerminal pty;
  ASSERT_FALSE(pty.Path().empty());
  MainSide main;
  main.port.SetBaud(4800);  // from a hand-edited file
  TParameterForm form(main.Target());
  form.show();
  EXPECT_FALSE(main.port.Opened());

  form.ComSpin->setValue(3);
  form.Baudbox->setCurrentText("38400");
  form.Databox->setCurrentText("7");
  form.Stopbox->setCurrentText("2");
  form.Paritybox->setCurrentText("even");
  form.DTRBox->setChecked(true);
  form.DeviceBox->setEditText(QString::fromStdString(" " + pty.Path() + " "));
  form.Button1->click();

  EXPECT_TRUE(main.port.Opened());
  EXPECT_EQ(main.port.DevicePath(), pty.Path());
  EXPECT_EQ(main.port.Port(), 3);
  EXPECT_EQ(main.port.Baud(), 38400);
  EXPECT_EQ(main.port.Databits(), 7);
  EXPECT_EQ(main.port.Stopbits(), 2);
  EXPECT_EQ(main.port.Parity(), 'E');
  EXPECT_TRUE(main.port.Dtr());
  EXPECT_FALSE(main.port.Rts());
  EXPECT_FALSE(main.port.ShowErrors());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(main.actions, std::vector<std::string>{"save span=1440 open"});

  // Shown again and confirmed unchanged: 4800 was replaced by the 9600 the list showed, and an
  // empty device hands the choice back to the Com number.
  main.port.SetBaud(4800);
  form.show();
  form.DeviceBox->setEditText("");
  form.Button1->click();
  EXPECT_EQ(main.port.Baud(), 9600);
  EXPECT_EQ(main.port.DevicePath(), "/dev/ttyS2");
}

TEST(ParameterForm, OnlyAnEnlargedSpanReloadsTheCharts) {
  struct Case {
    int before, after;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {1440, 2880, {"reload span=2880 busy", "save span=2880 closed"}},
      {1440, 60, {"save span=60 closed"}},
      {1440, 1440, {"save span=1440 closed"}},
  };
  for (const auto& c : cases) {
    MainSide main;
    main.port.SetDevice("/nonexistent/tty");  // the port stays closed, quietly
    main.values.spanMinutes = c.before;
    TParameterForm form(main.Target());
    form.show();
    form.Spanedit->setValue(c.after);
    form.MantissaEdit->setValue(3.3);
    form.ExponentEdit->setValue(-10);
    form.Button1->click();
    EXPECT_EQ(main.actions, c.actions) << c.after;
    EXPECT_EQ(main.values.spanMinutes, c.after);
    EXPECT_DOUBLE_EQ(main.values.efcMantissa, 3.3);
    EXPECT_EQ(main.values.efcExponent, -10);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
}

// The alarm notifications' check box shows the running value and Ok stores it before saving.
TEST(ParameterForm, NotificationSwitch) {
  MainSide main;
  TParameterForm form(main.Target());
  EXPECT_EQ(form.NotifyBox->text(), "Alarm notifications");
  for (bool on : {true, false}) {
    main.values.notifications = on;
    form.show();
    EXPECT_EQ(form.NotifyBox->isChecked(), on);
    form.NotifyBox->setChecked(!on);
    form.Button1->click();
    EXPECT_EQ(main.values.notifications, !on);
    ASSERT_FALSE(main.actions.empty());
    EXPECT_EQ(main.actions.back().substr(0, 4), "save");
  }
  // Cancel keeps it.
  main.values.notifications = true;
  form.show();
  if (qEnvironmentVariableIsSet("KAVREL_SCREENSHOT_DIR"))
    form.grab().save(QDir(qEnvironmentVariable("KAVREL_SCREENSHOT_DIR")).filePath("parameters.png"));
  form.NotifyBox->setChecked(false);
  form.Button2->click();
  EXPECT_TRUE(main.values.notifications);
}

// Ok with a port that does not open says so in a box that does not wait: Ok has returned, the
// settings are saved, and the box names the device and the reason.
TEST(ParameterForm, OkWithAPortThatDoesNotOpenSaysSoWithoutBlocking) {
  MainSide main;
  TParameterForm form(main.Target());
  form.show();
  form.DeviceBox->setEditText("/nonexistent/kavrel-adapter");
  form.Button1Click();
  EXPECT_FALSE(form.isVisible());
  ASSERT_EQ(main.actions.size(), 1u);
  EXPECT_EQ(main.actions.back().substr(0, 5), "save ");
  QMessageBox* box = form.PortErrorBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());
  EXPECT_TRUE(box->text().contains("/nonexistent/kavrel-adapter: no such device")) << box->text().toStdString();
  EXPECT_TRUE(box->text().startsWith("Error opening COM")) << box->text().toStdString();
  box->close();
  // Still wanted: the polling thread will try it again.
  EXPECT_TRUE(main.port.DeviceLost());
}

TEST(ParameterForm, CancelAppliesNothing) {
  MainSide main;
  TParameterForm form(main.Target());
  form.show();
  form.ComSpin->setValue(9);
  form.Spanedit->setValue(9000);
  form.MantissaEdit->setValue(5);
  form.Button2->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(main.port.Port(), 1);
  EXPECT_EQ(main.values.spanMinutes, 1440);
  EXPECT_EQ(main.values.efcMantissa, 1.0);
  EXPECT_TRUE(main.actions.empty());
  // The next showing starts from the running state again.
  form.show();
  EXPECT_EQ(form.ComSpin->value(), 1);
  EXPECT_EQ(form.Spanedit->value(), 1440);
}

TEST(ParameterForm, DeviceListHoldsTheSerialDevicesPresent) {
  QTemporaryDir dev;
  for (const char* name : {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "ttyACM0", "tty0", "ttyUSBx.lock", "null"}) {
    QFile f(dev.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QStringList expected;
  for (const char* name : {"ttyUSB0", "ttyUSBx.lock", "ttyACM0", "ttyACM1", "ttyS2", "ttyS10"})
    expected << dev.filePath(name);
  EXPECT_EQ(SerialDevicesPresent(dev.path()), expected);
  EXPECT_TRUE(SerialDevicesPresent(dev.filePath("missing")).isEmpty());
}

}  // namespace
}  // namespace kavrel::core
