#include "sim/Receiver.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "sim/EmbeddedTrees.h"
#include "sim/Formats.h"
#include "sim/Screens.h"
#include "sim/UnitScreens.h"

namespace kavrel::sim {
namespace {

constexpr std::size_t kMaxCommandLength = 1024;  // longer input is kept only up to here, then refused
constexpr double kBurstPeriodSec = 2;            // the UCCM-P sends its binary time code every 2 s
constexpr double kEchoRoomSec = 0.05;            // the echo of a command has left before its answer

std::string Printf(const char* format, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string_view> SplitNodes(std::string_view text) {
  std::vector<std::string_view> nodes;
  if (!text.empty() && text.front() == ':') text.remove_prefix(1);
  std::size_t start = 0;
  while (true) {
    const auto colon = text.find(':', start);
    nodes.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return nodes;
}

// Splits "SERial1" into "SERial" and 1; no digits gives the default suffix 1.
std::string_view SplitSuffix(std::string_view node, int& suffix) {
  std::size_t end = node.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(node[end - 1]))) --end;
  suffix = end < node.size() ? std::atoi(std::string(node.substr(end)).c_str()) : 1;
  return node.substr(0, end);
}

bool NodeMatches(std::string_view pattern, std::string_view given) {
  int patternSuffix = 1;
  int givenSuffix = 1;
  pattern = SplitSuffix(pattern, patternSuffix);
  given = SplitSuffix(given, givenSuffix);
  if (patternSuffix != givenSuffix) return false;
  std::size_t shortLength = 0;
  for (char c : pattern)
    if (std::isupper(static_cast<unsigned char>(c))) ++shortLength;
  if (given.size() < shortLength || given.size() > pattern.size()) return false;
  for (std::size_t i = 0; i < given.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(given[i])) != std::toupper(static_cast<unsigned char>(pattern[i])))
      return false;
  return true;
}

bool IsOn(const std::string& parameter) {
  const std::string p = Upper(parameter);
  return p == "1" || p == "ON";
}

bool IsOnOff(const std::string& parameter) {
  const std::string p = Upper(parameter);
  return p == "0" || p == "1" || p == "ON" || p == "OFF";
}

TSimOptions WithUnit(TSimOptions options) {
  if (options.ReceiverUnit != TUnit::None) {
    const TUnitProfile& profile = ProfileOf(options.ReceiverUnit);
    options.ReceiverFamily = profile.LikeFamily;
    options.EfcStart = profile.EfcStart;
  }
  return options;
}

// "SOUR:SYNC:TINT?" -> ":SYNC:TINT?": the [:SOURce] default node the trees imply.
std::string WithoutSource(const std::string& header) {
  const auto nodes = SplitNodes(header);
  if (nodes.size() < 2 || !NodeMatches("SOURce", nodes.front())) return header;
  return header.substr(header.find(':', header.front() == ':' ? 1 : 0));
}

// What both keyword rules share: a query matches only a query; a common command ("*IDN?") is
// spelled out in full, in any case; anything else matches node by node under nodeMatches.
template <typename NodeRule>
bool MatchesHeader(std::string_view pattern, std::string_view header, NodeRule nodeMatches) {
  const bool patternQuery = !pattern.empty() && pattern.back() == '?';
  const bool headerQuery = !header.empty() && header.back() == '?';
  if (patternQuery != headerQuery) return false;
  if (patternQuery) {
    pattern.remove_suffix(1);
    header.remove_suffix(1);
  }
  const bool patternCommon = !pattern.empty() && pattern.front() == '*';
  const bool headerCommon = !header.empty() && header.front() == '*';
  if (patternCommon || headerCommon) return patternCommon && Upper(std::string(pattern)) == Upper(std::string(header));
  const auto patternNodes = SplitNodes(pattern);
  const auto headerNodes = SplitNodes(header);
  if (patternNodes.size() != headerNodes.size()) return false;
  for (std::size_t i = 0; i < patternNodes.size(); ++i)
    if (!nodeMatches(patternNodes[i], headerNodes[i])) return false;
  return true;
}

// A keyword of the Jackson Labs HELP? tree: any case, any beginning of the long form from the
// short form on, or from four letters where the short form is longer. The record has "COUN" for
// "COUNT", "TRAC" for "TRAcking", "diag?" in lower case and "PTIME" in full
// (jackson-labs_ln-rb-gpsdo_real-outputs.txt); further spellings are not evidenced.
bool JacksonNodeMatches(std::string_view want, std::string_view given) {
  std::size_t shortLength = 0;
  for (char c : want)
    if (std::isupper(static_cast<unsigned char>(c))) ++shortLength;
  if (given.size() < std::min<std::size_t>(shortLength, 4) || given.size() > want.size()) return false;
  for (std::size_t j = 0; j < given.size(); ++j)
    if (std::toupper(static_cast<unsigned char>(given[j])) != std::toupper(static_cast<unsigned char>(want[j])))
      return false;
  return true;
}

bool JacksonMatches(std::string_view pattern, std::string_view header) {
  return MatchesHeader(pattern, header, JacksonNodeMatches);
}

}  // namespace

bool MatchesScpi(std::string_view pattern, std::string_view header) {
  return MatchesHeader(pattern, header, NodeMatches);
}

