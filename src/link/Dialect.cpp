#include "link/Dialect.h"

#include <algorithm>
#include <cctype>

#include "link/DeviceFamily.h"

namespace kavrel::link {

namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

constexpr const char* kCompleteLine = "Command complete";

}  // namespace

std::string TTimeCodeFilter::Feed(const std::string& bytes) {
  std::string in = std::move(m_held);
  m_held.clear();
  in += bytes;
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c == 0) {
      ++i;
      continue;
    }
    if (c != kTimeCodeFrameStart) {
      out += in[i++];
      continue;
    }
    if (in.size() - i < kTimeCodeFrameBytes) {
      m_held = in.substr(i);  // the rest of a possible frame is still on its way
      break;
    }
    if (static_cast<unsigned char>(in[i + kTimeCodeFrameBytes - 1]) == kTimeCodeFrameEnd) {
      i += kTimeCodeFrameBytes;
      ++m_framesRemoved;
    } else {
      out += in[i++];  // no frame: the byte is ordinary (line noise)
    }
  }
  return out;
}

std::string TTimeCodeFilter::Flush() {
  if (m_held.empty()) return {};
  // What is held back starts with 0xC5; handed on as it stands except for NULs, rescanned after it.
  std::string held = std::move(m_held);
  m_held.clear();
  std::string out(1, held[0]);
  out += Feed(held.substr(1));
  // A later 0xC5 inside the held bytes may be held again; hand that on too, the line is quiet.
  if (!m_held.empty()) out += Flush();
  return out;
}

int TTimeCodeFilter::TakeFramesRemoved() {
  const int n = m_framesRemoved;
  m_framesRemoved = 0;
  return n;
}

void TTimeCodeFilter::Reset() {
  m_held.clear();
  m_framesRemoved = 0;
}

bool IsCompleteLine(const std::string& line) {
  return Trimmed(line) == kCompleteLine;
}

void RemoveCompleteLines(std::string& buffer) {
  // Lines end with LF (CR LF on the wire); a CR left before the mark belongs to the line before.
  std::size_t at = 0;
  while ((at = buffer.find(kCompleteLine, at)) != std::string::npos) {
    std::size_t begin = at;
    while (begin > 0 && (buffer[begin - 1] == ' ' || buffer[begin - 1] == '\t')) --begin;
    const bool lineStart = begin == 0 || buffer[begin - 1] == '\n' || buffer[begin - 1] == '\r';
    std::size_t end = at + std::char_traits<char>::length(kCompleteLine);
    while (end < buffer.size() && (buffer[end] == ' ' || buffer[end] == '\t')) ++end;
    const bool lineEnd = end == buffer.size() || buffer[end] == '\r' || buffer[end] == '\n';
    if (!lineStart || !lineEnd) {
      at = end;
      continue;
    }
    if (end < buffer.size() && buffer[end] == '\r') ++end;
    if (end < buffer.size() && buffer[end] == '\n') ++end;
    buffer.erase(begin, end - begin);
    at = begin;
  }
}

bool IsRefusalText(const std::string& cleaned) {
  const std::string u = UpperCaseText(Trimmed(cleaned));
  return u == "COMMAND ERROR" || u == "UNDEFINED HEADER";
}

TAnswerKind ClassifyAnswer(const std::string& raw, const std::string& cleaned) {
  if (IsRefusalText(cleaned)) return TAnswerKind::Refused;
  if (!Trimmed(cleaned).empty()) return TAnswerKind::Value;
  // The SmartClock units refuse an unknown header with no answer and the prompt "E-113> "
  // (z3805a_58503a_prompts_error-queue_smartclockmon.txt). The prompt shows the newest queued
  // error, so an empty answer under it is this command's refusal; an answer under it is not.
  const std::size_t lastCr = raw.rfind('\r');
  const std::string prompt = lastCr == std::string::npos ? raw : raw.substr(lastCr + 1);
  if (ContainsText(prompt, "E-113")) return TAnswerKind::Refused;
  return TAnswerKind::Empty;
}

