// The strict reader of phase and frequency files: number forms, comments, columns, frequency
// integration across files, and bad lines reported with their file and line.
#include "stability/SampleReader.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace kavrel::stability {
namespace {

// Each text goes to ParseStrictNumber whole. Accepted forms take an optional sign, digits on
// either side of the dot and an optional exponent. Rejected are empty text, a lone sign, a doubled
// sign or dot, a comma, hex floats, inf, nan, trailing text or a blank, and a value that overflows
// to infinity.
TEST(ParseStrictNumber, EveryDecimalFormAndNothingElse) {
  struct TCase {
    const char* text;
    bool ok;
    double value;
  };
  const TCase cases[] = {
      {"1e-9", true, 1e-9},
      {"3e-9", true, 3e-9},
      {"1E-09", true, 1e-9},
      {"-2.5E+03", true, -2500},
      {"+7", true, 7},
      {"+.5", true, 0.5},
      {".5", true, 0.5},
      {"5.", true, 5},
      {"-0", true, 0},
      {"0.000000001234", true, 1.234e-9},
      {"+1.234000000000000E-08", true, 1.234e-8},
      {"123456789012345678901234567890", true, 1.2345678901234568e29},
      {"4.9e-324", true, 4.9e-324},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"1e", false, 0},
      {"e5", false, 0},
      {"1e-9x", false, 0},
      {"1,5", false, 0},
      {"+-1", false, 0},
      {"--1", false, 0},
      {"1..2", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"0x1p-3", false, 0},
      {"1e999", false, 0},  // not finite
      {"1 2", false, 0},
  };
  for (const auto& c : cases) {
    // v is seeded with -42, a value no accepted case expects, so an accepted parse that leaves v
    // unwritten fails the value check.
    double v = -42;
    EXPECT_EQ(ParseStrictNumber(c.text, v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      // EXPECT_DOUBLE_EQ allows a few ULPs, so the 30-digit integer only has to round to the
      // nearest double, 1.2345678901234568e29.
      EXPECT_DOUBLE_EQ(v, c.value) << "'" << c.text << "'";
    }
  }
}

// Each test gets a fresh directory made under /tmp, and TearDown removes it; Write creates or
// overwrites a file there and returns its full path.
class TTempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kavrel-reader-XXXXXX";
    // mkdtemp rewrites the XXXXXX in pattern in place, so pattern holds the created directory's
    // name once the call succeeds.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  // The result of the shell removal is ignored, so a failed cleanup never fails a test.
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = m_dir + "/" + name;
    // Binary mode writes CR bytes and NUL bytes unchanged. The temporary stream is closed at the
    // end of the statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string m_dir;
};

// error is compared against the path followed by this text, so it starts with the colon and the
// line number.
struct TFileCase {
  const char* name;
  std::string text;
  TSampleReadOptions options;
  bool ok;
  std::vector<double> samples;  // when ok
  std::string error;            // the message after the file name, when not
};

using SampleReaderFiles = TTempFiles;

