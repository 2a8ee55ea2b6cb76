/*
 * Shows the stability measures of the PPS time-interval readings on two log-log charts: deviations
 * above, time errors (with the ITU-T masks and their verdicts) below. A request builds a
 * PhaseRecord, clears both charts and starts one worker thread. The worker reports through a
 * TSink, which queues each call to the user-interface thread tagged with the request's generation.
 * Each *OnUi handler drops calls whose generation is no longer current, so a cancelled or replaced
 * worker cannot touch the charts. BeginSeriesOnUi sets the graphs that later points and limits go
 * to, and EndSeriesOnUi clears them. FinishComputation ends the request by joining the worker,
 * restoring the cursor, enabling CSV export and judging the masks.
 */
#include "stability/ui/StatUnit.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "base/NumberFormat.h"
#include "charts/ui/ChartEditor.h"
#include "charts/ui/ChartExport.h"
#include "charts/ui/LogLogChart.h"
#include "stability/StabilityCsv.h"
#include "stability/StatScale.h"
#include "widgets/WindowPlacement.h"

namespace kavrel::stability {

namespace {

// Largest pixel distance from the mouse at which MarkTipTextAt still quotes a point; the
// comparison is <=, so a point exactly 8 px away counts.
constexpr double kTipRadiusPx = 8;
const char* const kChartEditorCaption = "Chart editor for time stability measures";

// The computation gives way to the user-interface thread; the threads it starts inherit this.
void LowerThisThreadsPriority() {
#ifdef __linux__
  // On Linux a thread id given to setpriority acts on that thread alone; nice 10 makes the
  // scheduler favour other threads. A failure is ignored.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
}

// Maps the settings' pointer style to a QCustomPlot scatter style of about 7 px. Filled shapes get
// an outline slightly darker than the fill; Star and Cross are outlines only, drawn with a 1.5 px
// pen.
QCPScatterStyle PointerStyle(TPointerStyle pointer, const QColor& colour) {
  constexpr double kSize = 7;
  const QPen pen(colour.darker(130), 1);
  const QBrush brush(colour);
  // Builds a closed three-corner path from pixel offsets around the point's centre, for the
  // triangles that QCustomPlot has no built-in shape for.
  auto triangle = [&](QPointF a, QPointF b, QPointF c) {
    QPainterPath path(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    return QCPScatterStyle(path, pen, brush, kSize);
  };
  switch (pointer) {
    case TPointerStyle::Rectangle:
      return QCPScatterStyle(QCPScatterStyle::ssSquare, pen, brush, kSize);
    case TPointerStyle::Circle:
      return QCPScatterStyle(QCPScatterStyle::ssDisc, colour, kSize);
    case TPointerStyle::TriangleUp:
      return QCPScatterStyle(QCPScatterStyle::ssTriangle, pen, brush, kSize);
    case TPointerStyle::TriangleDown:
      return QCPScatterStyle(QCPScatterStyle::ssTriangleInverted, pen, brush, kSize);
    case TPointerStyle::TriangleLeft:
      // Tip at x = -3, base at x = 3, so the triangle points left; TriangleRight mirrors it.
      return triangle({-3, 0}, {3, -3}, {3, 3});
    case TPointerStyle::TriangleRight:
      return triangle({3, 0}, {-3, -3}, {-3, 3});
    case TPointerStyle::Star:
      return QCPScatterStyle(QCPScatterStyle::ssStar, QPen(colour, 1.5), Qt::NoBrush, kSize + 2);
    case TPointerStyle::Cross:
      return QCPScatterStyle(QCPScatterStyle::ssCross, QPen(colour, 1.5), Qt::NoBrush, kSize);
    case TPointerStyle::Diamond:
      return QCPScatterStyle(QCPScatterStyle::ssDiamond, pen, brush, kSize + 1);
  }
  // Reached only for a value outside the listed enumerators: a plain disc.
  return QCPScatterStyle(QCPScatterStyle::ssDisc, kSize);
}

// The series' value format: "1.23 x 10 E-11".
QString FormatValue(double value, char decimal) {
  return QString::fromStdString(base::FormatTimesTen(value, 2, " x 10 ", decimal));
}

// General format with six digits and the window's decimal separator.
QString FormatTau(double tauS, char decimal) {
  // Six significant digits: 0.1 gives "0.1", 1234567 gives "1.23457e+06".
  QString text = QString::number(tauS, 'g', 6);
  if (decimal != '.') text.replace('.', QChar(decimal));
  return text;
}

char SystemDecimalSeparator() {
  const QString sep = QLocale::system().decimalPoint();
  // Callers take a single char, so a separator that is not one ASCII character falls back to '.'.
  return sep.size() == 1 && sep[0].unicode() < 128 ? char(sep[0].unicode()) : '.';
}

// A limit in seconds, shortened for the verdicts: "61.2 ns".
QString FormatSeconds(double seconds, char decimal) {
  const double ns = seconds * 1e9;
  // From 1000 ns up the value is shown in µs, with three significant digits either way: 6.12e-8 s
  // gives "61.2 ns", 1.5e-6 s gives 1500 ns and so "1.5 µs".
  QString text = std::abs(ns) >= 1000 ? QString::number(ns / 1000, 'g', 3) + QString::fromUtf8(" µs")
                                      : QString::number(ns, 'g', 3) + " ns";
  if (decimal != '.') text.replace('.', QChar(decimal));
  return text;
}

// UpdateMasks picks a colour by the mask's position in AllMasks, counting unchecked masks too, so
// a mask keeps its colour when others are toggled.
const QColor kMaskColours[] = {QColor(200, 0, 0), QColor(230, 120, 0), QColor(150, 0, 150), QColor(0, 120, 160)};

// Copies a graph's values in key order, for the axis scaling.
std::vector<double> Values(const QCPGraph* graph) {
  std::vector<double> v;
  for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) v.push_back(it->value);
  return v;
}

}  // namespace

// Forwards the worker's points, limits and progress to the user-interface thread, in order, tagged
// with the computation's generation.
class TStatForm::TSink : public TMeasureSink {
 public:
  // The generation is fixed when the sink is made; every call it posts carries it.
  TSink(TStatForm* form, unsigned generation) : m_form(form), m_generation(generation) {}
  void BeginSeries(const TMeasureSettings& settings) override {
    // The lambda captures the form pointer and generation by value, never the sink, because the
    // sink lives on the worker's stack and may be gone when the queued call runs.
    Post([form = m_form, g = m_generation, measure = settings.measure] { form->BeginSeriesOnUi(g, measure); });
  }
  void AddPoint(double xS, double y) override {
    Post([form = m_form, g = m_generation, xS, y] { form->AddPointOnUi(g, xS, y); });
  }
  void AddInterval(double lo, double hi) override {
    Post([form = m_form, g = m_generation, lo, hi] { form->AddIntervalOnUi(g, lo, hi); });
  }
  void EndSeries() override {
    Post([form = m_form, g = m_generation] { form->EndSeriesOnUi(g); });
  }
  void Progress(double fraction) override {
    // Posts only when the fraction has grown by at least 0.002 since the last post, or has reached
    // 1. The first call always passes, since the last value starts at -1. Example: after posting
    // 0.100, a report of 0.101 is dropped and one of 0.102 is posted.
    if (fraction < m_lastProgress + 0.002 && fraction < 1) return;  // a few hundred updates at most
    m_lastProgress = fraction;
    Post([form = m_form, g = m_generation, fraction] { form->ProgressOnUi(g, fraction); });
  }
  // The limits cost little beside the measures; they are kept whether or not the bars are shown.
  bool WantsIntervals() const override { return true; }
  // Read on the worker thread; the flag is atomic, so a relaxed load is enough to see the
  // user-interface thread set it.
  bool Cancelled() const override { return m_form->m_cancel.load(std::memory_order_relaxed); }
  // Hands the flag itself to code that polls it inside long loops instead of calling back through
  // the sink.
  const std::atomic<bool>* CancelFlag() const override { return &m_form->m_cancel; }
  // Queued after every other call of this worker, and queued calls run in posting order, so
  // FinishComputation sees all points and limits first.
  void Finish() {
    Post([form = m_form, g = m_generation] { form->FinishComputation(g); });
  }