TScreenValues ReadScreenValues(const std::vector<std::string>& lines) {
  TScreenValues out;
  const TUccmpValues base = ExtractUccmpValues(lines);
  out.ppsTi = base.ppsTi;
  out.hup = base.hup;
  out.tracked = base.tracked;
  out.visible = base.visible;
  out.state = base.receiverState;
  bool uccmActive = false, uccmWarmup = false, gpsSelected = false;
  for (const std::string& line : lines) {
    const std::string u = UpperCaseText(line);
    if (ContainsText(u, "1PPS TI")) out.ppsTiLine = true;
    if (ContainsText(u, "PREDICT")) out.hupLine = true;
    if (ContainsText(u, "TRACKING:")) out.trackingLine = true;
    // The SmartClock mode block: ">> Locked to GPS", ">> Holdover: ...", ">> Recovery: ...",
    // ">> Power-up: ..." (z3801a_hp_syst-stat_locked_tautrack.txt, z3805a_symmetricom_syst-stat_*).
    if (ContainsText(u, ">>") && (ContainsText(u, "LOCKED") || ContainsText(u, "RECOVERY") ||
                                  ContainsText(u, "HOLDOVER") || ContainsText(u, "POWER")))
      out.stateLine = true;
    // Jackson Labs health block: "GPSDO Status : Locked" (jackson-labs_ln-rb-gpsdo_real-outputs.txt).
    const std::size_t gpsdo = u.find("GPSDO STATUS");
    if (gpsdo != std::string::npos) {
      out.stateLine = true;
      const std::size_t colon = u.find(':', gpsdo);
      const std::string word = colon == std::string::npos ? std::string() : Trimmed(u.substr(colon + 1));
      // Only "Locked" is evidenced; the other words are the SmartClock ones, assumed.
      if (word.rfind("LOCKED", 0) == 0)
        out.state = "LOCK";
      else if (word.rfind("HOLDOVER", 0) == 0)
        out.state = "HOLD";
      else if (word.rfind("RECOVERY", 0) == 0)
        out.state = "REC";
    }
    // Trimble UCCM-P: "UCCM A Status[ACTIVE]" with the reference line ">> GPS: [phase:...]" when it
    // follows GPS (uccm-p_trimble_session-hexdump_locked.txt), "UCCM A Status[OCXO WARMUP]" and
    // "XX GPS: [No Ref]" while warming up (uccm-p_trimble_syst-stat_no-antenna-warmup.txt).
    const std::size_t status = u.find("UCCM A STATUS[");
    if (status != std::string::npos) {
      out.stateLine = true;
      const std::string word = u.substr(status + 14, u.find(']', status) - status - 14);
      uccmActive = word == "ACTIVE";
      uccmWarmup = ContainsText(word, "WARMUP");
    }
    if (Trimmed(u).rfind(">> GPS", 0) == 0) gpsSelected = true;
  }
  if (uccmWarmup)
    out.state = "POW";
  else if (uccmActive && gpsSelected)
    out.state = "LOCK";
  // The UCCM-P reader drops '+' signs from a "1PPS TI" line before it looks for the mode marker, so
  // it can find a state word where the checks above see none: a screen that gave a word has the line.
  if (out.state) out.stateLine = true;
  return out;
}

namespace {

// "+18", "-5", "0": an optional sign and one to three digits, nothing else.
bool SignedWhole(const std::string& text, int& value, bool& negative) {
  std::size_t at = 0;
  negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size() || text.size() - at > 3) return false;
  value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    value = value * 10 + (text[at] - '0');
  }
  return true;
}

}  // namespace

std::optional<int> ParseTimeZoneAnswer(const std::string& cleaned) {
  const std::string text = Trimmed(cleaned);
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  int hours = 0, minutes = 0;
  bool hoursNegative = false, minutesNegative = false;
  if (!SignedWhole(Trimmed(text.substr(0, comma)), hours, hoursNegative) ||
      !SignedWhole(Trimmed(text.substr(comma + 1)), minutes, minutesNegative))
    return std::nullopt;
  if (hours > 14 || minutes > 59) return std::nullopt;
  const int total = hours * 60 + minutes;
  return hoursNegative || minutesNegative ? -total : total;
}

std::optional<int> ParseLeapCountAnswer(const std::string& cleaned) {
  int count = 0;
  bool negative = false;
  if (!SignedWhole(Trimmed(cleaned), count, negative) || negative || count > 255) return std::nullopt;
  return count;
}

}  // namespace kavrel::link
