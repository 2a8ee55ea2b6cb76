/*
 * Checks the app start-up helpers: command-line parsing, the choice of data folder, the
 * writability probe, detection of an installed layout and its documentation folder, preparation of
 * the data folder, and the help text. The decision-table test feeds plain TFolderInputs values to
 * ChooseDataFolder, so it needs no real files. ProcessFolderInputs, FolderWritable,
 * IsInstalledLayout and PrepareFolder run against a new folder under /tmp that a TTempFolder makes
 * and removes. One test sets and then clears XDG_DATA_HOME in the process environment, so it
 * changes shared process state while it runs.
 */
#include "app/StartUp.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace kavrel::app {
namespace {

namespace fs = std::filesystem;

// Owns a uniquely named folder under /tmp for the length of one test; if mkdtemp fails, Path() is
// empty.
class TTempFolder {
 public:
  TTempFolder() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/kavrel-app-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    m_path = made ? made : "";
  }
  // Grants the owner full rights on every entry before removing anything, so remove_all can also
  // clear read-only folders such as the 0555 one of the probe test; errors go into ec and are
  // ignored, so the destructor does not throw.
  ~TTempFolder() {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(m_path, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_path, ec);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The reference for FolderWritable: it really creates a file named probe and deletes it again, so
// the answer reflects the effective user's rights, root included.
bool CanCreateFile(const std::string& folder) {
  const std::string probe = folder + "/probe";
  std::FILE* f = std::fopen(probe.c_str(), "w");
  if (!f) return false;
  std::fclose(f);
  ::unlink(probe.c_str());
  return true;
}

// unknown counts the arguments the parser passed over; in the last case both "-platform" and
// "offscreen" count (2), while "--dir d" and "--help" still take effect.
TEST(CommandLine, Options) {
  struct TCase {
    std::vector<std::string> args;
    bool help, version;
    std::string dir, error;
    std::size_t unknown;
  };
  const TCase cases[] = {
      {{}, false, false, "", "", 0},
      {{"--help"}, true, false, "", "", 0},
      {{"-h"}, true, false, "", "", 0},
      {{"--version"}, false, true, "", "", 0},
      {{"-v"}, false, true, "", "", 0},
      {{"--dir", "/srv/gps"}, false, false, "/srv/gps", "", 0},
      {{"--dir=rel/x"}, false, false, "rel/x", "", 0},
      {{"--dir"}, false, false, "", "--dir needs a folder", 0},
      {{"--dir="}, false, false, "", "--dir needs a folder", 0},
      // Qt's own options before QApplication has taken them: passed over, not fatal here.
      {{"-platform", "offscreen", "--dir", "d", "--help"}, true, false, "d", "", 2},
  };
  for (const auto& c : cases) {
    const TCommandLine line = ParseCommandLine(c.args);
    // Labels failures with the first argument, or "(none)" for the empty list.
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
    EXPECT_EQ(line.Help, c.help);
    EXPECT_EQ(line.Version, c.version);
    EXPECT_EQ(line.Dir, c.dir);
    EXPECT_EQ(line.Error, c.error);
    EXPECT_EQ(line.Unknown.size(), c.unknown);
  }
}

// The decision table: --dir, the program folder (writable or not, installed or not), and the
// user's data folder with and without XDG_DATA_HOME.
TEST(DataFolder, DecisionTable) {
  struct TCase {
    const char* name;
    bool writable, installed;
    std::string dir, xdg, home;
    TFolderKind kind;
    std::string folder;
  };
  // Rules the table pins down: --dir always wins and is normalised and made absolute against
  // CurrentDir ("logs/../gps" in "/work/here" gives "/work/here/gps"); otherwise a writable,
  // non-installed program folder is used, with its trailing slash dropped; otherwise an absolute
  // XDG_DATA_HOME, or failing that Home + "/.local/share", followed by "/kavrel"; a relative XDG
  // value is ignored; with no home and no XDG value the folder is empty.
  const TCase cases[] = {
      {"writable program folder", true, false, "", "", "/home/ann", TFolderKind::BesideProgram, "/opt/kavrel"},
      {"writable, XDG set", true, false, "", "/data", "/home/ann", TFolderKind::BesideProgram, "/opt/kavrel"},
      {"read-only, XDG unset", false, false, "", "", "/home/ann", TFolderKind::UserData,
       "/home/ann/.local/share/kavrel"},
      {"read-only, XDG set", false, false, "", "/data/x/", "/home/ann", TFolderKind::UserData, "/data/x/kavrel"},
      {"read-only, XDG relative", false, false, "", "rel", "/home/ann", TFolderKind::UserData,
       "/home/ann/.local/share/kavrel"},
      {"installed and writable (root)", true, true, "", "", "/root", TFolderKind::UserData,
       "/root/.local/share/kavrel"},
      {"--dir absolute", false, true, "/srv/gps/", "/data", "/home/ann", TFolderKind::Chosen, "/srv/gps"},
      {"--dir beats a writable folder", true, false, "/srv/../srv/gps", "", "/home/ann", TFolderKind::Chosen,
       "/srv/gps"},
      {"--dir relative", true, false, "logs/../gps", "", "/home/ann", TFolderKind::Chosen, "/work/here/gps"},
      {"no home at all", false, false, "", "", "", TFolderKind::UserData, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFolderInputs in;
    // The trailing slash here checks that the chosen program folder comes back without it.
    in.ProgramDir = "/opt/kavrel/";
    in.ProgramDirWritable = c.writable;
    in.ProgramDirInstalled = c.installed;
    in.DirOption = c.dir;
    in.CurrentDir = "/work/here";
    in.XdgDataHome = c.xdg;
    in.Home = c.home;
    const TFolderChoice choice = ChooseDataFolder(in);
    EXPECT_EQ(choice.Kind, c.kind);
    EXPECT_EQ(choice.Folder, c.folder);
  }
}

// The probe agrees with what really happens when a file is created: for an ordinary user a folder
// without write permission is unwritable; root passes permission bits, and the probe says so too.
TEST(DataFolder, WritableProbeMatchesReality) {
  TTempFolder tmp;
  const std::string open = tmp.Path() + "/open";
  const std::string closed = tmp.Path() + "/closed";
  const std::string file = tmp.Path() + "/file";
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(closed.c_str(), 0555), 0);
  std::fclose(std::fopen(file.c_str(), "w"));
  EXPECT_TRUE(FolderWritable(open));
  EXPECT_TRUE(CanCreateFile(open));
  // Root ignores permission bits, so the probe is only required to agree with a real file
  // creation; the plain "unwritable" expectation holds for ordinary users only.
  EXPECT_EQ(FolderWritable(closed), CanCreateFile(closed));
  if (::geteuid() != 0) {
    EXPECT_FALSE(FolderWritable(closed));
  }
  // A plain file, a missing path and an empty path are all reported as not writable.
  EXPECT_FALSE(FolderWritable(file));
  EXPECT_FALSE(FolderWritable(tmp.Path() + "/missing"));
  EXPECT_FALSE(FolderWritable(""));
}

TEST(DataFolder, ProcessInputsTakeTheEnvironment) {
  TTempFolder tmp;
  const std::string xdg = tmp.Path() + "/xdg";
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  TFolderInputs in = ProcessFolderInputs(tmp.Path() + "/missing-program-folder", "");
  EXPECT_FALSE(in.ProgramDirWritable);
  EXPECT_EQ(ChooseDataFolder(in).Folder, xdg + "/kavrel");
  ::unsetenv("XDG_DATA_HOME");
  in = ProcessFolderInputs(tmp.Path(), "");
  EXPECT_TRUE(in.ProgramDirWritable);
  EXPECT_EQ(in.XdgDataHome, "");
  EXPECT_EQ(ChooseDataFolder(in).Kind, TFolderKind::BesideProgram);
}

// A program folder counts as installed when share/doc/kavrel exists under its parent (prefix/bin
// gives prefix/share/doc/kavrel). That folder is then the documentation folder; otherwise the
// first fallback that exists is used, and "" is returned when none exists.
TEST(DataFolder, InstalledLayoutAndDocumentation) {
  TTempFolder tmp;
  const std::string prefix = tmp.Path() + "/usr";
  const std::string source = tmp.Path() + "/src/docs";
  fs::create_directories(prefix + "/bin");
  fs::create_directories(source);
  // A program folder without share/doc/kavrel beside it: not installed; the fallback is taken.
  EXPECT_FALSE(IsInstalledLayout(prefix + "/bin"));
  EXPECT_EQ(DocumentationFolder(prefix + "/bin", {tmp.Path() + "/nowhere", source}), source);
  EXPECT_EQ(DocumentationFolder(prefix + "/bin", {tmp.Path() + "/nowhere"}), "");
  fs::create_directories(prefix + "/share/doc/kavrel");
  EXPECT_TRUE(IsInstalledLayout(prefix + "/bin"));
  EXPECT_EQ(DocumentationFolder(prefix + "/bin", {source}), prefix + "/share/doc/kavrel");
}

TEST(DataFolder, PrepareCreatesPrivateFoldersAndRefusesFiles) {
  TTempFolder tmp;
  std::string error;
  const std::string deep = tmp.Path() + "/a/b/kavrel";
  ASSERT_TRUE(PrepareFolder(deep, error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(deep.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits, so only the permission bits are compared: missing
  // parents are created and the last folder is private to its owner.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(PrepareFolder(deep, error)) << "an existing folder is fine";

  const std::string file = tmp.Path() + "/plain";
  std::fclose(std::fopen(file.c_str(), "w"));
  // A plain file, or a path below one, is refused with its path in the error; an empty path is
  // refused with a message that names --dir.
  EXPECT_FALSE(PrepareFolder(file, error));
  EXPECT_NE(error.find(file), std::string::npos);
  EXPECT_FALSE(PrepareFolder(file + "/below", error));
  EXPECT_FALSE(PrepareFolder("", error));
  EXPECT_NE(error.find("--dir"), std::string::npos);
}

TEST(DataFolder, HelpNamesTheFolderInUse) {
  // HelpText takes the folder choice and the documentation path, and names the folder together
  // with the way it was chosen.
  const std::string help = HelpText({TFolderKind::UserData, "/home/ann/.local/share/kavrel"}, "/usr/share/doc/kavrel");
  EXPECT_NE(help.find("--dir DIR"), std::string::npos);
  EXPECT_NE(help.find("Folder in use: /home/ann/.local/share/kavrel (the user's data folder)"), std::string::npos);
  EXPECT_NE(help.find("Documentation: /usr/share/doc/kavrel"), std::string::npos);
  EXPECT_NE(HelpText({TFolderKind::Chosen, "/srv/gps"}, "").find("/srv/gps (chosen with --dir)"), std::string::npos);
}

}  // namespace
}  // namespace kavrel::app
