// The logs and their windows against kavrel-sim in real time: the main window polls the simulator
// over a pseudo-terminal while the simulator changes its state and queues error entries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "core/ui/ErrorUnit.h"
#include "core/ui/MainUnit.h"
#include "core/ui/StausLogUnit.h"
#include "support/EventLoop.h"

// Readable failure messages for the line lists compared below.
void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace kavrel::core {
namespace {

QStringList FileLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromLatin1(f.readAll()).split("\r\n");
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  return lines;
}

QStringList Messages(const QStringList& lines) {
  QStringList out;
  for (const auto& line : lines) out << line.mid(21);
  return out;
}

// One run of the program's windows that matter here, in the order the program creates them.
struct TProgramRun {
  explicit TProgramRun(const TSessionOptions& options)
      : Session(options),
        Hub(Session),
        Main(Session, Session.View(), Hub),
        StatusLogWindow(Session.StatusLogView(), &Main),
        ErrorWindow(Session.ErrorLogView(), &Main) {
    Main.AttachAction(TMenuItem::WriteCommentToLog,
                      [this] { StatusLogWindow.WriteCommentToLog(Session.CommentLog()); });
    Session.Start();
  }
  ~TProgramRun() { Main.close(); }
  TSession Session;
  TSessionSignals Hub;
  TMainForm Main;
  TStatusLogForm StatusLogWindow;
  TErrorForm ErrorWindow;
};

// Every log line is "yyyy-mm-dd hh:nn:ss: " and the message, stamped with a recent UTC time.
void ExpectStamped(const QStringList& lines) {
  static const QRegularExpression stamp(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d): \S)");
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const auto& line : lines) {
    const auto match = stamp.match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    QDateTime when = QDateTime::fromString(match.captured(1), "yyyy-MM-dd hh:mm:ss");
    when.setTimeSpec(Qt::UTC);
    EXPECT_LT(std::abs(when.secsTo(now)), 300) << line.toStdString();
  }
}

TEST(LogsEndToEnd, StateChangesErrorsAndACommentAgainstTheSimulator) {
  const QString sim = KAVREL_BINARY_DIR "/tools/sim/kavrel-sim";
  ASSERT_TRUE(QFile::exists(sim)) << "kavrel-sim not built";
  QTemporaryDir dir;
  const QString link = dir.filePath("receiver");
  QProcess simulator;
  simulator.start(sim, {"--link", link, "--family", "z3815", "--state-script", "0:LOCK,22:HOLD", "--errors",
                        "--error-interval", "25"});
  ASSERT_TRUE(simulator.waitForStarted(5000));
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return QFile::exists(link); }, 10000));
  {
    QFile ini(dir.filePath("kavrel.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[Serial]\r\nDevice=" + link + "\r\n").toLatin1());
  }
  TSessionOptions options;
  options.Folder = dir.path().toStdString();
  options.IniPath = dir.filePath("kavrel.ini").toStdString();
  const QString statusPath = dir.filePath("KavrelStatus.Txt");
  const QString errorPath = dir.filePath("KavrelError.Txt");

  {
    TProgramRun run(options);
    ASSERT_TRUE(
        test::ProcessEventsUntil([&] { return FileLines(statusPath).join('\n').contains("changed to HOLD"); }, 60000))
        << FileLines(statusPath).join('\n').toStdString();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return FileLines(errorPath).size() >= 3; }, 40000))
        << FileLines(errorPath).join('\n').toStdString();

    const QStringList status = FileLines(statusPath);
    // Leaving lock is also an alarm, logged right after the change.
    EXPECT_EQ(Messages(status),
              QStringList({"The last Smartclock Status is undefined", "Starting with status LOCK",
                           "The Smartclock Status has changed to HOLD", "Alarm: the reference has left lock"}));
    ExpectStamped(status);
    const QStringList errors = FileLines(errorPath);
    // The entry queued at the simulator's start is cleared by the start-up "*CLS", so the first
    // answer is the no-error one; the entry queued at 25 s is read once and then the queue is empty.
    EXPECT_EQ(Messages(errors).mid(0, 3),
              QStringList({"+0,\"No error\"", "-221,\"Settings conflict\"", "+0,\"No error\""}));
    ExpectStamped(errors);
    // Every line logged during the run is in the Error Log window too.
    EXPECT_EQ(run.ErrorWindow.Memo->toPlainText().split('\n').mid(0, 3), errors.mid(0, 3));
    // The state lines go to the file only; the window shows the file as it was at start (none).
    EXPECT_TRUE(run.StatusLogWindow.Memo1->toPlainText().isEmpty());

    // A comment typed through the input box of "&Write Comment to Log".
    QTimer::singleShot(0, [] {
      auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), "Adding comments to the status history");
      EXPECT_EQ(box->labelText(), "Please enter your comment");
      box->findChild<QLineEdit*>()->setText("GPS antenna moved");
      box->accept();
    });
    run.Main.MenuAction(TMenuItem::WriteCommentToLog)->trigger();
    const QStringList withComment = FileLines(statusPath);
    ASSERT_EQ(withComment.size(), 5);
    EXPECT_EQ(withComment.back().mid(19), ": User comment: GPS antenna moved");
    ExpectStamped(withComment);
    EXPECT_EQ(run.StatusLogWindow.Memo1->toPlainText(), withComment.back());
  }
  // Closing saved the settings, the device included.
  const QStringList ini = FileLines(dir.filePath("kavrel.ini"));
  EXPECT_TRUE(ini.contains("Device=" + link));
  EXPECT_TRUE(ini.contains("Az[359]=90"));

  // A restart while the receiver still holds: the state is restored from the file, so nothing is
  // logged; the first error answer is logged again although the file already ends with it.
  const QStringList statusBefore = FileLines(statusPath);
  const QStringList errorsBefore = FileLines(errorPath);
  {
    TProgramRun run(options);
    EXPECT_EQ(run.StatusLogWindow.Memo1->toPlainText().split('\n'), statusBefore);
    EXPECT_EQ(run.ErrorWindow.Memo->toPlainText().split('\n'), errorsBefore);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return FileLines(errorPath).size() > errorsBefore.size(); }, 40000));
    // The state answer of the same cycle has been handled by now; give the timer a moment anyway.
    test::ProcessEventsFor(1000);
    EXPECT_EQ(FileLines(statusPath), statusBefore);
    const QStringList errors = FileLines(errorPath);
    ASSERT_EQ(errors.mid(0, errorsBefore.size()), errorsBefore);
    EXPECT_EQ(errors.size(), errorsBefore.size() + 1);
    EXPECT_EQ(run.ErrorWindow.Memo->toPlainText().split('\n'), errors);
  }
  simulator.terminate();
  simulator.waitForFinished(5000);
}

}  // namespace
}  // namespace kavrel::core
