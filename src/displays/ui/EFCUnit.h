#pragma once
// The holdover window: predicted holdover uncertainty ("HUD") and tracked satellites ("Sats")
// against time. The two series models belong to the session (its monitor view), which feeds and
// trims them; this window draws them. The session fills them from the data files (at start and after
// a span enlargement) and the window then only redraws; a window on its own can be given a loader
// and series of its own to fill.
// UI thread only; the models must outlive the window.

#include <QMainWindow>
#include <functional>

#include "base/LineSeries.h"

class QCustomPlot;
class QCPGraph;
class QAction;

namespace kavrel::charts {
class TChartExportMenu;
class TTimeChart;
}  // namespace kavrel::charts

namespace kavrel::displays {

class TEFCForm : public QMainWindow {
  Q_OBJECT
 public:
  // Fills hud (field 4) and sats (field 5); empty when someone else fills them.
  using Loader = std::function<void(base::TLineSeries& hud, base::TLineSeries& sats)>;

  // Series someone else fills (the session's).
  TEFCForm(const base::TLineSeries& hud, const base::TLineSeries& sats, QWidget* owner = nullptr);
  // Series of the window's own, filled by loader (which may be empty).
  TEFCForm(base::TLineSeries& hud, base::TLineSeries& sats, Loader loader, QWidget* owner = nullptr);

  // With a loader: empties both series and reloads them. Either way the chart is redrawn from the
  // series (FormCreate, and after a history reload).
  void LoadDataFiles();
  // Copies changed models into the chart and rescales; call after each sample.
  void Refresh();
  void Charteditor1Click();

  QAction* Charteditor1 = nullptr;
  charts::TChartExportMenu* Export() const { return m_export; }
  charts::TTimeChart& Chart() const { return *m_chart; }
  QCustomPlot* Chart1 = nullptr;
  QCPGraph* Series1 = nullptr;  // "HUD"
  QCPGraph* Series2 = nullptr;  // "Sats"

 protected:
 private:
  TEFCForm(const base::TLineSeries& hud, const base::TLineSeries& sats, base::TLineSeries* ownHud,
           base::TLineSeries* ownSats, Loader loader, QWidget* owner);

  const base::TLineSeries& m_hud;
  const base::TLineSeries& m_sats;
  // The window's own series (with a loader); null when the session fills them.
  base::TLineSeries* m_ownHud = nullptr;
  base::TLineSeries* m_ownSats = nullptr;
  Loader m_loader;
  charts::TTimeChart* m_chart = nullptr;
  charts::TChartExportMenu* m_export = nullptr;
};

}  // namespace kavrel::displays