TEST_F(SampleReaderFiles, TableOfFiles) {
  // Columns count from 1, so column1 picks the first field of a line.
  TSampleReadOptions column1, column2;
  column1.column = 1;
  column2.column = 2;
  TSampleReadOptions frequency;
  frequency.frequency = true;
  // With tau0S = 1, the frequency case integrates from 0 by adding y times tau0 for each sample:
  // 1, 2 and -0.5 give 0, 1, 3, 2.5, one value more than there are samples.
  frequency.tau0S = 1;
  // The binary-data case passes its length of 9 because the literal holds a NUL, where a plain C
  // string would end.
  const TFileCase cases[] = {
      {"comments and blank lines, as exported phase records start",
       "# phase record\n# tau0 = 10 s\n\n1e-9\n   \n3e-9  # trailing remark\n\t-2.5E-9\n",
       {},
       true,
       {1e-9, 3e-9, -2.5e-9},
       ""},
      {"CR LF line ends and no final line end", "1.5e-9\r\n2.5e-9\r\n-1e-9", {}, true, {1.5e-9, 2.5e-9, -1e-9}, ""},
      {"UTF-8 byte order mark",
       "\xEF\xBB\xBF"
       "4e-9\n",
       {},
       true,
       {4e-9},
       ""},
      {"second column of TAB, comma or blank separated fields",
       "0\t1e-9\n10, 2e-9\n20 ;3e-9 ; extra\n30   4e-9\n",
       column2,
       true,
       {1e-9, 2e-9, 3e-9, 4e-9},
       ""},
      {"frequency integrated to phase", "# y\n1\n2\n-0.5\n", frequency, true, {0, 1, 3, 2.5}, ""},
      {"a header line without #", "phase\n1e-9\n", {}, false, {}, ":1: not a number: 'phase'"},
      {"a bad number after good ones", "1e-9\n2e-9\n# note\n3e-9x\n", {}, false, {}, ":4: not a number: '3e-9x'"},
      {"a comma decimal separator",
       "1,5e-9\n",
       {},
       false,
       {},
       ":1: 2 fields where one number was expected (see --column)"},
      {"two columns without --column",
       "0 1e-9\n",
       {},
       false,
       {},
       ":1: 2 fields where one number was expected (see --column)"},
      {"column 1 of several", "7e-9 x y\n", column1, true, {7e-9}, ""},
      {"a missing column", "0 1e-9\n10\n", column2, false, {}, ":2: no column 2 (the line has 1)"},
      {"binary data", std::string("1e-9\n\0\x01\x02\n", 9), {}, false, {}, ":2: binary data"},
      {"not a number", "nan\n", {}, false, {}, ":1: not a number: 'nan'"},
      {"only comments", "# nothing\n\n", {}, true, {}, ""},
  };
  for (const auto& c : cases) {
    // Every case overwrites the same case.txt and gets a new vector and reader, so nothing carries
    // over from the case before.
    const std::string path = Write("case.txt", c.text);
    std::vector<double> values;
    TSampleReader reader(c.options, values);
    std::string error;
    const bool ok = reader.ReadFile(path, error);
    EXPECT_EQ(ok, c.ok) << c.name << ": " << error;
    if (c.ok) {
      EXPECT_EQ(values, c.samples) << c.name;
    } else {
      // The message starts with the path exactly as it was passed to ReadFile.
      EXPECT_EQ(error, path + c.error) << c.name;
    }
  }
}

// Frequency records split over several files continue the phase where the last file ended; phase
// files simply append.
TEST_F(SampleReaderFiles, SeveralFilesInOrder) {
  // With tau0 = 10, the frequencies 1 and 2 from a and 3 from b give 0, 10, 30 and 60. The running
  // phase carries over from one ReadFile call to the next on the same reader.
  const std::string a = Write("a.txt", "1\n2\n"), b = Write("b.txt", "# week 2\n3\n");
  TSampleReadOptions frequency;
  frequency.frequency = true;
  frequency.tau0S = 10;
  // Integration starts at 0, not at the 99 already in the vector, and new values go after it.
  std::vector<double> values{99.0};  // an existing element stays in front
  TSampleReader reader(frequency, values);
  std::string error;
  ASSERT_TRUE(reader.ReadFile(a, error)) << error;
  ASSERT_TRUE(reader.ReadFile(b, error)) << error;
  EXPECT_EQ(values, (std::vector<double>{99, 0, 10, 30, 60}));

  std::vector<double> phase;
  // With default options, the reader takes phase with one number per line and appends values
  // unchanged.
  TSampleReader phaseReader({}, phase);
  ASSERT_TRUE(phaseReader.ReadFile(a, error));
  ASSERT_TRUE(phaseReader.ReadFile(b, error));
  EXPECT_EQ(phase, (std::vector<double>{1, 2, 3}));
}

TEST_F(SampleReaderFiles, MissingFileAndFolder) {
  std::vector<double> values;
  TSampleReader reader({}, values);
  std::string error;
  // A missing file has an exact message. A directory is checked only for its path followed by a
  // colon, since the rest of that message is not fixed here.
  EXPECT_FALSE(reader.ReadFile(m_dir + "/none.txt", error));
  EXPECT_EQ(error, m_dir + "/none.txt: cannot open the file");
  EXPECT_FALSE(reader.ReadFile(m_dir, error));
  EXPECT_NE(error.find(m_dir + ":"), std::string::npos) << error;
  // Neither failed read appends anything.
  EXPECT_TRUE(values.empty());
}

