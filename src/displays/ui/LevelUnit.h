#pragma once
// The C/N window: one red bar per satellite of the last cycle, labelled "PRN n". Filled by the sky
// plot's satellite step. UI thread only.

#include <QMainWindow>
#include <QPointer>
#include <vector>

#include "displays/SkyPlot.h"

class QCustomPlot;
class QCPBars;
class QAction;

namespace kavrel::displays {

class TLevelForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TLevelForm(QWidget* owner = nullptr);

  // Replaces all bars (in the given order, left to right) and rescales the left axis.
  void SetBars(const std::vector<LevelBar>& bars);
  void Charteditor1Click();

  QCustomPlot* Chart = nullptr;
  QAction* Charteditor1 = nullptr;
  QCPBars* Series1 = nullptr;
  // Marks above the bars, in bar order.
  QStringList MarkTexts() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPointer<QWidget> m_owner;
  bool m_placed = false;
};

}  // namespace kavrel::displays
