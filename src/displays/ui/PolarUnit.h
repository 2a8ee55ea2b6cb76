#pragma once
// The sky plot window: tracked satellites by azimuth and elevation, and the learned horizon line.
//
// The window does not own the horizon table: it learns into the table the main window holds and
// saves through the callback it is given (the settings writer). The satellite step runs whether
// the window is shown or not. UI thread only.

#include <QMainWindow>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <functional>
#include <vector>

#include "displays/SkyPlot.h"

class QCustomPlot;
class QCPCurve;
class QPrinter;

class QAction;

namespace kavrel::charts {
class ChartExportMenu;
}

namespace kavrel::displays {

class TLevelForm;

class TPolarForm : public QMainWindow {
  Q_OBJECT
 public:
  // horizonLine must outlive the window; saveSettings writes the whole settings file.
  TPolarForm(THorizonLine& horizonLine, std::function<void()> saveSettings, QWidget* owner = nullptr);

  // The satellite step of one cycle; also replaces the bars of level (may be null).
  void SatelliteStep(const std::vector<SkySat>& sats, TLevelForm* level);
  // The same for the main window's satellite table (its valid rows).
  void ShowSatellites(const core::TTrackedSatTable& table, TLevelForm* level) {
    SatelliteStep(SkySatsOf(table), level);
  }
  // Moves the drawn horizon out to the lowered table entries and redraws.
  void UpdateHorizonSeries();

  void ResetHorizonLine1Click();
  void Print1Click();

  // Renders the chart onto a printer page (used by the preview and PDF export).
  void RenderTo(QPrinter* printer);
  bool SavePng(const QString& fileName, int width = 0, int height = 0);
  bool SavePdf(const QString& fileName);

  // Tip text of the satellite nearest to pos (within its marker), empty if none.
  QString TipAt(const QPoint& plotPos) const;

  QCustomPlot* PChart = nullptr;
  QAction* ResetHorizonLine1 = nullptr;
  QAction* Print1 = nullptr;

  const PolarSeries& HorizonSeries() const { return m_horizonSeries; }
  const PolarSeries& SatSeries() const { return m_satSeries; }
  QPrintPreviewDialog* Previewer() const { return m_preview; }
  charts::ChartExportMenu* Export() const { return m_export; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void BuildGrid();
  void Redraw();
  void KeepRound();
  void ShowTip();

  THorizonLine& m_horizon;
  std::function<void()> m_saveSettings;
  PolarSeries m_horizonSeries;
  PolarSeries m_satSeries;
  QCPCurve* Series1 = nullptr;  // "Horizont"
  QCPCurve* Series2 = nullptr;  // "Sats"
  QTimer m_tipTimer;
  QPoint m_tipPos;
  QPointer<QPrintPreviewDialog> m_preview;
  charts::ChartExportMenu* m_export = nullptr;
};

}  // namespace kavrel::displays
