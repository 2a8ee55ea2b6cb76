#include "stability/ui/StatUnit.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QSaveFile>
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
#include "core/ui/ChartEditor.h"
#include "core/ui/ChartExport.h"
#include "core/ui/LogLogChart.h"
#include "core/ui/WindowPlacement.h"
#include "stability/StabilityCsv.h"
#include "stability/StatScale.h"

namespace kavrel::stability {

namespace {

constexpr double kTipRadiusPx = 8;
const char* const kChartEditorCaption = "Chart editor for time stability measures";

// The computation gives way to the user-interface thread; the threads it starts inherit this.
void LowerThisThreadsPriority() {
#ifdef __linux__
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
}

QCPScatterStyle PointerStyle(TPointerStyle pointer, const QColor& colour) {
  constexpr double kSize = 7;
  const QPen pen(colour.darker(130), 1);
  const QBrush brush(colour);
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
  return QCPScatterStyle(QCPScatterStyle::ssDisc, kSize);
}

// The series' value format: "1.23 x 10 E-11".
QString FormatValue(double value, char decimal) {
  return QString::fromStdString(base::FormatTimesTen(value, 2, " x 10 ", decimal));
}

// General format with six digits and the window's decimal separator.
QString FormatTau(double tauS, char decimal) {
  QString text = QString::number(tauS, 'g', 6);
  if (decimal != '.') text.replace('.', QChar(decimal));
  return text;
}

char SystemDecimalSeparator() {
  const QString sep = QLocale::system().decimalPoint();
  return sep.size() == 1 && sep[0].unicode() < 128 ? char(sep[0].unicode()) : '.';
}

std::vector<double> Values(const QCPGraph* graph) {
  std::vector<double> v;
  for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) v.push_back(it->value);
  return v;
}

}  // namespace

// Forwards the worker's points, limits and progress to the user-interface thread, in order, tagged
// with the computation's generation.
class TStatForm::Sink : public TMeasureSink {
 public:
  Sink(TStatForm* form, unsigned generation) : m_form(form), m_generation(generation) {}
  void BeginSeries(const TMeasureSettings& settings) override {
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
    if (fraction < m_lastProgress + 0.002 && fraction < 1) return;  // a few hundred updates at most
    m_lastProgress = fraction;
    Post([form = m_form, g = m_generation, fraction] { form->ProgressOnUi(g, fraction); });
  }
  // The limits cost little beside the measures; they are kept whether or not the bars are shown.
  bool WantsIntervals() const override { return true; }
  bool Cancelled() const override { return m_form->m_cancel.load(std::memory_order_relaxed); }
  const std::atomic<bool>* CancelFlag() const override { return &m_form->m_cancel; }
  void Finish() {
    Post([form = m_form, g = m_generation] { form->FinishComputation(g); });
  }

 private:
  template <class F>
  void Post(F f) {
    QMetaObject::invokeMethod(m_form, std::move(f), Qt::QueuedConnection);
  }
  TStatForm* m_form;
  unsigned m_generation;
  double m_lastProgress = -1;
};

TStatForm::TStatForm(const base::LineSeries* ppsTi, QWidget* parent) : QMainWindow(parent), m_ppsTi(ppsTi) {
  FormCreate();
}

TStatForm::~TStatForm() {
  m_cancel = true;
  ++m_generation;
  if (m_worker.joinable()) m_worker.join();
  if (m_busy) QApplication::restoreOverrideCursor();
  if (m_attention) delete m_attention.data();
}

