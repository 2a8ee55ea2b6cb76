/*
 * Makes the start-up decisions without a window. The command line is parsed, and
 * ProcessFolderInputs gathers the environment and disk probes. ChooseDataFolder decides from those
 * inputs alone, and CreateFolder or PrepareFolder then touch the disk. Normal makes every reported
 * path absolute and normalised.
 */
#include "app/StartUp.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kavrel::app {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderName = "kavrel";

// stat follows symbolic links, so a link to a folder counts as a folder; an empty path is false
// without a system call.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Absolute and without "." and ".." steps or a trailing "/", so that the folder shown in --help and
// the About box is the one written to.
std::string Normal(const std::string& path, const std::string& base) {
  // Example: Normal("data/../x/", "/home/u") gives "/home/u/x/" after lexically_normal, and the
  // loop strips the slash; "/" alone is kept.
  fs::path p(path);
  if (p.is_relative()) p = fs::path(base) / p;
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // An unset and an empty variable both give "".
  return value ? value : "";
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine line;
  // A later --dir overwrites an earlier one, and a later valid --dir does not clear Error once it
  // is set.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      line.Help = true;
    } else if (a == "--version" || a == "-v") {
      line.Version = true;
    } else if (a == "--dir") {
      // The next argument is not consumed here, so an empty one is then pushed to Unknown.
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        line.Error = "--dir needs a folder";
      } else {
        // ++i consumes the folder so it is not parsed as an option; "--dir --help" takes "--help"
        // as the folder.
        line.Dir = args[++i];
      }
    } else if (a.rfind("--dir=", 0) == 0) {
      line.Dir = a.substr(6);
      if (line.Dir.empty()) line.Error = "--dir needs a folder";
    } else {
      line.Unknown.push_back(a);
    }
  }
  return line;
}

std::string UserDataFolder(const std::string& xdgDataHome, const std::string& home) {
  // XDG rules: a relative XDG_DATA_HOME is ignored.
  if (!xdgDataHome.empty() && xdgDataHome[0] == '/') return Normal(xdgDataHome + "/" + kFolderName, "/");
  // Example: XDG_DATA_HOME="/x/" gives "/x/kavrel", since Normal collapses the double slash.
  if (!home.empty() && home[0] == '/') return Normal(home + "/.local/share/" + kFolderName, "/");
  // An empty or relative HOME gives "", which CreateFolder reports as no folder.
  return "";
}

TFolderChoice ChooseDataFolder(const TFolderInputs& in) {
  TFolderChoice choice;
  // --dir wins whatever its state; a relative one is resolved against CurrentDir, or against "/"
  // when the current folder could not be read.
  if (!in.DirOption.empty()) {
    choice.Kind = TFolderKind::Chosen;
    choice.Folder = Normal(in.DirOption, in.CurrentDir.empty() ? "/" : in.CurrentDir);
  } else if (in.ProgramDirWritable && !in.ProgramDirInstalled && !in.ProgramDir.empty()) {
    choice.Kind = TFolderKind::BesideProgram;
    choice.Folder = Normal(in.ProgramDir, "/");
  } else {
    choice.Kind = TFolderKind::UserData;
    choice.Folder = UserDataFolder(in.XdgDataHome, in.Home);
  }
  return choice;
}

