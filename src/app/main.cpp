// Program entry: builds the session (core/Session.h) and the windows in their fixed order, wires
// them together, starts the session and runs the event loop until the main window closes. SIGTERM, SIGINT and SIGHUP
// close the main window the normal way, so settings and files are saved as on a normal close.
//
// Adding a window: create it at its place in the sequence below, hand it the session's role it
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
#include <QFileInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KavrelVersion.h"
#include "app/DevScreenshots.h"
#include "app/StartUp.h"
#include "app/StopSignals.h"
#include "charts/ui/ChartExport.h"
#include "core/FolderLock.h"
#include "core/Session.h"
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
#include "stability/ui/StatUnit.h"

namespace {

char SystemDecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode()) : '.';
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavrel;
  // First look: Qt's own options are still among the arguments and pass as unknown here.
  const app::TCommandLine early = app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!early.Error.empty()) {
    std::fprintf(stderr, "kavrel: %s (see kavrel --help)\n", early.Error.c_str());
    return 2;
  }
  if (early.Version) {
    std::fputs(VersionText("kavrel").c_str(), stdout);
    return 0;
  }
  const std::string programDir = app::ProgramFolder();
  const app::TFolderChoice folder = app::ChooseDataFolder(app::ProcessFolderInputs(programDir, early.Dir));
  const std::string documentation = app::DocumentationFolder(programDir, {kSourceDocs});
  if (early.Help) {
    std::fputs(app::HelpText(folder, documentation).c_str(), stdout);
    return 0;
  }

  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  // Catch the stop signals before the windows are built (the history reload can take a while): a
  // signal that comes meanwhile waits in the pipe and closes the program once the event loop runs.
  const int stopSignals = app::InstallStopSignals();
  application.setApplicationVersion(QString::fromLatin1(kVersion));
  QGuiApplication::setDesktopFileName(QStringLiteral("kavrel"));
  // Second look, after Qt took its options out: what is left must be ours.
  const QStringList rest = application.arguments().mid(1);
  std::vector<std::string> restArgs;
  for (const QString& a : rest) restArgs.push_back(a.toStdString());
  const app::TCommandLine line = app::ParseCommandLine(restArgs);
  if (!line.Unknown.empty()) {
    std::fprintf(stderr, "kavrel: unknown argument '%s' (see kavrel --help)\n", line.Unknown.front().c_str());
    return 2;
  }
  // The folder is created when missing; whether this program may write into it is the lock's
  // business below (a folder another user records into is only read).
  std::string folderError;
  if (!app::CreateFolder(folder.Folder, folderError)) {
    std::fprintf(stderr, "kavrel: %s\n", folderError.c_str());
    return 1;
  }

  // One writer per folder: when another program records here, or this user cannot write here,
  // this one only shows the history and writes nothing into the folder.
  core::TFolderLock folderLock;
  const core::TFolderAccess access = core::TakeFolder(folderLock, folder.Folder, "kavrel");
  const bool writer = access.Writer;
  if (!writer)
    std::fprintf(stderr, "kavrel: %s; opened as a viewer, not polling\n", access.Reason.c_str());
  else if (!access.Locked)
    std::fprintf(stderr, "kavrel: %s (folder not locked)\n", access.Reason.c_str());
  // A viewer's own settings (and debug file) live in the user's data folder.
  std::string ownFolder = folder.Folder;
  if (!writer) {
    const app::TFolderInputs inputs = app::ProcessFolderInputs(programDir, {});
    ownFolder = app::UserDataFolder(inputs.XdgDataHome, inputs.Home);
    std::string ownError;
    if (!app::PrepareFolder(ownFolder, ownError)) {
      std::fprintf(stderr, "kavrel: %s; the viewer's settings are not saved\n", ownError.c_str());
      ownFolder.clear();
    }
  }

  // The running monitor: settings and history read here, the polling starts once the windows exist.
  const QFileInfo program(QCoreApplication::applicationFilePath());
  const char decimalSeparator = SystemDecimalSeparator();
  core::TSessionOptions sessionOptions;
  sessionOptions.Folder = folder.Folder;
  sessionOptions.IniPath = folder.Folder + "/" + program.completeBaseName().toStdString() + ".ini";
  sessionOptions.Viewer = !writer;
  if (!writer && !ownFolder.empty()) sessionOptions.ViewerIniPath = ownFolder + "/" + app::kViewerSettingsFile;
  sessionOptions.DecimalSeparator = decimalSeparator;
  sessionOptions.Progress = [] { QCoreApplication::processEvents(); };
  QApplication::setOverrideCursor(Qt::WaitCursor);
  core::TSession session(sessionOptions);
  QApplication::restoreOverrideCursor();

  // The windows in their fixed order, the main window first; each one that opens centred on the
  // main window is owned by it. Destroyed in reverse, the main window last.
  // The session's hooks as signals: every window connects here, the main window first.
  core::TSessionSignals sessionSignals(session);
  const core::TSessionSignals* hub = &sessionSignals;
  auto mainForm = std::make_unique<core::TMainForm>(session, sessionSignals);
  core::TMainForm* main = mainForm.get();

  core::TParameterTarget parameterTarget;
  parameterTarget.current = [main] { return main->CurrentSettings(); };
  parameterTarget.commit = [main](const core::TSettings& values) { return main->CommitSettings(values); };
  auto parameterForm = std::make_unique<core::TParameterForm>(parameterTarget, main);
  main->AttachWindow(core::TMenuItem::Parameters, parameterForm.get());

  auto statusForm = std::make_unique<core::TStatusForm>(main);
  QObject::connect(hub, &core::TSessionSignals::StatusScreen, statusForm.get(), &core::TStatusForm::ShowLines);
  main->AttachWindow(core::TMenuItem::ReceiverStatus, statusForm.get());

  auto polarForm = std::make_unique<displays::TPolarForm>(session.Horizon(), main);
  QObject::connect(hub, &core::TSessionSignals::SatellitesChanged, polarForm.get(),
                   &displays::TPolarForm::ShowSatellites);
  main->AttachWindow(core::TMenuItem::SatelliteAzimuthElevationChart, polarForm.get());

  auto errorForm = std::make_unique<core::TErrorForm>(session.ErrorLogView(), main);
  main->AttachWindow(core::TMenuItem::ErrorLog, errorForm.get());

  auto statusLogForm = std::make_unique<core::TStatusLogForm>(session.StatusLogView(), main);
  main->AttachWindow(core::TMenuItem::StatusLog, statusLogForm.get());
  // A comment is a line in the status log: only the folder's writer adds one.
  if (writer) {
    main->AttachAction(core::TMenuItem::WriteCommentToLog,
                       [&session, form = statusLogForm.get()] { form->WriteCommentToLog(session.CommentLog()); });
  }

  // The holdover series are filled by the session's history pass; the window draws them.
  auto efcForm = std::make_unique<displays::TEFCForm>(session.View().Series().Hud, session.View().Series().Sats, main);
  QObject::connect(hub, &core::TSessionSignals::SampleHandled, efcForm.get(), &displays::TEFCForm::Refresh);
  QObject::connect(hub, &core::TSessionSignals::SeriesReloaded, efcForm.get(), &displays::TEFCForm::LoadDataFiles);
  main->AttachWindow(core::TMenuItem::HoldoverSats, efcForm.get());

  auto statForm = std::make_unique<stability::TStatForm>(&session.View().Series().PpsTi);
  statForm->SetDecimalSeparator(decimalSeparator);
  // The session's state history is its status log: the record is cut at every spell out of lock.
  statForm->SetStateHistory(
      [&session] { return stability::StateMarksFromStatusLog(core::ReadLogLines(session.StatusLogView().Path())); });
  main->AttachAction(core::TMenuItem::TimeStab, [form = statForm.get()] { form->TimeStabClick(); });

  auto debugForm =
      std::make_unique<link::TDebugForm>([&session](bool hold) { session.HoldTrace(hold); }, ownFolder, main);
  QObject::connect(hub, &core::TSessionSignals::Trace, debugForm.get(), &link::TDebugForm::ShowTrace);
  main->AttachWindow(core::TMenuItem::DebugWindow, debugForm.get());

  displays::TAboutInfo about;
  about.Version = QString::fromLatin1(kVersion);
  about.Licence = QString::fromLatin1(kLicence);
  about.DataFolder = QString::fromStdString(app::DescribeFolder(folder));
  about.Documentation = QString::fromStdString(documentation);
  auto aboutBox = std::make_unique<displays::TAboutBox>(about, main);
  main->AttachWindow(core::TMenuItem::About, aboutBox.get());

  auto levelForm = std::make_unique<displays::TLevelForm>(main);
  main->AttachWindow(core::TMenuItem::SatelliteCNLevelChart, levelForm.get());
  QObject::connect(hub, &core::TSessionSignals::SatellitesChanged, levelForm.get(),
                   &displays::TLevelForm::ShowSatellites);

  auto clockForm = std::make_unique<displays::TClockForm>(main);
  QObject::connect(hub, &core::TSessionSignals::ClockTick, clockForm.get(), &displays::TClockForm::ShowTime);
  main->AttachWindow(core::TMenuItem::ClockDisplay, clockForm.get());

  auto driftForm = std::make_unique<displays::TDriftForm>(main);
  displays::TDriftForm::Sources driftSources;
  driftSources.efc = &session.View().Series().Efc;
  driftSources.mainChart = &main->EfcOverlay();
  driftSources.efcScale = [&session] {
    const core::TSettings values = session.Settings();
    return std::make_pair(values.efcMantissa, values.efcExponent);
  };
  driftForm->SetSources(driftSources);
  driftForm->SetDecimalSeparator(decimalSeparator);
  main->AttachAction(core::TMenuItem::EfcStatistics, [drift = driftForm.get()] { drift->ShowFromMenu(); });

  auto commandForm = std::make_unique<link::TCommandForm>(session.ManualLink(), base::DefaultClock(), main);
  QObject::connect(hub, &core::TSessionSignals::ManualOutput, commandForm.get(), &link::TCommandForm::WriteConsole);
  main->AttachWindow(core::TMenuItem::ManualCommandEntry, commandForm.get());

  // Every chart window's export dialogs open in one folder, the last one used, kept in the session's
  // settings.
  const charts::TExportFolder exportFolder{
      [&session] { return QString::fromStdString(session.Settings().exportFolder); },
      [&session](const QString& folder) { session.SetExportFolder(folder.toStdString()); }};
  for (charts::ChartExportMenu* menu : {main->Export(), polarForm->Export(), efcForm->Export(), statForm->Export(),
                                        levelForm->Export(), driftForm->Export()})
    menu->SetFolder(exportFolder);

  QObject::connect(mainForm.get(), &core::TMainForm::FormClosed, &application, &QCoreApplication::quit);
  std::unique_ptr<QSocketNotifier> signalNotifier;
  if (stopSignals >= 0) {
    signalNotifier = std::make_unique<QSocketNotifier>(stopSignals, QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, mainForm.get(), [&] {
      app::DrainStopSignals(stopSignals);
      mainForm->close();
    });
  }
  app::StartDevScreenshots(mainForm.get(), {{"main", mainForm.get()},
                                            {"debug", debugForm.get()},
                                            {"status", statusForm.get()},
                                            {"statuslog", statusLogForm.get()},
                                            {"errorlog", errorForm.get()},
                                            {"stability", statForm.get()},
                                            {"command", commandForm.get()},
                                            {"polar", polarForm.get()},
                                            {"level", levelForm.get()},
                                            {"efc", efcForm.get()},
                                            {"clock", clockForm.get()}});

  mainForm->show();
  // Every window that shows the polling thread's output exists now.
  session.Start();
  if (!writer) {
    auto* box = new QMessageBox(
        QMessageBox::Information, "Kavrel",
        QString::fromStdString(access.Reason) + ".\nThis window shows the history only; it does not poll the receiver.",
        QMessageBox::Ok, mainForm.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }
  const int status = application.exec();
  session.Stop();  // normally done by the main window's close already
  return status;
}
