#pragma once
// The sky plot window: tracked satellites by azimuth and elevation, and the learned horizon line.
//
// The window does not own the horizon: the session (TSession) learns it from every satellite table
// and hands out its horizon role (sky::TLearnedHorizon); the window draws the line, resets it and asks
// for it to be saved. It owns its chart and the series drawn from the table. The satellite step
// runs whether the window is shown or not. UI thread only.

#include <QMainWindow>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <functional>
#include <vector>

#include "displays/SkyPlot.h"
#include "sky/Horizon.h"

class QCustomPlot;
class QCPCurve;
class QPrinter;

class QAction;

namespace kavrel::charts {
class TChartExportMenu;
}

namespace kavrel::displays {

class TPolarForm : public QMainWindow {
  Q_OBJECT
 public:
  // The horizon must outlive the window.
  explicit TPolarForm(sky::TLearnedHorizon& horizon, QWidget* owner = nullptr);

  // The satellite step of one cycle (the horizon has been learned from the same rows already).
  void SatelliteStep(const std::vector<sky::TTrackedSat>& sats);
  // The same for the session's satellite table (its valid rows).
  void ShowSatellites(const sky::TTrackedSatTable& table) { SatelliteStep(SkySatsOf(table)); }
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

  const TPolarSeries& HorizonSeries() const { return m_horizonSeries; }
  const TPolarSeries& SatSeries() const { return m_satSeries; }
  QPrintPreviewDialog* Previewer() const { return m_preview; }
  charts::TChartExportMenu* Export() const { return m_export; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void BuildGrid();
  void Redraw();
  void KeepRound();
  void ShowTip();

  sky::TLearnedHorizon& m_horizon;
  TPolarSeries m_horizonSeries;
  TPolarSeries m_satSeries;
  QCPCurve* Series1 = nullptr;  // "Horizont"
  QCPCurve* Series2 = nullptr;  // "Sats"
  QTimer m_tipTimer;
  QPoint m_tipPos;
  QPointer<QPrintPreviewDialog> m_preview;
  charts::TChartExportMenu* m_export = nullptr;
};

}  // namespace kavrel::displays