TReceiver::TReceiver(const TSimOptions& options)
    : m_options(WithUnit(options)), m_dialect(DialectOf(m_options.ReceiverFamily)), m_model(m_options) {
  // The UCCM-P never echoes; the others echo until told otherwise.
  m_echo = m_dialect == TDialect::Standard || m_dialect == TDialect::Jackson;
  m_lateBlank = m_options.LateBlank;
  if (m_options.ReceiverUnit != TUnit::None) {
    m_unit = &ProfileOf(m_options.ReceiverUnit);
    m_dialect = m_unit->Talk;
    m_echo = m_unit->Echo;
    m_lateBlank = m_lateBlank || m_unit->LateBlank;
    if (m_unit->Tree) m_tree = THeaderTree::Parse(EmbeddedTree(m_unit->Tree));
    // The Z3801A's captured time code "T1#H3337DCA732000B4" is format F1
    // (z3801a_hp_command-map_example-replies_tautrack.txt); the Symmetricom Z3805A answers
    // ":PTIM:TCOD:FORM?" with F2 (z3805a_symmetricom_session_time-code-f2.txt).
    if (m_unit->Id == TUnit::Z3801A) m_timeCodeFormat = "F1";
  }
}

bool TReceiver::Locked(const TSimTime& now) const {
  return m_options.UnlockAtSec < 0 || now.ElapsedSec < m_options.UnlockAtSec;
}

std::string TReceiver::Identity() const {
  return m_unit ? std::string(m_unit->Identity) : IdentityOf(m_options.ReceiverFamily);
}

void TReceiver::SetSavedScreen(std::vector<std::string> lines) {
  m_savedScreen = std::move(lines);
  m_hasSavedScreen = true;
}

namespace {
// Seconds from the date-time origin to the start of the ten-second slot holding utc. The time is
// taken to the millisecond first, so that a slot's start does not fall into the slot before it by
// the rounding of a date-time value.
double SlotStartSec(base::TDateTime utc) {
  const double sec = std::round(utc * base::kSecondsPerDay * 1000.0) / 1000.0;
  return std::floor(sec / 10.0) * 10.0;
}
}  // namespace

void TReceiver::Advance(const TSimTime& now) {
  m_model.AdvanceTo(now.ElapsedSec);
  if (m_options.SlotValues) m_model.HoldSlot(static_cast<long long>(SlotStartSec(now.Utc) / 10.0));
  if (m_options.Bursts && m_dialect != TDialect::Silent) {
    while (now.ElapsedSec >= m_nextBurstSec) {
      m_burstPending = true;
      m_nextBurstSec += kBurstPeriodSec;
    }
  }
}

std::string TReceiver::Prompt() const {
  switch (m_dialect) {
    case TDialect::Silent:
      return {};
    case TDialect::Uccmp:
      return "UCCM-P >";
    case TDialect::Jackson:
      return "scpi > ";
    case TDialect::Standard:
      break;
  }
  const auto& errors = m_model.Errors();
  if (errors.empty()) return "scpi > ";
  // The error prompt shows the newest entry; the queue is read oldest first.
  const int code = errors.back().Code;
  return Printf("E%c%03d> ", code < 0 ? '-' : '+', std::abs(code) % 1000);
}

double TReceiver::SkyElapsed(const TSimTime& now) const {
  // One sky per ten-second slot of the UTC clock, so the counts asked early in a polling cycle
  // agree with the screen at its end.
  const double secondOfDay = (now.Utc - std::floor(now.Utc)) * base::kSecondsPerDay;
  // With slot values the sky stands where the UTC time of day of the slot puts it.
  if (m_options.SlotValues) return std::fmod(SlotStartSec(now.Utc), base::kSecondsPerDay);
  return std::max(0.0, now.ElapsedSec - std::fmod(secondOfDay, 10.0));
}

std::vector<std::string> TReceiver::ScreenLines(const TSimTime& now) {
  Advance(now);
  std::vector<std::string> lines;
  if (m_hasSavedScreen) {
    lines = m_savedScreen;
  } else if (m_unit) {
    lines = UnitScreenNow(now);
  } else {
    TScreenValues values;
    values.ReceiverFamily = m_options.ReceiverFamily;
    values.StateWord = m_model.StateWord();
    values.PpsTiSec = m_model.PpsTiSec();
    values.HupSec = m_model.HupSec();
    values.Tfom = m_model.Tfom();
    values.Ffom = m_model.Ffom();
    values.Utc = now.Utc;
    values.Sky = m_model.SkyAt(SkyElapsed(now));
    lines = ScreenFor(values);
  }
  if (m_options.LongLine > 0) {
    std::string longLine(static_cast<std::size_t>(m_options.LongLine), ' ');
    for (std::size_t i = 0; i < longLine.size(); ++i) longLine[i] = static_cast<char>('A' + i % 26);
    lines.insert(lines.begin(), longLine);
  }
  return lines;
}

std::string TReceiver::Garbage() {
  std::string bytes;
  while (static_cast<int>(bytes.size()) < m_options.GarbageBytes) {
    const char c = static_cast<char>(static_cast<int>(m_model.Random() * 256) & 0xFF);
    if (c == '\r' || c == '\n' || c == '>') continue;
    bytes += c;
  }
  return bytes;
}

namespace {
// The captured frame with a seconds count and the byte sum that stands in for its check (the
// captured checks follow no rule found: not evidenced).
std::string CountedFrame(std::uint32_t seconds) {
  std::string frame = UccmpCapturedFrame();
  for (int i = 0; i < 4; ++i) frame[27 + i] = static_cast<char>((seconds >> (8 * (3 - i))) & 0xFF);
  unsigned sum = 0;
  for (int i = 1; i < 41; ++i) sum += static_cast<unsigned char>(frame[i]);
  frame[41] = static_cast<char>((sum >> 8) & 0xFF);
  frame[42] = static_cast<char>(sum & 0xFF);
  return frame;
}
}  // namespace

std::string TReceiver::Burst(const TSimTime& now) {
  // The generic fault: the captured frame with a running count of seconds since 1970.
  std::string frame =
      CountedFrame(static_cast<std::uint32_t>(std::llround((now.Utc - 25569.0) * base::kSecondsPerDay)));
  // Keep the frame from looking like a line end or a prompt.
  for (int i = 1; i < 43; ++i) {
    const char c = frame[i];
    if (c == '\r' || c == '\n' || c == '>') frame[i] = static_cast<char>(c ^ 0x80);
  }
  return frame;
}

