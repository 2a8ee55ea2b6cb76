// Program entry: builds the session (core/Session.h) and the windows in their fixed order, wires
// them together, starts the session and runs the event loop until the main window closes. SIGTERM, SIGINT and SIGHUP
// close the main window the normal way, so settings and files are saved as on a normal close.
//
// Adding a window: create it at its place in the sequence of BuildWindows, hand it the session's role it
// needs (core/SessionRoles.h), connect it to the session's signals (core/ui/SessionSignals.h) and
// call AttachWindow (see MainUnit.h); its menu item becomes usable then. A window reads what the
// session shows through its roles and asks the session for changes, never another window.
//
// Before any window: --help and --version answer without a display, and the folder for the
// program's files is settled once (app/StartUp.h) and handed to every part that writes files.
//
// For development only: KAVREL_DEV_SCREENSHOTS (app/DevScreenshots.h).

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KavrelVersion.h"
#include "app/DevScreenshots.h"
#include "app/StartUp.h"
#include "app/StopSignals.h"
#include "charts/ui/ChartExport.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "core/ui/ErrorUnit.h"
#include "core/ui/MainUnit.h"
#include "core/ui/ParameterUnit.h"
#include "core/ui/SessionSignals.h"
#include "core/ui/StatusUnit.h"
#include "core/ui/StausLogUnit.h"
#include "displays/ui/AboutUnit.h"
#include "displays/ui/ClockUnit.h"
#include "displays/ui/DriftUnit.h"
#include "displays/ui/EFCUnit.h"
#include "displays/ui/LevelUnit.h"
#include "displays/ui/PolarUnit.h"
#include "link/ui/CommandUnit.h"
#include "link/ui/DebugUnit.h"
#include "record/FolderLock.h"
#include "stability/ui/StatUnit.h"

namespace {

using namespace kavrel;

char SystemDecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode()) : '.';
}

// What is settled before the display is touched.
struct TEarlyStart {
  std::string ProgramDir;
  app::TFolderChoice Folder;
  std::string Documentation;
};

// First look at the command line: Qt's own options are still among the arguments and pass as
// unknown here. --help and --version (and a malformed option) end the program with their exit
// status; otherwise the folder for the program's files is settled.
std::optional<int> StartWithoutDisplay(int argc, char** argv, TEarlyStart& start) {
  const app::TCommandLine early = app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!early.Error.empty()) {
    std::fprintf(stderr, "kavrel: %s (see kavrel --help)\n", early.Error.c_str());
    return 2;
  }
  if (early.Version) {
    std::fputs(VersionText("kavrel").c_str(), stdout);
    return 0;
  }
  start.ProgramDir = app::ProgramFolder();
  start.Folder = app::ChooseDataFolder(app::ProcessFolderInputs(start.ProgramDir, early.Dir));
  start.Documentation = app::DocumentationFolder(start.ProgramDir, {kSourceDocs});
  if (early.Help) {
    std::fputs(app::HelpText(start.Folder, start.Documentation).c_str(), stdout);
    return 0;
  }
  return std::nullopt;
}

// Second look, after Qt took its options out: what is left must be ours.
bool OnlyOurArguments(const QApplication& application) {
  std::vector<std::string> rest;
  for (const QString& a : application.arguments().mid(1)) rest.push_back(a.toStdString());
  const app::TCommandLine line = app::ParseCommandLine(rest);
  if (line.Unknown.empty()) return true;
  std::fprintf(stderr, "kavrel: unknown argument '%s' (see kavrel --help)\n", line.Unknown.front().c_str());
  return false;
}

// How this program may use its files folder.
struct TFolderUse {
  record::TFolderAccess Access;
  // Where its own settings and debug file go: the files folder, or for a viewer the user's data
  // folder (empty when that cannot be prepared: nothing of its own is saved).
  std::string OwnFolder;
};

