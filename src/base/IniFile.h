#pragma once
// The settings file codec: an INI file held in memory, sections of "key=value" lines.
//
// - Sections and keys are found without regard to letter case and keep the spelling and the
//   order in which they were loaded or first written; new keys go to the end of their section,
//   new sections to the end of the file. Comment and other lines of a loaded file are kept.
// - Reading: integers in decimal or "0x" hexadecimal, Booleans exactly "True" / "False", reals
//   with "." and an optional exponent; blanks around a value are ignored. A missing key or a
//   value that does not convert gives the caller's default.
// - Writing: integers in plain decimal, Booleans "True" / "False", reals in the 23-character
//   form " 1.00000000000000E+0000". Save writes the whole file only when a value changed, through
//   a temporary file renamed over the old one, so a crash never leaves half a settings file; a
//   settings file that is a symbolic link is not replaced (SafeFile.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/SafeFile.h"
#include "base/WriteResult.h"

namespace kavrel::base {

class TIniFile {
 public:
  explicit TIniFile(std::string path = {});

  const std::string& Path() const { return m_path; }

  // Reads the file. A file that does not exist gives an empty set and true; a file that exists
  // but cannot be read gives an empty set and false. Either way the set counts as unchanged.
  bool Load();
  // Who owned the file the last Load read, and whether it was reached through a link; Exists is
  // false when none was read.
  const TFileOrigin& Origin() const { return m_origin; }
  // Replaces the content by the given text (the format of the file); counts as unchanged.
  void LoadFromText(std::string_view text);

  bool HasKey(std::string_view section, std::string_view key) const;
  // The value with surrounding blanks and tabs removed, or the default when the key is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  double ReadReal(std::string_view section, std::string_view key, double def) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void WriteReal(std::string_view section, std::string_view key, double value);

  // True when a write changed a value (or added a key) since the last load or successful save.
  bool Modified() const { return m_modified; }

  // Writes the file if Modified(); Ok when the file is up to date afterwards. On failure (with the
  // system's reason) the old file is left as it was and the set stays modified, so a later save
  // tries again.
  TAppendResult Save();

  // The whole file as it would be written, lines ended by CR LF.
  std::string ToText() const;

  // Conversions of one value text, as the readers use them.
  static bool ParseInteger(std::string_view text, int& out);
  static bool ParseBool(std::string_view text, bool& out);
  static bool ParseReal(std::string_view text, double& out);

 private:
  struct TLine {
    std::string key;    // empty for a line that is not "key=value" (comment, blank, other text)
    std::string value;  // as stored, or the whole line when key is empty
    std::string raw;    // a loaded line as it stood, written back until its value changes
  };
  struct TSection {
    std::string name;  // empty for the lines before the first section header
    std::vector<TLine> lines;
  };

  const TLine* FindLine(std::string_view section, std::string_view key) const;
  const std::string* FindValue(std::string_view section, std::string_view key) const;

  std::string m_path;
  std::vector<TSection> m_sections;
  bool m_modified = false;
  TFileOrigin m_origin;
};

}  // namespace kavrel::base