std::vector<TOutputChunk> TReceiver::Feed(std::string_view input, const TSimTime& now) {
  Advance(now);
  std::vector<TOutputChunk> out;
  const bool blankDue = m_pendingBlank;
  m_pendingBlank = false;
  auto append = [&out](double delay, std::string bytes) {
    if (bytes.empty() && delay <= 0) return;
    if (!out.empty() && delay <= 0)
      out.back().Bytes += bytes;
    else
      out.push_back({delay, std::move(bytes)});
  };
  for (char c : input) {
    if (c == '\n' && m_lastWasCr) {
      m_lastWasCr = false;
      continue;
    }
    m_lastWasCr = c == '\r';
    if (m_dialect == TDialect::Silent) continue;
    if (c == '\r' || c == '\n') {
      if (m_echo) append(0, "\r\n");
      const std::string line = m_line;
      m_line.clear();
      for (auto& chunk : HandleLine(line, now)) append(chunk.DelaySec, std::move(chunk.Bytes));
      continue;
    }
    if (m_line.size() <= kMaxCommandLength) m_line += c;
    if (m_echo) append(0, std::string(1, c));
  }
  if (blankDue) {
    if (out.empty())
      m_pendingBlank = true;
    else
      out.front().Bytes.insert(0, " ");
  }
  return out;
}

std::vector<TOutputChunk> TReceiver::Tick(const TSimTime& now) {
  Advance(now);
  std::vector<TOutputChunk> out;
  // The Trimble UCCM-P sends its 44-byte time code every 2 s whatever else it is sending
  // (uccm-p_trimble_session-hexdump_locked.txt: frames 2 s apart by their seconds count).
  if (m_unit && m_unit->Id == TUnit::UccmpTrimble) {
    while (now.ElapsedSec >= m_nextFrameSec) {
      out.push_back({0, TrimbleFrame(now), true});
      m_nextFrameSec += kBurstPeriodSec;
    }
  }
  // The generic --bursts fault holds its time code for the next prompt instead.
  return out;
}

std::string TReceiver::TrimbleFrame(const TSimTime& now) const {
  // The unit's own: the GPS seconds count (seconds since 1980-01-06 in GPS time). Bytes are sent as
  // they come, CR, LF and '>' included, as the real unit's would be.
  base::TDateTime gpsEpoch = 0;
  base::TryEncodeDateTime({1980, 1, 6, 0, 0, 0, 0}, gpsEpoch);
  return CountedFrame(static_cast<std::uint32_t>(std::llround((now.Utc - gpsEpoch) * base::kSecondsPerDay) + 18));
}

std::vector<TOutputChunk> TReceiver::HandleLine(const std::string& line, const TSimTime& now) {
  m_commandLog.push_back(line);
  const TAnswer answer = Execute(line, now);
  ++m_answers;
  const bool stall = m_options.StallSec > 0 && m_answers % m_options.StallEvery == 0;

  // The UCCM-P ends every screen line with CR LF NUL (uccm-p_trimble_session-hexdump_locked.txt).
  const bool screenNul = answer.Screen && (m_options.NulAfterEol || (m_unit && m_dialect == TDialect::Uccmp));
  auto lineEnd = [&](const std::string& text) {
    std::string end = "\r\n";
    if (screenNul && (!text.empty() || m_unit)) end += '\0';
    return end;
  };
  std::string first = answer.Head;
  std::string rest;
  const std::size_t splitAt = answer.Screen ? answer.Lines.size() / 2 : 0;
  for (std::size_t i = 0; i < answer.Lines.size(); ++i) {
    std::string& target = stall && i >= splitAt ? rest : first;
    target += answer.Lines[i] + lineEnd(answer.Lines[i]);
  }
  std::string tail = answer.Tail;
  if (m_dialect == TDialect::Uccmp && !answer.Error) tail += "Command complete\r\n";
  if (!m_options.NoPrompt) {
    std::string prompt = m_oncePrompt.empty() ? Prompt() : m_oncePrompt;
    m_oncePrompt.clear();
    if (m_lateBlank && !prompt.empty() && prompt.back() == ' ') {
      prompt.pop_back();
      m_pendingBlank = true;
    }
    tail += prompt;
  }
  if (m_burstPending) {
    m_burstPending = false;
    tail += Burst(now);
  }
  tail += Garbage();
  (stall ? rest : first) += tail;

  std::vector<TOutputChunk> chunks;
  // A late reply: answer and prompt held back, input still read (and echoed) meanwhile.
  const bool late = m_options.LateEvery > 0 && m_options.LateBySec > 0 && m_answers % m_options.LateEvery == 0;
  double delay = late ? m_options.LateBySec : 0;
  if (answer.OnTimeUtc > 0) {
    // The time code keeps its own moment (its answer latency is inside it); bytes before the 'T'
    // go out ahead of it at the line rate.
    const std::size_t onTime = first.find('T');
    const double head =
        m_options.Baud > 0 && onTime != std::string::npos ? static_cast<double>(onTime) * 10.0 / m_options.Baud : 0.0;
    delay += std::max(0.0, (answer.OnTimeUtc - now.Utc) * base::kSecondsPerDay - head);
  } else if (m_unit && !m_options.Fast && !answer.Lines.empty()) {
    delay += answer.Screen ? m_unit->ScreenLatencySec : m_unit->AnswerLatencySec;
  }
  chunks.push_back({delay, first});
  if (stall) chunks.push_back({m_options.StallSec, rest});
  return chunks;
}

