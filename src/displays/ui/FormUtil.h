#pragma once
// Small helpers shared by the auxiliary windows.

#include <QWidget>

#include "charts/ui/WindowPlacement.h"

namespace kavrel::displays {

using charts::CenterOverOnFirstShow;

// Title bar with a close box only (no minimise or maximise).
constexpr Qt::WindowFlags kCloseBoxOnly =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

}  // namespace kavrel::displays
