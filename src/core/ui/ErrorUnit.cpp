#include "core/ui/ErrorUnit.h"

namespace kavrel::core {

TErrorForm::TErrorForm(ErrorLog& log, QWidget* parent)
    : TLogWindow("Kavrel Error Log", QSize(497, 359), {}, "Memo", parent), m_log(log) {
  Memo = TLogWindow::Memo();
  SetLines(m_log.LoadErrorLog());
  m_log.SetMemoSink([this](const std::string& line) { AppendLine(line); });
}

TErrorForm::~TErrorForm() {
  m_log.SetMemoSink(nullptr);
}

}  // namespace kavrel::core
