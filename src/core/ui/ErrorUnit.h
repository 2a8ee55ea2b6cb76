#pragma once
// TErrorForm, "Kavrel Error Log": the error log file as it was at start-up plus every line
// logged during the run. Its creation loads the file (LoadErrorLog) and makes its memo the
// destination of AppendErrorLog.
//
// UI thread only. The ErrorLog is owned by the session (TSession) and must outlive this window,
// which owns only its memo.

#include <QPlainTextEdit>
#include <QWidget>

#include "core/ErrorLog.h"
#include "core/ui/LogWindow.h"

namespace kavrel::core {

class TErrorForm : public TLogWindow {
  Q_OBJECT
 public:
  explicit TErrorForm(ErrorLog& log, QWidget* parent = nullptr);
  ~TErrorForm() override;

  QPlainTextEdit* Memo = nullptr;

 private:
  ErrorLog& m_log;
};

}  // namespace kavrel::core
