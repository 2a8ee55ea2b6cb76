#pragma once
// The holdover window: predicted holdover uncertainty ("HUD") and tracked satellites ("Sats")
// against time. The two series models belong to the sample pipeline, which feeds and trims them;
// this window draws them and refills them from the data files at start and after a span
// enlargement. UI thread only; the models must outlive the window.

#include <QMainWindow>
#include <QPointer>
#include <functional>

#include "base/LineSeries.h"
#include "core/DataFile.h"

class QCustomPlot;
class QCPGraph;
class QAction;

namespace kavrel::core {
class ChartExportMenu;
class TimeChart;
}  // namespace kavrel::core

namespace kavrel::displays {

class TEFCForm : public QMainWindow {
  Q_OBJECT
 public:
  // Fills hud (field 4) and sats (field 5) from the data files of the current span.
  using Loader = std::function<void(base::LineSeries& hud, base::LineSeries& sats)>;

  // The loader that reads fields 4 and 5 of the data files with the main chart's rules; options()
  // gives the folder, span and clock of the moment (the columns are set here).
  static Loader DataFileLoader(std::function<core::TLoadOptions()> options);

  TEFCForm(base::LineSeries& hud, base::LineSeries& sats, Loader loader, QWidget* owner = nullptr);

  // Empties both series and reloads them (FormCreate, and after a span enlargement).
  void LoadDataFiles();
  // Copies changed models into the chart and rescales; call after each sample.
  void Refresh();
  void Charteditor1Click();

  QAction* Charteditor1 = nullptr;
  core::ChartExportMenu* Export() const { return m_export; }
  core::TimeChart& Chart() const { return *m_chart; }
  QCustomPlot* Chart1 = nullptr;
  QCPGraph* Series1 = nullptr;  // "HUD"
  QCPGraph* Series2 = nullptr;  // "Sats"

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  base::LineSeries& m_hud;
  base::LineSeries& m_sats;
  Loader m_loader;
  core::TimeChart* m_chart = nullptr;
  core::ChartExportMenu* m_export = nullptr;
  QPointer<QWidget> m_owner;
  bool m_placed = false;
};

}  // namespace kavrel::displays
