#include "core/ui/ParameterUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "support/Captures.h"

namespace kavrel::core {
namespace {

// The other side of the dialog: the settings it is shown and the copies it commits.
struct TMainSide {
  TSettings values;
  TSettingsCommit reply;  // what each commit answers
  std::vector<TSettings> commits;
  std::vector<Qt::CursorShape> cursors;  // the override cursor during each commit (ArrowCursor: none)
  TParameterTarget Target() {
    TParameterTarget t;
    t.current = [this] { return values; };
    t.commit = [this](const TSettings& edited) {
      commits.push_back(edited);
      cursors.push_back(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor);
      values = edited;
      return reply;
    };
    return t;
  }
};

TEST(ParameterForm, CaptionsAndLimits) {
  TMainSide main;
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
  struct TCase {
    int baud, databits, stopbits;
    char parity;
    const char *baudShown, *dataShown, *stopShown, *parityShown;
  };
  const TCase cases[] = {
      {9600, 8, 1, 'N', "9600", "8", "1", "none"},
      {4800, 7, 2, 'E', "9600", "7", "2", "even"},
      {115200, 5, 3, 'O', "115200", "8", "2", "odd"},
      {57600, 6, 1, 'M', "57600", "8", "1", "odd"},
  };
  for (const auto& c : cases) {
    TMainSide main;
    main.values.serial.baud = c.baud;
    main.values.serial.databits = c.databits;
    main.values.serial.stopbits = c.stopbits;
    main.values.serial.parity = c.parity;
    main.values.serial.port = 7;
    main.values.serial.dtr = true;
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

TEST(ParameterForm, OkCommitsTheEditedCopyWhole) {
  TMainSide main;
  main.values.serial.baud = 4800;  // from a hand-edited file
  main.values.horizonLine[17] = 12;
  TParameterForm form(main.Target());
  form.show();

  form.ComSpin->setValue(3);
  form.Baudbox->setCurrentText("38400");
  form.Databox->setCurrentText("7");
  form.Stopbox->setCurrentText("2");
  form.Paritybox->setCurrentText("even");
  form.DTRBox->setChecked(true);
  form.DeviceBox->setEditText(" /dev/ttyUSB3 ");
  form.Spanedit->setValue(2880);
  form.MantissaEdit->setValue(3.3);
  form.ExponentEdit->setValue(-10);
  form.Button1->click();

  ASSERT_EQ(main.commits.size(), 1u);
  const TSettings& c = main.commits[0];
  EXPECT_EQ(c.serial.device, "/dev/ttyUSB3");
  EXPECT_EQ(c.serial.port, 3);
  EXPECT_EQ(c.serial.baud, 38400);
  EXPECT_EQ(c.serial.databits, 7);
  EXPECT_EQ(c.serial.stopbits, 2);
  EXPECT_EQ(c.serial.parity, 'E');
  EXPECT_TRUE(c.serial.dtr);
  EXPECT_FALSE(c.serial.rts);
  EXPECT_EQ(c.spanMinutes, 2880);
  EXPECT_DOUBLE_EQ(c.efcMantissa, 3.3);
  EXPECT_EQ(c.efcExponent, -10);
  EXPECT_EQ(c.horizonLine[17], 12);  // what the dialog does not edit comes back as it was
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.PortErrorBox(), nullptr);

  // Shown again and confirmed: a rate outside the list goes back as the 9600 the list showed, and
  // an empty device hands the choice back to the Com number.
  main.values.serial.baud = 4800;
  form.show();
  form.DeviceBox->setEditText("");
  form.Button1->click();
  ASSERT_EQ(main.commits.size(), 2u);
  EXPECT_EQ(main.commits[1].serial.baud, 9600);
  EXPECT_EQ(main.commits[1].serial.device, "");
}

// The commit reopens ports and reads history, which takes a while: the dialog shows the wait
// cursor during it, and only then.
TEST(ParameterForm, OkShowsTheWaitCursorWhileCommitting) {
  TMainSide main;
  TParameterForm form(main.Target());
  form.show();
  form.Button1->click();
  ASSERT_EQ(main.cursors.size(), 1u);
  EXPECT_EQ(main.cursors[0], Qt::WaitCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The alarm notifications' check box shows the running value and Ok commits it.
TEST(ParameterForm, NotificationSwitch) {
  TMainSide main;
  TParameterForm form(main.Target());
  EXPECT_EQ(form.NotifyBox->text(), "Alarm notifications");
  for (bool on : {true, false}) {
    main.values.notifications = on;
    form.show();
    EXPECT_EQ(form.NotifyBox->isChecked(), on);
    form.NotifyBox->setChecked(!on);
    form.Button1->click();
    ASSERT_FALSE(main.commits.empty());
    EXPECT_EQ(main.commits.back().notifications, !on);
  }
  // Cancel keeps it.
  main.values.notifications = true;
  form.show();
  if (qEnvironmentVariableIsSet("KAVREL_SCREENSHOT_DIR"))
    form.grab().save(QDir(qEnvironmentVariable("KAVREL_SCREENSHOT_DIR")).filePath("parameters.png"));
  form.NotifyBox->setChecked(false);
  const std::size_t before = main.commits.size();
  form.Button2->click();
  EXPECT_EQ(main.commits.size(), before);
}

// Ok with a port that does not open says so in a box that does not wait: Ok has returned, the
// settings are saved, and the box names the device and the reason.
TEST(ParameterForm, OkWithAPortThatDoesNotOpenSaysSoWithoutBlocking) {
  QTemporaryDir dir;
  TSessionOptions options;
  options.Folder = dir.path().toStdString();
  options.IniPath = options.Folder + "/kavrel.ini";
  TSession session(options);
  session.Start();
  TParameterTarget target;
  target.current = [&] { return session.Settings(); };
  target.commit = [&](const TSettings& values) { return session.CommitSettings(values); };
  TParameterForm form(target);
  form.show();
  form.DeviceBox->setEditText("/nonexistent/kavrel-adapter");
  form.Button1Click();
  EXPECT_FALSE(form.isVisible());
  QMessageBox* box = form.PortErrorBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());
  EXPECT_TRUE(box->text().contains("/nonexistent/kavrel-adapter: no such device")) << box->text().toStdString();
  EXPECT_TRUE(box->text().startsWith("Error opening COM")) << box->text().toStdString();
  box->close();
  // Saved all the same, and still wanted: the polling thread will try it again.
  EXPECT_NE(test::ReadFileBytes(options.IniPath).find("Device=/nonexistent/kavrel-adapter"), std::string::npos);
  EXPECT_TRUE(session.View().PortLost());
  session.Stop();
}

TEST(ParameterForm, CancelAppliesNothing) {
  TMainSide main;
  TParameterForm form(main.Target());
  form.show();
  form.ComSpin->setValue(9);
  form.Spanedit->setValue(9000);
  form.MantissaEdit->setValue(5);
  form.Button2->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(main.commits.empty());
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