 private:
  template <class F>
  void Post(F f) {
    // With the form as context, the functor runs on the form's thread from its event loop.
    QMetaObject::invokeMethod(m_form, std::move(f), Qt::QueuedConnection);
  }
  TStatForm* m_form;
  unsigned m_generation;
  double m_lastProgress = -1;
};

// ppsTi may be null; TimeStabClick checks it before any use.
TStatForm::TStatForm(const base::TLineSeries* ppsTi, QWidget* parent) : QMainWindow(parent), m_ppsTi(ppsTi) {
  FormCreate();
}

TStatForm::~TStatForm() {
  // The worker reads m_cancel and holds this pointer, so it is stopped and joined before any
  // member is destroyed.
  m_cancel = true;
  ++m_generation;
  if (m_worker.joinable()) m_worker.join();
  // The override cursor is a stack; a computation still running at destruction has pushed one that
  // must be popped.
  if (m_busy) QApplication::restoreOverrideCursor();
  // The message box was made without a parent, so it is deleted here if it is still open.
  if (m_attention) delete m_attention.data();
}

// Order matters: the chart editor action must come first to stay first in the menu bar, and the
// axes, menus and tips all use the charts that CreatePanel makes.
void TStatForm::FormCreate() {
  setWindowTitle("Kavrel Time Stability Measures");
  // Read once; every tau, value and margin shown by this window uses it.
  m_decimal = SystemDecimalSeparator();
  resize(649, 720);  // the deviation chart over the time-error chart
  widgets::CentreOnScreen(this);

  CreateChartEditorMenu();
  CreateStatusBar();
  CreatePanel();
  CreateChartAxes();
  CreateMenus();
  ConnectMarkTips();

  // Polls every 200 ms for a legend hidden by means outside this form (see Timer1Timer).
  m_timer1.setInterval(200);
  connect(&m_timer1, &QTimer::timeout, this, &TStatForm::Timer1Timer);
  m_timer1.start();
}

// "Chart Editor", first in the menu bar.
void TStatForm::CreateChartEditorMenu() {
  QAction* chartEditor = menuBar()->addAction("&Chart Editor");
  chartEditor->setObjectName("Charteditor1");
  chartEditor->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  connect(chartEditor, &QAction::triggered, this, &TStatForm::Charteditor1Click);
}

void TStatForm::CreateStatusBar() {
  // How far a computation has come, under the chart while it runs.
  m_progress = new QProgressBar(this);
  m_progress->setObjectName("ProgressBar1");
  // A range of 0 ... 1000 lets ProgressOnUi show progress in tenths of a percent.
  m_progress->setRange(0, 1000);
  m_progress->setTextVisible(false);
  m_progress->setMaximumHeight(12);
  // What the figures rest on, left; the progress bar beside it while a computation runs.
  m_summaryLabel = new QLabel(this);
  m_summaryLabel->setObjectName("RecordSummary");
  statusBar()->addWidget(m_summaryLabel, 1);
  statusBar()->addPermanentWidget(m_progress, 1);
  statusBar()->setSizeGripEnabled(false);
  m_progress->hide();
}

// The deviation chart over the time-error chart, with the verdicts and the note on the readings.
void TStatForm::CreatePanel() {
  auto* panel = new QWidget(this);  // ChartPanel2
  panel->setObjectName("ChartPanel2");
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  m_chart = new QCustomPlot(panel);
  m_chart->setObjectName("StatChart");
  layout->addWidget(m_chart, 1);
  // Under it the time-error chart, its verdicts above it and the note on the readings below.
  m_verdictLabel = new QLabel(panel);
  m_verdictLabel->setObjectName("Verdicts");
  m_verdictLabel->setWordWrap(true);
  m_verdictLabel->setContentsMargins(6, 2, 6, 0);
  // Stays hidden until UpdateMasks has verdicts to show.
  m_verdictLabel->hide();
  layout->addWidget(m_verdictLabel);
  m_teChart = new QCustomPlot(panel);
  m_teChart->setObjectName("TimeErrorChart");
  layout->addWidget(m_teChart, 1);
  m_noteLabel = new QLabel(AveragesNote(), panel);
  m_noteLabel->setObjectName("AveragesNote");
  m_noteLabel->setWordWrap(true);
  m_noteLabel->setContentsMargins(6, 0, 6, 2);
  m_noteLabel->setStyleSheet("color: #505050");
  layout->addWidget(m_noteLabel);
  setCentralWidget(panel);
}

void TStatForm::CreateChartAxes() {
  // sigma(tau) against tau, both logarithmic; no panning, no zooming.
  charts::TLogLogChart::TAxes axes;
  axes.leftLabel = QString::fromUtf8("σ(τ)");
  axes.bottomLabel = QString::fromUtf8("τ / s");
  // Starting ranges only; ScaleStatAxes replaces them once series arrive.
  axes.leftMin = 1e-12;
  axes.leftMax = 1e-8;
  axes.bottomMin = kBottomAxisMinimumS;
  axes.bottomMax = 10100;
  axes.legendTitle = "Available measures";
  m_binder = new charts::TLogLogChart(m_chart, axes, this);
  m_extraLegend = m_binder->ValuesLegend();
  // Toggling a series can change how many are visible, which decides whether the extra legend
  // shows.
  connect(m_binder, &charts::TLogLogChart::SeriesToggled, this, [this] { UpdateExtraLegend(); });

  // The time-error chart: TDEV, TIE rms and MTIE in seconds, the masks' limits, their verdicts above.
  charts::TLogLogChart::TAxes teAxes = axes;  // the same tau axis
  teAxes.leftLabel = QString::fromUtf8("time error / s");
  teAxes.leftMin = 1e-10;
  teAxes.leftMax = 1e-6;
  teAxes.legendTitle = "Time error";
  m_teBinder = new charts::TLogLogChart(m_teChart, teAxes, this);
  connect(m_teBinder, &charts::TLogLogChart::SeriesToggled, this, [this] {
    ScaleTimeErrorAxes();
    m_teChart->replot();
  });
  m_teChart->setToolTip(AveragesNote());
}

// After the chart editor: the export menus, View and Masks.
void TStatForm::CreateMenus() {
  // Pictures of the chart, and the numbers as kavrel-tool stability prints them.
  m_export = new charts::TChartExportMenu(this, menuBar(), m_chart, "kavrel-stability",
                                          [this](const QString& path) { return SaveCsv(path); });
  // Disabled until a computation leaves CSV rows; EndComputation enables it.
  m_export->CsvAction()->setEnabled(false);

  // Confidence limits as error bars: off until the user asks for them.
  QMenu* view = menuBar()->addMenu("&View");
  view->setObjectName("View1");
  m_errorBarsAction = view->addAction("&Error Bars");
  m_errorBarsAction->setObjectName("ErrorBars1");
  m_errorBarsAction->setCheckable(true);
  // New error bars take this checked state in BeginSeriesOnUi, so toggling it mid-computation also
  // holds for series still to come.
  m_errorBarsAction->setChecked(false);
  connect(m_errorBarsAction, &QAction::toggled, this, &TStatForm::ErrorBars1Click);
  m_skipAction = view->addAction("Skip After &Lock...");
  m_skipAction->setObjectName("SkipAfterLock1");
  connect(m_skipAction, &QAction::triggered, this, &TStatForm::SkipAfterLock1Click);

  // The ITU-T masks drawn on the time-error chart, with their verdicts; PRTC-A at start.
  QMenu* masks = menuBar()->addMenu("&Masks");
  masks->setObjectName("Masks1");
  masks->setToolTipsVisible(true);
  // Only PRTC-A starts checked. Every toggle calls UpdateMasks, which redraws all masks and
  // verdicts rather than just the one toggled.
  for (const TMask& mask : AllMasks()) {
    QAction* action = masks->addAction(QString::fromLatin1(mask.title));
    action->setObjectName(QString("Mask_") + mask.name);
    action->setCheckable(true);
    action->setChecked(QLatin1String(mask.name) == QLatin1String("prtc-a"));
    action->setToolTip(QString::fromLatin1(kSelfReferencedNote));
    connect(action, &QAction::toggled, this, &TStatForm::UpdateMasks);
    // Keyed by the mask's short name, which UpdateMasks and MaskAction look up.
    m_maskActions.insert(QString::fromLatin1(mask.name), action);
  }
}

void TStatForm::ConnectMarkTips() {
  // QCustomPlot lays out before it paints, so the extra legend is brought up to date at the start of
  // every replot rather than after it.
  connect(m_chart, &QCustomPlot::beforeReplot, this, &TStatForm::StatChartAfterDraw);

  // Marks tips: resting the mouse on a point for 300 ms shows its value.
  m_chart->setMouseTracking(true);
  m_tipTimer.setSingleShot(true);
  m_tipTimer.setInterval(kMarkTipDelayMs);
  m_tipTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_tipTimer, &QTimer::timeout, this, &TStatForm::ShowMarkTip);
  // Each move hides any tip and restarts the single-shot timer, so ShowMarkTip fires only once the
  // mouse has rested for the full delay.
  connect(m_chart, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
    QToolTip::hideText();
    m_tipPos = event->position();
    m_tipTimer.start();
  });
}

