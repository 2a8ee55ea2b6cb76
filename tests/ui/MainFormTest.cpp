// The main window on the offscreen platform, without a port or polling thread: the hand-off state
// is filled as the polling thread would fill it and the dispatcher is ticked by hand.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <unistd.h>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <fstream>
#include <sstream>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "charts/ui/TimeChart.h"
#include "core/ui/MainUnit.h"
#include "core/ui/ParameterUnit.h"
#include "core/ui/StatusUnit.h"
#include "displays/ui/DriftUnit.h"
#include "displays/ui/EFCUnit.h"
#include "displays/ui/LevelUnit.h"
#include "record/DataFile.h"
#include "support/SessionProbe.h"

namespace {

using kavrel::base::TDateTime;
using kavrel::core::TMainForm;
using kavrel::core::TMenuItem;
using kavrel::core::TSession;
using kavrel::core::TSessionOptions;
using kavrel::core::TSessionSignals;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A whole second a little in the past, so that the data file of its week is the current one.
TDateTime RecentSlot(int secondsAgo) {
  const double now = kavrel::base::UtcNow();
  return std::floor(now * 8640.0) / 8640.0 - secondsAgo / 86400.0;
}

struct TMainFormFixture : ::testing::Test {
  QTemporaryDir dir;
  // Not started: no port, no polling thread.
  std::unique_ptr<TSession> session;
  std::unique_ptr<TSessionSignals> hub;
  std::unique_ptr<TMainForm> form;

  void Create(char decimalSeparator = '.', bool viewer = false) {
    ASSERT_TRUE(dir.isValid());
    form.reset();
    hub.reset();
    session.reset();
    TSessionOptions options;
    options.Folder = dir.path().toStdString();
    options.IniPath = options.Folder + "/kavrel.ini";
    options.DecimalSeparator = decimalSeparator;
    options.Viewer = viewer;
    session = std::make_unique<TSession>(options);
    hub = std::make_unique<TSessionSignals>(*session);
    form = std::make_unique<TMainForm>(*session, session->View(), *hub);
  }
  void SetUp() override { Create(); }
  void TearDown() override {
    form.reset();
    hub.reset();
    session.reset();
  }
  kavrel::link::THandOff& H() { return kavrel::core::TSessionProbe::HandOff(*session); }
  QString Panel(int i) { return form->StatusPanel(i)->text(); }

  // One polling cycle's answers, as the polling thread leaves them.
  void StoreCycle(TDateTime sampleTime, const std::string& ppsTi, const std::string& efc,
                  const std::string& hup = "2.5E-7", const std::string& tracked = "8") {
    H().SampleTime.store(sampleTime);
    H().StatusSampleTime.store(sampleTime);
    H().PpsTi.Store(ppsTi);
    H().Efc.Store(efc);
    H().Hup.Store(hup);
    H().Tracked.Store(tracked);
    H().StatusLines.Clear();
    for (const char* line : {"Receiver Status", "", " PRN  El  Az  C/N", "  2  33 108   47", "  4  46 316   45"}) {
      H().StatusLines.Add(line);
    }
    H().StatusReady.store(true);
  }
};

TEST_F(TMainFormFixture, WindowAsTheUserSeesIt) {
  EXPECT_EQ(form->windowTitle(), "Kavrel Vers 20160504");
  EXPECT_EQ(form->size(), QSize(841, 447));
  QStringList top;
  QStringList view;
  for (QAction* a : form->menuBar()->actions()) {
    top << a->text();
    if (a->menu()) {
      for (QAction* v : a->menu()->actions()) view << v->text();
    }
  }
  EXPECT_EQ(top, (QStringList{"&File", "&Parameters", "&View", "&Manual Command Entry", "&Write Comment to Log",
                              "&Chart Editor", "&Debug Window", "&About"}));
  view.removeAll("");  // the File menu's separator
  EXPECT_EQ(view, (QStringList{"Save Picture as &PNG...", "Save Picture as PNG at &Size...", "Save Picture as P&DF...",
                               "Save Picture as S&VG...", "&Copy Picture", "Save &Data as CSV...",
                               "&Satellite Azimuth/Elevation Chart", "Satellite C/N Level Chart",
                               "&Holdover Uncertainity && Sats", "&Time Stabililty Measures", "Clock Display",
                               "&EFC Statistics", "&Receiver Status", "Status &Log", "&Error Log"}));
  const int widths[] = {130, 110, 110, 110, 75, 85};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(form->StatusPanel(i)->width(), widths[i]) << i;
    EXPECT_TRUE(Panel(i).isEmpty()) << i;
  }
  // The identity takes the room the others leave, 200 pixels when there is enough.
  EXPECT_EQ(form->StatusPanel(6)->sizeHint().width(), 200);
  QCustomPlot* chart = form->Chart1();
  EXPECT_EQ(chart->yAxis->label(), "PPS TI / s");
  EXPECT_EQ(chart->yAxis2->label(), "EFC value");
  EXPECT_EQ(chart->yAxis2->numberPrecision(), 0);
  EXPECT_EQ(chart->graph(0)->pen().color(), QColor(Qt::blue));
  EXPECT_EQ(chart->graph(1)->pen().color(), QColor(255, 128, 0));
}

