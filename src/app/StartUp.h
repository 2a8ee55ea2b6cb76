#pragma once
// What the program decides before it opens a window: the command line, the folder that holds its
// files (settings, data files, logs, debug file) and where its documentation is. Window-free, so
// that `kavrel --help` and `--version` work without a display and the rules are tested directly.
//
// The folder rule: `--dir DIR` when given; otherwise the program's own folder when it is writable
// and not an installed copy (older setups keep their files beside the program); otherwise the
// user's data folder, $XDG_DATA_HOME/kavrel or ~/.local/share/kavrel.

#include <string>
#include <vector>

namespace kavrel::app {

struct TCommandLine {
  bool Help = false;
  bool Version = false;
  // The folder given with --dir, as typed; empty when not given.
  std::string Dir;
  // Arguments this program does not know (Qt's own options are among them before QApplication
  // has taken them out).
  std::vector<std::string> Unknown;
  // A malformed known option ("--dir" without a folder); empty when none.
  std::string Error;
};

// args: the arguments without the program name.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

enum class TFolderKind {
  Chosen,         // --dir
  BesideProgram,  // the program's own folder
  UserData,       // the XDG data folder
};

struct TFolderInputs {
  // Absolute folder of the program file.
  std::string ProgramDir;
  // Whether the program may create files in ProgramDir (see FolderWritable).
  bool ProgramDirWritable = false;
  // Whether ProgramDir is the bin folder of an installed copy (see IsInstalledLayout): an installed
  // program never writes beside itself, even when run by root.
  bool ProgramDirInstalled = false;
  // --dir as typed, empty when not given; a relative folder is taken from CurrentDir.
  std::string DirOption;
  std::string CurrentDir;
  // $XDG_DATA_HOME and $HOME (empty when unset).
  std::string XdgDataHome;
  std::string Home;
};

struct TFolderChoice {
  TFolderKind Kind = TFolderKind::UserData;
  std::string Folder;  // absolute, no trailing "/"; empty when none can be named (no home folder)
};

// The decision alone: no file is touched.
TFolderChoice ChooseDataFolder(const TFolderInputs& in);

// "$XDG_DATA_HOME/kavrel" when XDG_DATA_HOME is an absolute path, otherwise
// "$HOME/.local/share/kavrel"; empty when neither names a folder.
std::string UserDataFolder(const std::string& xdgDataHome, const std::string& home);

// The kernel's own answer (access with W_OK and X_OK) whether this process may create files in the
// folder: false for a missing folder, a file, a folder without write permission for this user, or
// a read-only file system. Root passes the permission bits but not a read-only file system.
bool FolderWritable(const std::string& folder);

// An installed copy: its bin folder sits beside share/doc/kavrel.
bool IsInstalledLayout(const std::string& programDir);

// Creates the folder and its missing parents (new folders private to the user, 0700); an existing
// folder is left as it is, whoever may write into it. On failure returns false with a message in
// error.
bool CreateFolder(const std::string& folder, std::string& error);

// CreateFolder, then checks that files can be created in it. On failure returns false with a
// message in error.
bool PrepareFolder(const std::string& folder, std::string& error);

// Where a viewer (a program that only reads another program's folder) keeps its own settings: in
// the user's data folder (see UserDataFolder), never in the folder it shows.
inline constexpr const char* kViewerSettingsFile = "kavrel-viewer.ini";

// The inputs from the running process: the environment, the current folder and the probes above.
TFolderInputs ProcessFolderInputs(const std::string& programDir, const std::string& dirOption);

// The folder of the running program file (/proc/self/exe); empty when it cannot be read.
std::string ProgramFolder();

// The documentation shipped with the program: the installed share/doc/kavrel beside the program's
// bin folder, else the first existing folder of fallbacks (the source tree's docs/ for a program
// run from its build); empty when none exists.
std::string DocumentationFolder(const std::string& programDir, const std::vector<std::string>& fallbacks);

// How the folder in use is described to the user, e.g. "/home/ann/.local/share/kavrel (the user's
// data folder)".
std::string DescribeFolder(const TFolderChoice& choice);

// The text of `kavrel --help`.
std::string HelpText(const TFolderChoice& folder, const std::string& documentation);

}  // namespace kavrel::app
