#pragma once
// The EFC statistics window: range and linear drift of the EFC values the main chart shows at the
// moment the window opens, plus the fit line drawn over the main chart while it stays open. The main
// chart is reached only through the overlay handed over in the sources (charts/ui/ChartOverlay.h).
// UI thread only; the sources must outlive the window.

#include <QDialog>
#include <functional>
#include <string>
#include <utility>

#include "base/LineSeries.h"

class QMenuBar;

namespace kavrel::charts {
class TChartExportMenu;
class TChartOverlay;
}  // namespace kavrel::charts
class QLabel;
class QLineEdit;

namespace kavrel::displays {

inline constexpr const char* kEfcFitTitle = "EFC Linear Fit";

class TDriftForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDriftForm(QWidget* owner = nullptr);

  struct TSources {
    const base::TLineSeries* efc = nullptr;  // the main chart's EFC model
    // The main chart over its EFC axis: the shown interval, and where the fit line goes.
    charts::TChartOverlay* mainChart = nullptr;
    // EfcMantissa and EfcExponent at the moment of the computation.
    std::function<std::pair<double, int>()> efcScale;
  };
  void SetSources(TSources sources);

  // The "&EFC Statistics" command: hour-glass, then show (computing) or, when already open, only
  // bring to the front.
  void ShowFromMenu();
  // The decimal separator of the figures (the system's; main.cpp reads it once).
  void SetDecimalSeparator(char decimal) { m_decimal = decimal; }
  charts::TChartExportMenu* Export() const { return m_export; }
  // The figures as CSV: one row per field, label and value (what "Save Data as CSV" writes).
  std::string FiguresCsv() const;

  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7;
  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void FormShow();
  void FormClose();
  void RestoreCursor();

  TSources m_src;
  char m_decimal = '.';
  QMenuBar* m_menu = nullptr;
  charts::TChartExportMenu* m_export = nullptr;
  bool m_cursorSet = false;
};

}  // namespace kavrel::displays
