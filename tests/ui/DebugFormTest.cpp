// The debug window: a drained trace batch into its console and the debug file, Hold, Clear.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "link/HandOff.h"
#include "link/ui/Console.h"
#include "link/ui/DebugUnit.h"

namespace {

using kavrel::link::TDebugForm;
using kavrel::link::THandOff;

// The file is read in binary so CRLF pairs reach the comparison as written. A file that cannot be
// opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True only when stat succeeds for the path.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Each test gets a fresh temporary folder as the form's debug-file folder, and a hand-off whose
// hold flag the form sets through its callback.
struct TDebugFormFixture : ::testing::Test {
  QTemporaryDir dir;
  THandOff handOff;
  std::unique_ptr<TDebugForm> form;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The form is built only after the folder is known to be valid, since it takes the folder path
    // at construction.
    form = std::make_unique<TDebugForm>(Hold(), dir.path().toStdString());
  }
  std::function<void(bool)> Hold() {
    // The callback stores straight into TraceHold, so a test reads what Hold1 did from the
    // hand-off itself.
    return [this](bool hold) { handOff.TraceHold.store(hold); };
  }
  // What the window's owner does every tick: drain the trace and hand the batch over.
  void Drain(TDebugForm& window) {
    // Every drained item is collected in order first, so the window receives the whole tick as one
    // batch.
    std::vector<std::string> items;
    handOff.DrainTraceLines([&](const std::string& item) { items.push_back(item); });
    window.ShowTrace(items);
  }
  std::string FilePath() const { return dir.path().toStdString() + "/KavrelDebug.Txt"; }
  QString Console() const { return form->Console()->Text(); }
};

// A form that was only constructed and never shown stays hidden, and both checkable actions start
// unchecked.
TEST_F(TDebugFormFixture, WindowAsTheUserSeesIt) {
  EXPECT_EQ(form->windowTitle(), "Kavrel Debug Window");
  EXPECT_EQ(form->size(), QSize(733, 392));
  EXPECT_EQ(form->Console()->Rows(), 500);
  EXPECT_EQ(form->Console()->Cols(), 80);
  EXPECT_EQ(form->LogtoFile()->text(), "Log to File");
  EXPECT_EQ(form->Hold1()->text(), "&Hold");
  EXPECT_EQ(form->Clear1()->text(), "&Clear");
  EXPECT_FALSE(form->LogtoFile()->isChecked());
  EXPECT_FALSE(form->Hold1()->isChecked());
  EXPECT_FALSE(form->isVisible());
}

// The third item holds two CRLFs and becomes three console rows. Draining empties the hand-off
// even though the form was never shown.
TEST_F(TDebugFormFixture, DrainMovesEveryItemInOrderEvenWhileHidden) {
  handOff.AddTraceLine(false, "first");
  handOff.AddTraceLine(false, ":PTIME:TCODE?");
  handOff.AddTraceLine(false, "Receiver Status\r\n  PRN  El\r\n   2  33");
  Drain(*form);
  EXPECT_EQ(Console(), "first\n:PTIME:TCODE?\nReceiver Status\n  PRN  El\n   2  33\n");
  EXPECT_TRUE(handOff.TraceSnapshot().empty());
  // Without "Log to File" nothing touches the disk.
  EXPECT_FALSE(Exists(FilePath()));
}

// The version line appears only once, at file creation. An item with an inner CRLF is written as
// its lines, each ending in CRLF.
TEST_F(TDebugFormFixture, LogToFileCreatesTheFileWithTheVersionLineOnce) {
  form->LogtoFile()->trigger();
  ASSERT_TRUE(form->LogtoFile()->isChecked());
  handOff.AddTraceLine(false, "one");
  Drain(*form);
  handOff.AddTraceLine(false, "two\r\nthree");
  Drain(*form);
  EXPECT_EQ(ReadFile(FilePath()), "Kavrel Vers 20160504\r\none\r\ntwo\r\nthree\r\n");

  // Unchecking stops the copy at the next item.
  form->LogtoFile()->trigger();
  handOff.AddTraceLine(false, "not logged");
  Drain(*form);
  EXPECT_EQ(ReadFile(FilePath()), "Kavrel Vers 20160504\r\none\r\ntwo\r\nthree\r\n");
}