TEST_F(TMainFormFixture, MenuItemsWorkOnlyOnceTheirWindowIsAttached) {
  for (int i = 0; i < static_cast<int>(TMenuItem::Count); ++i) {
    const auto item = static_cast<TMenuItem>(i);
    EXPECT_EQ(form->MenuAction(item)->isEnabled(), item == TMenuItem::ChartEditor) << i;
  }
  QWidget status;
  form->AttachWindow(TMenuItem::ReceiverStatus, &status);
  ASSERT_TRUE(form->MenuAction(TMenuItem::ReceiverStatus)->isEnabled());
  form->MenuAction(TMenuItem::ReceiverStatus)->trigger();
  EXPECT_TRUE(status.isVisible());

  int comments = 0;
  form->AttachAction(TMenuItem::WriteCommentToLog, [&] { ++comments; });
  form->MenuAction(TMenuItem::WriteCommentToLog)->trigger();
  EXPECT_EQ(comments, 1);

  // These two also wait for their own condition.
  QWidget stab;
  QWidget clock;
  form->AttachWindow(TMenuItem::TimeStab, &stab);
  form->AttachWindow(TMenuItem::ClockDisplay, &clock);
  EXPECT_FALSE(form->MenuAction(TMenuItem::TimeStab)->isEnabled());
  EXPECT_FALSE(form->MenuAction(TMenuItem::ClockDisplay)->isEnabled());
  H().PostUiEffect({kavrel::link::TUiEffect::TKind::TimeStabEnabled, true, {}});
  H().TimeCode.Store("T2201605041234560000000000");
  form->Timer1Timer();
  EXPECT_TRUE(form->MenuAction(TMenuItem::TimeStab)->isEnabled());
  EXPECT_TRUE(form->MenuAction(TMenuItem::ClockDisplay)->isEnabled());
  H().TimeCode.Store("T2short");
  form->Timer1Timer();
  EXPECT_FALSE(form->MenuAction(TMenuItem::ClockDisplay)->isEnabled());
}

struct TPanelCase {
  char separator;
  const char* ppsTi;
  const char* efc;
  const char* hup;
  QStringList expected;  // panels 0 to 6
};

class TStatusBarTexts : public TMainFormFixture, public ::testing::WithParamInterface<TPanelCase> {
  void SetUp() override { Create(GetParam().separator); }
};