bool FolderWritable(const std::string& folder) {
  // X_OK is needed besides W_OK because creating an entry needs search permission on the folder.
  return IsFolder(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool IsInstalledLayout(const std::string& programDir) {
  // Example: "/opt/k/bin" is installed when "/opt/k/bin/../share/doc/kavrel" is a folder.
  return !programDir.empty() && IsFolder(programDir + "/../share/doc/" + kFolderName);
}

bool CreateFolder(const std::string& folder, std::string& error) {
  if (folder.empty()) {
    error = "no folder for the program's files: set HOME or XDG_DATA_HOME, or give --dir";
    return false;
  }
  if (!IsFolder(folder)) {
    // Creates each missing step itself so that new folders get 0700, as the XDG rules ask for
    // the data folder.
    fs::path step;
    // "/a/b" yields the steps "/", "/a" and "/a/b"; "/" already exists and is skipped.
    for (const auto& part : fs::path(folder)) {
      step /= part;
      if (IsFolder(step.string())) continue;
      // EEXIST is tolerated here; a file in the way is caught by the check below. The umask can
      // only narrow 0700.
      if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create the folder " + step.string() + ": " + std::strerror(errno);
        return false;
      }
    }
  }
  if (!IsFolder(folder)) {
    error = folder + " is not a folder";
    return false;
  }
  return true;
}

bool PrepareFolder(const std::string& folder, std::string& error) {
  if (!CreateFolder(folder, error)) return false;
  if (!FolderWritable(folder)) {
    // errno is the one left by the failed stat or access.
    error = "cannot write to the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

TFolderInputs ProcessFolderInputs(const std::string& programDir, const std::string& dirOption) {
  TFolderInputs in;
  in.ProgramDir = programDir;
  // An empty programDir makes both probes false, so that folder is never chosen.
  in.ProgramDirWritable = FolderWritable(programDir);
  in.ProgramDirInstalled = IsInstalledLayout(programDir);
  in.DirOption = dirOption;
  std::error_code ec;
  // On failure current_path returns an empty path, so CurrentDir is "".
  in.CurrentDir = fs::current_path(ec).string();
  in.XdgDataHome = Env("XDG_DATA_HOME");
  in.Home = Env("HOME");
  return in;
}

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so the string is built from its n bytes.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  // parent_path drops the file name: "/opt/k/bin/kavrel" gives "/opt/k/bin".
  return fs::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path().string();
}

std::string DocumentationFolder(const std::string& programDir, const std::vector<std::string>& fallbacks) {
  // The installed layout takes precedence; the fallbacks are tried in the given order.
  if (IsInstalledLayout(programDir)) return Normal(programDir + "/../share/doc/" + kFolderName, "/");
  for (const auto& folder : fallbacks) {
    if (IsFolder(folder)) return Normal(folder, "/");
  }
  return "";
}

std::string DescribeFolder(const TFolderChoice& choice) {
  // An empty folder is reported first, whatever Kind says.
  if (choice.Folder.empty()) return "none (no home folder; give --dir)";
  switch (choice.Kind) {
    case TFolderKind::Chosen:
      return choice.Folder + " (chosen with --dir)";
    case TFolderKind::BesideProgram:
      return choice.Folder + " (the program's own folder)";
    case TFolderKind::UserData:
      break;
  }
  // UserData breaks out to here, as does any value outside the enum.
  return choice.Folder + " (the user's data folder)";
}

std::string HelpText(const TFolderChoice& folder, const std::string& documentation) {
  std::string text =
      "Usage: kavrel [--dir DIR] [Qt options]\n"
      "Monitor for GPS-disciplined frequency and time references that speak SCPI over RS-232.\n"
      "\n"
      "Options:\n"
      "  --dir DIR      keep the settings, data files and logs in DIR (created when missing)\n"
      "  -v, --version  version and licence\n"
      "  -h, --help     this text\n"
      "\n"
      "Files: the settings (kavrel.ini), the weekly data files (KavrelData<week>.Txt), the status,\n"
      "error and debug logs all live in one folder: the one given with --dir; otherwise the\n"
      "program's own folder when it is writable and not an installed copy; otherwise the user's\n"
      "data folder, $XDG_DATA_HOME/kavrel (default ~/.local/share/kavrel).\n"
      "\n"
      "Folder in use: " +
      DescribeFolder(folder) + "\n";
  text += "Documentation: " + (documentation.empty() ? std::string("not found") : documentation) + "\n";
  return text;
}

}  // namespace kavrel::app
