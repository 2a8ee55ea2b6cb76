#pragma once
// Small helpers shared by the auxiliary windows.

#include <QPointer>
#include <QWidget>

namespace kavrel::displays {

// Centres window over owner; without an owner the window stays where its caller put it.
void CenterOver(QWidget* window, const QWidget* owner);

// Title bar with a close box only (no minimise or maximise).
constexpr Qt::WindowFlags kCloseBoxOnly =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

}  // namespace kavrel::displays
