#pragma once
// One simulated receiver on a serial line: bytes in, bytes out. It echoes, answers, prompts and
// misbehaves as its options say. It has no clock of its own: every call says what time it is, so
// tests run it without waiting.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "sim/HeaderTree.h"
#include "sim/ReceiverModel.h"
#include "sim/SimOptions.h"
#include "sim/Units.h"

namespace kavrel::sim {

struct TSimTime {
  double ElapsedSec = 0;    // since the simulator started
  base::TDateTime Utc = 0;  // the computer's UTC clock
};

// A piece of output and the silence before it.
struct TOutputChunk {
  double DelaySec = 0;
  std::string Bytes;
  bool Interject = false;  // sent unasked the moment it is due, even in the middle of a reply
};

// True when a command header matches a SCPI pattern such as ":PTIMe:TINTerval?": case does not
// matter, the leading colon is optional, and each node may be given in any length from its short
// form (the upper-case letters) up to its long form; a numeric suffix defaults to 1.
bool MatchesScpi(std::string_view pattern, std::string_view header);

class TReceiver {
 public:
  explicit TReceiver(const TSimOptions& options);

  // Use these lines as the status screen instead of the generated one.
  void SetSavedScreen(std::vector<std::string> lines);

  // Bytes that arrived from the line; returns what the receiver sends back, in order.
  std::vector<TOutputChunk> Feed(std::string_view input, const TSimTime& now);
  // Called now and then without input: lets time pass; returns anything sent unasked (the
  // Trimble UCCM-P's binary time code every 2 s; nothing from the others, as captured).
  std::vector<TOutputChunk> Tick(const TSimTime& now);

  // The whole text of a status screen as it would be sent now (for --help-style dumps and tests).
  std::vector<std::string> ScreenLines(const TSimTime& now);
  std::string Prompt() const;

  TReceiverModel& Model() { return m_model; }
  // The unit played (nullptr for a generic family).
  const TUnitProfile* Profile() const { return m_unit; }
  bool Locked(const TSimTime& now) const;
  bool EchoOn() const { return m_echo; }
  // Every complete command line received, for logging.
  const std::vector<std::string>& CommandLog() const { return m_commandLog; }

 private:
  struct TAnswer {
    std::vector<std::string> Lines;
    bool Screen = false;  // a status screen: line ends may get NULs, a stall falls in its middle
    bool Error = false;   // the command was refused
    std::string Head;     // bytes before the first line
    std::string Tail;     // bytes after the last line end
    // A time code: the UTC moment (computer clock) its on-time character is due; 0 for other answers.
    base::TDateTime OnTimeUtc = 0;
  };
  // The F2 answer to ":PTIM:TCOD?": its 'T' is due 980 ms before the next whole second of the unit's
  // clock that leaves the echo and the unit's answer latency time to go first, and the code names
  // that second.
  TAnswer TimeCodeAnswer(const TSimTime& now, bool unitClock, int tfom);

  static TAnswer OneLine(std::string text);
  TAnswer ScreenAnswer(const TSimTime& now);
  void Advance(const TSimTime& now);
  std::vector<TOutputChunk> HandleLine(const std::string& line, const TSimTime& now);
  TAnswer Execute(const std::string& command, const TSimTime& now);
  // headerKnown: a firmware tree has accepted the header already; what is not modelled here then
  // gets an empty answer instead of being refused.
  TAnswer ExecuteStandard(const std::string& header, const std::string& parameter, bool query, const TSimTime& now,
                          bool headerKnown = false);
  TAnswer ExecuteJackson(const std::string& header, const std::string& parameter, bool query, const TSimTime& now);
  TAnswer ExecuteUccmp(const std::string& header, const std::string& parameter, bool query, const TSimTime& now);
  TAnswer ExecuteSmartClock(std::string header, const std::string& parameter, bool query, const TSimTime& now);
  TAnswer ExecuteJacksonUnit(const std::string& header, const std::string& parameter, bool query, const TSimTime& now);
  TAnswer NoValue();
  // The last resort of the Jackson dialects: "SYSTem:COMMunicate:SERial:ECHO ON|OFF" (echoHeader: the
  // header named it) switches the echo and answers nothing; anything else is "Command Error".
  TAnswer EchoSwitchOrRefuse(bool echoHeader, bool query, const std::string& parameter);
  // ":SYNC:HOLD:TUNC:PRES?" in or out of holdover.
  TAnswer PresentUncertaintyAnswer(bool holdover);
  std::vector<std::string> UnitScreenNow(const TSimTime& now);
  std::string Identity() const;
  std::string TrimbleFrame(const TSimTime& now) const;
  std::string Garbage();
  std::string Burst(const TSimTime& now);
  double SkyElapsed(const TSimTime& now) const;

  TSimOptions m_options;
  TDialect m_dialect;
  TReceiverModel m_model;
  std::vector<std::string> m_savedScreen;
  bool m_hasSavedScreen = false;
  std::string m_line;
  bool m_lastWasCr = false;
  bool m_echo = true;
  bool m_pendingBlank = false;
  bool m_burstPending = false;
  double m_nextBurstSec = 2;
  long m_answers = 0;
  std::string m_timeCodeFormat = "F2";
  std::vector<std::string> m_commandLog;
  const TUnitProfile* m_unit = nullptr;
  std::optional<THeaderTree> m_tree;
  bool m_lateBlank = false;
  std::string m_oncePrompt;  // replaces the next prompt only
  double m_nextFrameSec = 2;
};

}  // namespace kavrel::sim
