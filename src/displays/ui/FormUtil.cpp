#include "displays/ui/FormUtil.h"

namespace kavrel::displays {

void CenterOver(QWidget* window, const QWidget* owner) {
  if (!owner) return;  // without an owner whoever shows the window places it
  QRect frame = window->frameGeometry();
  frame.moveCenter(owner->frameGeometry().center());
  window->move(frame.topLeft());
}

}  // namespace kavrel::displays
