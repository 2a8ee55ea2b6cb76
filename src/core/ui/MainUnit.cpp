/*
 * TMainForm builds, in a fixed order, the menu, chart, status bar, notifier and export menu, then
 * connects to the session, redraws the history already read and starts the 100 ms timer. Each tick
 * calls the session's Tick, redraws the panels when the session reports a change and their
 * revision moved, and redraws the health indicator only when its revision moved. A menu click uses
 * per-item arrays, an attached action first and otherwise an attached window. UpdateMenuStates
 * recomputes each item's state whenever an attachment or a session flag changes. Closing stops the
 * timer and the session once.
 */
#include "core/ui/MainUnit.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <cmath>

#include "KavrelVersion.h"
#include "charts/ui/ChartEditor.h"
#include "charts/ui/ChartExport.h"
#include "charts/ui/TimeChart.h"
#include "core/ui/AlarmNotifier.h"
#include "widgets/WindowPlacement.h"

// Developer diagnostics, off unless QT_LOGGING_RULES="kavrel.main.info=true".
Q_LOGGING_CATEGORY(lcMain, "kavrel.main", QtWarningMsg)

namespace kavrel::core {

namespace {

// Sizes set in the constructor assume 96 pixels per inch; ScaleForPixelsPerInch scales from this
// value.
constexpr int kDesignPixelsPerInch = 96;
// One design width in pixels per status panel, in panel order; the array type ties its length to
// kPanelCount.
constexpr std::array<int, kPanelCount> kPanelWidths = {130, 110, 110, 110, 75, 85, 200};

// inView places the entry under the View menu; otherwise it is an action directly on the menu bar.
struct TMenuEntry {
  TMenuItem item;
  const char* caption;
  bool inView;
};
// Captions as the users know them, typos included.
constexpr TMenuEntry kMenu[] = {
    {TMenuItem::Parameters, "&Parameters", false},
    {TMenuItem::SatelliteAzimuthElevationChart, "&Satellite Azimuth/Elevation Chart", true},
    {TMenuItem::SatelliteCNLevelChart, "Satellite C/N Level Chart", true},
    {TMenuItem::HoldoverSats, "&Holdover Uncertainity && Sats", true},
    {TMenuItem::TimeStab, "&Time Stabililty Measures", true},
    {TMenuItem::ClockDisplay, "Clock Display", true},
    {TMenuItem::EfcStatistics, "&EFC Statistics", true},
    {TMenuItem::ReceiverStatus, "&Receiver Status", true},
    {TMenuItem::StatusLog, "Status &Log", true},
    {TMenuItem::ErrorLog, "&Error Log", true},
    {TMenuItem::ManualCommandEntry, "&Manual Command Entry", false},
    {TMenuItem::WriteCommentToLog, "&Write Comment to Log", false},
    {TMenuItem::ChartEditor, "&Chart Editor", false},
    {TMenuItem::DebugWindow, "&Debug Window", false},
    {TMenuItem::About, "&About", false},
};

// The right axis shows whole EFC values at first: its ticks must then be whole numbers too, or
// neighbouring labels would read the same.
class TWholeNumberTicker : public QCPAxisTicker {
 protected:
  // Example: a base step of 0.4 rounds to 0 and is lifted to 1; a step of 2.6 becomes 3.
  double getTickStep(const QCPRange& range) override {
    return std::max(1.0, std::round(QCPAxisTicker::getTickStep(range)));
  }
};

// Enum order is the slot order in the per-item arrays, which Count sizes.
std::size_t Index(TMenuItem item) {
  return static_cast<std::size_t>(item);
}

// Grey falls through to the default grey returned after the switch.
const char* LampColour(link::TLamp lamp) {
  switch (lamp) {
    case link::TLamp::Green:
      return "#20a020";
    case link::TLamp::Yellow:
      return "#e0b000";
    case link::TLamp::Red:
      return "#d02020";
    case link::TLamp::Grey:
      break;
  }
  return "#909090";
}

}  // namespace

// Integer arithmetic with the product first: 841 wide at 120 ppi gives 120*841/96 = 100920/96 =
// 1051.25, truncated to 1051. A non-positive value or 96 leaves the size unchanged.
QSize ScaleForPixelsPerInch(QSize designSize, int screenPixelsPerInch) {
  if (screenPixelsPerInch <= 0 || screenPixelsPerInch == kDesignPixelsPerInch) return designSize;
  return QSize(screenPixelsPerInch * designSize.width() / kDesignPixelsPerInch,
               screenPixelsPerInch * designSize.height() / kDesignPixelsPerInch);
}

TMainForm::TMainForm(TSessionControl& session, const TMonitorView& view, TSessionSignals& hub, QWidget* parent)
    : QMainWindow(parent), m_session(session), m_view(view), m_signals(hub) {
  // FormCreate, in its order; the session has read the settings and the history already.
  m_shown = false;
  setWindowTitle(QStringLiteral("Kavrel Vers ") + QString::fromLatin1(kVersionText));
  // A session in viewer mode is marked in the title.
  if (m_session.Viewer()) setWindowTitle(windowTitle() + QStringLiteral(" (viewer)"));
  resize(841, 447);
  widgets::CentreOnScreen(this);
  BuildMenu();
  BuildChart();
  BuildStatusBar();
  // The notifier starts from the saved notifications setting; later changes arrive through
  // SettingsChanged.
  m_notifier = new TAlarmNotifier(this);
  m_notifier->SetEnabled(m_session.Settings().notifications);
  // The export menu needs both m_chart1 and m_chart, so it must come after BuildChart; its CSV
  // export saves what the chart currently shows.
  m_export = new charts::TChartExportMenu(this, menuBar(), m_chart1, QStringLiteral("kavrel-pps-ti-efc"),
                                          [this](const QString& path) { return m_chart->SaveShownCsv(path); });
  ConnectSession();
  ReportHistory();
  m_chart->Refresh();  // the history the session read before this window existed
  // The timer is created last, after every widget and object that Timer1Timer touches exists.
  m_timer1 = new QTimer(this);
  m_timer1->setInterval(100);
  connect(m_timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  m_timer1->start();
}

TMainForm::~TMainForm() = default;

void TMainForm::ConnectSession() {
  const TSessionSignals* from = &m_signals;
  // "Clock Display" is offered while the receiver's time is known.
  connect(from, &TSessionSignals::ReceiverTimeKnown, this, [this](bool known) {
    m_clockAllowed = known;
    UpdateMenuStates();
  });
  connect(from, &TSessionSignals::TimeStabEnabledChanged, this, [this](bool enabled) {
    m_timeStabAllowed = enabled;
    UpdateMenuStates();
  });
  // Every alarm is passed to the notifier, which itself decides between tray message, status note
  // or nothing.
  connect(from, &TSessionSignals::AlarmRaised, this, [this](const TAlarm& alarm) { m_notifier->Notify(alarm); });
  // The notifications switch is told when it changes, not read per alarm.
  connect(from, &TSessionSignals::SettingsChanged, this,
          [this](const TSettings& values) { m_notifier->SetEnabled(values.notifications); });
  connect(from, &TSessionSignals::SampleHandled, this, [this] { AfterSample(); });
  // A reloaded series is reported again and the chart is redrawn.
  connect(from, &TSessionSignals::SeriesReloaded, this, [this] {
    ReportHistory();
    m_chart->Refresh();
  });
}

void TMainForm::ReportHistory() {
  const record::TLoadStats& stats = m_session.LastHistoryLoad();
  const std::string cut = record::DescribeCutLines(stats.LinesCut);
  // The cut-lines description is added after a comma only when it is not empty.
  qCInfo(lcMain, "history reloaded: %zu points from %d files (%ld lines%s%s)", m_view.Series().PpsTi.Count(),
         stats.FilesRead, stats.LinesRead, cut.empty() ? "" : ", ", cut.c_str());
}

void TMainForm::BuildMenu() {
  // The View menu is created for the first in-view entry, so it sits where that entry falls in
  // kMenu's order.
  QMenu* view = nullptr;
  for (const TMenuEntry& e : kMenu) {
    QAction* action = nullptr;
    if (e.inView) {
      if (!view) view = menuBar()->addMenu(QStringLiteral("&View"));
      action = view->addAction(QString::fromLatin1(e.caption));
    } else {
      action = menuBar()->addAction(QString::fromLatin1(e.caption));
    }
    // The object name is the caption without any '&'; "&&" loses both, so "&Holdover Uncertainity
    // && Sats" becomes "Holdover Uncertainity  Sats" with two spaces.
    action->setObjectName(QString::fromLatin1(e.caption).remove('&'));
    m_actions[Index(e.item)] = action;
    const TMenuItem item = e.item;
    // On each click, Chart Editor is handled directly, then an attached action is tried, then an
    // attached window; with neither, the click does nothing.
    connect(action, &QAction::triggered, this, [this, item] {
      if (item == TMenuItem::ChartEditor) {
        Charteditor1Click();
        return;
      }
      if (m_itemActions[Index(item)]) {
        m_itemActions[Index(item)]();
        return;
      }
      QWidget* window = m_windows[Index(item)];
      if (!window) return;
      if (item == TMenuItem::EfcStatistics) {
        // The statistics window computes when shown; say that something is going on.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Processing events lets the wait cursor appear before the statistics window's slow first
        // showing starts.
        QCoreApplication::processEvents();
        ShowWindow(window);
        QApplication::restoreOverrideCursor();
        return;
      }
      ShowWindow(window);
    });
  }
  // At first every item except Chart Editor is disabled, since nothing has been attached yet.
  UpdateMenuStates();
}

void TMainForm::BuildChart() {
  m_chart1 = new QCustomPlot(this);
  m_chart1->setObjectName("Chart1");
  QLocale locale = QLocale::system();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  m_chart1->setLocale(locale);
  setCentralWidget(m_chart1);
  m_chart = new charts::TTimeChart(m_chart1, QStringLiteral("MM-dd hh:mm"), this);
  m_chart->SetTitle(QStringLiteral("PPS TI & EFC"), QColor(64, 0, 64));

  const QColor blue(Qt::blue);
  QCPAxis* left = m_chart1->yAxis;
  left->setLabel(QStringLiteral("PPS TI / s"));
  left->setLabelColor(blue);
  left->setTickLabelColor(blue);
  // Mantissa with two decimals, "x10" and the exponent raised.
  left->setNumberFormat(QStringLiteral("ebc"));
  left->setNumberPrecision(2);

  const QColor red(Qt::red);
  QCPAxis* right = m_chart1->yAxis2;
  right->setVisible(true);
  right->setLabel(QStringLiteral("EFC value"));
  right->setLabelColor(red);
  right->setTickLabelColor(red);
  right->setNumberFormat(QStringLiteral("f"));
  right->setNumberPrecision(0);
  // The whole-number ticker stays in place until AfterSample swaps in a plain one.
  right->setTicker(QSharedPointer<QCPAxisTicker>(new TWholeNumberTicker));
  right->grid()->setVisible(false);

  // PPS TI is drawn against the left axis and EFC against the right; the overlay works over the
  // right (EFC) axis for other windows.
  m_chart->AddSeries(m_view.Series().PpsTi, left, QStringLiteral("PPS TI"), blue);
  m_chart->AddSeries(m_view.Series().Efc, right, QStringLiteral("EFC"), QColor(255, 128, 0));
  m_efcOverlay = std::make_unique<charts::TTimeChartOverlay>(*m_chart, right);
}

void TMainForm::BuildStatusBar() {
  // The seven panels, then the link's health (a lamp and a short text, the details in the tooltip),
  // in one row that keeps them apart (StatusRow.h). A panel cuts a long text off; the program does not.
  auto* row = new TStatusRow(std::vector<int>(kPanelWidths.begin(), kPanelWidths.end()), kPanelIdentity, this);
  statusBar()->addWidget(row, 1);
  // Panel pointers are cached, so UpdatePanels does not go through the row.
  for (int i = 0; i < kPanelCount; ++i) m_panels[static_cast<std::size_t>(i)] = row->Panel(i);
  m_healthLamp = row->Lamp();
  m_healthText = row->Health();
}

charts::TChartOverlay& TMainForm::EfcOverlay() const {
  // Valid only once the constructor has run BuildChart, which creates the overlay.
  return *m_efcOverlay;
}

void TMainForm::AttachWindow(TMenuItem item, QWidget* window) {
  m_windows[Index(item)] = window;
  // Centring is set up once here, so ShowWindow itself only shows, raises and activates.
  widgets::CentreOverOnFirstShow(window, this);
  UpdateMenuStates();
}

void TMainForm::AttachAction(TMenuItem item, std::function<void()> action) {
  m_itemActions[Index(item)] = std::move(action);
  UpdateMenuStates();
}

void TMainForm::UpdateMenuStates() {
  for (const TMenuEntry& e : kMenu) {
    const std::size_t i = Index(e.item);
    // Enabled if something is attached; Chart Editor is always enabled; Time Stab and Clock
    // Display also need their session flags, which start false.
    bool enabled = m_windows[i] != nullptr || static_cast<bool>(m_itemActions[i]);
    if (e.item == TMenuItem::ChartEditor) enabled = true;
    if (e.item == TMenuItem::TimeStab) enabled = enabled && m_timeStabAllowed;
    if (e.item == TMenuItem::ClockDisplay) enabled = enabled && m_clockAllowed;
    m_actions[i]->setEnabled(enabled);
  }
}

void TMainForm::ShowWindow(QWidget* window) {
  if (!window) return;
  window->show();
  window->raise();
  window->activateWindow();
}

void TMainForm::Charteditor1Click() {
  charts::ShowChartEditor(m_chart1, this);
}

void TMainForm::Timer1Timer() {
  // Only the seconds field (0 to 59) of the local time is passed to the session.
  const TTickResult result = m_session.Tick(QTime::currentTime().second());
  if (result.SampleHandled)
    qCInfo(lcMain, "sample handled: %s", result.Sample.DataLineWritten ? "data line written" : "no data line");
  if (result.PanelsChanged) UpdatePanels();
  // Called every tick; it returns at once while the health revision is unchanged.
  UpdateLinkHealth();
}

void TMainForm::UpdateLinkHealth() {
  const std::uint64_t revision = m_view.HealthRevision();
  // m_healthRevision starts at all ones, so the first call redraws unless the session's revision
  // has that same value.
  if (revision == m_healthRevision) return;
  m_healthRevision = revision;
  const link::THealthView view = m_view.Health();
  m_healthLamp->setStyleSheet(
      QStringLiteral("background-color: %1; border-radius: 6px;").arg(QString::fromLatin1(LampColour(view.lamp))));
  // The lamp's enum value is also kept as a widget property, readable without parsing the style
  // sheet.
  m_healthLamp->setProperty("lamp", static_cast<int>(view.lamp));
  m_healthText->ShowText(QString::fromStdString(view.text));
  const QString details = QString::fromStdString(view.details);
  m_healthLamp->setToolTip(details);
  m_healthText->SetDetails(details);
}

void TMainForm::AfterSample() {
  // Right-axis rule: once an EFC with decimals was seen the labels keep six decimals.
  if (m_view.EfcAxisDecimals() && !m_efcAxisDecimals) {
    m_efcAxisDecimals = true;
    m_chart1->yAxis2->setNumberPrecision(6);
    m_chart1->yAxis2->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
  }
  m_chart->Refresh();
}

void TMainForm::UpdatePanels() {
  const TMonitorView& monitor = m_view;
  // Same revision guard as the health; m_panelRevision starts at ~0UL, so the first call redraws.
  if (monitor.PanelRevision() == m_panelRevision) return;
  m_panelRevision = monitor.PanelRevision();
  for (int i = 0; i < kPanelCount; ++i) {
    const std::string& text = monitor.Panel(i);
    // Panel texts are 8-bit and shown as Latin-1, like the log windows.
    m_panels[static_cast<std::size_t>(i)]->ShowText(
        QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  }
}

void TMainForm::FixPixelsPerInch(int screenPixelsPerInch) {
  // m_shown limits the scaling to one run, whether the call comes from showEvent or directly.
  if (m_shown) return;
  m_shown = true;
  resize(ScaleForPixelsPerInch(size(), screenPixelsPerInch));
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Without a screen the design resolution is passed, which leaves the size unchanged.
  if (!m_shown) FixPixelsPerInch(screen() ? qRound(screen()->logicalDotsPerInch()) : kDesignPixelsPerInch);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // m_closed stops the session only on the first close event; FormClosed is still emitted on every
  // close event.
  if (!m_closed) {
    // FormClose: settings first, then let the polling thread finish its step and end.
    m_closed = true;
    // The timer is stopped before the session, so no later tick reaches the stopping session.
    m_timer1->stop();
    m_session.Stop();
  }
  event->accept();
  emit FormClosed();
}

}  // namespace kavrel::core
