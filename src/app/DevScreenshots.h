#pragma once
// For development only: with KAVREL_DEV_SCREENSHOTS set to a folder, PNG pictures of the given
// windows are saved there every KAVREL_DEV_SCREENSHOT_SECONDS seconds (default 60).

#include <QList>
#include <QPair>
#include <QString>

class QObject;
class QWidget;

namespace kavrel::app {

// Nothing happens when the variable is not set. The timer belongs to owner.
void StartDevScreenshots(QObject* owner, const QList<QPair<QString, QWidget*>>& windows);

}  // namespace kavrel::app