TReceiver::TAnswer TReceiver::TimeCodeAnswer(const TSimTime& now, bool unitClock, int tfom) {
  // The SmartClock sends the 'T' 980 ms before the 1 PPS edge the code names
  // (timecode_on-time_hp-smartclock_ntp-driver-doc.txt). The echo goes first; a second whose 'T'
  // would be due sooner than that is passed over for the next one.
  constexpr double kLeadSec = 0.980;
  const double earliest = kEchoRoomSec + (m_unit && !m_options.Fast ? m_unit->AnswerLatencySec : 0.0);
  const double nowSec = now.Utc * base::kSecondsPerDay;
  double edgeSec = std::floor(nowSec) + 1;
  while (edgeSec - kLeadSec - nowSec < earliest) edgeSec += 1;
  const base::TDateTime edge = edgeSec / base::kSecondsPerDay;
  TAnswer a = OneLine(FormatTimeCodeF2(unitClock && m_unit ? UnitTimeOf(*m_unit, edge) : edge, tfom));
  a.OnTimeUtc = edge - kLeadSec / base::kSecondsPerDay;
  return a;
}

TReceiver::TAnswer TReceiver::OneLine(std::string text) {
  TAnswer a;
  a.Lines.push_back(std::move(text));
  return a;
}

TReceiver::TAnswer TReceiver::ScreenAnswer(const TSimTime& now) {
  TAnswer screen;
  screen.Lines = ScreenLines(now);
  screen.Screen = true;
  return screen;
}

