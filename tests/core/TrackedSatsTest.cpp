/*
 * Tests GetTrackedData, which reads the satellite rows under the last "PRN" header of a receiver's
 * status screen into a sky::TTrackedSatTable and reports each step through a trace callback.
 * Helper functions cut screens out of capture files in five layouts (plain screen, session
 * transcript, a probe line flattened with bars, a hex dump and decoded payload lines) and turn
 * each into a vector of lines. The capture test compares every screen with the rows its
 * "Tracking:" count should yield. The other tests pin single rules: the header line, how many rows
 * are read, rounding, the kMaxTrackedSats cap, an error leaving the table as it was, and junk
 * input.
 */
#include "core/TrackedSats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Captures.h"

namespace kavrel::core {

// Gives a row a readable form for gtest's failure messages, with fields named so that a swapped
// elevation and azimuth can be seen.
void PrintTo(const sky::TTrackedSat& s, std::ostream* os) {
  *os << "(PRN " << s.Prn << ", el " << s.Elevation << ", az " << s.Azimuth << ", C/N " << s.CarrierToNoise << ")";
}

namespace {

// One call of the trace callback, kept so that whole traces can be compared with EXPECT_EQ; the
// defaulted == compares both text and flag.
struct TTraceEntry {
  std::string text;
  bool obeyHold;
  bool operator==(const TTraceEntry&) const = default;
};

// Collects trace calls in the order they are made.
struct TTraceRecorder {
  std::vector<TTraceEntry> entries;
  // The returned function captures this, so the recorder must outlive every call GetTrackedData
  // makes through it.
  TTraceFn Fn() {
    return [this](const std::string& text, bool obeyHold) { entries.push_back({text, obeyHold}); };
  }
};

// Rows as they stand on a screen: PRN, elevation, azimuth, C/N.
sky::TTrackedSat Row(int prn, int el, int az, int cn) {
  // Brace initialisation follows TTrackedSat's member order, not the screen's column order, so the
  // arguments are passed as prn, cn, az, el.
  return sky::TTrackedSat{prn, cn, az, el};
}

// Copies only the first TrackedSatCount entries, so entries left past the count never take part in
// a comparison.
std::vector<sky::TTrackedSat> Rows(const sky::TTrackedSatTable& table) {
  return {table.TrackedSats.begin(), table.TrackedSats.begin() + table.TrackedSatCount};
}

// Strips a trailing CR so that CR LF captures give the same lines as LF ones; empty lines are kept
// so that line positions still match the screen.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A *syst-stat* capture: the screen after the "# source" line.
std::vector<std::string> PlainScreen(const std::string& name) {
  // The capture must hold at least its source line, which is dropped here.
  auto lines = SplitLines(test::ReadFileBytes(test::CapturePath(name)));
  lines.erase(lines.begin());
  return lines;
}

// A screen inside a session record: the lines after the line `start` (the n-th such line), up to
// the first line that begins with one of the stop texts.
std::vector<std::string> SessionScreen(const std::string& name, const std::string& start, int nth,
                                       const std::vector<std::string>& stops) {
  // Returns an empty screen when the nth start line never occurs, and everything up to the end of
  // the file when no stop line follows.
  const auto lines = SplitLines(test::ReadFileBytes(test::CapturePath(name)));
  std::vector<std::string> screen;
  int seen = 0;
  bool in = false;
  for (const auto& line : lines) {
    if (in) {
      for (const auto& stop : stops) {
        // rfind with position 0 only matches at the start, so this is a prefix test.
        if (line.rfind(stop, 0) == 0) return screen;
      }
      screen.push_back(line);
    } else if (line == start && ++seen == nth) {
      in = true;
    }
  }
  return screen;
}

// The 58503A probe file holds the screen flattened into one line with " | " between its lines.
std::vector<std::string> FlattenedScreen(const std::string& name) {
  // Only the first line holding the marker is used; a file without it gives an empty screen.
  for (const auto& line : SplitLines(test::ReadFileBytes(test::CapturePath(name)))) {
    const auto at = line.find("-- Receiver Status --");
    if (at == std::string::npos) continue;
    // The screen begins just after the last double blank before the marker, so whatever precedes
    // it on the line is left out.
    const std::size_t begin = line.rfind("  ", at) + 2;
    std::vector<std::string> screen;
    std::string rest = line.substr(begin);
    // Each pass takes the text before the next " | " and erases it along with the three-character
    // bar; for "a | b | c" the loop gives "a" and "b", and the line after it adds "c".
    for (std::size_t bar; (bar = rest.find(" | ")) != std::string::npos; rest.erase(0, bar + 3)) {
      screen.push_back(rest.substr(0, bar));
    }
    screen.push_back(rest);
    return screen;
  }
  return {};
}

// The UCCM-P session keeps every reply as a hex dump; the screen is the bytes of the SYST:STAT?
// record cut at CR LF the way the capture cuts them (the NUL after each CR LF starts the next line).
std::vector<std::string> HexDumpScreen(const std::string& name) {
  const auto lines = SplitLines(test::ReadFileBytes(test::CapturePath(name)));
  std::string bytes;
  bool inRecord = false, inBytes = false;
  for (const auto& line : lines) {
    // Every SENT header starts a new record, so inRecord is true only between the SYST:STAT?
    // header and the next SENT header.
    if (line.rfind("==== SENT: ", 0) == 0) inRecord = line == "==== SENT: SYST:STAT?";
    if (!inRecord) continue;
    if (line == "---- BYTES") {
      inBytes = true;
      continue;
    }
    // Any other "---- " section header of the record ends its byte section.
    if (line.rfind("---- ", 0) == 0) inBytes = false;
    if (!inBytes || line.size() < 6) continue;
    // Byte pairs start at column 6, three characters apart, at most 16 per line; a blank where a
    // pair should stand ends a short last line.
    for (std::size_t i = 6; i + 2 <= line.size() && i < 6 + 16 * 3; i += 3) {
      if (line[i] == ' ') break;
      bytes += static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
    }
  }
  std::vector<std::string> screen;
  // Bytes after the last CR LF form no line and are dropped.
  for (std::size_t end; (end = bytes.find("\r\n")) != std::string::npos; bytes.erase(0, end + 2)) {
    screen.push_back(bytes.substr(0, end));
  }
  return screen;
}

// The UCCM-P cold-start excerpt keeps only the decoded "[Payload]" lines.
std::vector<std::string> PayloadScreen(const std::string& name) {
  std::vector<std::string> screen;
  for (const auto& line : SplitLines(test::ReadFileBytes(test::CapturePath(name)))) {
    // The payload lines end at the "[Complete]" marker; substr(12) removes the "  [Payload] "
    // prefix.
    if (line.rfind("  [Complete]", 0) == 0) break;
    if (line.rfind("  [Payload] ", 0) == 0) screen.push_back(line.substr(12));
  }
  return screen;
}

struct TCaptureCase {
  const char* label;
  std::vector<std::string> screen;
  // Passed to GetTrackedData as the number of rows to read.
  int trackedCount;  // as the screen's "Tracking:" shows it
  std::vector<sky::TTrackedSat> rows;
};

TEST(GetTrackedData, EveryCapturedStatusScreen) {
  const std::vector<std::string> sessionStops = {">>> "};
  const std::vector<std::string> jacksonStops = {"SYST:STAT?", "GPS?"};
  const std::vector<TCaptureCase> cases = {
      {"58503a live",
       PlainScreen("58503a_hp_syst-stat_live_3704-C.txt"),
       6,
       {Row(3, 88, 281, 111), Row(4, 51, 306, 86), Row(16, 29, 133, 57), Row(26, 40, 91, 70), Row(28, 13, 46, 28),
        Row(31, 41, 46, 114)}},
      {"58503a manual holdover", PlainScreen("58503a_manual_syst-stat_holdover.txt"), 0, {}},
      {"58503b leap pending",
       PlainScreen("58503b_manual_syst-stat_leap-pending.txt"),
       6,
       {Row(2, 49, 243, 49), Row(16, 24, 282, 44), Row(18, 38, 154, 49), Row(19, 65, 52, 43), Row(27, 62, 327, 44),
        Row(31, 34, 61, 38)}},
      {"uccm-p cold start", PayloadScreen("uccm-p_trimble_syst-stat_no-antenna-warmup.txt"), 0, {}},
      {"uccm-p locked (hex dump)",
       HexDumpScreen("uccm-p_trimble_session-hexdump_locked.txt"),
       7,
       {Row(12, 60, 214, 40), Row(13, 66, 213, 40), Row(24, 37, 318, 36), Row(19, 27, 120, 36), Row(21, 21, 41, 40),
        Row(6, 47, 134, 37), Row(11, 80, 76, 41)}},
      {"z3801a locked",
       PlainScreen("z3801a_hp_syst-stat_locked_tautrack.txt"),
       3,
       {Row(10, 63, 338, 74), Row(27, 20, 260, 38), Row(32, 53, 247, 75)}},
      {"z3801a three columns",
       PlainScreen("z3801a_hp_syst-stat_three-column-untracked_tautrack.txt"),
       2,
       {Row(10, 66, 347, 81), Row(32, 56, 253, 58)}},
      {"z3805a hp stabilizing",
       PlainScreen("z3805a_hp_syst-stat_locked-stabilizing_gogpsdo.txt"),
       1,
       {Row(9, 36, 227, 55)}},
      {"z3805a hp locked",
       PlainScreen("z3805a_hp_syst-stat_locked_gogpsdo.txt"),
       2,
       {Row(9, 44, 237, 106), Row(27, 57, 60, 82)}},
      {"z3805a holdover 11m", PlainScreen("z3805a_symmetricom_syst-stat_holdover-11m.txt"), 0, {}},
      {"z3805a holdover 3s", PlainScreen("z3805a_symmetricom_syst-stat_holdover-3s.txt"), 0, {}},
      {"z3805a holdover manual",
       PlainScreen("z3805a_symmetricom_syst-stat_holdover-manual.txt"),
       7,
       {Row(3, 55, 172, 40), Row(4, 74, 319, 39), Row(7, 16, 231, 33), Row(9, 39, 290, 35), Row(16, 37, 124, 37),
        Row(26, 41, 76, 38), Row(31, 30, 55, 37)}},
      {"z3805a stabilizing",
       PlainScreen("z3805a_symmetricom_syst-stat_locked-stabilizing.txt"),
       1,
       {Row(18, 79, 2, 32)}},
      {"z3805a sub-unit",
       PlainScreen("z3805a_symmetricom_syst-stat_locked-sub-unit.txt"),
       8,
       {Row(1, 47, 222, 39), Row(2, 29, 205, 36), Row(3, 59, 307, 41), Row(4, 28, 259, 36), Row(26, 15, 134, 34),
        Row(28, 51, 64, 38), Row(31, 65, 123, 39), Row(32, 21, 71, 35)}},
      {"z3805a power-up acquisition", PlainScreen("z3805a_symmetricom_syst-stat_power-up-acquisition.txt"), 0, {}},
      // "--" and "---" are fields that convert to 0.
      {"z3805a survey suspended",
       PlainScreen("z3805a_symmetricom_syst-stat_power-up-survey-suspended.txt"),
       3,
       {Row(4, 0, 0, 0), Row(7, 24, 73, 39), Row(9, 15, 42, 40)}},
      {"z3805a recovery",
       PlainScreen("z3805a_symmetricom_syst-stat_recovery.txt"),
       7,
       {Row(2, 14, 304, 38), Row(8, 35, 295, 38), Row(10, 79, 320, 41), Row(23, 56, 57, 36), Row(24, 21, 70, 36),
        Row(27, 48, 245, 38), Row(32, 39, 187, 39)}},
      {"z3815a emulated",
       PlainScreen("z3815a_emulated_syst-stat_4010.txt"),
       6,
       {Row(3, 78, 281, 44), Row(4, 51, 306, 42), Row(16, 29, 133, 38), Row(26, 40, 91, 40), Row(28, 17, 214, 37),
        Row(31, 41, 46, 43)}},
      {"z3805a session catalogue",
       SessionScreen("z3805a_symmetricom_session_catalogue.txt", ">>> :SYST:STAT?", 1, sessionStops),
       8,
       {Row(1, 21, 54, 35), Row(14, 53, 74, 37), Row(15, 27, 267, 38), Row(17, 73, 106, 41), Row(19, 53, 194, 40),
        Row(20, 30, 230, 38), Row(22, 72, 51, 40), Row(24, 31, 306, 38)}},
      {"z3805a session time code",
       SessionScreen("z3805a_symmetricom_session_time-code-f2.txt", ">>> :SYST:STAT?", 1, sessionStops),
       8,
       {Row(5, 17, 277, 36), Row(7, 53, 97, 39), Row(8, 33, 56, 37), Row(14, 63, 237, 40), Row(20, 34, 308, 39),
        Row(21, 13, 243, 36), Row(22, 42, 233, 40), Row(30, 0, 0, 0)}},
      {"58503a probe (flattened)",
       FlattenedScreen("58503a_hp_probe-answers_3704-C.txt"),
       7,
       {Row(3, 88, 263, 132), Row(4, 52, 306, 92), Row(9, 21, 286, 39), Row(16, 30, 133, 50), Row(26, 40, 90, 78),
        Row(28, 13, 46, 24), Row(31, 40, 46, 118)}},
      {"jackson labs first",
       SessionScreen("jackson-labs_ln-rb-gpsdo_real-outputs.txt", "SYST:STAT?", 1, jacksonStops),
       14,
       {Row(1, 87, 250, 23), Row(2, 65, 159, 31), Row(4, 30, 220, 30), Row(8, 10, 194, 10), Row(17, 25, 303, 16),
        Row(28, 34, 78, 38), Row(31, 34, 115, 47), Row(32, 21, 47, 41), Row(40, 38, 142, 32), Row(41, 18, 116, 41),
        Row(307, 49, 53, 33), Row(326, 60, 120, 30), Row(329, 68, 183, 24), Row(333, 63, 320, 19)}},
      {"jackson labs second",
       SessionScreen("jackson-labs_ln-rb-gpsdo_real-outputs.txt", "SYST:STAT?", 2, jacksonStops),
       14,
       {Row(1, 83, 178, 30), Row(2, 58, 161, 33), Row(3, 58, 312, 19), Row(4, 36, 223, 25), Row(17, 27, 296, 15),
        Row(28, 33, 69, 40), Row(31, 38, 107, 46), Row(32, 15, 48, 31), Row(40, 38, 142, 32), Row(41, 18, 116, 41),
        Row(307, 45, 50, 41), Row(326, 55, 127, 37), Row(329, 74, 181, 26), Row(333, 69, 319, 24)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A wrong file name or cut gives an empty or short screen; every real status screen has more
    // than ten lines.
    ASSERT_GT(c.screen.size(), 10u) << "capture not found or not cut out";
    sky::TTrackedSatTable table;
    // Stale rows from an earlier screen must not survive a screen with fewer satellites.
    table.TrackedSatCount = 3;
    // Preset count and stale first row: an expected empty list or shorter row list proves the
    // count was set anew, not left at 3.
    table.TrackedSats[0] = Row(99, 1, 2, 3);
    TTraceRecorder trace;
    EXPECT_TRUE(GetTrackedData(c.screen, c.trackedCount, table, trace.Fn()));
    EXPECT_EQ(Rows(table), c.rows);
    ASSERT_GE(trace.entries.size(), 3u);
    // The first two trace entries are blank lines, as the example test below shows, so the header
    // message is the third.
    EXPECT_EQ(trace.entries[2].text.rfind("String PRN found in line ", 0), 0u);
  }
}

// The screen of the worked example: the header in line 5, three rows, then text.
std::vector<std::string> ExampleScreen() {
  // The header is the fifth line, so the trace counts lines from 1; the second set of columns on
  // the first row is ignored.
  return {"Receiver Status",
          ">> Locked to GPS",
          "",
          "Tracking: 3   Not Tracking: 1",
          "PRN  El  Az  C/N   PRN  El  Az",
          "  2  33 108   47     7  20  44",
          "  4  46 316   45",
          "  9  12  30   38",
          "",
          "ELEV MASK 10 deg"};
}

TEST(GetTrackedData, ExampleScreenRowsAndTrace) {
  sky::TTrackedSatTable table;
  TTraceRecorder trace;
  ASSERT_TRUE(GetTrackedData(ExampleScreen(), 3, table, trace.Fn()));
  EXPECT_EQ(Rows(table), (std::vector<sky::TTrackedSat>{Row(2, 33, 108, 47), Row(4, 46, 316, 45), Row(9, 12, 30, 38)}));
  // Each row trace shows the line used followed by five dots, and every entry obeys the hold.
  const std::vector<TTraceEntry> expected = {
      {"", true},
      {"", true},
      {"String PRN found in line 5 of status screen", true},
      {"Using line \"  2  33 108   47     7  20  44.....\" for capturing sat data", true},
      {"Using line \"  4  46 316   45.....\" for capturing sat data", true},
      {"Using line \"  9  12  30   38.....\" for capturing sat data", true},
  };
  EXPECT_EQ(trace.entries, expected);
}

// An empty trace function is passed; every call must still succeed.
TEST(GetTrackedData, RowCountRules) {
  struct TCase {
    const char* label;
    std::vector<std::string> screen;
    int trackedCount;
    std::vector<sky::TTrackedSat> rows;
  } cases[] = {
      // More tracked than rows: the first line without a number ends the table.
      {"stops at text", ExampleScreen(), 5, {Row(2, 33, 108, 47), Row(4, 46, 316, 45), Row(9, 12, 30, 38)}},
      {"stops past the end", {"x", "PRN", " 5 10 20 30"}, 4, {Row(5, 10, 20, 30)}},
      // A first number 0 is passed over but uses up one repetition, so row 9 is not reached.
      {"zero row", {"x", "PRN", " 0 1 2 3", " 4 46 316 45", " 9 12 30 38"}, 2, {Row(4, 46, 316, 45)}},
      {"none tracked", ExampleScreen(), 0, {}},
      {"negative count", ExampleScreen(), -3, {}},
      // Half-way values round to even; fields after the fourth are ignored; lower case is fine.
      {"rounding", {"x", "prn el az", " 2.5 3.5 10,5 40.4 99 98"}, 1, {Row(2, 4, 10, 40)}},
      // Only the last line holding PRN is the header.
      {"last header", {"x", "PRN", " 1 2 3 4", "PRN again", " 5 6 7 8"}, 1, {Row(5, 6, 7, 8)}},
      // A "PRN" glued into a word still makes a header, and digits glued to a word are no field.
      {"glued", {"x", "SPRNG", "L1 7 8 9 10"}, 1, {Row(7, 8, 9, 10)}},
  };
  for (const auto& c : cases) {
    sky::TTrackedSatTable table;
    // A preset count of 2 checks that the "none tracked" and "negative count" cases reset it to an
    // empty table.
    table.TrackedSatCount = 2;
    EXPECT_TRUE(GetTrackedData(c.screen, c.trackedCount, table, {})) << c.label;
    EXPECT_EQ(Rows(table), c.rows) << c.label;
  }
}

// When no header is found after the first line, neither rows nor count change and nothing is
// traced.
TEST(GetTrackedData, WithoutHeaderTheTableStays) {
  const std::vector<std::vector<std::string>> screens = {
      {"Receiver Status", " 1 2 3 4"},
      {"PRN  El  Az", " 1 2 3 4"},  // a header only in the first line counts as none
      {},
  };
  for (const auto& screen : screens) {
    sky::TTrackedSatTable table;
    table.TrackedSats[0] = Row(17, 45, 200, 41);
    table.TrackedSatCount = 1;
    TTraceRecorder trace;
    EXPECT_TRUE(GetTrackedData(screen, 4, table, trace.Fn()));
    EXPECT_EQ(Rows(table), std::vector<sky::TTrackedSat>{Row(17, 45, 200, 41)});
    EXPECT_TRUE(trace.entries.empty());
  }
}

// Forty numbered rows with a count of 40: the table fills to kMaxTrackedSats and stops.
TEST(GetTrackedData, MoreThan24RowsKeepTheFirst24) {
  std::vector<std::string> screen = {"Status", "PRN El Az C/N"};
  std::vector<sky::TTrackedSat> expected;
  for (int prn = 1; prn <= 40; ++prn) {
    screen.push_back(" " + std::to_string(prn) + " 10 20 30");
    if (prn <= sky::kMaxTrackedSats) expected.push_back(Row(prn, 10, 20, 30));
  }
  sky::TTrackedSatTable table;
  TTraceRecorder trace;
  ASSERT_TRUE(GetTrackedData(screen, 40, table, trace.Fn()));
  EXPECT_EQ(table.TrackedSatCount, sky::kMaxTrackedSats);
  EXPECT_EQ(Rows(table), expected);
  // Two blank entries, the header message and one entry per row kept: 3 + 24 = 27 entries.
  EXPECT_EQ(trace.entries.size(), 3u + sky::kMaxTrackedSats);
}

// Row PRN 3 parses before the second row fails, yet the table shows neither, so rows are only
// written once the whole table has been read.
TEST(GetTrackedData, ErrorLeavesTheTableAsItWasAndIsTracedDespiteHold) {
  sky::TTrackedSatTable table;
  table.TrackedSats[0] = Row(17, 45, 200, 41);
  table.TrackedSats[1] = Row(18, 46, 201, 42);
  table.TrackedSatCount = 2;
  const sky::TTrackedSatTable before = table;
  TTraceRecorder trace;
  // The second row holds a number far beyond any integer.
  const std::vector<std::string> screen = {"Status", "PRN", " 3 10 20 30", " 99999999999 10 20 30"};
  EXPECT_FALSE(GetTrackedData(screen, 2, table, trace.Fn()));
  EXPECT_EQ(Rows(table), Rows(before));
  EXPECT_EQ(table.TrackedSats, before.TrackedSats);
  ASSERT_GE(trace.entries.size(), 2u);
  // The error message is traced with obeyHold false, so it is shown even while tracing is held.
  EXPECT_EQ(trace.entries[trace.entries.size() - 2],
            (TTraceEntry{"A error in \"GetTrackedData\" has occurred", false}));
  // What was thrown follows the message.
  EXPECT_FALSE(trace.entries.back().text.empty());
}

// A fixed linear congruential sequence makes the junk the same on every run; shifting by 16 takes
// bytes from the state's higher bits.
TEST(GetTrackedData, GarbageScreensDoNotHurt) {
  std::string junk;
  unsigned state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245u + 12345u;
    junk += static_cast<char>(state >> 16);
  }
  std::vector<std::string> screen = {"x", "PRN"};
  // The junk is cut into 97-byte lines below a header, so any byte value may fall where a row is
  // read.
  for (std::size_t i = 0; i < junk.size(); i += 97) screen.push_back(junk.substr(i, 97));
  // A single megabyte of digits is a number far beyond any integer, at the end of the screen.
  screen.push_back(std::string(1 << 20, '7'));  // one huge line
  sky::TTrackedSatTable table;
  // The return value is not checked, as the call may fail on this input; only that the count stays
  // within the table's bounds is required.
  GetTrackedData(screen, 1000000, table, {});
  EXPECT_GE(table.TrackedSatCount, 0);
  EXPECT_LE(table.TrackedSatCount, sky::kMaxTrackedSats);
}

}  // namespace
}  // namespace kavrel::core
