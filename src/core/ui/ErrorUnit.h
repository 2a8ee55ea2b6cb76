#pragma once
// TErrorForm, "Kavrel Error Log": the error log file as it was at start-up plus every line
// logged during the run. Its creation loads the file through the log's view (core/SessionRoles.h)
// and makes its memo the destination of every line added.
//
// UI thread only. The log view is the session's (TSession) and must outlive this window, which
// owns only its memo.

#include <QPlainTextEdit>
#include <QWidget>

#include "core/SessionRoles.h"
#include "core/ui/LogWindow.h"

namespace kavrel::core {

class TErrorForm : public TLogWindow {
  Q_OBJECT
 public:
  explicit TErrorForm(TLogView& log, QWidget* parent = nullptr);
  ~TErrorForm() override;

  QPlainTextEdit* Memo = nullptr;

 private:
  TLogView& m_log;
};

}  // namespace kavrel::core
