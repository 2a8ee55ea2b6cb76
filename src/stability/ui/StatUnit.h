#pragma once
// The stability window: the nine stability measures of the PPS TI record on log-log axes.
//
// The session's sample pipeline owns the PPS TI series; the program hands this window a read-only
// pointer to it, and the main window's command "&Time Stabililty Measures" calls TimeStabClick().
// The window owns its chart, its worker thread and the copy of the record that thread works on. The estimators run on a
// worker thread of this window with their own copy of the record, so the user-interface thread never waits for them;
// the points reach the chart in order through queued calls on the user-interface thread. A progress bar shows how far a
// computation has come; closing the window or a new request cancels it (the estimators poll the flag inside their long
// loops, Theo1 within one factor too). Each deviation point carries its 1-sigma confidence limits, drawn as error bars
// while "Error Bars" is checked in the window's menu (off at start).
//
// The record is put on slots of 10 s by the points' time stamps (Record.h): holes stay holes, and the
// session's state history (its status log) cuts it at every spell out of lock; the status bar says
// what the figures rest on. Under the deviation chart a time-error chart shows TDEV, TIE rms and
// MTIE with the ITU-T masks chosen in the "Masks" menu and their verdicts (self-referenced: the
// receiver's own 1 PPS against its loop).
//
// Threads: every public method belongs to the user-interface thread.

#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "base/LineSeries.h"
#include "stability/Estimators.h"
#include "stability/Masks.h"
#include "stability/Record.h"

class QCustomPlot;
class QAction;
class QCPErrorBars;
class QCPGraph;
class QCloseEvent;
class QProgressBar;
class QLabel;
class QCPLegend;
class QCPTextElement;
class QCPAbstractLegendItem;
class QMouseEvent;

namespace kavrel::charts {
class TChartExportMenu;
class TLogLogChart;
}  // namespace kavrel::charts

namespace kavrel::stability {

class TStatForm : public QMainWindow {
  Q_OBJECT

 public:
  // ppsTi may be null until the program sets it; it must outlive this window or be reset.
  explicit TStatForm(const base::TLineSeries* ppsTi = nullptr, QWidget* parent = nullptr);
  ~TStatForm() override;

  void SetPpsTiSeries(const base::TLineSeries* ppsTi) { m_ppsTi = ppsTi; }

  // The receiver's state history the record is cut by (read at every request); none: no cuts by state.
  using StateHistory = std::function<std::vector<TStateMark>()>;
  void SetStateHistory(StateHistory history) { m_stateHistory = std::move(history); }
  // "Skip After Lock": the seconds after each return to lock left out (0: none).
  void SetSkipAfterLockS(double seconds) { m_skipAfterLockS = seconds; }
  double SkipAfterLockS() const { return m_skipAfterLockS; }
  QAction* SkipAfterLockAction() const { return m_skipAction; }

  // The main window's "&Time Stabililty Measures": the "Attention" message for 10 points or fewer,
  // otherwise a new computation; one still running is cancelled first.
  void TimeStabClick();

  // Stops a running computation (the points it produced stay) and returns once its thread has ended.
  void CancelComputation();

  // What "&Chart Editor" does instead of opening the chart editor (tests).
  using ChartEditorHook = std::function<void(QCustomPlot& chart)>;
  void SetChartEditorHook(ChartEditorHook hook) { m_chartEditorHook = std::move(hook); }
  void Charteditor1Click();

  bool Busy() const { return m_busy; }
  QProgressBar* ProgressBar() const { return m_progress; }
  QAction* ErrorBarsAction() const { return m_errorBarsAction; }
  // The error bars drawn for a series of the chart (null for a foreign graph).
  QCPErrorBars* ErrorBarsOf(const QCPGraph* graph) const;
  QCustomPlot* StatChart() const { return m_chart; }
  // The time-error chart: TDEV, TIE rms and MTIE, then the chosen masks' limits.
  QCustomPlot* TimeErrorChart() const { return m_teChart; }
  // The menu action that draws a mask and gives its verdicts (by the mask's name: prc, prtc-a, ...).
  QAction* MaskAction(const QString& name) const;
  // The verdict lines under the time-error chart, the self-referenced note first.
  const QStringList& VerdictLines() const { return m_verdictLines; }
  // What the last computation rested on, as the status bar shows it.
  QString RecordSummaryText() const;
  const TRecordSummary& RecordSummary() const { return m_summary; }
  // The note that the readings are 10-s averages (under the time-error chart, and the tip of the
  // deviation chart's legend).
  static QString AveragesNote();
  QCPLegend* ExtraLegend() const { return m_extraLegend; }
  bool ExtraLegendActive() const { return m_extraSeries != nullptr; }
  // The extra legend's series title, then its rows: "tau s  value" per point.
  const QStringList& ExtraLegendLines() const { return m_extraLines; }
  // The text of the marks tip for a point near `pos` (chart pixels), empty when none is near.
  QString MarkTipTextAt(const QPointF& pos) const;
  // The tip shown at `pos`: a point's, or over the legend the note on the readings being averages.
  QString TipTextAt(const QPointF& pos) const;
  // The shown "Attention" message, while it is open.
  QMessageBox* AttentionBox() const { return m_attention; }