TEST_P(TStatusBarTexts, ShowTheLatestValues) {
  const TPanelCase& c = GetParam();
  H().PpsTi.Store(c.ppsTi);
  H().Efc.Store(c.efc);
  H().Hup.Store(c.hup);
  H().Life.Store("42");
  H().Visible.Store("10");
  H().Tracked.Store("+8");
  H().Identity.Store("HEWLETT-PACKARD,Z3801A,3544A01234,Software Rev 1.2");
  form->Timer1Timer();
  QStringList panels;
  for (int i = 0; i < 7; ++i) panels << Panel(i);
  EXPECT_EQ(panels, c.expected);

  // Answers that do not convert leave every panel as it was.
  H().PpsTi.Store("1.5E-9 s");
  H().Efc.Store("x");
  H().Hup.Store("1.5");
  H().Tracked.Store("8.0");
  form->Timer1Timer();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Panel(i), c.expected[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(MainForm, TStatusBarTexts,
                         ::testing::Values(TPanelCase{'.',
                                                      "1.5E-9",
                                                      "-1234",
                                                      "2.5E-7,1E-6",
                                                      {"PPS TI = 1.50E-09 s", "EFC = -1234", "HUP = 2.50E-07 s",
                                                       "LIFE = 42", "Visible = 10", "Tracked = 8",
                                                       "HEWLETT-PACKARD,Z3801A,3544A01234,Software Rev 1.2"}},
                                           TPanelCase{',',
                                                      "-3.3E-9",
                                                      "0.1234567",
                                                      "2.5E-7",
                                                      {"PPS TI = -3,30E-09 s", "EFC = 0,1234567", "HUP = 2,50E-07 s",
                                                       "LIFE = 42", "Visible = 10", "Tracked = 8",
                                                       "HEWLETT-PACKARD,Z3801A,3544A01234,Software Rev 1.2"}}));

TEST_F(TMainFormFixture, PpsTiWaitsForItsEfcAcrossTicks) {
  H().PpsTi.Store("1.5E-9");
  form->Timer1Timer();
  form->Timer1Timer();
  EXPECT_TRUE(Panel(0).isEmpty());
  EXPECT_TRUE(H().PpsTi.Fresh());
  H().Efc.Store("100");
  form->Timer1Timer();
  EXPECT_EQ(Panel(0), "PPS TI = 1.50E-09 s");
  EXPECT_EQ(Panel(1), "EFC = 100");
}

TEST_F(TMainFormFixture, OneTickHandlesTheValuesBeforeTheSampleThatRecordsThem) {
  QStringList events;
  QObject::connect(hub.get(), &TSessionSignals::ErrorAnswer,
                   [&](const std::string& t) { events << "error " + QString::fromStdString(t); });
  QObject::connect(hub.get(), &TSessionSignals::ReceiverStateAnswer,
                   [&](const std::string& t) { events << "state " + QString::fromStdString(t); });
  QObject::connect(hub.get(), &TSessionSignals::StatusScreen,
                   [&](const std::vector<std::string>&) { events << "screen"; });
  QObject::connect(hub.get(), &TSessionSignals::SatellitesChanged, [&](const kavrel::sky::TTrackedSatTable& t) {
    events << QString("sats %1").arg(t.TrackedSatCount);
  });
  QObject::connect(hub.get(), &TSessionSignals::SampleHandled, [&] { events << "sample"; });
  QObject::connect(hub.get(), &TSessionSignals::ClockTick, [&](double) { events << "clock"; });
  kavrel::core::TStatusForm statusForm;
  QObject::connect(hub.get(), &TSessionSignals::StatusScreen, &statusForm, &kavrel::core::TStatusForm::ShowLines);

  const TDateTime slot = RecentSlot(20);
  H().Error.Store("-113,\"Undefined header\"");
  H().ReceiverState.Store("LOCK");
  StoreCycle(slot, "1.234E-8", "-12345", "2.5E-7", "2");
  form->Timer1Timer();

  events.removeAll("clock");  // only when the wall-clock second changed; its place is checked below
  EXPECT_EQ(events, (QStringList{"error -113,\"Undefined header\"", "state LOCK", "screen", "sats 2", "sample"}));
  EXPECT_TRUE(statusForm.Memo1()->toPlainText().contains("  4  46 316   45"));
  EXPECT_EQ(session->View().Satellites().TrackedSats[1].Azimuth, 316);

  // The line of this sample carries the values handed off in the same tick.
  const std::string path = session->Folder() + "/" + kavrel::record::DataFileName(slot);
  kavrel::record::TDataSample expected{slot, 1.234e-8, -12345, 2.5e-7, 2};
  EXPECT_EQ(ReadFile(path), kavrel::record::FormatDataLine(expected) + "\r\n");
}

TEST_F(TMainFormFixture, TheClockIsFedAfterTheSample) {
  QStringList events;
  QObject::connect(hub.get(), &TSessionSignals::SampleHandled, [&] { events << "sample"; });
  QObject::connect(hub.get(), &TSessionSignals::ClockTick, [&](double) { events << "clock"; });
  // The clock is fed once per wall-clock second: tick until a second boundary has been crossed.
  for (int i = 0; i < 30 && !events.contains("clock"); ++i) {
    events.clear();
    StoreCycle(RecentSlot(0), "1E-9", "1");
    form->Timer1Timer();
    QThread::msleep(100);
  }
  EXPECT_EQ(events, (QStringList{"sample", "clock"}));
}

TEST_F(TMainFormFixture, SamplesReachTheChartWithTheGapRuleAndTheRightAxisRule) {
  const TDateTime t0 = RecentSlot(60);
  StoreCycle(t0, "1E-9", "100");
  form->Timer1Timer();
  StoreCycle(t0 + 10 / 86400.0, "2E-9", "101");
  form->Timer1Timer();
  QCPGraph* ppsTi = form->Chart1()->graph(0);
  ASSERT_EQ(ppsTi->data()->size(), 2);
  EXPECT_TRUE(std::isnan(ppsTi->data()->at(0)->value));  // the first sample after start is a gap
  EXPECT_DOUBLE_EQ(ppsTi->data()->at(1)->value, 2e-9);
  EXPECT_EQ(form->Chart1()->yAxis2->numberPrecision(), 0);

  StoreCycle(t0 + 20 / 86400.0, "3E-9", "101.5");
  form->Timer1Timer();
  EXPECT_EQ(form->Chart1()->yAxis2->numberPrecision(), 6);
  StoreCycle(t0 + 30 / 86400.0, "3E-9", "102");
  form->Timer1Timer();
  EXPECT_EQ(form->Chart1()->yAxis2->numberPrecision(), 6);  // never set back during the run
}

TEST_F(TMainFormFixture, StartUpReloadsTheRecentSamplesFromTheDataFiles) {
  const TDateTime t0 = RecentSlot(600);
  for (int i = 0; i < 5; ++i) {
    const kavrel::record::TDataSample s{t0 + i * 10 / 86400.0, i * 1e-9, 1000.0 + i, 1e-7, 7};
    ASSERT_EQ(kavrel::record::WriteDataLine(dir.path().toStdString(), s).Status, kavrel::base::TAppendStatus::Ok);
  }
  Create();
  const kavrel::base::TLineSeries& efc = session->View().Series().Efc;
  ASSERT_GE(efc.Count(), 5u);
  EXPECT_DOUBLE_EQ(efc[1].y, 1001.0);
  EXPECT_FALSE(efc[1].isNull);
  QCPGraph* graph = form->Chart1()->graph(1);
  EXPECT_EQ(graph->data()->size(), static_cast<int>(efc.Count()));
  EXPECT_DOUBLE_EQ(graph->data()->at(4)->value, 1004.0);
  // One pass over the files filled the holdover series as well.
  EXPECT_EQ(session->LastHistoryLoad().LinesRead, 5);
  EXPECT_EQ(session->View().Series().Hud.Count(), efc.Count());
}

TEST_F(TMainFormFixture, ManualOutputKeepsItsOrder) {
  QStringList got;
  QObject::connect(hub.get(), &TSessionSignals::ManualOutput,
                   [&](const std::string& t) { got << QString::fromStdString(t); });
  H().PostUiEffect({kavrel::link::TUiEffect::TKind::ManualOutput, false, "*IDN?\r\n"});
  H().PostUiEffect({kavrel::link::TUiEffect::TKind::ManualOutput, false, "HEWLETT-PACKARD\r\nscpi > "});
  form->Timer1Timer();
  EXPECT_EQ(got, (QStringList{"*IDN?\r\n", "HEWLETT-PACKARD\r\nscpi > "}));
}

TEST_F(TMainFormFixture, ClosingSavesSettingsFirstAndThenEndsTheProgram) {
  QStringList events;
  QObject::connect(hub.get(), &TSessionSignals::SettingsSaving, [&] { events << "save"; });
  QObject::connect(form.get(), &TMainForm::FormClosed, [&] { events << "closed"; });
  form->show();
  form->close();
  EXPECT_EQ(events, (QStringList{"save", "closed"}));
}

TEST_F(TMainFormFixture, AViewerLeavesTheSettingsFileOfTheRecorderAlone) {
  form.reset();
  hub.reset();
  session.reset();
  const std::string iniPath = dir.path().toStdString() + "/kavrel.ini";
  const std::string recorderIni = "[Horizont]\r\nAzimuth0=12\r\n";
  {
    std::ofstream out(iniPath, std::ios::binary);
    out << recorderIni;
  }
  Create('.', true);
  EXPECT_TRUE(form->windowTitle().endsWith(" (viewer)"));
  int saves = 0;
  QObject::connect(hub.get(), &TSessionSignals::SettingsSaving, [&] { ++saves; });
  form->show();
  form->close();
  EXPECT_EQ(saves, 0);
  std::ifstream in(iniPath, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, recorderIni);
}

TEST(MainFormPixelsPerInch, ScalesOnlyAwayFromNinetySix) {
  struct TCase {
    int ppi;
    QSize expected;
  };
  for (const TCase& c :
       {TCase{96, {841, 447}}, TCase{120, {1051, 558}}, TCase{144, {1261, 670}}, TCase{72, {630, 335}}}) {
    EXPECT_EQ(kavrel::core::ScaleForPixelsPerInch({841, 447}, c.ppi), c.expected) << c.ppi;
  }
}

TEST_F(TMainFormFixture, PixelsPerInchRuleActsOnTheFirstShowingOnly) {
  form->FixPixelsPerInch(120);
  EXPECT_EQ(form->size(), QSize(1051, 558));
  form->FixPixelsPerInch(120);
  EXPECT_EQ(form->size(), QSize(1051, 558));
}

}  // namespace

namespace {

// The link-health indicator: a lamp and a short text in the status bar, the details in the
// tooltip; a port that does not open and a settings file on a full disk both show there.
TEST_F(TMainFormFixture, LinkHealthIndicatorShowsPortAndWriteFailures) {
  ASSERT_NE(form->HealthLamp(), nullptr);
  ASSERT_NE(form->HealthText(), nullptr);
  EXPECT_EQ(form->HealthText()->objectName(), "LinkHealth");
  form->UpdateLinkHealth();
  EXPECT_EQ(form->HealthText()->text(), "Port not opened");

  kavrel::core::TSessionProbe::Port(*session).SetDevice("/nonexistent/kavrel-adapter");
  EXPECT_FALSE(kavrel::core::TSessionProbe::Port(*session).OpenPort());
  form->UpdateLinkHealth();
  EXPECT_EQ(form->HealthText()->text(), "Port absent: /nonexistent/kavrel-adapter");
  EXPECT_EQ(form->HealthLamp()->property("lamp").toInt(), static_cast<int>(kavrel::link::TLamp::Red));
  EXPECT_TRUE(form->HealthText()->toolTip().contains("/nonexistent/kavrel-adapter: no such device"))
      << form->HealthText()->toolTip().toStdString();
  EXPECT_EQ(form->HealthLamp()->toolTip(), form->HealthText()->toolTip());

  // A port problem comes first; with the port closed on purpose the settings failure shows.
  kavrel::core::TSessionProbe::Port(*session).ClosePort();
  // The settings file's name taken by a symbolic link: the file is not written (through it).
  const std::string ini = dir.path().toStdString() + "/kavrel.ini";
  ::unlink(ini.c_str());
  ASSERT_EQ(::symlink("/dev/full", ini.c_str()), 0);
  kavrel::core::TSessionProbe::HorizonLine(*session)[0] = 45;
  session->SaveSettings();
  form->UpdateLinkHealth();
  EXPECT_EQ(form->HealthText()->text(), "Settings not written");
  EXPECT_TRUE(form->HealthText()->toolTip().contains(QString::fromStdString(
      "Settings not written: " + ini + ": a symbolic link: refused, nothing is written through a link")))
      << form->HealthText()->toolTip().toStdString();
  ::unlink(ini.c_str());
}

}  // namespace

namespace {

// The windows that belong to the main window open centred on it the first time they are shown
// from its menu, wherever the main window stands.
TEST_F(TMainFormFixture, OwnedWindowsOpenCentredOnTheMainWindow) {
  form->show();
  form->move(40, 30);
  QCoreApplication::processEvents();
  kavrel::core::TParameterTarget target;
  target.current = [this] { return session->Settings(); };
  target.commit = [this](const kavrel::core::TSettings& v) { return session->CommitSettings(v); };
  kavrel::core::TParameterForm parameters(target, form.get());
  kavrel::core::TStatusForm status(form.get());
  kavrel::displays::TEFCForm holdover(session->View().Series().Hud, session->View().Series().Sats, form.get());
  kavrel::displays::TLevelForm level(form.get());
  const std::pair<TMenuItem, QWidget*> windows[] = {{TMenuItem::Parameters, &parameters},
                                                    {TMenuItem::ReceiverStatus, &status},
                                                    {TMenuItem::HoldoverSats, &holdover},
                                                    {TMenuItem::SatelliteCNLevelChart, &level}};
  for (const auto& [item, window] : windows) {
    form->AttachWindow(item, window);
    form->MenuAction(item)->trigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->isVisible()) << window->windowTitle().toStdString();
    const QPoint offset = window->frameGeometry().center() - form->frameGeometry().center();
    // (within the rounding of odd sizes and frames)
    EXPECT_TRUE(std::abs(offset.x()) <= 3 && std::abs(offset.y()) <= 3)
        << window->windowTitle().toStdString() << " off by " << offset.x() << "," << offset.y();
    EXPECT_TRUE(window->isWindow()) << window->windowTitle().toStdString();
    window->close();
  }
}

}  // namespace

