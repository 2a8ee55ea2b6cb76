#pragma once
// Small helpers shared by the auxiliary windows.

#include <QWidget>

#include "widgets/WindowPlacement.h"

namespace kavrel::displays {

using widgets::CentreOverOnFirstShow;

// Title bar with a close box only (no minimise or maximise).
constexpr Qt::WindowFlags kCloseBoxOnly =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

}  // namespace kavrel::displays
