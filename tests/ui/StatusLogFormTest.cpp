/*
 * Tests for the status-log and error-log windows, each built over a view wrapped around a record
 * log kept in a temporary folder. Each test writes or breaks the log file first, then checks what
 * the window's memo shows against what the file holds. Comments go through a modal input box that
 * AnswerInputBox answers from the event loop, and failures reach the reporter handed to
 * TCommentLog. The last test checks where a log window is placed over its owner.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "core/ui/ErrorUnit.h"
#include "core/ui/StausLogUnit.h"

namespace kavrel::core {
namespace {

// A fixed time, so every expected line can carry "2016-05-04 12:34:50"; EXPECT rather than ASSERT,
// since ASSERT only works in functions returning void.
base::TDateTime Stamp() {
  base::TDateTime t = 0;
  base::TDateTimeParts p;
  p.year = 2016, p.month = 5, p.day = 4, p.hour = 12, p.minute = 34, p.second = 50;
  EXPECT_TRUE(base::TryEncodeDateTime(p, t));
  return t;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  // An unopenable file gives an empty array, so a check on it fails on content instead of stopping
  // the test.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // A failed ASSERT here leaves only this helper; the calling test runs on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Answers the next modal input box: types text and presses OK, or cancels when cancel is set.
// Also reports what the box asked, so the caption and prompt can be checked.
void AnswerInputBox(const QString& text, bool cancel, QString* caption = nullptr, QString* prompt = nullptr) {
  // WriteCommentToLog blocks in the dialog's own event loop, so the answer must be queued before
  // the call; the zero-delay timer fires inside that loop, once the box is the active modal
  // widget.
  QTimer::singleShot(0, [=] {
    auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    if (caption) *caption = box->windowTitle();
    if (prompt) *prompt = box->labelText();
    if (cancel) {
      box->reject();
      return;
    }
    // Typed into the edit field, as the user would.
    box->findChild<QLineEdit*>()->setText(text);
    box->accept();
  });
}

TEST(StatusLogForm, CreationLoadsTheFileAndRestoresTheState) {
  QTemporaryDir dir;
  // The byte 0xE9 in the file must come back as the character U+00E9 in the memo.
  WriteAll(dir.filePath("KavrelStatus.Txt"),
           "2016-05-01 00:00:00: Starting with status HOLD\r\n2016-05-01 00:10:00: User comment: caf\xe9\r\n");
  record::TStatusLog log(dir.path().toStdString());
  TStatusLogView view(log);
  TStatusLogForm form(view);
  EXPECT_EQ(form.windowTitle(), "Kavrel Status Log");
  EXPECT_EQ(form.size(), QSize(568, 375));
  EXPECT_FALSE(form.Memo1->isReadOnly());
  EXPECT_EQ(
      form.Memo1->toPlainText(),
      QString("2016-05-01 00:00:00: Starting with status HOLD\n2016-05-01 00:10:00: User comment: caf") + QChar(0xe9));
  EXPECT_EQ(log.LastReceiverState(), record::TReceiverState::HOLD);

  // State changes logged during the run go to the file only; the window shows them after a restart.
  log.HandleReceiverState(Stamp(), "LOCK");
  // Still the two lines loaded at creation; the new state is only in the file.
  EXPECT_EQ(form.Memo1->document()->blockCount(), 2);
  EXPECT_TRUE(ReadAll(dir.filePath("KavrelStatus.Txt")).endsWith("The Smartclock Status has changed to LOCK\r\n"));
}

TEST(StatusLogForm, CommentTypedInTheBoxLandsInFileAndMemo) {
  QTemporaryDir dir;
  record::TStatusLog log(dir.path().toStdString());
  TStatusLogView view(log);
  QWidget main;
  TStatusLogForm form(view, &main);
  // Clock pinned to Stamp; the empty reporter means failures go unreported here.
  TCommentLog comments(log, [] { return Stamp(); }, {});

  QString caption, prompt;
  AnswerInputBox(QString("Antenna moved to the roof ") + QChar(0xb0), false, &caption, &prompt);
  const std::string line = form.WriteCommentToLog(comments);
  EXPECT_EQ(caption, "Adding comments to the status history");
  EXPECT_EQ(prompt, "Please enter your comment");
  EXPECT_EQ(line, "2016-05-04 12:34:50: User comment: Antenna moved to the roof \xb0");
  EXPECT_EQ(ReadAll(dir.filePath("KavrelStatus.Txt")),
            QByteArray("2016-05-04 12:34:50: User comment: Antenna moved to the roof \xb0\r\n"));
  EXPECT_EQ(form.Memo1->toPlainText(), LogLineToQString(line));

  // Cancelled, or OK on an empty box: nothing anywhere.
  AnswerInputBox("ignored", true);
  EXPECT_EQ(form.WriteCommentToLog(comments), "");
  AnswerInputBox("", false);
  EXPECT_EQ(form.WriteCommentToLog(comments), "");
  // Only the one comment accepted earlier, in both the memo and the file.
  EXPECT_EQ(form.Memo1->document()->blockCount(), 1);
  EXPECT_EQ(ReadAll(dir.filePath("KavrelStatus.Txt")).count('\n'), 1);
}

TEST(StatusLogForm, CommentThatCannotBeWrittenStaysOutOfTheMemo) {
  QTemporaryDir dir;
  // A folder under the log's file name makes every append to it fail.
  QDir(dir.path()).mkdir("KavrelStatus.Txt");  // the name is taken by a folder
  record::TStatusLog log(dir.path().toStdString());
  TStatusLogView view(log);
  TStatusLogForm form(view);
  // The failure is reported with the file and the system's reason, like every other write.
  std::string reportedPath, reportedError;
  TCommentLog comments(
      log, [] { return Stamp(); },
      [&](const std::string& path, const base::TAppendResult& outcome) {
        reportedPath = path;
        // Message is read only on failure, so a successful append leaves reportedError empty and
        // the check below fails.
        reportedError = outcome.Ok() ? std::string() : outcome.Message();
      });
  AnswerInputBox("lost", false);
  EXPECT_EQ(form.WriteCommentToLog(comments), "");
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  EXPECT_EQ(reportedPath, log.FilePath());
  EXPECT_FALSE(reportedError.empty());
}

TEST(ErrorLogForm, ShowsTheFileThenEveryLineLogged) {
  QTemporaryDir dir;
  WriteAll(dir.filePath("KavrelError.Txt"), "2016-05-01 00:00:00: +0,\"No error\"\r\n");
  record::TErrorLog log(dir.path().toStdString());
  TErrorLogView view(log);
  TErrorForm form(view);
  EXPECT_EQ(form.windowTitle(), "Kavrel Error Log");
  EXPECT_EQ(form.size(), QSize(497, 359));
  EXPECT_EQ(form.Memo->toPlainText(), "2016-05-01 00:00:00: +0,\"No error\"");

  log.HandleError(Stamp(), "+0,\"No error\"");  // first answer of the run: logged again
  // The same answer again adds nothing: the expected memo gains only one line.
  log.HandleError(Stamp(), "+0,\"No error\"");
  EXPECT_EQ(form.Memo->toPlainText(), "2016-05-01 00:00:00: +0,\"No error\"\n2016-05-04 12:34:50: +0,\"No error\"");
}

TEST(LogForms, WindowsCentreOnTheMainWindowWhenFirstShown) {
  QTemporaryDir dir;
  QWidget main;
  main.setGeometry(100, 100, 841, 447);
  main.show();
  record::TErrorLog errors(dir.path().toStdString());
  TErrorLogView view(errors);
  TErrorForm form(view, &main);
  form.show();
  // Centres may differ by rounding; up to 2 px in total across x and y is accepted.
  EXPECT_LE((form.frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
}

}  // namespace
}  // namespace kavrel::core