void TStatForm::TimeStabClick() {
  // Cancelling first means a request that is then refused still stops the computation that was
  // running.
  CancelComputation();  // a new request replaces a running one
  // At least 11 readings are needed; a null series is treated like an empty one.
  if (!m_ppsTi || m_ppsTi->Count() <= 10) {
    // At most one message box at a time: a repeated request while it is open does nothing.
    if (m_attention) return;
    m_attention = new QMessageBox(QMessageBox::NoIcon, "Attention",
                                  "You need first to collect data for 100 s\nbefore the statistics can be displayed.",
                                  QMessageBox::Ok);
    m_attention->setAttribute(Qt::WA_DeleteOnClose);
    m_attention->setWindowModality(Qt::ApplicationModal);
    m_attention->show();
    return;
  }
  ComputeStabilityMeasures();
}

void TStatForm::ComputeStabilityMeasures() {
  TRecordOptions options;
  options.skipAfterLockS = m_skipAfterLockS;
  std::vector<TStateMark> states;
  // The state history is optional; if fetching it throws, the record is built without cuts by
  // state rather than refused.
  if (m_stateHistory) {
    try {
      states = m_stateHistory();
    } catch (...) {
      states.clear();  // no history: no cuts by state
    }
  }
  // Fills m_summary as a side effect; the status bar text is built from it.
  PhaseRecord record = BuildPhaseRecord(*m_ppsTi, states, options, &m_summary);
  m_summaryValid = true;
  m_summaryLabel->setText(RecordSummaryText());
  show();
  raise();
  activateWindow();

  HideExtraLegend();
  // The error bars are plottables of their own attached to graphs, so they are removed, and the
  // map emptied, before the series are cleared.
  for (QCPErrorBars* bars : std::as_const(m_errorBars)) m_chart->removePlottable(bars);
  m_errorBars.clear();
  m_binder->Clear();
  m_teBinder->Clear();
  m_maskGraphs.clear();
  // The series being filled are gone, so late calls must not write to them.
  m_filling = nullptr;
  m_fillingTe = nullptr;
  m_fillingBars = nullptr;
  m_csvRows.clear();
  m_export->CsvAction()->setEnabled(false);
  // A queued replot, drawn once the event loop runs, with the cleared charts.
  m_chart->replot(QCustomPlot::rpQueuedReplot);

  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_busy = true;
  m_cancel = false;
  // Each request has a new generation; everything an earlier worker posts carries an older one and
  // is dropped.
  const unsigned generation = ++m_generation;
  m_progress->setValue(0);
  m_progress->show();
  // A finished worker is still joinable, and assigning a new thread to a joinable std::thread
  // terminates the program, so the old one is joined first.
  if (m_worker.joinable()) m_worker.join();
  try {
    // The record is moved into the thread, which owns it while it runs; `this` is captured, so the
    // destructor must join.
    m_worker = std::thread([this, generation, record = std::move(record)] {
      LowerThisThreadsPriority();
      TSink sink(this, generation);
      try {
        stability::ComputeStabilityMeasures(record, sink);
      } catch (...) {
        // Ends the computation silently; what was computed so far stays in the chart.
      }
      // Called even after an exception, so the user-interface side always ends the computation;
      // after a cancel the generation has moved on and the call is dropped.
      sink.Finish();
    });
  } catch (...) {
    // Thread creation failed: end at once so the cursor is restored and the progress bar hidden.
    EndComputation();
  }
}

