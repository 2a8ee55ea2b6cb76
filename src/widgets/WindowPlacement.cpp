#include "widgets/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <functional>
#include <utility>

namespace kavrel::widgets {
namespace {

// Set on a window once its first-show placement is arranged (or it was shown before anyone asked).
constexpr const char* kPlacementArranged = "kavrelPlacementArranged";

void CentreIn(QWidget* window, const QRect& area) {
  QRect frame = window->frameGeometry();
  frame.moveCenter(area.center());
  window->move(frame.topLeft());
}

// Watches its window for the first show event, places the window then (before it appears on the
// screen: the filter runs ahead of the window's own showEvent) and goes.
class TFirstShowPlacer : public QObject {
 public:
  TFirstShowPlacer(QWidget* window, std::function<void(QWidget*)> place) : QObject(window), m_place(std::move(place)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == parent()) {
      watched->removeEventFilter(this);
      m_place(static_cast<QWidget*>(watched));
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void(QWidget*)> m_place;
};

void OnFirstShow(QWidget* window, std::function<void(QWidget*)> place) {
  if (!window || window->property(kPlacementArranged).toBool()) return;
  window->setProperty(kPlacementArranged, true);
  if (window->isVisible()) return;  // its first show is over
  new TFirstShowPlacer(window, std::move(place));
}

}  // namespace

void CentreOnScreen(QWidget* window) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) CentreIn(window, screen->availableGeometry());
}

void CentreOver(QWidget* window, const QWidget* owner) {
  if (owner) CentreIn(window, owner->frameGeometry());
}

void CentreOnParent(QWidget* window) {
  const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  if (owner && owner->isVisible())
    CentreIn(window, owner->frameGeometry());
  else
    CentreOnScreen(window);
}

void CentreOverOnFirstShow(QWidget* window, const QWidget* owner) {
  OnFirstShow(window, [owner = QPointer<const QWidget>(owner)](QWidget* w) { CentreOver(w, owner); });
}

void CentreOnParentOnFirstShow(QWidget* window) {
  OnFirstShow(window, [](QWidget* w) { CentreOnParent(w); });
}

}  // namespace kavrel::widgets
