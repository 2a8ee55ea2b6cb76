/*
 * Reads a text file of numbers into a caller's vector, one value per line, taken from one chosen
 * column or from a line holding a single field. Frequency samples can optionally be summed into
 * phase. ReadFile splits the bytes into lines under a length cap and passes each to ReadLine,
 * which strips comments, picks the field and parses it with ParseStrictNumber before Add stores
 * it. The first failing line stops the read with a message naming the path and line number, and
 * values added before it stay in the vector.
 */
#include "stability/SampleReader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kavrel::stability {

namespace {

// Size of each read; a line may span chunks and is gathered across them.
constexpr std::size_t kReadChunkBytes = 64 * 1024;

bool IsSeparator(char c) {
  // Newline and CR are not separators: ReadFile splits the lines, and ReadLine strips their ends.
  return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\v' || c == '\f';
}

// Shows a field in a message: printable ASCII only, shortened.
std::string Shown(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 40)) out += (c >= 32 && c < 127) ? c : '?';
  // The ellipsis marks a cut; a field of exactly 40 characters is shown whole.
  if (text.size() > 40) out += "...";
  return out;
}

}  // namespace

bool ParseStrictNumber(std::string_view text, double& out) {
  if (text.empty()) return false;
  std::string_view body = text;
  // from_chars takes a "-" but no "+"; a sign must be followed by the number itself.
  if (body[0] == '+') {
    body.remove_prefix(1);
    // Once the '+' is dropped, from_chars would read "-1" out of "+-1", so a second sign is
    // refused here, as is a lone "+".
    if (body.empty() || body[0] == '-' || body[0] == '+') return false;
  }
  // Only digits, a point, an exponent and signs: rules out "inf", "nan" and hexadecimal forms.
  for (char c : body)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return false;
  double value = 0;
  const char* first = body.data();
  const char* last = body.data() + body.size();
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // The whole field must be consumed, and out-of-range values fail through ec. out is unchanged on
  // every failure.
  if (ec != std::errc() || end != last || !std::isfinite(value)) return false;
  out = value;
  return true;
}

TSampleReader::TSampleReader(const TSampleReadOptions& options, std::vector<double>& values)
    : m_options(options), m_values(values) {}

void TSampleReader::Add(double value) {
  if (!m_options.frequency) {
    m_values.push_back(value);
    return;
  }
  if (m_firstFrequency) {
    // Phase starts at 0 before the first frequency, so N frequencies give N + 1 phases. For
    // example, tau0 = 1 s with frequencies 2 and 3 gives 0, 2, 5.
    m_values.push_back(0.0);
    m_firstFrequency = false;
  }
  // The running sum is kept in long double and rounded to double only when stored.
  m_phase += (long double)m_options.tau0S * value;
  m_values.push_back(double(m_phase));
}

bool TSampleReader::ReadLine(std::string_view line, std::string& why) {
  // Anything after '#' is a comment, including mid-line.
  if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // Column 0 reads the only field of a line and counts every field so that it can refuse a second
  // one. A column of 1 or more stops at the wanted field and ignores the rest of the line.
  const int wanted = m_options.column > 0 ? m_options.column : 1;
  int column = 0;
  std::size_t pos = 0;
  std::string_view field;
  while (true) {
    while (pos < line.size() && IsSeparator(line[pos])) ++pos;
    if (pos >= line.size()) break;
    std::size_t end = pos;
    while (end < line.size() && !IsSeparator(line[end])) ++end;
    ++column;
    if (column == wanted) field = line.substr(pos, end - pos);
    // For example, "7;2.5" with column 2 yields 2.5; with column 0 it fails as two fields.
    if (column >= wanted && m_options.column > 0) break;
    pos = end;
  }
  // A blank line adds nothing and is no error.
  if (column == 0) return true;  // blank or comment only
  if (column < wanted) {
    why = "no column " + std::to_string(wanted) + " (the line has " + std::to_string(column) + ")";
    return false;
  }
  if (m_options.column == 0 && column > 1) {
    why = std::to_string(column) + " fields where one number was expected (see --column)";
    return false;
  }
  double value = 0;
  if (!ParseStrictNumber(field, value)) {
    why = "not a number: '" + Shown(field) + "'";
    return false;
  }
  Add(value);
  return true;
}

bool TSampleReader::ReadFile(const std::string& path, std::string& error) {
  struct TCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // fopen also takes a pipe, a terminal or /dev/stdin: those are read the same way, line by line
  // under the same cap, so that an endless source without line ends stops at once.
  std::unique_ptr<std::FILE, TCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = path + ": cannot open the file";
    return false;
  }
  std::unique_ptr<char[]> chunk(new char[kReadChunkBytes]);
  std::string line;  // the line being gathered, at most kMaxSampleLineBytes
  std::string why;
  std::int64_t lineNumber = 0;
  bool tooLong = false;
  auto endLine = [&]() -> bool {
    ++lineNumber;
    std::string_view text(line);
    if (lineNumber == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 mark
    // A NUL byte anywhere in the line marks the file as binary.
    if (text.find('\0') != std::string_view::npos) {
      error = path + ":" + std::to_string(lineNumber) + ": binary data";
      return false;
    }
    if (!ReadLine(text, why)) {
      error = path + ":" + std::to_string(lineNumber) + ": " + why;
      return false;
    }
    // When a callback is set, it gets the count of values so far every 65536 lines.
    if (m_progress && lineNumber % 65536 == 0) m_progress(std::int64_t(m_values.size()));
    line.clear();
    return true;
  };
  for (;;) {
    const std::size_t got = std::fread(chunk.get(), 1, kReadChunkBytes, file.get());
    if (got == 0) break;
    const char* p = chunk.get();
    const char* const end = p + got;
    while (p < end) {
      const auto* lf = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
      const char* stop = lf ? lf : end;
      // Checked before appending, so the gathered line never exceeds the cap; the newline itself
      // is not counted.
      if (line.size() + std::size_t(stop - p) > kMaxSampleLineBytes) {
        tooLong = true;
        break;
      }
      line.append(p, stop);
      // No line end in the rest of this chunk, so the line continues in the next read.
      if (!lf) break;
      if (!endLine()) return false;
      p = lf + 1;
    }
    if (tooLong) break;
  }
  if (tooLong) {
    // The long line is the one after the last completed line, hence lineNumber + 1.
    error = path + ":" + std::to_string(lineNumber + 1) + ": line too long";
    return false;
  }
  // fread returns 0 both at the end and on an error; ferror tells them apart.
  if (std::ferror(file.get())) {
    error = path + ": read error (a folder or an unreadable file)";
    return false;
  }
  if (!line.empty() && !endLine()) return false;  // the last line without its line end
  return true;
}

}  // namespace kavrel::stability