void TStatForm::CancelComputation() {
  // With nothing running there is nothing to cancel, and the generation is left as it is.
  if (!m_busy) return;
  m_cancel = true;
  ++m_generation;  // what the stopped computation still posts is dropped
  EndComputation();
}

void TStatForm::closeEvent(QCloseEvent* event) {
  CancelComputation();
  QMainWindow::closeEvent(event);
}

// Measures with time errors go to the time-error chart; all but TDEV also go to the deviation
// chart, each with its own error bars.
void TStatForm::BeginSeriesOnUi(unsigned generation, TStabilityMeasure measure) {
  if (generation != m_generation) return;
  const TMeasureSettings& settings = MeasureSettings(measure);
  const QColor colour(settings.colour.r, settings.colour.g, settings.colour.b);
  m_fillingName = settings.shortName;
  m_fillingTe = IsTimeError(measure)
                    ? m_teBinder->AddSeries(settings.title, colour, PointerStyle(settings.pointer, colour))
                    : nullptr;
  if (measure == TStabilityMeasure::smTdev) {  // the time-error chart only
    m_filling = nullptr;
    m_fillingBars = nullptr;
    return;
  }
  QCPGraph* graph = m_binder->AddSeries(settings.title, colour, PointerStyle(settings.pointer, colour));
  // Its confidence limits, drawn while "Error Bars" is checked.
  auto* bars = new QCPErrorBars(graph->keyAxis(), graph->valueAxis());
  bars->setDataPlottable(graph);
  bars->setErrorType(QCPErrorBars::etValueError);
  bars->setPen(QPen(colour.darker(120), 1));
  bars->setWhiskerWidth(6);
  bars->setSymbolGap(0);
  bars->setVisible(m_errorBarsAction->isChecked());
  m_errorBars.insert(graph, bars);
  m_filling = graph;
  m_fillingBars = bars;
}

