/*
 * Shows the log's lines so far, then makes AppendLine the log's sink; the destructor removes that
 * sink before the memo goes away.
 */
#include "core/ui/ErrorUnit.h"

namespace kavrel::core {

TErrorForm::TErrorForm(TLogView& log, QWidget* parent)
    : TLogWindow("Kavrel Error Log", QSize(497, 359), {}, "Memo", parent), m_log(log) {
  Memo = TLogWindow::Memo();
  SetLines(m_log.Lines());
  m_log.SetSink([this](const std::string& line) { AppendLine(line); });
}

TErrorForm::~TErrorForm() {
  m_log.SetSink(nullptr);
}

}  // namespace kavrel::core
