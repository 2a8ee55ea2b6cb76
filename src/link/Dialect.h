#pragma once
// What real receivers send besides the answers the cycles ask for, and how an answer is judged:
// the Trimble UCCM-P's binary time-code frames, NUL bytes and "Command complete" lines, the
// refusals of an unknown command, and the values a status screen gives in place of a query.
// Pure text rules and one small stream filter; no I/O. The filter belongs to the thread that
// reads the port; everything else is safe on any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::link {

// Length and end marks of the binary time code the UCCM-P sends unasked every two seconds, also in
// the middle of an answer or a screen line (uccm-p_trimble_session-hexdump_locked.txt: 44 bytes,
// 0xC5 ... 0xCA, after the prompt of the SYST:STAT?, DIAG:LOOP? and GPS:POS:SURV:PROG? replies).
constexpr std::size_t kTimeCodeFrameBytes = 44;
constexpr unsigned char kTimeCodeFrameStart = 0xC5;
constexpr unsigned char kTimeCodeFrameEnd = 0xCA;

// Takes the receiver's bytes as they arrive and hands on only text: every complete time-code frame
// (0xC5, 42 bytes, 0xCA) and every NUL byte is left out. A 0xC5 whose frame is not complete yet is
// held back until the rest arrives; when the 44th byte is not 0xCA the bytes were no frame and go
// on as text. Flush() hands on what is held back (the line went quiet: no frame will follow).
class TTimeCodeFilter {
 public:
  std::string Feed(const std::string& bytes);
  std::string Flush();
  bool Holding() const { return !m_held.empty(); }
  // Frames left out since the last call (for the trace note).
  int TakeFramesRemoved();
  void Reset();

 private:
  std::string m_held;
  int m_framesRemoved = 0;
};

// Removes every line that reads "Command complete" (the UCCM-P's end mark after each answer), with
// its line end, so that it never becomes part of an answer or a screen.
void RemoveCompleteLines(std::string& buffer);
bool IsCompleteLine(const std::string& line);

// How one exchange ended, judged from what came back before and after the clean-up.
enum class TAnswerKind {
  Value,    // a non-empty answer
  Empty,    // no answer: silence, or an empty answer such as the Z3801A's while unlocked (E-230)
  Refused,  // the unit does not know the command: "Undefined header", "Command error", or no answer
            // under an E-113 error prompt
};
// raw: the received text after the frames and "Command complete" lines were taken out, before
// StripResponse; cleaned: the answer after it.
TAnswerKind ClassifyAnswer(const std::string& raw, const std::string& cleaned);
// A refusal text of the UCCM-P ("Command error", "Undefined header") or of the Jackson Labs units
// ("Command Error"), whole answer, any case.
bool IsRefusalText(const std::string& cleaned);

// Values a status screen gives for quantities a unit does not answer by query. Each "...Line" flag
// says whether the screen has the line at all: a screen without it cannot give the quantity (the
// form is refused for this unit); a line without a number ("Predict  --") gives no value now.
struct TScreenValues {
  std::optional<std::string> ppsTi;  // "1PPS TI" line, seconds
  bool ppsTiLine = false;
  std::optional<std::string> hup;  // "Predict" line, seconds
  bool hupLine = false;
  std::optional<std::string> tracked;  // "Tracking: n ... Not Tracking: m"
  std::optional<std::string> visible;  // n + m
  bool trackingLine = false;
  std::optional<std::string> state;  // "LOCK", "HOLD", "REC", "POW"
  bool stateLine = false;
};
TScreenValues ReadScreenValues(const std::vector<std::string>& lines);

// The time zone a SmartClock answers to ":PTIM:TZON?", in minutes: hours and minutes, "+0,+0" on
// the Symmetricom Z3805A (z3805a_symmetricom_session_catalogue.txt). A non-zero zone is not
// evidenced: "-5,+0" or "-5,-30" are read as the zone west of UTC, "+5,+30" east; the hours' sign
// holds for the minutes. Unset for anything else (an empty answer, a refusal, a zone beyond 14 h).
std::optional<int> ParseTimeZoneAnswer(const std::string& cleaned);
// The accumulated leap seconds of ":PTIM:LEAP:ACC?" ("+18" on the Z3801A and the Symmetricom
// Z3805A: z3801a_hp_command-map_example-replies_tautrack.txt, z3805a_symmetricom_session_catalogue.txt),
// 0 to 255; unset for anything else.
std::optional<int> ParseLeapCountAnswer(const std::string& cleaned);

}  // namespace kavrel::link
