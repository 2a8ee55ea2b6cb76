// The shared console: how it interprets CR and LF, wraps, keeps its last rows, and follows the end.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <string>
#include <vector>

#include "link/ui/Console.h"

namespace {

using kavrel::link::TConsole;
using kavrel::link::TConsoleBuffer;
using kavrel::link::TLineBreak;

// Copies the buffer's rows into a vector so that EXPECT_EQ can compare them one by one with a
// case's expected list.
std::vector<std::string> Rows(const TConsoleBuffer& b) {
  return {b.Lines().begin(), b.Lines().end()};
}

// One table row: the width and row limit, the line-break mode, the pieces passed to Write in
// order, and the rows expected after the last piece. The name becomes the test's suffix.
struct TCase {
  const char* name;
  int cols;
  int rows;
  TLineBreak lineBreak;
  std::vector<std::string> writes;
  std::vector<std::string> expected;
};

class TConsoleBufferCases : public ::testing::TestWithParam<TCase> {};

// Width, row limit and mode are all set before the first write. The pieces then go in one Write
// each, so a case can show that pieces join on the current row instead of each starting a new one.
TEST_P(TConsoleBufferCases, ShowsTheExpectedRows) {
  const TCase& c = GetParam();
  TConsoleBuffer buffer;
  buffer.SetCols(c.cols);
  buffer.SetRows(c.rows);
  buffer.SetLineBreak(c.lineBreak);
  for (const std::string& w : c.writes) buffer.Write(w);
  EXPECT_EQ(Rows(buffer), c.expected);
}

const TLineBreak kCrLf = TLineBreak::CrLf;

// Traced cases: LF alone moves down but keeps the column, so "cd" starts at column 2. A tab from
// column 1 lands on column 8. The control case builds its string with an explicit length of 6 so
// the NUL byte is kept. With 4 columns and 2 rows, "aaaabbbbcc" wraps into three rows and the
// oldest is dropped. Under a limit of 3, the empty row left by a trailing CRLF counts as a row.
INSTANTIATE_TEST_SUITE_P(
    Console, TConsoleBufferCases,
    ::testing::Values(TCase{"CrLfEndsRows", 80, 500, kCrLf, {"abc\r\n", "de"}, {"abc", "de"}},
                      TCase{"CrReturnsAndOverwrites", 80, 500, kCrLf, {"hello\rHE"}, {"HEllo"}},
                      TCase{"LfAloneKeepsTheColumn", 80, 500, kCrLf, {"ab\ncd"}, {"ab", "  cd"}},
                      TCase{"PiecesJoinOnOneRow", 80, 500, kCrLf, {"scpi", " > ", "\r", "\n"}, {"scpi > ", ""}},
                      TCase{"LongTextWrapsAtColumnCount", 5, 500, kCrLf, {"abcdefghijkl"}, {"abcde", "fghij", "kl"}},
                      // A row filled exactly to the last column and then ended gives no empty row in between.
                      TCase{"FullRowThenCrLfMakesNoBlankRow", 5, 500, kCrLf, {"abcde\r\nx"}, {"abcde", "x"}},
                      TCase{"KeepsOnlyTheLastRows", 80, 3, kCrLf, {"1\r\n2\r\n3\r\n4\r\n5"}, {"3", "4", "5"}},
                      TCase{"RowLimitCountsTheCursorRow", 80, 3, kCrLf, {"1\r\n2\r\n3\r\n"}, {"2", "3", ""}},
                      TCase{"WrappedRowsCountAgainstTheLimit", 4, 2, kCrLf, {"aaaabbbbcc"}, {"bbbb", "cc"}},
                      TCase{"MultiLineItemBecomesItsLines",
                            80,
                            500,
                            kCrLf,
                            {"Receiver Status\r\n  PRN  El  Az  C/N\r\n   2  33 108  47\r\n"},
                            {"Receiver Status", "  PRN  El  Az  C/N", "   2  33 108  47", ""}},
                      TCase{"TabAdvancesToTheNextStop", 80, 500, kCrLf, {"a\tb"}, {"a       b"}},
                      TCase{"BackspaceStepsBack", 80, 500, kCrLf, {"ab\bX"}, {"aX"}},
                      TCase{"OtherControlCharactersAreDropped",
                            80,
                            500,
                            kCrLf,
                            {std::string("a\x07\x1b"
                                         "b\0c",
                                         6)},
                            {"abc"}},
                      TCase{"CrModeBreaksOnCrAndIgnoresLf", 80, 500, TLineBreak::Cr, {"a\r\nb\rc"}, {"a", "b", "c"}},
                      TCase{"LfModeBreaksOnLfAndIgnoresCr", 80, 500, TLineBreak::Lf, {"a\r\nb\nc"}, {"a", "b", "c"}}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

// Clear keeps one empty row, not zero rows, and the cursor returns to column 0, so the next write
// starts that row.
TEST(Console, ClearLeavesOneEmptyRowAndWritingGoesOnFromItsStart) {
  TConsoleBuffer buffer;
  buffer.Write("one\r\ntwo");
  buffer.Clear();
  EXPECT_EQ(Rows(buffer), std::vector<std::string>{""});
  buffer.Write("x");
  EXPECT_EQ(Rows(buffer), std::vector<std::string>{"x"});
}

// SetRows trims at once. The cursor stays at the end of "4", so "5" is appended to that row and
// does not start a new one.
TEST(Console, LoweringTheRowLimitDropsTheOldestRowsAtOnce) {
  TConsoleBuffer buffer;
  buffer.Write("1\r\n2\r\n3\r\n4");
  buffer.SetRows(2);
  EXPECT_EQ(Rows(buffer), (std::vector<std::string>{"3", "4"}));
  buffer.Write("5");
  EXPECT_EQ(Rows(buffer), (std::vector<std::string>{"3", "45"}));
}

// The byte 0xB0 becomes the degree sign through Latin-1. Text joins rows with '\n', and the empty
// row after CRLF gives the trailing newline.
TEST(Console, EightBitTextIsShownAsLatin1) {
  TConsole console;
  console.Write(
      "25\xb0"
      "C\r\n");
  EXPECT_EQ(console.Text(), QString::fromUtf8("25°C\n"));
}

TEST(Console, ViewFollowsTheEndOnlyWhileItIsAtTheEnd) {
  TConsole console;
  // The widget is sized and shown so that 100 lines overflow 200 pixels and the scroll bar gets a
  // range above zero.
  console.resize(400, 200);
  console.show();
  for (int i = 0; i < 100; ++i) console.Write("line " + std::to_string(i) + "\r\n");
  QScrollBar* bar = console.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  // A reader who scrolled back keeps their place while new lines arrive.
  bar->setValue(10);
  // The value stays at 10 after this write, so the view is pulled to the end only when it was
  // already there.
  console.Write("more\r\n");
  EXPECT_EQ(bar->value(), 10);
  EXPECT_FALSE(console.grab().isNull());
}

// 1200 CRLF-ended items make 1201 rows, counting the empty cursor row. The last 500 run from "item
// 701" to the empty row at index 499, so "item 1199" sits at index 498.
TEST(Console, KeepsTheLastFiveHundredRowsOfALongTrace) {
  TConsole console;
  console.SetRows(500);
  for (int i = 0; i < 1200; ++i) console.Write("item " + std::to_string(i) + "\r\n");
  const QStringList rows = console.Text().split('\n');
  ASSERT_EQ(rows.size(), 500);
  EXPECT_EQ(rows.front(), "item 701");
  EXPECT_EQ(rows[498], "item 1199");
}

}  // namespace
