#pragma once
// The SCPI header tree of a SmartClock firmware (the parser's command table as extracted from the
// firmware image, tests/data/captures/scpi/*.txt) and the rules by which a received header names
// one of its lines.

#include <string>
#include <string_view>
#include <vector>

namespace kavrel::sim {

class THeaderTree {
 public:
  // One header per line ("*IDN?", ":SOURce:PTIMe:TINTerval?", ":LED:ACTive? (set)"); lines that
  // start with '#' and empty lines are skipped.
  static THeaderTree Parse(std::string_view text);

  // True when the header (without parameters) names a line of the tree: a trailing '?' asks for
  // the query form, none for the setting form.
  bool Knows(std::string_view header) const;
  std::size_t Size() const { return m_entries.size(); }

 private:
  struct TKeyword {
    std::string Long;   // upper case
    std::string Short;  // the capitals and digits of the tree's spelling
    bool Optional = false;
  };
  struct TEntry {
    std::vector<TKeyword> Keywords;  // empty for a common command
    std::string Common;              // "*IDN", upper case
    bool Query = false;
    bool Setting = false;
  };

  static bool Matches(const std::vector<TKeyword>& keywords, std::size_t k, const std::vector<std::string>& given,
                      std::size_t g);

  std::vector<TEntry> m_entries;
};

}  // namespace kavrel::sim
