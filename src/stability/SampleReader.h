#pragma once
// Reading phase and fractional-frequency records from text files, strictly.
//
// One sample per line: the only field of the line, or the column asked for (fields separated by
// blanks, TABs, commas or semicolons; a one-column reading refuses lines with more fields, so that a
// decimal comma or a second column is never passed over). "#" starts a comment that runs to the end of the line; blank
// and comment-only lines are skipped. A field is a decimal floating-point number in any of the usual forms ("1e-9",
// "-2.5E+03", ".5", "5.", "+7", "1.0e-9"); anything else, a non-finite value or a missing column
// stops the reading with a message naming the file and the line. Frequency values y_k are integrated
// to phase on the way: x_1 = 0, x_{k+1} = x_k + tau0 * y_k, continuing across files.
//
// The samples are appended to a caller's vector without an intermediate copy, so that a long record
// costs its samples and nothing more.
//
// Threads: one reader per thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::stability {

// The whole text must be one finite number in decimal notation (a leading "+" is allowed).
bool ParseStrictNumber(std::string_view text, double& out);

// The longest line a sample file may hold (without its line end), as for the data files: no sample
// line comes near it, and a source without line ends (/dev/zero, a damaged file) stops at once
// instead of being gathered into memory.
inline constexpr std::size_t kMaxSampleLineBytes = 64 * 1024;

struct TSampleReadOptions {
  int column = 0;          // 1-based; 0: one-column files, a line with more fields is an error
  bool frequency = false;  // values are fractional frequency, integrated to phase
  double tau0S = 10.0;     // sample spacing for the integration
};

class TSampleReader {
 public:
  // values receives the phase samples; it may already hold some.
  TSampleReader(const TSampleReadOptions& options, std::vector<double>& values);

  // Reads one file, a pipe or standard input ("/dev/stdin"). False with `error` set ("FILE:LINE: ...",
  // "FILE:LINE: line too long" past kMaxSampleLineBytes, or "FILE: ..." when it cannot be read).
  bool ReadFile(const std::string& path, std::string& error);

  // One line (without its line end). False with `why` set when it holds no valid sample.
  // A skipped line (blank, comment) returns true and adds nothing.
  bool ReadLine(std::string_view line, std::string& why);

  // Called every so many lines with the total number of samples so far (for a progress line).
  void SetProgress(std::function<void(std::int64_t samples)> progress) { m_progress = std::move(progress); }

 private:
  void Add(double value);

  TSampleReadOptions m_options;
  std::vector<double>& m_values;
  bool m_firstFrequency = true;
  long double m_phase = 0;  // running phase of a frequency record, summed in extended precision
  std::function<void(std::int64_t)> m_progress;
};

}  // namespace kavrel::stability