// A line is gathered across reads up to the cap, and stops the reading with its number beyond it
// (a file, with or without a final line end).
TEST_F(SampleReaderFiles, LinesUpToTheCap) {
  const std::string number = "5e-9";
  // atCap is exactly kMaxSampleLineBytes bytes long, not counting the line end, and ends in a
  // parsable number.
  const std::string atCap = std::string(kMaxSampleLineBytes - number.size(), ' ') + number;
  struct TCase {
    const char* name;
    std::string text;
    bool ok;
    std::string error;
  };
  // Dropping one space leaves room for the CR, so that line with its CR is exactly at the cap. A
  // leading extra space makes a line one byte over, and the error then names that line. Later
  // lines are never reached.
  const TCase cases[] = {
      {"a line of exactly the cap, across several reads", "1e-9\n" + atCap + "\n6e-9\n", true, ""},
      {"the cap with a CR before the line end", "1e-9\n" + atCap.substr(1) + "\r\n", true, ""},
      {"one byte over the cap", "1e-9\n " + atCap + "\n6e-9\n", false, ":2: line too long"},
      {"no line end at all", std::string(3 * kMaxSampleLineBytes, '7'), false, ":1: line too long"},
      {"a last line over the cap without its line end", "1e-9\n2e-9\n " + atCap, false, ":3: line too long"},
  };
  for (const auto& c : cases) {
    const std::string path = Write("long.txt", c.text);
    std::vector<double> values;
    TSampleReader reader({}, values);
    std::string error;
    EXPECT_EQ(reader.ReadFile(path, error), c.ok) << c.name << ": " << error;
    if (!c.ok) {
      EXPECT_EQ(error, path + c.error) << c.name;
    }
  }
}

// An endless source without line ends stops at the cap at once: a device, and a pipe whose writer
// never stops (the reader then closes it, which ends the writer).
TEST(SampleReaderSources, EndlessSourcesStopAtTheCap) {
  std::vector<double> values;
  TSampleReader reader({}, values);
  std::string error;
  // /dev/zero gives NUL bytes without end or line break, and the expected error is the cap
  // message, not binary data.
  EXPECT_FALSE(reader.ReadFile("/dev/zero", error));
  EXPECT_EQ(error, "/dev/zero:1: line too long");

  // With SIGPIPE ignored, a write to a pipe whose read end is closed returns an error instead of
  // ending the process, so the writer's loop can stop.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([fd = fds[1]] {
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  });
  const std::string path = "/dev/fd/" + std::to_string(fds[0]);
  EXPECT_FALSE(reader.ReadFile(path, error));
  EXPECT_EQ(error, path + ":1: line too long");
  // Closing the read end makes the writer's next write fail, which ends its loop so join can
  // return.
  close(fds[0]);  // the writer's next write fails
  writer.join();
  EXPECT_TRUE(values.empty());
}

// A pipe (standard input or a process's output) is read like a file.
TEST(SampleReaderSources, PipeIsReadLineByLine) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([fd = fds[1]] {
    const std::string text = "# from a pipe\n1e-9\n2e-9\n-3e-9";
    // Writing one byte at a time splits lines across reads. The last line has no line end, and
    // (void)! discards the write result without a warning.
    for (char c : text) (void)!write(fd, &c, 1);  // byte by byte: lines split across reads
    close(fd);
  });
  std::vector<double> values;
  TSampleReader reader({}, values);
  std::string error;
  const std::string path = "/dev/fd/" + std::to_string(fds[0]);
  EXPECT_TRUE(reader.ReadFile(path, error)) << error;
  // ReadFile returns only after the writer closes its end, since that close is what gives the end
  // of input.
  writer.join();
  close(fds[0]);
  EXPECT_EQ(values, (std::vector<double>{1e-9, 2e-9, -3e-9}));
}

}  // namespace
}  // namespace kavrel::stability
