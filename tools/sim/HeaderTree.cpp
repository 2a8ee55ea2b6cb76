/*
 * Parses a text list of SCPI headers into entries, each holding keywords with long and short
 * spellings plus query and setting flags. A few default nodes are marked optional. Knows splits
 * and upper-cases a received header and tries it against every entry of the same kind, query or
 * setting. Keywords are matched by recursion, in which an optional keyword may be skipped. Parse
 * builds the tree once; Knows only reads it.
 */
#include "sim/HeaderTree.h"

#include <cctype>

namespace kavrel::sim {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Empty segments are kept, so "A::B" gives "A", "", "B" and an empty text gives one empty part.
// Knows refuses a header that has any empty word.
std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  if (!text.empty() && text.front() == ':') text.remove_prefix(1);
  while (true) {
    const auto colon = text.find(':');
    parts.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) return parts;
    text.remove_prefix(colon + 1);
  }
}

}  // namespace

THeaderTree THeaderTree::Parse(std::string_view text) {
  THeaderTree tree;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is taken whole, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    TEntry entry;
    constexpr std::string_view kSet = " (set)";
    // The suffix must leave text before it. It is stripped before the '?', so ":LED:ACTive? (set)"
    // is both a query and a setting.
    if (line.size() > kSet.size() && line.substr(line.size() - kSet.size()) == kSet) {
      entry.Setting = true;
      line.remove_suffix(kSet.size());
    }
    if (!line.empty() && line.back() == '?') {
      entry.Query = true;
      line.remove_suffix(1);
    }
    if (!entry.Query && !entry.Setting) continue;  // a node only: no command by itself
    if (line.front() == '*') {
      entry.Common = Upper(line);
    } else {
      for (std::string_view word : Split(line)) {
        TKeyword keyword;
        keyword.Long = Upper(word);
        // For "SERial1" the long form is "SERIAL1" and the short form is "SER1". A received word
        // must equal one of the two in full.
        for (char c : word)
          if (std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)))
            keyword.Short += c;
        entry.Keywords.push_back(std::move(keyword));
      }
      // The three default nodes the captures show (tests/data/captures/scpi/README.md): [:SOURce]
      // at the root (every capture sends :SYNC:..., :PTIM:..., :GPS:... without it and is
      // answered); [:RELative] after :DIAGnostic:ROSCillator:EFControl (the Z3801A answers
      // :DIAG:ROSC:EFC?, z3801a_hp_command-map_example-replies_tautrack.txt); [:STATus] after
      // :SOURce:SYNChronization:HOLDover:DURation (the 58503A and the Symmetricom Z3805A answer
      // :SYNC:HOLD:DUR:THR?, 58503a_hp_probe-answers_3704-C.txt, z3805a_symmetricom_session_catalogue.txt).
      auto& k = entry.Keywords;
      auto at = [&k](std::size_t i, const char* word) { return i < k.size() && k[i].Long == word; };
      if (at(0, "SOURCE")) k[0].Optional = true;
      // Starts at index 3 because RELATIVE needs three keywords before it. STATUS needs four,
      // which the i >= 4 test checks.
      for (std::size_t i = 3; i < k.size(); ++i) {
        if (at(i, "RELATIVE") && at(i - 1, "EFCONTROL") && at(i - 2, "ROSCILLATOR") && at(i - 3, "DIAGNOSTIC"))
          k[i].Optional = true;
        if (i >= 4 && at(i, "STATUS") && at(i - 1, "DURATION") && at(i - 2, "HOLDOVER") &&
            at(i - 3, "SYNCHRONIZATION") && at(i - 4, "SOURCE"))
          k[i].Optional = true;
      }
    }
    tree.m_entries.push_back(std::move(entry));
  }
  return tree;
}

bool THeaderTree::Matches(const std::vector<TKeyword>& keywords, std::size_t k, const std::vector<std::string>& given,
                          std::size_t g) {
  if (k == keywords.size()) return g == given.size();
  // Skipping an optional keyword is tried first, and its own match next if that fails. For
  // example, [SOURCE?, PTIME, TINTERVAL] against PTIM, TINT skips SOURCE, then matches the short
  // forms PTIM and TINT.
  if (keywords[k].Optional && Matches(keywords, k + 1, given, g)) return true;
  if (g == given.size()) return false;
  // The short form or the whole long form, nothing in between; case does not matter.
  const std::string& word = given[g];
  if (word != keywords[k].Long && word != keywords[k].Short) return false;
  return Matches(keywords, k + 1, given, g + 1);
}

bool THeaderTree::Knows(std::string_view header) const {
  // With the '?' removed, a bare "?" leaves an empty header, which is refused just below.
  const bool query = !header.empty() && header.back() == '?';
  if (query) header.remove_suffix(1);
  if (header.empty()) return false;
  const bool common = header.front() == '*';
  std::vector<std::string> given;
  if (!common) {
    for (std::string_view word : Split(header)) {
      if (word.empty()) return false;
      given.push_back(Upper(word));
    }
  }
  // A common command such as "*idn" is compared whole as "*IDN" and is never split into words.
  const std::string commonName = common ? Upper(header) : std::string();
  for (const auto& entry : m_entries) {
    if (query ? !entry.Query : !entry.Setting) continue;
    if (common) {
      if (entry.Common == commonName) return true;
    } else if (entry.Common.empty() && Matches(entry.Keywords, 0, given, 0)) {
      return true;
    }
  }
  return false;
}

}  // namespace kavrel::sim