void TStatForm::FormCreate() {
  setWindowTitle("Kavrel Time Stability Measures");
  m_decimal = SystemDecimalSeparator();
  resize(649, 400);
  core::CenterOnScreen(this);

  QAction* chartEditor = menuBar()->addAction("&Chart Editor");
  chartEditor->setObjectName("Charteditor1");
  chartEditor->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  connect(chartEditor, &QAction::triggered, this, &TStatForm::Charteditor1Click);

  // How far a computation has come, under the chart while it runs.
  m_progress = new QProgressBar(this);
  m_progress->setObjectName("ProgressBar1");
  m_progress->setRange(0, 1000);
  m_progress->setTextVisible(false);
  m_progress->setMaximumHeight(12);
  statusBar()->addPermanentWidget(m_progress, 1);
  statusBar()->setSizeGripEnabled(false);
  statusBar()->hide();

  auto* panel = new QWidget(this);  // ChartPanel2
  panel->setObjectName("ChartPanel2");
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  m_chart = new QCustomPlot(panel);
  m_chart->setObjectName("StatChart");
  layout->addWidget(m_chart);
  setCentralWidget(panel);

  // sigma(tau) against tau, both logarithmic; no panning, no zooming.
  core::LogLogChart::Axes axes;
  axes.leftLabel = QString::fromUtf8("σ(τ)");
  axes.bottomLabel = QString::fromUtf8("τ / s");
  axes.leftMin = 1e-12;
  axes.leftMax = 1e-8;
  axes.bottomMin = kBottomAxisMinimumS;
  axes.bottomMax = 10100;
  axes.legendTitle = "Available measures";
  m_binder = new core::LogLogChart(m_chart, axes, this);
  m_extraLegend = m_binder->ValuesLegend();
  connect(m_binder, &core::LogLogChart::SeriesToggled, this, [this] { UpdateExtraLegend(); });

  // Pictures of the chart, and the numbers as kavrel-tool stability prints them.
  m_export = new core::ChartExportMenu(this, menuBar(), m_chart, "kavrel-stability",
                                       [this](const QString& path) { return SaveCsv(path); });
  m_export->CsvAction()->setEnabled(false);

  // Confidence limits as error bars: off until the user asks for them.
  QMenu* view = menuBar()->addMenu("&View");
  view->setObjectName("View1");
  m_errorBarsAction = view->addAction("&Error Bars");
  m_errorBarsAction->setObjectName("ErrorBars1");
  m_errorBarsAction->setCheckable(true);
  m_errorBarsAction->setChecked(false);
  connect(m_errorBarsAction, &QAction::toggled, this, &TStatForm::ErrorBars1Click);

  // QCustomPlot lays out before it paints, so the extra legend is brought up to date at the start of
  // every replot rather than after it.
  connect(m_chart, &QCustomPlot::beforeReplot, this, &TStatForm::StatChartAfterDraw);

  // Marks tips: resting the mouse on a point for 300 ms shows its value.
  m_chart->setMouseTracking(true);
  m_tipTimer.setSingleShot(true);
  m_tipTimer.setInterval(kMarkTipDelayMs);
  m_tipTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_tipTimer, &QTimer::timeout, this, &TStatForm::ShowMarkTip);
  connect(m_chart, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
    QToolTip::hideText();
    m_tipPos = event->position();
    m_tipTimer.start();
  });

  m_timer1.setInterval(200);
  connect(&m_timer1, &QTimer::timeout, this, &TStatForm::Timer1Timer);
  m_timer1.start();
}

void TStatForm::TimeStabClick() {
  CancelComputation();  // a new request replaces a running one
  if (!m_ppsTi || m_ppsTi->Count() <= 10) {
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
  PhaseRecord record = BuildPhaseRecord(*m_ppsTi);
  show();
  raise();
  activateWindow();

  HideExtraLegend();
  for (QCPErrorBars* bars : std::as_const(m_errorBars)) m_chart->removePlottable(bars);
  m_errorBars.clear();
  m_binder->Clear();
  m_filling = nullptr;
  m_fillingBars = nullptr;
  m_csvRows.clear();
  m_export->CsvAction()->setEnabled(false);
  m_chart->replot(QCustomPlot::rpQueuedReplot);

  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_busy = true;
  m_cancel = false;
  const unsigned generation = ++m_generation;
  m_progress->setValue(0);
  statusBar()->show();
  if (m_worker.joinable()) m_worker.join();
  try {
    m_worker = std::thread([this, generation, record = std::move(record)] {
      LowerThisThreadsPriority();
      Sink sink(this, generation);
      try {
        stability::ComputeStabilityMeasures(record, sink);
      } catch (...) {
        // Ends the computation silently; what was computed so far stays in the chart.
      }
      sink.Finish();
    });
  } catch (...) {
    EndComputation();
  }
}

void TStatForm::CancelComputation() {
  if (!m_busy) return;
  m_cancel = true;
  ++m_generation;  // what the stopped computation still posts is dropped
  EndComputation();
}

void TStatForm::closeEvent(QCloseEvent* event) {
  CancelComputation();
  QMainWindow::closeEvent(event);
}

void TStatForm::BeginSeriesOnUi(unsigned generation, TStabilityMeasure measure) {
  if (generation != m_generation) return;
  const TMeasureSettings& settings = MeasureSettings(measure);
  const QColor colour(settings.colour.r, settings.colour.g, settings.colour.b);
  QCPGraph* graph = m_binder->AddSeries(settings.title, colour, PointerStyle(settings.pointer, colour));
  m_fillingName = settings.shortName;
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
  if (generation != m_generation || !m_filling) return;
  m_filling->addData(xS, y);
  m_csvRows += StabilityCsvRow(m_fillingName, xS, y);
  // No limits until the estimators give them (none for the time errors).
  m_fillingBars->addData(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
}

void TStatForm::AddIntervalOnUi(unsigned generation, double lo, double hi) {
  if (generation != m_generation || !m_filling || m_filling->dataCount() == 0) return;
  const double y = (m_filling->data()->constEnd() - 1)->value;
  QCPErrorBarsDataContainer& data = *m_fillingBars->data();
  data.last().errorMinus = y - lo;
  data.last().errorPlus = hi - y;
}

void TStatForm::EndSeriesOnUi(unsigned generation) {
  if (generation != m_generation) return;
  m_filling = nullptr;
  m_fillingBars = nullptr;
  ScaleStatAxes();
  m_chart->replot(QCustomPlot::rpQueuedReplot);
}

void TStatForm::ProgressOnUi(unsigned generation, double fraction) {
  if (generation != m_generation) return;
  m_progress->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * m_progress->maximum())));
}

