#pragma once
// Where the windows appear: the one placement helper of every window. UI thread only.

class QWidget;

namespace kavrel::core {

// Centres window on the primary screen's free area.
void CenterOnScreen(QWidget* window);
// Centres window over owner; without an owner the window stays where its caller put it.
void CenterOver(QWidget* window, const QWidget* owner);
// Centres window over its parent window when that is shown, otherwise on the screen.
void CentreOnParent(QWidget* window);

}  // namespace kavrel::core
