#pragma once
// TErrorForm, "Kavrel Error Log": the error log file as it was at start-up plus every line
// logged during the run. Its creation loads the file (LoadErrorLog) and makes its memo the
// destination of AppendErrorLog.
//
// UI thread only. The ErrorLog is owned by the main window and must outlive this window.

#include <QPlainTextEdit>
#include <QWidget>

#include "core/ErrorLog.h"

namespace kavrel::core {

class TErrorForm : public QWidget {
  Q_OBJECT
 public:
  explicit TErrorForm(ErrorLog& log, QWidget* parent = nullptr);
  ~TErrorForm() override;

  QPlainTextEdit* Memo = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  ErrorLog& m_log;
  bool m_placed = false;
};

}  // namespace kavrel::core