void TStatForm::FinishComputation(unsigned generation) {
  if (generation != m_generation) return;
  EndComputation();
}

void TStatForm::EndComputation() {
  // The worker has posted its last call or polls the cancel flag: a short wait at most.
  if (m_worker.joinable()) m_worker.join();
  m_filling = nullptr;
  m_fillingBars = nullptr;
  statusBar()->hide();
  if (m_busy) {
    m_busy = false;
    QApplication::restoreOverrideCursor();
  }
  m_export->CsvAction()->setEnabled(!m_csvRows.empty());
  ScaleStatAxes();
  m_chart->replot();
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
  values.reserve(m_chart->graphCount());  // the spans below point into these vectors
  for (int i = 0; i < m_chart->graphCount(); ++i) {
    QCPGraph* graph = m_chart->graph(i);
    if (!graph->visible() || graph->data()->isEmpty()) continue;
    values.push_back(Values(graph));
    // Shown error bars take part in the scaling, so that they fit too.
    if (const QCPErrorBars* bars = ErrorBarsOf(graph); bars && bars->visible()) {
      const auto& limits = *bars->data();
      const std::vector<double> points = values.back();
      for (int k = 0; k < limits.size() && k < int(points.size()); ++k) {
        if (std::isfinite(limits[k].errorMinus)) values.back().push_back(points[k] - limits[k].errorMinus);
        if (std::isfinite(limits[k].errorPlus)) values.back().push_back(points[k] + limits[k].errorPlus);
      }
    }
    shown.push_back({values.back(), (graph->data()->constEnd() - 1)->key});
  }
  const auto range = stability::ScaleStatAxes(shown);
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
  if (active == 1)
    ShowExtraLegendFor(single);
  else
    HideExtraLegend();
}

void TStatForm::ShowExtraLegendFor(QCPGraph* graph) {
  if (graph == m_extraSeries && graph->dataCount() == m_extraRows) return;
  m_extraLegend->clear();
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

QString TStatForm::MarkTipTextAt(const QPointF& pos) const {
  const QCPGraph* best = nullptr;
  double bestDistance = kTipRadiusPx, bestX = 0, bestY = 0;
  for (int i = 0; i < m_chart->graphCount(); ++i) {
    const QCPGraph* graph = m_chart->graph(i);
    if (!graph->visible()) continue;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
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

void TStatForm::ShowMarkTip() {
  const QString text = MarkTipTextAt(m_tipPos);
  if (text.isEmpty()) return;
  QToolTip::showText(m_chart->mapToGlobal(m_tipPos.toPoint()), text, m_chart);
}

void TStatForm::Charteditor1Click() {
  if (m_chartEditorHook)
    m_chartEditorHook(*m_chart);
  else
    core::ShowChartEditor(m_chart, this, kChartEditorCaption);
}

std::string TStatForm::CsvText() const {
  return m_csvRows.empty() ? std::string() : std::string(kStabilityCsvHeader) + m_csvRows;
}

bool TStatForm::SaveCsv(const QString& path) const {
  if (m_busy || m_csvRows.empty()) return false;
  const std::string text = CsvText();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.data(), qint64(text.size()));
  return file.commit();
}

}  // namespace kavrel::stability