void TStatForm::AddPointOnUi(unsigned generation, double xS, double y) {
  // Points that arrive with no series being filled are dropped, including those that come before
  // any BeginSeries.
  if (generation != m_generation || (!m_filling && !m_fillingTe)) return;
  // Every point goes to the CSV rows, TDEV included, even though TDEV has no deviation-chart
  // graph.
  m_csvRows += StabilityCsvRow(m_fillingName, xS, y);
  if (m_fillingTe) m_fillingTe->addData(xS, y);
  if (!m_filling) return;
  m_filling->addData(xS, y);
  // No limits until the estimators give them (none for the time errors).
  m_fillingBars->addData(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
}

void TStatForm::AddIntervalOnUi(unsigned generation, double lo, double hi) {
  // A limit applies to the most recent point of the series; without such a point it is ignored.
  if (generation != m_generation || !m_filling || !m_fillingBars || m_filling->dataCount() == 0) return;
  const double y = (m_filling->data()->constEnd() - 1)->value;
  QCPErrorBarsDataContainer& data = *m_fillingBars->data();
  // Stored as distances from the value: y = 2e-11 with lo = 1.5e-11 and hi = 3e-11 gives minus
  // 0.5e-11 and plus 1e-11.
  data.last().errorMinus = y - lo;
  data.last().errorPlus = hi - y;
}

void TStatForm::EndSeriesOnUi(unsigned generation) {
  if (generation != m_generation) return;
  m_filling = nullptr;
  m_fillingTe = nullptr;
  m_fillingBars = nullptr;
  ScaleStatAxes();
  m_chart->replot(QCustomPlot::rpQueuedReplot);
  ScaleTimeErrorAxes();
  m_teChart->replot(QCustomPlot::rpQueuedReplot);
}

void TStatForm::ProgressOnUi(unsigned generation, double fraction) {
  if (generation != m_generation) return;
  // The fraction is clamped, then scaled to the bar: 0.4567 gives 457 of 1000.
  m_progress->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * m_progress->maximum())));
}

void TStatForm::FinishComputation(unsigned generation) {
  if (generation != m_generation) return;
  EndComputation();
}