// One writer per folder: when another program records here, or this user cannot write here, this
// one only shows the history and writes nothing into the folder. The folder is created when
// missing; false (after saying why) when it cannot be.
bool TakeFilesFolder(const TEarlyStart& start, record::TFolderLock& lock, TFolderUse& use) {
  const std::string& folder = start.Folder.Folder;
  std::string folderError;
  if (!app::CreateFolder(folder, folderError)) {
    std::fprintf(stderr, "kavrel: %s\n", folderError.c_str());
    return false;
  }
  use.Access = record::TakeFolder(lock, folder, "kavrel");
  if (!use.Access.Writer)
    std::fprintf(stderr, "kavrel: %s; opened as a viewer, not polling\n", use.Access.Reason.c_str());
  else if (!use.Access.Locked)
    std::fprintf(stderr, "kavrel: %s (folder not locked)\n", use.Access.Reason.c_str());
  use.OwnFolder = folder;
  if (use.Access.Writer) return true;
  const app::TFolderInputs inputs = app::ProcessFolderInputs(start.ProgramDir, {});
  use.OwnFolder = app::UserDataFolder(inputs.XdgDataHome, inputs.Home);
  std::string ownError;
  if (!app::PrepareFolder(use.OwnFolder, ownError)) {
    std::fprintf(stderr, "kavrel: %s; the viewer's settings are not saved\n", ownError.c_str());
    use.OwnFolder.clear();
  }
  return true;
}

core::TSessionOptions SessionOptionsFor(const std::string& folder, const TFolderUse& use, char decimalSeparator) {
  core::TSessionOptions options;
  options.Folder = folder;
  options.IniPath = core::SettingsPathIn(folder, QCoreApplication::applicationFilePath().toStdString());
  options.Viewer = !use.Access.Writer;
  if (options.Viewer && !use.OwnFolder.empty()) options.ViewerIniPath = use.OwnFolder + "/" + app::kViewerSettingsFile;
  options.DecimalSeparator = decimalSeparator;
  options.Progress = [] { QCoreApplication::processEvents(); };
  return options;
}

// The windows in their fixed order, the main window first; each one that opens centred on the main
// window is owned by it. Destroyed in reverse, the main window last.
struct TWindows {
  std::unique_ptr<core::TMainForm> Main;
  std::unique_ptr<core::TParameterForm> Parameters;
  std::unique_ptr<core::TStatusForm> Status;
  std::unique_ptr<displays::TPolarForm> Polar;
  std::unique_ptr<core::TErrorForm> Errors;
  std::unique_ptr<core::TStatusLogForm> StatusLog;
  std::unique_ptr<displays::TEFCForm> Efc;
  std::unique_ptr<stability::TStatForm> Stat;
  std::unique_ptr<link::TDebugForm> Debug;
  std::unique_ptr<displays::TAboutBox> About;
  std::unique_ptr<displays::TLevelForm> Level;
  std::unique_ptr<displays::TClockForm> Clock;
  std::unique_ptr<displays::TDriftForm> Drift;
  std::unique_ptr<link::TCommandForm> Command;
};

// What the windows are built from besides the session.
struct TWindowInputs {
  bool Writer = false;
  std::string OwnFolder;
  char DecimalSeparator = '.';
  displays::TAboutInfo About;
};

