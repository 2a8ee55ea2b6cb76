#pragma once
// TStatusLogForm, "Kavrel Status Log": shows the status log file as it was at start-up plus the
// comments written since. Its creation loads the file and restores the last receiver state
// (LoadStatusLog); the menu item "&Write Comment to Log" ends up in WriteCommentToLog.
//
// UI thread only. The StatusLog is owned by the session (TSession) and must outlive this window,
// which owns only its memo.

#include <QPlainTextEdit>
#include <QWidget>

#include "base/DateTime.h"
#include "core/StatusLog.h"
#include "core/ui/LogWindow.h"

namespace kavrel::core {

class TStatusLogForm : public TLogWindow {
  Q_OBJECT
 public:
  // FormCreate: loads the file into the memo and makes the memo the sink of new comments.
  explicit TStatusLogForm(StatusLog& log, QWidget* parent = nullptr);
  ~TStatusLogForm() override;

  // Asks for a comment ("Adding comments to the status history") and, unless the answer is empty
  // or the box was cancelled, writes it to the file stamped with sampleTime; the memo gets the
  // line once the file has it. Returns the line written, or "" when nothing was written.
  std::string WriteCommentToLog(base::TDateTime sampleTime);

  QPlainTextEdit* Memo1 = nullptr;

 private:
  StatusLog& m_log;
};

// Log text is 8-bit; shown as Latin-1 so that every byte of old files gets a character.
QString LogLineToQString(const std::string& line);
std::string QStringToLogLine(const QString& text);

}  // namespace kavrel::core