TReceiver::TAnswer TReceiver::Execute(const std::string& command, const TSimTime& now) {
  TAnswer result;
  std::size_t start = 0;
  std::vector<std::string> singles;
  // Several commands may share a line, separated by ';' (":LED:ACT ON;" ends with an empty one).
  while (start <= command.size()) {
    auto end = command.find(';', start);
    if (end == std::string::npos) end = command.size();
    const std::string part = Trim(std::string_view(command).substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    const auto space = part.find_first_of(" \t");
    const std::string header = part.substr(0, space);
    const std::string parameter = space == std::string::npos ? std::string() : Trim(part.substr(space));
    const bool query = !header.empty() && header.back() == '?';
    TAnswer one;
    if (command.size() > kMaxCommandLength) {
      one.Error = true;
      if (m_dialect == TDialect::Standard) m_model.PushError(-113, "Undefined header");
    } else if (m_dialect == TDialect::Uccmp) {
      one = ExecuteUccmp(header, parameter, query, now);
    } else if (m_unit && m_dialect == TDialect::Jackson) {
      one = ExecuteJacksonUnit(header, parameter, query, now);
    } else if (m_unit) {
      one = ExecuteSmartClock(header, parameter, query, now);
    } else if (m_dialect == TDialect::Jackson) {
      one = ExecuteJackson(header, parameter, query, now);
    } else {
      one = ExecuteStandard(header, parameter, query, now);
    }
    result.Error = result.Error || one.Error;
    result.Screen = result.Screen || one.Screen;
    // A time code among several answers of a line: the line waits for its moment as a whole.
    if (one.OnTimeUtc > 0 && result.OnTimeUtc <= 0) result.OnTimeUtc = one.OnTimeUtc;
    result.Head += one.Head;
    result.Tail += one.Tail;
    if (one.Screen || one.Lines.size() != 1) {
      result.Lines.insert(result.Lines.end(), one.Lines.begin(), one.Lines.end());
    } else {
      singles.push_back(one.Lines.front());
    }
  }
  // Answers to several queries on one line come back on one line, separated by ';'.
  if (!singles.empty()) {
    std::string joined;
    for (const auto& s : singles) joined += (joined.empty() ? "" : ";") + s;
    result.Lines.insert(result.Lines.begin(), joined);
  }
  return result;
}

TReceiver::TAnswer TReceiver::ExecuteStandard(const std::string& header, const std::string& parameter, bool query,
                                              const TSimTime& now, bool headerKnown) {
  auto is = [&](const char* pattern) { return MatchesScpi(pattern, header); };
  auto refuse = [&](int code, const char* text) {
    m_model.PushError(code, text);
    TAnswer a;
    a.Error = true;
    return a;
  };
  const auto parts = base::DecodeDateTime(now.Utc);

  // Commands that take a parameter.
  if (!query) {
    if (is(":PTIMe:TCODe:FORMat")) {
      const std::string p = Upper(parameter);
      if (p.empty()) return refuse(-109, "Missing parameter");
      if (p != "F1" && p != "F2") return refuse(-224, "Illegal parameter value");
      m_timeCodeFormat = p;
      return {};
    }
    if (is(":PTIMe:TCODe:CONTinuous") || is(":LED:ACTivity") || is(":SYSTem:COMMunicate:SERial1:FDUPlex")) {
      if (parameter.empty()) return refuse(-109, "Missing parameter");
      if (!IsOnOff(parameter)) return refuse(-224, "Illegal parameter value");
      // Full duplex is the echo of received characters.
      if (is(":SYSTem:COMMunicate:SERial1:FDUPlex")) m_echo = IsOn(parameter);
      return {};
    }
  }
  const bool known =
      is("*IDN?") || is("*CLS") || is("*RST") || is(":PTIMe:TINTerval?") || is(":SYNChronization:TINTerval?") ||
      is(":DIAGnostic:ROSCillator:EFControl:ABSolute?") || is(":SYNChronization:HOLDover:TUNCertainty:PREDicted?") ||
      is(":DIAGnostic:LIFetime:COUNt?") || is(":ROSCillator:STATe?") || is(":SYNChronization:STATe?") ||
      is(":PTIMe:GPS:SATellite:TRACking:COUNt?") || is(":GPS:SATellite:TRACking:COUNt?") ||
      is(":PTIMe:GPS:SATellite:VISible:PREDicted:COUNt?") || is(":GPS:SATellite:VISible:PREDicted:COUNt?") ||
      is(":SYSTem:ERRor?") || is(":PTIMe:TCODe:FORMat?") || is(":PTIMe:TCODe?") || is(":PTIMe:DATE?") ||
      is(":PTIMe:TIME?") || is(":PTIMe:TIME:STRing?") || is(":SYSTem:STATus?") || is(":SYSTem:STATus:LENGth?") ||
      is(":SYNChronization:TFOMerit?") || is(":SYNChronization:FFOMerit?") || is(":PTIMe:TZONe?") ||
      is(":PTIMe:LEAPsecond:ACCumulated?") || is(":PTIMe:LEAPsecond:STATe?") ||
      is(":SYNChronization:HOLDover:TUNCertainty:PRESent?") || is(":SYNChronization:HOLDover:DURation?");
  if (!known && !headerKnown) return refuse(-113, "Undefined header");
  // A setting the tree knows but nothing here models: taken without a word (not evidenced).
  if (!known && !query) return {};
  if (!parameter.empty()) return refuse(-108, "Parameter not allowed");

  if (is("*IDN?")) return OneLine(Identity());
  if (is("*CLS")) {
    m_model.ClearErrors();
    return {};
  }
  if (is("*RST")) return {};
  if (is(":PTIMe:TINTerval?") || is(":SYNChronization:TINTerval?")) {
    // After --unlock-at: no value, the E-230 "data stale" of the Z3801A capture.
    if (!Locked(now)) return refuse(-230, "Data stale");
    return OneLine(FormatExponent(m_model.PpsTiSec(), 3, 3, true));
  }
  if (is(":DIAGnostic:ROSCillator:EFControl:ABSolute?"))
    return OneLine(m_options.EfcFraction ? FormatFixed(m_model.Efc(), 3, true)
                                         : FormatSignedWhole(static_cast<long long>(m_model.Efc())));
  if (is(":SYNChronization:HOLDover:TUNCertainty:PREDicted?"))
    return OneLine(FormatExponent(m_model.HupSec(), 1, 3, true) + "," + std::to_string(m_model.HupFlag()));
  if (is(":DIAGnostic:LIFetime:COUNt?")) return OneLine(FormatSignedWhole(m_model.LifeCount()));
  if (is(":SYNChronization:HOLDover:DURation?")) {
    // Every SmartClock tree has the header; the form is the Z3801A's ("+1.50000E+001,1" counting,
    // z3801a_hp_single-answers_tint-efc-holdover_tautrack.txt), the families' own figures are not
    // evidenced: no holdover before, so 0 while locked.
    if (Locked(now)) return OneLine("+0.00000E+000,0");
    return OneLine(FormatExponent(std::floor(now.ElapsedSec - m_options.UnlockAtSec), 5, 3, true) + ",1");
  }
  if (is(":ROSCillator:STATe?") || is(":SYNChronization:STATe?")) return OneLine(m_model.StateWord());
  const auto sky = m_model.SkyAt(SkyElapsed(now));
  if (is(":PTIMe:GPS:SATellite:TRACking:COUNt?") || is(":GPS:SATellite:TRACking:COUNt?"))
    return OneLine(FormatSignedWhole(static_cast<long long>(sky.Tracked.size())));
  if (is(":PTIMe:GPS:SATellite:VISible:PREDicted:COUNt?") || is(":GPS:SATellite:VISible:PREDicted:COUNt?"))
    return OneLine(FormatSignedWhole(static_cast<long long>(sky.Tracked.size() + sky.NotTracked.size())));
  if (is(":SYSTem:ERRor?")) {
    const auto entry = m_model.PopError();
    if (!entry) return OneLine("+0,\"No error\"");
    return OneLine(Printf("%+d,\"%s\"", entry->Code, entry->Text.c_str()));
  }
  if (is(":PTIMe:TCODe:FORMat?")) return OneLine(m_timeCodeFormat);
  if (is(":PTIMe:TCODe?")) return TimeCodeAnswer(now, false, m_model.Tfom());
  if (is(":PTIMe:DATE?")) return OneLine(Printf("%+d,%+d,%+d", parts.year, parts.month, parts.day));
  if (is(":PTIMe:TIME?")) return OneLine(Printf("%+d,%+d,%+d", parts.hour, parts.minute, parts.second));
  if (is(":PTIMe:TIME:STRing?")) return OneLine(Printf("\"%02d:%02d:%02d\"", parts.hour, parts.minute, parts.second));
  if (is(":SYSTem:STATus:LENGth?")) return OneLine(FormatSignedWhole(static_cast<long long>(ScreenLines(now).size())));
  if (is(":SYNChronization:TFOMerit?")) return OneLine(FormatSignedWhole(m_model.Tfom()));
  if (is(":SYNChronization:FFOMerit?")) return OneLine(FormatSignedWhole(m_model.Ffom()));
  // "+0,+0", "+18", "0" (z3805a_symmetricom_session_catalogue.txt; the Z3801A's command map has the
  // last two): every unit and the families keep UTC without a zone.
  if (is(":PTIMe:TZONe?")) return OneLine("+0,+0");
  if (is(":PTIMe:LEAPsecond:ACCumulated?")) return OneLine(FormatSignedWhole(kLeapSeconds));
  if (is(":PTIMe:LEAPsecond:STATe?")) return OneLine("0");
  if (is(":SYNChronization:HOLDover:TUNCertainty:PRESent?"))
    return PresentUncertaintyAnswer(m_model.StateWord() == "HOLD");
  if (is(":SYSTem:STATus?")) return ScreenAnswer(now);
  // Known to the firmware, not modelled: an empty answer (not evidenced).
  return {};
}

TReceiver::TAnswer TReceiver::ExecuteJackson(const std::string& header, const std::string& parameter, bool query,
                                             const TSimTime& now) {
  auto is = [&](const char* pattern) { return MatchesScpi(pattern, header); };
  const auto parts = base::DecodeDateTime(now.Utc);
  const auto sky = m_model.SkyAt(SkyElapsed(now));
  if (query && parameter.empty()) {
    if (is("*IDN?")) return OneLine(IdentityOf(m_options.ReceiverFamily));
    if (is("PTIMe:TINTerval?") || is("SYNChronization:TINTerval?"))
      return OneLine(FormatExponent(m_model.PpsTiSec(), 3, 2, false));
    if (is("DIAGnostic:ROSCillator:EFControl:ABSolute?"))
      return OneLine(m_options.EfcFraction ? FormatFixed(m_model.Efc(), 3, false)
                                           : std::to_string(static_cast<long long>(m_model.Efc())));
    if (is("SYNChronization:HOLDover:TUNCertainty:PREDicted?"))
      return OneLine(FormatExponent(m_model.HupSec(), 1, 2, false) + "," + std::to_string(m_model.HupFlag()));
    if (is("DIAGnostic:LIFetime:COUNt?")) return OneLine(std::to_string(m_model.LifeCount()));
    if (is("PTIMe:TIME?")) return OneLine(Printf("%d,%d,%d", parts.hour, parts.minute, parts.second));
    if (is("PTIMe:DATE?")) return OneLine(Printf("%d,%d,%d", parts.year, parts.month, parts.day));
    if (is("PTIMe:TIME:STRing?")) return OneLine(Printf("%d:%02d:%02d", parts.hour, parts.minute, parts.second));
    if (is("GPS:SATellite:TRAcking:COUNt?")) return OneLine(std::to_string(sky.Tracked.size()));
    if (is("GPS:SATellite:VISible:COUNt?")) return OneLine(std::to_string(sky.Tracked.size() + sky.NotTracked.size()));
    if (is("SYSTem:STATus?")) {
      return ScreenAnswer(now);
    }
  }
  return EchoSwitchOrRefuse(is("SYSTem:COMMunicate:SERial:ECHO"), query, parameter);
}

std::vector<std::string> TReceiver::UnitScreenNow(const TSimTime& now) {
  TUnitScreenValues values;
  values.Locked = Locked(now);
  values.PpsTiSec = m_model.PpsTiSec();
  values.HoldoverSec = values.Locked ? 0 : now.ElapsedSec - m_options.UnlockAtSec;
  values.UnitTime = UnitTimeOf(*m_unit, now.Utc);
  return UnitScreen(*m_unit, values);
}

TReceiver::TAnswer TReceiver::EchoSwitchOrRefuse(bool echoHeader, bool query, const std::string& parameter) {
  if (echoHeader && !query && IsOnOff(parameter)) {
    m_echo = IsOn(parameter);
    return {};
  }
  // Unknown, or not modelled: "Command Error".
  TAnswer refused;
  refused.Lines.push_back("Command Error");
  refused.Error = true;
  return refused;
}

TReceiver::TAnswer TReceiver::NoValue() {
  // A known query without a value now: no answer and "E-230> " as the prompt
  // (z3801a_hp_single-answers_tint-efc-holdover_tautrack.txt). On the Z3801A the next prompt is
  // "scpi >" again, so the entry does not stay in its queue; on the units whose prompt shows the
  // queue (z3805a_58503a_prompts_error-queue_smartclockmon.txt) it is queued (text not evidenced).
  if (m_unit && !m_unit->StaleInQueue)
    m_oncePrompt = "E-230> ";
  else
    m_model.PushError(-230, "Data stale");
  TAnswer a;
  a.Error = true;
  return a;
}

TReceiver::TAnswer TReceiver::ExecuteSmartClock(std::string header, const std::string& parameter, bool query,
                                                const TSimTime& now) {
  auto refuse = [&](int code, const char* text) {
    m_model.PushError(code, text);
    TAnswer a;
    a.Error = true;
    return a;
  };
  // A header the firmware does not know: no answer, "E-113> ", -113 "Undefined header" queued
  // (z3805a_58503a_prompts_error-queue_smartclockmon.txt; the E-113 list of
  // z3801a_hp_command-map_example-replies_tautrack.txt). Without a tree (HP Z3805A 3543B) the
  // standard family's command set decides, below.
  if (m_tree && !m_tree->Knows(header)) return refuse(-113, "Undefined header");
  if (m_tree) header = WithoutSource(header);
  auto is = [&](const char* pattern) { return MatchesScpi(pattern, header); };
  if (!query) return ExecuteStandard(header, parameter, query, now, m_tree.has_value());
  // "*IDN? 1": no answer, E-108 (z3805a_58503a_prompts_error-queue_smartclockmon.txt).
  if (!parameter.empty()) return refuse(-108, "Parameter not allowed");

  const bool locked = Locked(now);
  if (is("*IDN?")) return OneLine(Identity());
  if (is(":PTIMe:TINTerval?") || is(":SYNChronization:TINTerval?")) {
    // Without a lock both are E-230 on the Z3801A (command map, single-answers capture).
    if (!locked) return NoValue();
    // ":SYNC:TINT?" is captured on the Z3801A, 58503A and Symmetricom Z3805A. ":PTIM:TINT?" is
    // not evidenced locked: the same 0.1 ns figure in the standard family's form.
    const double figure = std::round(m_model.PpsTiSec() * 1e10) / 1e10;
    if (is(":PTIMe:TINTerval?")) return OneLine(FormatExponent(figure, 3, 3, true));
    return OneLine(FormatSmartClockTi(figure));
  }
  if (is(":DIAGnostic:ROSCillator:EFControl:ABSolute?")) return OneLine(FormatSignedWhole(std::llround(m_model.Efc())));
  if (is(":DIAGnostic:ROSCillator:EFControl:RELative?") || is(":DIAGnostic:ROSCillator:EFControl?")) {
    // Percent of the DAC range: (abs - 524287.5) / 5242.88 fits all four captured pairs of the
    // Z3801A (+809357 and +5.43727E+001 among them, z3801a_hp_single-answers_tint-efc-holdover_tautrack.txt,
    // z3801a_hp_command-map_example-replies_tautrack.txt); the same scale on the others is not evidenced.
    return OneLine(FormatExponent((m_model.Efc() - 524287.5) / 5242.88, 5, 3, true));
  }
  if (is(":SYNChronization:HOLDover:DURation?")) {
    if (locked) return OneLine(m_unit->LockedHoldDuration);
    // "+1.50000E+001,1" 15 s into holdover (z3801a_hp_single-answers_tint-efc-holdover_tautrack.txt).
    return OneLine(FormatExponent(std::floor(now.ElapsedSec - m_options.UnlockAtSec), 5, 3, true) + ",1");
  }
  if (is(":ROSCillator:STATe?") || is(":SYNChronization:STATe?")) {
    // ":SYNC:STAT?" LOCK (Z3801A, 58503A, Symmetricom Z3805A captures); ":ROSC:STAT?" is known to
    // every tree but no capture has its answer: not evidenced, the same word.
    return OneLine(locked ? "LOCK" : m_unit->UnlockedStateWord);
  }
  if (is(":DIAGnostic:LIFetime:COUNt?")) return OneLine(FormatSignedWhole(m_model.LifeCount()));
  if (is(":PTIMe:DATE?") || is(":PTIMe:TIME?") || is(":PTIMe:TIME:STRing?") || is(":PTIMe:TCODe?")) {
    const auto p = base::DecodeDateTime(UnitTimeOf(*m_unit, now.Utc));
    if (is(":PTIMe:DATE?")) return OneLine(Printf("%+d,%+d,%+d", p.year, p.month, p.day));
    if (is(":PTIMe:TIME?")) return OneLine(Printf("%+d,%+d,%+d", p.hour, p.minute, p.second));
    if (is(":PTIMe:TIME:STRing?")) return OneLine(Printf("\"%02d:%02d:%02d\"", p.hour, p.minute, p.second));
    // Format F1 is not decoded: the captured code stands (not modelled).
    if (m_timeCodeFormat == "F1") return OneLine("T1#H3337DCA732000B4");
  }
  // Everything below agrees with the screen of the moment.
  const auto screen = UnitScreenNow(now);
  const auto figures = FiguresOf(screen);
  if (is(":PTIMe:TCODe?")) return TimeCodeAnswer(now, true, figures.Tfom);
  if (is(":SYNChronization:HOLDover:TUNCertainty:PREDicted?")) {
    const std::string figure = SmartClockUncertainty(figures.Predict);
    if (figure.empty()) return NoValue();
    return OneLine(figure + (locked ? ",0" : ",1"));
  }
  // The counts are the screen's: ":GPS:SATellite:VISible:PREDicted:COUNt?" less the tracked
  // count is its "Not Tracking" (z3805a_58503a_prompts_error-queue_smartclockmon.txt).
  if (is(":PTIMe:GPS:SATellite:TRACking:COUNt?") || is(":GPS:SATellite:TRACking:COUNt?"))
    return OneLine(FormatSignedWhole(figures.Tracked));
  if (is(":PTIMe:GPS:SATellite:VISible:PREDicted:COUNt?") || is(":GPS:SATellite:VISible:PREDicted:COUNt?"))
    return OneLine(FormatSignedWhole(figures.Tracked + figures.NotTracked));
  if (is(":SYNChronization:TFOMerit?")) return OneLine(FormatSignedWhole(figures.Tfom));
  if (is(":SYNChronization:FFOMerit?")) return OneLine(FormatSignedWhole(figures.Ffom));
  if (is(":SYSTem:STATus?")) {
    TAnswer a;
    a.Lines = ScreenLines(now);
    a.Screen = true;
    return a;
  }
  if (is(":SYSTem:STATus:LENGth?")) return OneLine(FormatSignedWhole(static_cast<long long>(screen.size())));
  if (is(":SYNChronization:HOLDover:TUNCertainty:PRESent?")) return PresentUncertaintyAnswer(!locked);
  return ExecuteStandard(header, parameter, query, now, m_tree.has_value());
}

TReceiver::TAnswer TReceiver::PresentUncertaintyAnswer(bool holdover) {
  if (!holdover) {
    // Outside holdover the 58503A refuses it (-221 "Settings conflict",
    // 58503a_hp_probe-answers_3704-C.txt), the Symmetricom Z3805A answers nothing
    // (z3805a_symmetricom_session_catalogue.txt); the others as the Z3805A (not evidenced).
    if (m_unit && m_unit->Id == TUnit::HP58503A) {
      m_model.PushError(-221, "Settings conflict");
      TAnswer a;
      a.Error = true;
      return a;
    }
    return {};
  }
  // In holdover: the screen's "Present" figure in the prediction's form, "+1.0E-006,1" (no capture
  // has this answer: not evidenced).
  const std::string present(kPresentText);
  return OneLine(SmartClockUncertainty(present.substr(present.find_first_not_of(' ', 8))) + ",1");
}

TReceiver::TAnswer TReceiver::ExecuteUccmp(const std::string& header, const std::string& parameter, bool query,
                                           const TSimTime& now) {
  // One model of the UCCM-P: everything from uccm-p_trimble_session-hexdump_locked.txt unless
  // marked otherwise. Played as the generic family (no unit) it differs only where the family's
  // made-up figures do: its identity, its screen (generated, carrying its own opening and closing
  // empty lines) and its EFC, answered absolute instead of relative.
  auto is = [&](const char* pattern) { return MatchesScpi(pattern, header); };
  auto refuse = [](const char* text) {
    TAnswer a;
    a.Lines.push_back(text);
    a.Error = true;
    return a;
  };
  if (query && parameter.empty()) {
    if (is("*IDN?")) return OneLine(Identity());
    if (is("SYSTem:STATus?")) {
      // CR LF first, then the lines, each ending CR LF NUL, then an empty line.
      TAnswer a = ScreenAnswer(now);
      if (m_unit) {
        a.Head = "\r\n";
        a.Tail = "\r\n";
      }
      return a;
    }
    if (is("SYNChronization:TINTerval?")) {
      // Without a lock: an empty line before "Command complete"
      // (uccm-p_trimble_syst-stat_no-antenna-warmup.txt).
      if (!Locked(now)) return OneLine("");
      return OneLine(FormatExponent(m_model.PpsTiSec(), 6, 2, false));
    }
    // "19.71": percent with two decimals; the scale behind it is not evidenced.
    if (m_unit && is("DIAGnostic:ROSCillator:EFControl:RELative?"))
      return OneLine(FormatFixed((m_model.Efc() - 524287.5) / 5242.88, 2, false));
    if (!m_unit && is("DIAGnostic:ROSCillator:EFControl:ABSolute?"))
      return OneLine(m_options.EfcFraction ? FormatFixed(m_model.Efc(), 3, false)
                                           : std::to_string(static_cast<long long>(m_model.Efc())));
    if (is("DIAGnostic:LOOP?")) {
      // Not modelled: the captured answer as it stands.
      TAnswer a;
      a.Lines = {"LINK0: [-1.00E+00]", "DAC_LINK    DAC_AVG    DAC_GPS   FREQ_CORR  LINK_OFF   FREQ_DIFF  FREQ_FRAC",
                 "+5.91E-08  +5.91E-08  +5.91E-08  +0.00E+00  -1.97E-12  -1.97E-12  -3.62E-11"};
      return a;
    }
    // "1" locked, "0" without a lock (uccm-p_trimble_syst-stat_no-antenna-warmup.txt).
    if (is("LED:GPSLock?")) return OneLine(m_model.StateWord() == "LOCK" ? "1" : "0");
    // Known to the unit but refused, as captured.
    if (is("SYNChronization:HOLDover:DURation?")) return refuse("Command error");
    // The error queue: not evidenced; answered as the standard family does.
    if (is("SYSTem:ERRor?")) {
      const auto entry = m_model.PopError();
      if (!entry) return OneLine("+0,\"No error\"");
      return OneLine(Printf("%+d,\"%s\"", entry->Code, entry->Text.c_str()));
    }
  }
  if (!query && parameter.empty() && is("*CLS")) {  // not evidenced
    m_model.ClearErrors();
    return {};
  }
  // "GPS:POS:SURV:STAT?" and "GPS:POS:SURV:PROG?" (SmartClock headers) are undefined here; that
  // every other header is: not evidenced.
  return refuse("Undefined header");
}

TReceiver::TAnswer TReceiver::ExecuteJacksonUnit(const std::string& header, const std::string& parameter, bool query,
                                                 const TSimTime& now) {
  // Answers from jackson-labs_ln-rb-gpsdo_real-outputs.txt; what the unit knows from its HELP?
  // tree there.
  auto is = [&](const char* pattern) { return JacksonMatches(pattern, header); };
  const bool locked = Locked(now);
  const auto p = base::DecodeDateTime(UnitTimeOf(*m_unit, now.Utc));
  if (query && parameter.empty()) {
    if (is("*IDN?")) return OneLine(Identity());
    if (is("SYSTem:STATus?")) {
      TAnswer a;
      a.Lines = ScreenLines(now);
      a.Screen = true;
      return a;
    }
    // "6.763E-08". Without a lock: not evidenced, the figure goes on.
    if (is("SYNChronization:TINTerval?") || is("PTIMe:TINTerval?"))
      return OneLine(FormatExponent(m_model.PpsTiSec(), 3, 2, false));
    if (is("HELP?")) {
      TAnswer a;
      a.Lines = screens::kJacksonHelp;
      return a;
    }
    if (is("SYNChronization:LOCKed?")) return OneLine(locked ? "1" : "0");
    if (is("SYNChronization:HOLDover:DURation?")) {
      if (locked) return OneLine(m_unit->LockedHoldDuration);
      return OneLine(
          Printf("%lld,1", static_cast<long long>(now.ElapsedSec - m_options.UnlockAtSec)));  // not evidenced
    }
    // "EFControl Absolute: -82.000000", "EFControl Relative: -0.410000%" in the DIAG? block; the
    // single queries' texts are not evidenced and follow the block.
    if (is("DIAGnostic:ROSCillator:EFControl:ABSolute?")) return OneLine(FormatFixed(m_model.Efc(), 6, false));
    if (is("DIAGnostic:ROSCillator:EFControl:RELative?")) return OneLine(FormatFixed(m_model.Efc() / 200.0, 6, false));
    if (is("DIAGnostic:LIFetime:COUNt?")) return OneLine(FormatSignedWhole(m_unit->LifeCount));
    if (is("PTIMe:DATE?")) return OneLine(Printf("%d,%d,%d", p.year, p.month, p.day));
    if (is("PTIMe:TIME?")) return OneLine(Printf("%d,%d,%d", p.hour, p.minute, p.second));
    if (is("PTIMe:TIME:STRing?"))
      return OneLine(Printf("%02d:%02d:%02d", p.hour, p.minute, p.second));  // not evidenced
    // "20" tracked; the visible count of the record (19) is below it and follows no rule found:
    // here it is the screen's tracked plus not tracked (not evidenced).
    const auto figures = FiguresOf(ScreenLines(now));
    if (is("GPS:SATellite:TRAcking:COUNT?")) return OneLine(std::to_string(figures.Tracked));
    if (is("GPS:SATellite:VISible:COUNT?")) return OneLine(std::to_string(figures.Tracked + figures.NotTracked));
  }
  return EchoSwitchOrRefuse(is("SYSTem:COMMunicate:SERial:ECHO"), query, parameter);
}

}  // namespace kavrel::sim