// The windows that show the session's receiver, its logs and its trace.
void AddSessionWindows(core::TSession& session, core::TSessionSignals& hub, const TWindowInputs& in, TWindows& w) {
  core::TMainForm* main = w.Main.get();
  const core::TSessionSignals* from = &hub;

  core::TParameterTarget parameterTarget;
  parameterTarget.current = [&session] { return session.Settings(); };
  parameterTarget.commit = [&session](const core::TSettings& values) { return session.CommitSettings(values); };
  w.Parameters = std::make_unique<core::TParameterForm>(parameterTarget, main);
  main->AttachWindow(core::TMenuItem::Parameters, w.Parameters.get());

  w.Status = std::make_unique<core::TStatusForm>(main);
  QObject::connect(from, &core::TSessionSignals::StatusScreen, w.Status.get(), &core::TStatusForm::ShowLines);
  main->AttachWindow(core::TMenuItem::ReceiverStatus, w.Status.get());

  w.Polar = std::make_unique<displays::TPolarForm>(session.Horizon(), main);
  QObject::connect(from, &core::TSessionSignals::SatellitesChanged, w.Polar.get(),
                   &displays::TPolarForm::ShowSatellites);
  main->AttachWindow(core::TMenuItem::SatelliteAzimuthElevationChart, w.Polar.get());

  w.Errors = std::make_unique<core::TErrorForm>(session.ErrorLogView(), main);
  main->AttachWindow(core::TMenuItem::ErrorLog, w.Errors.get());

  w.StatusLog = std::make_unique<core::TStatusLogForm>(session.StatusLogView(), main);
  main->AttachWindow(core::TMenuItem::StatusLog, w.StatusLog.get());
  // A comment is a line in the status log: only the folder's writer adds one.
  if (in.Writer) {
    main->AttachAction(core::TMenuItem::WriteCommentToLog,
                       [&session, form = w.StatusLog.get()] { form->WriteCommentToLog(session.CommentLog()); });
  }

  // The holdover series are filled by the session's history pass; the window draws them.
  w.Efc = std::make_unique<displays::TEFCForm>(session.View().Series().Hud, session.View().Series().Sats, main);
  QObject::connect(from, &core::TSessionSignals::SampleHandled, w.Efc.get(), &displays::TEFCForm::Refresh);
  QObject::connect(from, &core::TSessionSignals::SeriesReloaded, w.Efc.get(), &displays::TEFCForm::LoadDataFiles);
  main->AttachWindow(core::TMenuItem::HoldoverSats, w.Efc.get());

  w.Stat = std::make_unique<stability::TStatForm>(&session.View().Series().PpsTi);
  w.Stat->SetDecimalSeparator(in.DecimalSeparator);
  // The session's state history is its status log: the record is cut at every spell out of lock.
  w.Stat->SetStateHistory(
      [&session] { return stability::StateMarksFromStatusLog(record::ReadLogLines(session.StatusLogView().Path())); });
  main->AttachAction(core::TMenuItem::TimeStab, [form = w.Stat.get()] { form->TimeStabClick(); });

  w.Debug = std::make_unique<link::TDebugForm>([&session](bool hold) { session.HoldTrace(hold); }, in.OwnFolder, main);
  QObject::connect(from, &core::TSessionSignals::Trace, w.Debug.get(), &link::TDebugForm::ShowTrace);
  main->AttachWindow(core::TMenuItem::DebugWindow, w.Debug.get());
}

// The About box, the displays of satellites, time and drift, and the manual command entry.
void AddDisplayWindows(core::TSession& session, core::TSessionSignals& hub, const TWindowInputs& in, TWindows& w) {
  core::TMainForm* main = w.Main.get();
  const core::TSessionSignals* from = &hub;

  w.About = std::make_unique<displays::TAboutBox>(in.About, main);
  main->AttachWindow(core::TMenuItem::About, w.About.get());

  w.Level = std::make_unique<displays::TLevelForm>(main);
  main->AttachWindow(core::TMenuItem::SatelliteCNLevelChart, w.Level.get());
  QObject::connect(from, &core::TSessionSignals::SatellitesChanged, w.Level.get(),
                   &displays::TLevelForm::ShowSatellites);

  w.Clock = std::make_unique<displays::TClockForm>(main);
  QObject::connect(from, &core::TSessionSignals::ClockTick, w.Clock.get(), &displays::TClockForm::ShowTime);
  main->AttachWindow(core::TMenuItem::ClockDisplay, w.Clock.get());

  w.Drift = std::make_unique<displays::TDriftForm>(main);
  displays::TDriftForm::TSources driftSources;
  driftSources.efc = &session.View().Series().Efc;
  driftSources.mainChart = &main->EfcOverlay();
  driftSources.efcScale = [&session] {
    const core::TSettings& values = session.Settings();
    return std::make_pair(values.efcMantissa, values.efcExponent);
  };
  w.Drift->SetSources(driftSources);
  w.Drift->SetDecimalSeparator(in.DecimalSeparator);
  main->AttachAction(core::TMenuItem::EfcStatistics, [drift = w.Drift.get()] { drift->ShowFromMenu(); });

  w.Command = std::make_unique<link::TCommandForm>(session.ManualLink(), base::DefaultClock(), main);
  QObject::connect(from, &core::TSessionSignals::ManualOutput, w.Command.get(), &link::TCommandForm::WriteConsole);
  main->AttachWindow(core::TMenuItem::ManualCommandEntry, w.Command.get());
}

