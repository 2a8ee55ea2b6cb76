#include "core/ui/StatusUnit.h"

namespace kavrel::core {

// The screen is a table laid out in columns: its rows stay whole and its columns aligned.
TStatusForm::TStatusForm(QWidget* parent)
    : TLogWindow(QStringLiteral("Kavrel Receiver Status"), QSize(680, 484), {true, false, true, false}, "Memo1",
                 parent) {}

void TStatusForm::ShowLines(const std::vector<std::string>& lines) {
  SetLines(lines);
}

}  // namespace kavrel::core
