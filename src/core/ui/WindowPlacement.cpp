/*
 * Places windows by centring their outer frame over an area: the primary screen's free area, an
 * owner's frame, or the parent's top-level window.
 */
#include "core/ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kavrel::core {
namespace {

void CenterIn(QWidget* window, const QRect& area) {
  // Uses the frame geometry, title bar included, so the whole window is centred rather than only
  // its client area.
  QRect frame = window->frameGeometry();
  frame.moveCenter(area.center());
  window->move(frame.topLeft());
}

}  // namespace

void CenterOnScreen(QWidget* window) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) CenterIn(window, screen->availableGeometry());
}

void CenterOver(QWidget* window, const QWidget* owner) {
  if (owner) CenterIn(window, owner->frameGeometry());
}

void CentreOnParent(QWidget* window) {
  // Takes the top-level window containing the parent, so a dialog parented to an inner widget is
  // centred over the whole window.
  const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  if (owner && owner->isVisible())
    CenterIn(window, owner->frameGeometry());
  else
    CenterOnScreen(window);
}

}  // namespace kavrel::core