// Called from FinishComputation, CancelComputation and a failed thread start; the m_busy check
// makes sure the cursor is popped only once.
void TStatForm::EndComputation() {
  // The worker has posted its last call or polls the cancel flag: a short wait at most.
  if (m_worker.joinable()) m_worker.join();
  m_filling = nullptr;
  m_fillingTe = nullptr;
  m_fillingBars = nullptr;
  m_progress->hide();
  if (m_busy) {
    m_busy = false;
    QApplication::restoreOverrideCursor();
  }
  // Points from a cancelled computation stay in the rows, so a partial result can still be
  // exported.
  m_export->CsvAction()->setEnabled(!m_csvRows.empty());
  ScaleStatAxes();
  m_chart->replot();
  // m_busy is false by now, so UpdateMasks judges the series just computed.
  UpdateMasks();  // the verdicts of the series computed
  emit ComputationFinished();
}

void TStatForm::ErrorBars1Click(bool checked) {
  for (QCPErrorBars* bars : std::as_const(m_errorBars)) bars->setVisible(checked);
  ScaleStatAxes();
  m_chart->replot();
}

QCPErrorBars* TStatForm::ErrorBarsOf(const QCPGraph* graph) const {
  return m_errorBars.value(graph, nullptr);
}

void TStatForm::ScaleStatAxes() {
  std::vector<std::vector<double>> values;
  std::vector<TShownSeries> shown;
  // One vector per graph at most, so push_back never reallocates while earlier spans are alive.
  values.reserve(m_chart->graphCount());  // the spans below point into these vectors
  for (int i = 0; i < m_chart->graphCount(); ++i) {
    QCPGraph* graph = m_chart->graph(i);
    if (!graph->visible() || graph->data()->isEmpty()) continue;
    values.push_back(Values(graph));
    // Shown error bars take part in the scaling, so that they fit too.
    if (const QCPErrorBars* bars = ErrorBarsOf(graph); bars && bars->visible()) {
      const auto& limits = *bars->data();
      // A copy, because appending to values.back() below could move the elements a reference would
      // point to.
      const std::vector<double> points = values.back();
      for (int k = 0; k < limits.size() && k < int(points.size()); ++k) {
        // The NaN placeholders of points without limits fail isfinite and are skipped. Example: a
        // value of 2e-11 with errorMinus 0.5e-11 adds 1.5e-11.
        if (std::isfinite(limits[k].errorMinus)) values.back().push_back(points[k] - limits[k].errorMinus);
        if (std::isfinite(limits[k].errorPlus)) values.back().push_back(points[k] + limits[k].errorPlus);
      }
    }
    // The key of the last point is the series' largest tau, since QCustomPlot keeps graph data
    // sorted by key.
    shown.push_back({values.back(), (graph->data()->constEnd() - 1)->key});
  }
  const auto range = stability::ScaleStatAxes(shown);
  // With no series shown, the axes keep their ranges.
  if (!range) return;
  m_chart->yAxis->setRange(range->leftMin, range->leftMax);
  m_chart->xAxis->setRange(range->bottomMin, range->bottomMax);
}

void TStatForm::StatChartAfterDraw() {
  if (!m_chart->legend->visible()) return;
  QCPGraph* single = nullptr;
  int active = 0;
  for (int i = 0; i < m_chart->graphCount(); ++i) {
    if (m_chart->graph(i)->visible()) {
      ++active;
      single = m_chart->graph(i);
    }
  }
  // The extra legend lists the points of one series, so it appears only when exactly one is
  // visible.
  if (active == 1)
    ShowExtraLegendFor(single);
  else
    HideExtraLegend();
}

void TStatForm::ShowExtraLegendFor(QCPGraph* graph) {
  // Rebuilt only when the series or its point count has changed since the last build, which keeps
  // a replot cheap.
  if (graph == m_extraSeries && graph->dataCount() == m_extraRows) return;
  m_extraLegend->clear();
  // Removes the empty rows and columns that clear() leaves, so the new grid is placed at (0, 0).
  m_extraLegend->simplify();
  m_extraLines.clear();
  auto text = [this](const QString& s, const QFont& font, const QColor& colour, Qt::Alignment align) {
    auto* element = new QCPTextElement(m_chart, s, font);
    element->setLayer("legend");  // above the legend's own background
    element->setTextColor(colour);
    element->setTextFlags(int(align | Qt::AlignVCenter));
    element->setMargins(QMargins(4, 0, 4, 0));
    return element;
  };
  // The check box already names the series; the rows are its points.
  m_extraLines << graph->name();
  // tau and value in two aligned columns
  auto* rows = new QCPLayoutGrid;
  m_extraLegend->addElement(0, 0, rows);
  rows->setLayer("legend");
  rows->setRowSpacing(0);
  rows->setColumnSpacing(0);
  int row = 0;
  for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it, ++row) {
    const QString tau = FormatTau(it->key, m_decimal) + " s", value = FormatValue(it->value, m_decimal);
    rows->addElement(row, 0, text(tau, m_extraLegend->font(), Qt::black, Qt::AlignRight));
    rows->addElement(row, 1, text(value, m_extraLegend->font(), Qt::black, Qt::AlignLeft));
    // m_extraLines holds the same rows as plain text.
    m_extraLines << tau + "  " + value;
  }
  m_extraLegend->setVisible(true);
  m_extraSeries = graph;
  m_extraRows = graph->dataCount();
}

