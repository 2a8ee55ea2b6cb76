#pragma once
// Where the windows appear: the one placement helper of every window. UI thread only.
//
// A window is centred once, the first time it is shown, however it comes to be shown (its menu
// item, another window, a test); later shows leave it where the user moved it. A window asks for
// that in its constructor; the main window asks the same for every window attached to its menu.
// The first request for a window is the one that counts: later requests for it change nothing.

class QWidget;

namespace kavrel::widgets {

// Centres window on the primary screen's free area.
void CentreOnScreen(QWidget* window);
// Centres window over owner; without an owner the window stays where its caller put it.
void CentreOver(QWidget* window, const QWidget* owner);
// Centres window over its parent window when that is shown, otherwise on the screen.
void CentreOnParent(QWidget* window);

// CentreOver(window, owner) when window is first shown (owner may be gone by then: the window then
// stays where it is).
void CentreOverOnFirstShow(QWidget* window, const QWidget* owner);
// CentreOnParent(window) when window is first shown.
void CentreOnParentOnFirstShow(QWidget* window);

}  // namespace kavrel::widgets
