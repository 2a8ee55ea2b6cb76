#pragma once
// The C/N window: one red bar per satellite of the last cycle, labelled "PRN n". Filled from the
// session's satellite table (ShowSatellites), like the sky plot beside it. UI thread only.

#include <QMainWindow>
#include <QPointer>
#include <vector>

#include "displays/SkyPlot.h"

class QCustomPlot;
class QCPBars;
class QAction;

namespace kavrel::core {
class BarChart;
class ChartExportMenu;
}  // namespace kavrel::core

namespace kavrel::displays {

class TLevelForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TLevelForm(QWidget* owner = nullptr);

  // Replaces all bars (in the given order, left to right) and rescales the left axis.
  void SetBars(const std::vector<LevelBar>& bars);
  // The bars of a satellite table (its valid rows that have a C/N figure).
  void ShowSatellites(const core::TTrackedSatTable& table) { SetBars(LevelBarsOf(SkySatsOf(table))); }
  void Charteditor1Click();

  QCustomPlot* Chart = nullptr;
  QAction* Charteditor1 = nullptr;
  QCPBars* Series1 = nullptr;
  // Marks above the bars, in bar order.
  QStringList MarkTexts() const;
  core::ChartExportMenu* Export() const { return m_export; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPointer<QWidget> m_owner;
  core::BarChart* m_bars = nullptr;
  core::ChartExportMenu* m_export = nullptr;
  bool m_placed = false;
};

}  // namespace kavrel::displays
