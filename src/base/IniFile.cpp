/*
 * Loads, queries, edits and writes back an INI settings set held in memory as sections of lines.
 * Load opens the file without following links, falls back to a link-following open, records owner
 * and mode, then hands the text to LoadFromText, which splits it into sections and lines. Lookups
 * walk the sections in order and match names without regard to ASCII case. Writes change a line in
 * place or insert one and set the modified flag, which Save checks before rewriting the whole file
 * from ToText.
 */
#include "base/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <limits>

#include "base/NumberFormat.h"
#include "base/SafeFile.h"

namespace kavrel::base {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Strips blanks and tabs at the front, and blanks, tabs and CR at the back, so a value taken from
// a CR LF line loses its CR.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// ASCII-only lowering: bytes outside A to Z, UTF-8 bytes included, must match exactly.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

TIniFile::TIniFile(std::string path) : m_path(std::move(path)) {}

// Sections, modified flag and origin are reset first, so a failed load leaves an empty set with
// Exists false.
bool TIniFile::Load() {
  m_sections.clear();
  m_modified = false;
  m_origin = {};
  // A missing file is an empty settings set; anything else that cannot be read (no permission,
  // a folder) is a failure. Who owns the file is taken from the very file read: a file swapped
  // between a look and the reading cannot pass for another.
  int error = 0;
  int fd = OpenNoLink(m_path, O_RDONLY, error);
  // ELOOP is taken to mean the path is a link. The second open follows it, and O_NONBLOCK keeps a
  // FIFO from blocking the open before the regular-file check rejects it.
  if (fd < 0 && error == ELOOP) {
    // A settings file may be a link the user made; its values are read through it.
    m_origin.Link = true;
    // Retried while a signal interrupts the open.
    do {
      fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    error = fd < 0 ? errno : 0;
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      return false;
    }
  }
  // Only ENOENT counts as success, giving an empty set; any other open failure returns false.
  if (fd < 0) return error == ENOENT;
  // Owner and mode come from fstat on the open descriptor, the same file that is then read.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is retried; any other error discards what was read and fails with the
    // origin still unset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The origin is filled in only after the whole file was read.
  m_origin.Exists = true;
  m_origin.Owner = st.st_uid;
  m_origin.Mode = st.st_mode;
  LoadFromText(text);
  return true;
}

void TIniFile::LoadFromText(std::string_view text) {
  m_sections.clear();
  m_modified = false;
  // A UTF-8 byte order mark at the start is dropped.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // This unnamed first section collects the lines before any header.
  m_sections.push_back(TSection{});
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line end is taken whole; a final line end leaves text empty, so no
    // empty line is added.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = Trim(line);
    // A trimmed line starting with '[' that also has a ']' opens a section, and any text after ']'
    // is dropped; "[ Main ] x" gives the name "Main". Without ']' the line falls through to the
    // key test.
    if (!trimmed.empty() && trimmed.front() == '[') {
      const std::size_t close = trimmed.find(']');
      if (close != std::string_view::npos) {
        m_sections.push_back(TSection{std::string(Trim(trimmed.substr(1, close - 1))), {}});
        continue;
      }
    }
    // The key is the trimmed text before the first '='; the value keeps its blanks, which the
    // readers trim. A ';' comment or a line like "=x" with an empty key is kept as keyless text.
    const std::size_t eq = line.find('=');
    const bool comment = !trimmed.empty() && trimmed.front() == ';';
    if (eq != std::string_view::npos && !comment && !Trim(line.substr(0, eq)).empty()) {
      m_sections.back().lines.push_back(
          TLine{std::string(Trim(line.substr(0, eq))), std::string(line.substr(eq + 1)), std::string(line)});
    } else {
      m_sections.back().lines.push_back(TLine{{}, std::string(line), {}});
    }
  }
  // A file ending in a line end yields no extra empty line; nothing else is dropped.
  if (m_sections.front().lines.empty() && m_sections.size() > 1) m_sections.erase(m_sections.begin());
}

// Every section of that name is searched, so a key under a repeated header is found; the first
// match in file order wins.
const TIniFile::TLine* TIniFile::FindLine(std::string_view section, std::string_view key) const {
  for (const auto& s : m_sections) {
    if (!SameName(s.name, section)) continue;
    for (const auto& l : s.lines)
      if (!l.key.empty() && SameName(l.key, key)) return &l;
  }
  return nullptr;
}

const std::string* TIniFile::FindValue(std::string_view section, std::string_view key) const {
  const TLine* line = FindLine(section, key);
  return line ? &line->value : nullptr;
}

bool TIniFile::HasKey(std::string_view section, std::string_view key) const {
  return FindValue(section, key) != nullptr;
}

// Only a found value is trimmed; the default is returned as given.
std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const std::string* value = FindValue(section, key);
  return std::string(value ? Trim(*value) : def);
}