namespace {

QRect InStatusBar(const TMainForm& form, const QWidget* w) {
  return QRect(w->mapTo(form.statusBar(), QPoint(0, 0)), w->size());
}

// The status bar at the default size, with the texts a Z3801A gives and with the longest
// texts each panel can show, the seven panels, the lamp and the health text stand side by side inside
// the bar; a panel too narrow for its text shows its start with "…" and the whole text in its tooltip.
TEST_F(TMainFormFixture, StatusBarPanelsStandApartAtTheDefaultSize) {
  struct TCase {
    const char* what;
    const char* ppsTi;
    const char* efc;
    const char* hup;
    const char* life;
    const char* visible;
    const char* tracked;
    bool valuesWhole;  // every value panel and the health text show their whole text
  } cases[] = {
      // z3801a_hp_single-answers_tint-efc-holdover_tautrack.txt (TINT, EFC:ABS), the life count and
      // the satellite counts of the viewer screenshot.
      {"Z3801A", "+3.96E-008", "+809357", "2.5E-7", "36865", "15", "11", true},
      // The widest each value can get: a negative PPS TI, EFC with ten digits and a three-digit
      // exponent, the largest counts.
      {"longest", "-1.5E-100", "-1.234567891E-100", "9.99E-100", "2147483647", "2147483647", "2147483647", false},
  };
  form->show();
  QCoreApplication::processEvents();
  ASSERT_EQ(form->size(), QSize(841, 447));
  for (const TCase& c : cases) {
    H().PpsTi.Store(c.ppsTi);
    H().Efc.Store(c.efc);
    H().Hup.Store(c.hup);
    H().Life.Store(c.life);
    H().Visible.Store(c.visible);
    H().Tracked.Store(c.tracked);
    // z3801a_hp_idn-and-gps-ident_tautrack.txt
    H().Identity.Store("HEWLETT-PACKARD,Z3801A,3542A05653,3543-A");
    form->Timer1Timer();
    QCoreApplication::processEvents();

    std::vector<kavrel::core::TPanelLabel*> texts;
    for (int i = 0; i < 7; ++i) texts.push_back(form->StatusPanel(i));
    texts.push_back(form->HealthText());
    std::vector<QWidget*> all(texts.begin(), texts.end());
    all.push_back(form->HealthLamp());
    const QRect bar = form->statusBar()->rect();
    for (std::size_t i = 0; i < all.size(); ++i) {
      const QRect r = InStatusBar(*form, all[i]);
      EXPECT_TRUE(bar.contains(r)) << c.what << ": " << all[i]->objectName().toStdString() << " outside the bar";
      EXPECT_TRUE(all[i]->isVisible()) << c.what << ": " << all[i]->objectName().toStdString();
      for (std::size_t j = i + 1; j < all.size(); ++j) {
        EXPECT_FALSE(r.intersects(InStatusBar(*form, all[j]))) << c.what << ": " << all[i]->objectName().toStdString()
                                                               << " overlaps " << all[j]->objectName().toStdString();
      }
    }
    for (kavrel::core::TPanelLabel* p : texts) {
      ASSERT_FALSE(p->text().isEmpty()) << c.what << ": " << p->objectName().toStdString();
      if (p->Elided()) {
        EXPECT_TRUE(p->ShownText().endsWith(QChar(0x2026))) << p->ShownText().toStdString();
        EXPECT_TRUE(p->toolTip().contains(p->text())) << c.what << ": " << p->objectName().toStdString();
      } else {
        EXPECT_EQ(p->ShownText(), p->text());
        EXPECT_LE(p->fontMetrics().horizontalAdvance(p->text()), p->contentsRect().width());
      }
    }
    if (c.valuesWhole) {
      for (int i = 0; i < 6; ++i) EXPECT_FALSE(form->StatusPanel(i)->Elided()) << c.what << ": panel " << i;
      EXPECT_FALSE(form->HealthText()->Elided()) << c.what;
      // The identity keeps what room is left, and its first characters at least.
      EXPECT_TRUE(form->StatusPanel(6)->ShownText().startsWith("HEWLE"))
          << form->StatusPanel(6)->ShownText().toStdString();
    }
  }
}

// The EFC statistics draw their fit line over the main window's chart through the overlay the main
// window hands out (as main.cpp wires them): the line is on the picture while the window is open.
TEST_F(TMainFormFixture, EfcStatisticsFitLineAppearsOnTheMainChart) {
  const TDateTime t0 = RecentSlot(600);
  for (int i = 0; i < 60; ++i) {
    // A rising EFC with a wobble, so that the fit runs apart from the series in places.
    const kavrel::record::TDataSample s{t0 + i * 10 / 86400.0, 1e-9, 1000.0 + i + 3 * std::sin(i * 0.7), 1e-7, 7};
    ASSERT_TRUE(kavrel::record::WriteDataLine(dir.path().toStdString(), s).Ok());
  }
  Create();
  form->show();
  QCoreApplication::processEvents();
  kavrel::displays::TDriftForm drift(form.get());
  drift.SetSources({&session->View().Series().Efc, &form->EfcOverlay(), [] { return std::make_pair(1.0, -12); }});
  form->AttachAction(TMenuItem::EfcStatistics, [&drift] { drift.ShowFromMenu(); });

  QCustomPlot* chart = form->Chart1();
  auto fitLine = [chart]() -> QCPGraph* {
    for (int i = 0; i < chart->graphCount(); ++i)
      if (chart->graph(i)->name() == "EFC Linear Fit") return chart->graph(i);
    return nullptr;
  };
  // Dark pixels (the fit is black; the series is orange, the grid light) around the fit's middle.
  const double midKey = kavrel::charts::TTimeChart::KeyFromDateTime(t0 + 295 / 86400.0);
  auto darkAt = [chart](double key, double value) {
    chart->replot();
    const QImage picture = chart->toPixmap(chart->width(), chart->height(), 1.0).toImage();
    const int x = qRound(chart->xAxis->coordToPixel(key));
    const int y = qRound(chart->yAxis2->coordToPixel(value));
    int dark = 0;
    for (int dx = -2; dx <= 2; ++dx)
      for (int dy = -3; dy <= 3; ++dy) {
        const QColor c = picture.pixelColor(x + dx, y + dy);
        if (c.red() < 90 && c.green() < 90 && c.blue() < 90) ++dark;
      }
    return dark;
  };
  ASSERT_EQ(fitLine(), nullptr);

  form->MenuAction(TMenuItem::EfcStatistics)->trigger();
  QCoreApplication::processEvents();
  ASSERT_TRUE(drift.isVisible());
  QCPGraph* fit = fitLine();
  ASSERT_NE(fit, nullptr);
  EXPECT_EQ(fit->valueAxis(), chart->yAxis2);
  EXPECT_EQ(fit->pen(), QPen(Qt::black, 1.5));
  EXPECT_TRUE(chart->legend->visible());
  ASSERT_EQ(fit->data()->size(), 2);
  EXPECT_NEAR(fit->data()->at(0)->key, kavrel::charts::TTimeChart::KeyFromDateTime(t0), 1e-3);
  // Half way along, the fit stands at the series' mean.
  const double midValue = (fit->data()->at(0)->value + fit->data()->at(1)->value) / 2;
  EXPECT_NEAR(midValue, 1029.5, 1.0);
  EXPECT_GT(darkAt(midKey, midValue), 0);

  drift.close();
  QCoreApplication::processEvents();
  EXPECT_EQ(fitLine(), nullptr);
  EXPECT_FALSE(chart->legend->visible());
  EXPECT_EQ(darkAt(midKey, midValue), 0);
}

}  // namespace