void TStatForm::HideExtraLegend() {
  if (!m_extraSeries && !m_extraLegend->visible()) return;
  m_extraLegend->clear();
  m_extraLegend->simplify();
  m_extraLines.clear();
  m_extraLegend->setVisible(false);
  m_extraSeries = nullptr;
  // -1 can never equal a point count, so the next ShowExtraLegendFor always rebuilds.
  m_extraRows = -1;
}

void TStatForm::UpdateExtraLegend() {
  if (m_chart->legend->visible())
    StatChartAfterDraw();
  else
    HideExtraLegend();
  ScaleStatAxes();
  m_chart->replot();
}

void TStatForm::Timer1Timer() {
  // The layout keeps the extra legend under the main legend; it only has to go when the legend does.
  if (m_extraSeries && !m_chart->legend->visible()) {
    HideExtraLegend();
    m_chart->replot(QCustomPlot::rpQueuedReplot);
  }
}

// Finds the point of a visible series nearest to pos within kTipRadiusPx; with <=, a later series
// wins a tie.
QString TStatForm::MarkTipTextAt(const QPointF& pos) const {
  const QCPGraph* best = nullptr;
  double bestDistance = kTipRadiusPx, bestX = 0, bestY = 0;
  for (int i = 0; i < m_chart->graphCount(); ++i) {
    const QCPGraph* graph = m_chart->graph(i);
    if (!graph->visible()) continue;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
      // Values that are not positive, and NaN, have no place on a logarithmic axis and are never
      // quoted.
      if (!(it->value > 0)) continue;  // not on a logarithmic axis
      const QPointF p(m_chart->xAxis->coordToPixel(it->key), m_chart->yAxis->coordToPixel(it->value));
      const double d = std::hypot(p.x() - pos.x(), p.y() - pos.y());
      if (d <= bestDistance) {
        best = graph;
        bestDistance = d;
        bestX = it->key;
        bestY = it->value;
      }
    }
  }
  if (!best) return {};
  return QString("%1\nτ = %2 s: %3").arg(best->name(), FormatTau(bestX, m_decimal), FormatValue(bestY, m_decimal));
}

QString TStatForm::TipTextAt(const QPointF& pos) const {
  const QString text = MarkTipTextAt(pos);
  // Over the legend: which curves to quote, the readings being averages.
  if (text.isEmpty() && m_chart->legend->visible() && m_chart->legend->outerRect().contains(pos.toPoint()))
    return AveragesNote();
  return text;
}

void TStatForm::ShowMarkTip() {
  const QString text = TipTextAt(m_tipPos);
  if (text.isEmpty()) return;
  QToolTip::showText(m_chart->mapToGlobal(m_tipPos.toPoint()), text, m_chart);
}

void TStatForm::Charteditor1Click() {
  // A hook, when set, replaces the built-in chart editor.
  if (m_chartEditorHook)
    m_chartEditorHook(*m_chart);
  else
    charts::ShowChartEditor(m_chart, this, kChartEditorCaption);
}

QString TStatForm::AveragesNote() {
  return QString::fromUtf8(
      "PPS TI readings are 10-s averages (the mean of ten 1-s readings): ADEV and OADEV read about √10 low "
      "where white PM dominates; quote MDEV and TDEV.");
}

QString TStatForm::RecordSummaryText() const {
  if (!m_summaryValid) return {};
  return "The figures rest on " + QString::fromStdString(DescribeSummary(m_summary)) + ".";
}

QAction* TStatForm::MaskAction(const QString& name) const {
  return m_maskActions.value(name, nullptr);
}

void TStatForm::SkipAfterLock1Click() {
  bool ok = false;
  const int seconds = QInputDialog::getInt(
      this, "Skip After Lock",
      "Seconds left out after each return to lock (0: none):", int(std::lround(m_skipAfterLockS)), 0, 86400, 10, &ok);
  if (ok) m_skipAfterLockS = seconds;
}