// The default is returned both for a missing key and for a value that does not convert.
int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  const std::string* value = FindValue(section, key);
  int out = def;
  return value && ParseInteger(*value, out) ? out : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  const std::string* value = FindValue(section, key);
  bool out = def;
  return value && ParseBool(*value, out) ? out : def;
}

double TIniFile::ReadReal(std::string_view section, std::string_view key, double def) const {
  const std::string* value = FindValue(section, key);
  double out = def;
  return value && ParseReal(*value, out) ? out : def;
}

// CR and LF become blanks, so "a\nb" is stored as "a b".
void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // A value cannot hold a line end: it would split the line and corrupt the file.
  std::string clean(value);
  for (char& c : clean)
    if (c == '\r' || c == '\n') c = ' ';
  // An existing key is updated wherever it is first found among same-named sections; a new key
  // goes to the first such section.
  TSection* target = nullptr;
  for (auto& s : m_sections) {
    if (!SameName(s.name, section)) continue;
    if (!target) target = &s;
    for (auto& l : s.lines) {
      if (!l.key.empty() && SameName(l.key, key)) {
        // Writing the same value leaves raw and the flag alone, so Save skips an unchanged file. A
        // changed value drops raw, so ToText rebuilds "key=value" and the original spacing around
        // '=' is lost.
        if (l.value != clean) {
          l.value = clean;
          l.raw.clear();
          m_modified = true;
        }
        return;
      }
    }
  }
  // A missing section is appended with the name spelled as given.
  if (!target) {
    m_sections.push_back(TSection{std::string(section), {}});
    target = &m_sections.back();
  }
  // After the section's last key, so that blank lines and comments between sections stay there.
  auto at = target->lines.end();
  while (at != target->lines.begin() && std::prev(at)->key.empty()) --at;
  // The insertion point has moved back over trailing keyless lines: for "a=1", a blank line and
  // ";c", the new key lands right after "a=1".
  target->lines.insert(at, TLine{std::string(key), clean, {}});
  m_modified = true;
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "True" : "False");
}

void TIniFile::WriteReal(std::string_view section, std::string_view key, double value) {
  WriteString(section, key, FormatIniReal(value));
}

std::string TIniFile::ToText() const {
  std::string out;
  for (const auto& s : m_sections) {
    // Every section but a leading unnamed one gets a header, so an empty name anywhere else is
    // written as "[]".
    if (!(s.name.empty() && &s == &m_sections.front())) out += "[" + s.name + "]\r\n";
    for (const auto& l : s.lines) {
      // Keyless lines print their whole text, loaded keys their raw line, and new or changed keys
      // "key=value".
      if (l.key.empty()) {
        out += l.value;
      } else if (!l.raw.empty()) {
        out += l.raw;
      } else {
        out += l.key;
        out += '=';
        out += l.value;
      }
      out += "\r\n";
    }
  }
  return out;
}

TAppendResult TIniFile::Save() {
  // An unmodified set returns a default result without touching the file.
  if (!m_modified) return {};
  // With no path there is nowhere to write; this is reported as an open failure with EIO.
  if (m_path.empty()) return TAppendResult::Failed(TAppendStatus::OpenFailed, EIO);
  // On failure the modified flag stays set, so a later Save writes again.
  const TAppendResult result = ReplaceFileWhole(m_path, ToText(), 0666, true);
  if (!result.Ok()) return result;
  m_modified = false;
  // Earlier versions wrote through "<file>.tmp"; one that an interrupted save left behind goes now
  // (a link of that name is no file of ours and stays).
  const std::string stale = m_path + ".tmp";
  struct stat st {};
  // lstat does not follow links, so only a regular file of that name is removed.
  if (::lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(stale.c_str());
  return result;
}

bool TIniFile::ParseInteger(std::string_view text, int& out) {
  text = Trim(text);
  // The size test demands at least one digit after "0x". from_chars into an unsigned type takes no
  // sign, so "0x-1" fails, and 0x80000000 comes out negative through the 32-bit cast.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // Hexadecimal: up to eight digits, taken as a 32-bit pattern (0xFFFFFFFF is -1).
    const std::string_view digits = text.substr(2);
    if (digits.size() > 8) return false;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    out = static_cast<int>(value);
    return true;
  }
  std::int64_t value = 0;
  // Decimal text is parsed into 64 bits and must then fit an int, so "3000000000" fails.
  if (!TryParseWhole(text, value) || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return false;
  out = static_cast<int>(value);
  return true;
}

bool TIniFile::ParseBool(std::string_view text, bool& out) {
  text = Trim(text);
  // Only exact "True" or "False" after trimming; "true" or "1" fail, and the readers give the
  // default.
  if (text == "True") {
    out = true;
    return true;
  }
  if (text == "False") {
    out = false;
    return true;
  }
  return false;
}

bool TIniFile::ParseReal(std::string_view text, double& out) {
  return TryParseDecimal(Trim(text), out);
}

}  // namespace kavrel::base