// No version line is added to an existing file; "next" follows whatever it held.
TEST_F(TDebugFormFixture, AnExistingFileIsAppendedToWhateverItsFirstLine) {
  {
    std::ofstream out(FilePath(), std::ios::binary);
    out << "something else\r\n";
  }
  form->LogtoFile()->trigger();
  handOff.AddTraceLine(false, "next");
  Drain(*form);
  EXPECT_EQ(ReadFile(FilePath()), "something else\r\nnext\r\n");
}

TEST_F(TDebugFormFixture, AnUnwritableFolderCostsOnlyTheFileCopy) {
  // The folder does not exist, so the file cannot be opened. The console still shows the item and
  // LogDebugLine reports false.
  TDebugForm window(Hold(), dir.path().toStdString() + "/missing/folder");
  window.LogtoFile()->trigger();
  handOff.AddTraceLine(false, "still shown");
  Drain(window);
  EXPECT_EQ(window.Console()->Text(), "still shown\n");
  EXPECT_FALSE(window.LogDebugLine("x\r\n"));
}

// A debug file planted as a symbolic link (a folder shared with a group): the target keeps what it
// held, the console says why the file gets nothing, once, and the trace itself goes on.
TEST_F(TDebugFormFixture, APlantedLinkIsRefusedAndToldOnce) {
  // The target lives in a separate temporary folder, so its content shows whether anything was
  // written through the link.
  QTemporaryDir outside;
  const std::string target = outside.path().toStdString() + "/precious";
  std::ofstream(target, std::ios::binary) << "keep me\n";
  // The link takes the debug file's name before logging is switched on.
  ASSERT_EQ(::symlink(target.c_str(), FilePath().c_str()), 0);
  form->LogtoFile()->trigger();
  handOff.AddTraceLine(false, "one");
  handOff.AddTraceLine(false, "two");
  Drain(*form);
  EXPECT_EQ(ReadFile(target), "keep me\n");
  // The console wraps at its 80 columns, at a blank: compared with every line end as a blank.
  const std::string shown = Console().replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString();
  // The refusal message appears before the two items and only once, although two items were
  // drained while logging was on.
  EXPECT_EQ(shown, "Debug file not written: " + FilePath() +
                       ": a symbolic link: refused, nothing is written through a link one two ")
      << Console().toStdString();
}

// While held, the plain item never reaches the console; the item added with a trailing false
// argument still does. Releasing clears TraceHold and items flow again.
TEST_F(TDebugFormFixture, HoldDropsLinesAtTheSourceUntilReleased) {
  form->Hold1()->trigger();
  EXPECT_TRUE(handOff.TraceHold.load());
  handOff.AddTraceLine(false, "dropped");
  handOff.AddTraceLine(false, "A error in \"HandleStatus\" has occurred", false);
  Drain(*form);
  EXPECT_EQ(Console(), "A error in \"HandleStatus\" has occurred\n");
  form->Hold1()->trigger();
  EXPECT_FALSE(handOff.TraceHold.load());
  handOff.AddTraceLine(false, "kept");
  Drain(*form);
  EXPECT_TRUE(Console().endsWith("kept\n"));
}

// Clear empties only the console. The undrained item stays in the hand-off, the file keeps
// "before", and the next drain shows "pending".
TEST_F(TDebugFormFixture, ClearEmptiesTheConsoleOnly) {
  form->LogtoFile()->trigger();
  handOff.AddTraceLine(false, "before");
  Drain(*form);
  handOff.AddTraceLine(false, "pending");
  form->Clear1()->trigger();
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(handOff.TraceSnapshot().size(), 1u);
  EXPECT_EQ(ReadFile(FilePath()), "Kavrel Vers 20160504\r\nbefore\r\n");
  Drain(*form);
  EXPECT_EQ(Console(), "pending\n");
}

}  // namespace
