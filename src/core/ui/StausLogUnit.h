#pragma once
// TStatusLogForm, "Kavrel Status Log": shows the status log file as it was at start-up plus the
// comments written since. Its creation loads the file through the log's view (core/SessionRoles.h);
// the menu item "&Write Comment to Log" ends up in WriteCommentToLog, which writes through the
// session's comment log.
//
// UI thread only. The log view and the comment log are the session's (TSession) and must outlive
// this window, which owns only its memo.

#include <QPlainTextEdit>
#include <QWidget>

#include "core/SessionRoles.h"
#include "core/ui/LogWindow.h"

namespace kavrel::core {

class TStatusLogForm : public TLogWindow {
  Q_OBJECT
 public:
  // FormCreate: loads the file into the memo and makes the memo the sink of new comments.
  explicit TStatusLogForm(TLogView& log, QWidget* parent = nullptr);
  ~TStatusLogForm() override;

  // Asks for a comment ("Adding comments to the status history") and, unless the answer is empty
  // or the box was cancelled, writes it through comments; the memo gets the line once the file
  // has it. Returns the line written, or "" when nothing was written.
  std::string WriteCommentToLog(TCommentLog& comments);

  QPlainTextEdit* Memo1 = nullptr;

 private:
  TLogView& m_log;
};

// Log text is 8-bit; shown as Latin-1 so that every byte of old files gets a character.
QString LogLineToQString(const std::string& line);
std::string QStringToLogLine(const QString& text);

}  // namespace kavrel::core