  // The decimal separator of the values shown (the system's, read at creation).
  void SetDecimalSeparator(char decimal) { m_decimal = decimal; }

  // The last computation as CSV, byte for byte what kavrel-tool stability prints for the same record
  // (empty before the first computation); SaveCsv writes it ("Save Data as CSV...").
  std::string CsvText() const;
  bool SaveCsv(const QString& path) const;
  charts::TChartExportMenu* Export() const { return m_export; }

  static constexpr int kMarkTipDelayMs = 300;

 signals:
  // After the last series of a computation was added, or after the computation ended early.
  void ComputationFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class TSink;

  void FormCreate();
  void CreateChartEditorMenu();
  void CreateStatusBar();
  void CreatePanel();
  void CreateChartAxes();
  void CreateMenus();
  void ConnectMarkTips();
  void ComputeStabilityMeasures();
  void ScaleStatAxes();
  void UpdateExtraLegend();
  void StatChartAfterDraw();
  void Timer1Timer();
  void ShowExtraLegendFor(QCPGraph* graph);
  void HideExtraLegend();
  void ShowMarkTip();

  // Called on the user-interface thread in the order the worker produced them; calls of a cancelled
  // computation (an older generation) are dropped.
  void BeginSeriesOnUi(unsigned generation, TStabilityMeasure measure);
  void AddPointOnUi(unsigned generation, double xS, double y);
  void AddIntervalOnUi(unsigned generation, double lo, double hi);
  void EndSeriesOnUi(unsigned generation);
  void ProgressOnUi(unsigned generation, double fraction);
  void FinishComputation(unsigned generation);
  void EndComputation();
  void ErrorBars1Click(bool checked);
  void SkipAfterLock1Click();
  void UpdateMasks();
  void ScaleTimeErrorAxes();

  const base::TLineSeries* m_ppsTi = nullptr;
  char m_decimal = '.';
  QCustomPlot* m_chart = nullptr;
  charts::TLogLogChart* m_binder = nullptr;
  charts::TChartExportMenu* m_export = nullptr;
  std::string m_csvRows;           // the rows of the last computation, in order
  const char* m_fillingName = "";  // short name of the series being filled
  QCPLegend* m_extraLegend = nullptr;
  QCPGraph* m_extraSeries = nullptr;  // the series the extra legend lists, null while inactive
  int m_extraRows = -1;               // its point count when listed
  QStringList m_extraLines;
  QCPGraph* m_filling = nullptr;    // the series the worker is filling (null for TDEV)
  QCPGraph* m_fillingTe = nullptr;  // its copy on the time-error chart (TDEV, TIE rms, MTIE)
  QCustomPlot* m_teChart = nullptr;
  charts::TLogLogChart* m_teBinder = nullptr;
  QLabel* m_verdictLabel = nullptr;
  QLabel* m_noteLabel = nullptr;
  QStringList m_verdictLines;
  std::vector<QCPGraph*> m_maskGraphs;
  QHash<QString, QAction*> m_maskActions;
  QLabel* m_summaryLabel = nullptr;
  QAction* m_skipAction = nullptr;
  StateHistory m_stateHistory;
  double m_skipAfterLockS = 0;
  TRecordSummary m_summary;
  bool m_summaryValid = false;
  QCPErrorBars* m_fillingBars = nullptr;
  QHash<const QCPGraph*, QCPErrorBars*> m_errorBars;
  QProgressBar* m_progress = nullptr;
  QAction* m_errorBarsAction = nullptr;
  QTimer m_timer1;
  QTimer m_tipTimer;
  QPointF m_tipPos;
  QPointer<QMessageBox> m_attention;
  ChartEditorHook m_chartEditorHook;

  bool m_busy = false;
  unsigned m_generation = 0;  // of the computation whose calls are shown
  std::atomic<bool> m_cancel{false};
  std::thread m_worker;
};

}  // namespace kavrel::stability