void TStatForm::UpdateMasks() {
  // The old mask graphs are removed first; every call draws the checked masks anew.
  for (QCPGraph* graph : m_maskGraphs) m_teChart->removeGraph(graph);
  m_maskGraphs.clear();
  // The series judged, as the time-error chart holds them.
  auto pointsOf = [this](TStabilityMeasure measure) {
    std::vector<std::pair<double, double>> points;
    const QString title = QString::fromLatin1(MeasureSettings(measure).title);
    for (int i = 0; i < m_teChart->graphCount(); ++i) {
      const QCPGraph* graph = m_teChart->graph(i);
      // A measure's series is found by its title, the name it was given in BeginSeriesOnUi.
      if (graph->name() != title) continue;
      for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        points.emplace_back(it->key, it->value);
    }
    return points;
  };
  const auto mtie = pointsOf(TStabilityMeasure::smMtie), tdev = pointsOf(TStabilityMeasure::smTdev);
  // Verdicts only when no computation runs and at least one of MTIE or TDEV has points.
  const bool computed = !m_busy && (!mtie.empty() || !tdev.empty());
  m_verdictLines.clear();
  int colour = 0;
  for (const TMask& mask : AllMasks()) {
    const QColor maskColour = kMaskColours[colour++ % std::size(kMaskColours)];
    const QAction* action = m_maskActions.value(QString::fromLatin1(mask.name));
    if (!action || !action->isChecked()) continue;
    // Each limit drawn on a logarithmic grid of tau, broken where the mask is not defined.
    for (TMaskMeasure which : {TMaskMeasure::Mtie, TMaskMeasure::Tdev}) {
      const QString name =
          QString("%1 %2").arg(QString::fromLatin1(mask.title), which == TMaskMeasure::Mtie ? "MTIE" : "TDEV");
      QCPGraph* graph = m_teBinder->AddSeries(name, maskColour, QCPScatterStyle(QCPScatterStyle::ssNone));
      QPen pen(maskColour, 1.5, which == TMaskMeasure::Mtie ? Qt::DashLine : Qt::DotLine);
      graph->setPen(pen);
      // Exponents from -1 to 6 in steps of 0.02: 351 points from 0.1 s to 1e6 s. The 6.0001 allows
      // for rounding in the summed steps, so the last point is kept. A NaN breaks the line where
      // the mask has no limit.
      for (double e = -1; e <= 6.0001; e += 0.02) {
        const double tau = std::pow(10.0, e);
        const auto limit = MaskLimit(mask, which, tau);
        graph->addData(tau, limit ? *limit : std::numeric_limits<double>::quiet_NaN());
      }
      m_maskGraphs.push_back(graph);
    }
    // The limits are drawn even while no verdicts can be given.
    if (!computed) continue;
    QString line = QString::fromLatin1(mask.title) + ":";
    for (TMaskMeasure which : {TMaskMeasure::Mtie, TMaskMeasure::Tdev}) {
      const auto verdict = JudgeMask(mask, which, which == TMaskMeasure::Mtie ? mtie : tdev);
      line += which == TMaskMeasure::Mtie ? "  MTIE " : ";  TDEV ";
      if (!verdict) {
        line += "no tau in the mask's range";
        continue;
      }
      line += QString("%1 (smallest margin %2 at %3 s)")
                  .arg(verdict->pass ? "pass" : "FAIL", FormatSeconds(verdict->marginS, m_decimal),
                       FormatTau(verdict->tauS, m_decimal));
    }
    m_verdictLines << line;
  }
  // The heading is added only when at least one mask has a verdict line, so with no lines the
  // label hides.
  if (!m_verdictLines.isEmpty()) m_verdictLines.prepend("Verdicts, " + QString::fromLatin1(kSelfReferencedNote) + ":");
  m_verdictLabel->setText(m_verdictLines.join('\n'));
  m_verdictLabel->setVisible(!m_verdictLines.isEmpty());
  ScaleTimeErrorAxes();
  m_teChart->replot();
}

void TStatForm::ScaleTimeErrorAxes() {
  std::vector<std::vector<double>> values;
  std::vector<TShownSeries> shown;
  values.reserve(m_teChart->graphCount());
  for (int i = 0; i < m_teChart->graphCount(); ++i) {
    QCPGraph* graph = m_teChart->graph(i);
    if (!graph->visible() || graph->data()->isEmpty()) continue;
    // Masks are left out of the base range so that it follows the measured series; they only widen
    // it below.
    if (std::find(m_maskGraphs.begin(), m_maskGraphs.end(), graph) != m_maskGraphs.end()) continue;
    values.push_back(Values(graph));
    shown.push_back({values.back(), (graph->data()->constEnd() - 1)->key});
  }
  auto range = stability::ScaleStatAxes(shown);
  // With no measured series shown, the axes keep their ranges and the masks do not rescale them.
  if (!range) return;
  // The masks' limits within the taus shown fit too.
  for (QCPGraph* graph : m_maskGraphs) {
    if (!graph->visible()) continue;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
      // Only mask values within the shown tau range, and positive, can widen the value axis.
      if (it->key < range->bottomMin || it->key > range->bottomMax || !(it->value > 0)) continue;
      range->leftMin = std::min(range->leftMin, LeftAxisMinimum(it->value));
      range->leftMax = std::max(range->leftMax, LeftAxisMaximum(it->value));
    }
  }
  m_teChart->yAxis->setRange(range->leftMin, range->leftMax);
  m_teChart->xAxis->setRange(range->bottomMin, range->bottomMax);
}

std::string TStatForm::CsvText() const {
  // Header and rows only when there are rows; otherwise an empty text.
  return m_csvRows.empty() ? std::string() : std::string(kStabilityCsvHeader) + m_csvRows;
}

bool TStatForm::SaveCsv(const QString& path) const {
  // Refuses while a computation runs, since the rows are still growing, and when there is nothing
  // to save.
  if (m_busy || m_csvRows.empty()) return false;
  return charts::SaveExportFile(path, CsvText());
}

}  // namespace kavrel::stability
