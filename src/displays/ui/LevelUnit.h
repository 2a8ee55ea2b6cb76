#pragma once
// The C/N window: one red bar per satellite of the last cycle, labelled "PRN n". Filled from the
// session's satellite table (ShowSatellites), like the sky plot beside it. UI thread only.

#include <QMainWindow>
#include <vector>

#include "displays/SkyPlot.h"

class QCustomPlot;
class QCPBars;
class QAction;

namespace kavrel::charts {
class TBarChart;
class TChartExportMenu;
}  // namespace kavrel::charts

namespace kavrel::displays {

class TLevelForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TLevelForm(QWidget* owner = nullptr);

  // Replaces all bars (in the given order, left to right) and rescales the left axis.
  void SetBars(const std::vector<TLevelBar>& bars);
  // The bars of a satellite table (its valid rows that have a C/N figure).
  void ShowSatellites(const sky::TTrackedSatTable& table) { SetBars(LevelBarsOf(SkySatsOf(table))); }
  void Charteditor1Click();

  QCustomPlot* Chart = nullptr;
  QAction* Charteditor1 = nullptr;
  QCPBars* Series1 = nullptr;
  // Marks above the bars, in bar order.
  QStringList MarkTexts() const;
  charts::TChartExportMenu* Export() const { return m_export; }

 protected:
 private:
  charts::TBarChart* m_bars = nullptr;
  charts::TChartExportMenu* m_export = nullptr;
};

}  // namespace kavrel::displays