// Every chart window's export dialogs open in one folder, the last one used, kept in the session's
// settings.
void ShareExportFolder(core::TSession& session, const TWindows& w) {
  const charts::TExportFolder exportFolder{
      [&session] { return QString::fromStdString(session.Settings().exportFolder); },
      [&session](const QString& folder) { session.SetExportFolder(folder.toStdString()); }};
  for (charts::TChartExportMenu* menu :
       {w.Main->Export(), w.Polar->Export(), w.Efc->Export(), w.Stat->Export(), w.Level->Export(), w.Drift->Export()})
    menu->SetFolder(exportFolder);
}

// Adding a window: see the file comment.
TWindows BuildWindows(core::TSession& session, core::TSessionSignals& hub, const TWindowInputs& in) {
  TWindows w;
  w.Main = std::make_unique<core::TMainForm>(session, session.View(), hub);
  AddSessionWindows(session, hub, in, w);
  AddDisplayWindows(session, hub, in, w);
  ShareExportFolder(session, w);
  return w;
}

// Shows the windows, starts the session and runs the event loop until the main window closes (a
// stop signal closes it the normal way). A viewer says once why it does not poll.
int RunWindows(QApplication& application, core::TSession& session, const TWindows& w, int stopSignals,
               const record::TFolderAccess& access) {
  core::TMainForm* main = w.Main.get();
  QObject::connect(main, &core::TMainForm::FormClosed, &application, &QCoreApplication::quit);
  std::unique_ptr<QSocketNotifier> signalNotifier;
  if (stopSignals >= 0) {
    signalNotifier = std::make_unique<QSocketNotifier>(stopSignals, QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, main, [stopSignals, main] {
      app::DrainStopSignals(stopSignals);
      main->close();
    });
  }
  app::StartDevScreenshots(main, {{"main", main},
                                  {"debug", w.Debug.get()},
                                  {"status", w.Status.get()},
                                  {"statuslog", w.StatusLog.get()},
                                  {"errorlog", w.Errors.get()},
                                  {"stability", w.Stat.get()},
                                  {"command", w.Command.get()},
                                  {"polar", w.Polar.get()},
                                  {"level", w.Level.get()},
                                  {"efc", w.Efc.get()},
                                  {"clock", w.Clock.get()}});

  main->show();
  // Every window that shows the polling thread's output exists now.
  session.Start();
  if (!access.Writer) {
    auto* box = new QMessageBox(
        QMessageBox::Information, "Kavrel",
        QString::fromStdString(access.Reason) + ".\nThis window shows the history only; it does not poll the receiver.",
        QMessageBox::Ok, main);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }
  const int status = application.exec();
  session.Stop();  // normally done by the main window's close already
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  TEarlyStart start;
  if (const std::optional<int> answered = StartWithoutDisplay(argc, argv, start)) return *answered;

  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  // Catch the stop signals before the windows are built (the history reload can take a while): a
  // signal that comes meanwhile waits in the pipe and closes the program once the event loop runs.
  const int stopSignals = app::InstallStopSignals();
  application.setApplicationVersion(QString::fromLatin1(kVersion));
  QGuiApplication::setDesktopFileName(QStringLiteral("kavrel"));
  if (!OnlyOurArguments(application)) return 2;

  record::TFolderLock folderLock;
  TFolderUse folderUse;
  if (!TakeFilesFolder(start, folderLock, folderUse)) return 1;

  // The running monitor: settings and history read here, the polling starts once the windows exist.
  TWindowInputs windowInputs;
  windowInputs.Writer = folderUse.Access.Writer;
  windowInputs.OwnFolder = folderUse.OwnFolder;
  windowInputs.DecimalSeparator = SystemDecimalSeparator();
  windowInputs.About.Version = QString::fromLatin1(kVersion);
  windowInputs.About.Licence = QString::fromLatin1(kLicence);
  windowInputs.About.DataFolder = QString::fromStdString(app::DescribeFolder(start.Folder));
  windowInputs.About.Documentation = QString::fromStdString(start.Documentation);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  core::TSession session(SessionOptionsFor(start.Folder.Folder, folderUse, windowInputs.DecimalSeparator));
  QApplication::restoreOverrideCursor();

  // The session's hooks as signals: every window connects here, the main window first.
  core::TSessionSignals sessionSignals(session);
  const TWindows windows = BuildWindows(session, sessionSignals, windowInputs);
  return RunWindows(application, session, windows, stopSignals, folderUse.Access);
}
