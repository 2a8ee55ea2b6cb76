#pragma once
// Receiver families and the pure text rules of the conversation: classifying the "*IDN?" answer,
// cleaning an answer, composing the time code of the Jackson Labs and Mtron families, and reading
// the UCCMP status screen. No state, no I/O: safe on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::link {

enum class TDeviceFamily : std::uint8_t {
  dfZ3812 = 0,
  dfZ3811 = 1,
  dfZ3815 = 2,
  dfZ3816 = 3,
  dfZ3817 = 4,
  dfUCCMP = 5,
  dfJacksonLabs = 6,
  dfHP58503 = 7,
  dfMtron = 8,
  dfUndefined = 9,
  // Units whose identity the first ten codes do not name; they poll like the standard families.
  dfZ3801 = 10,
  dfZ3805 = 11,
};

// The receivers' texts are matched case-blind: upper-cased (ASCII letters only), then searched.
std::string UpperCaseText(std::string text);
bool ContainsText(const std::string& text, const char* part);

// The family of an identity answer: the tests run on the upper-cased text in a fixed order and
// the last match wins. "Z3801" and "Z3805" (HP and Symmetricom) come right after "Z3817"; a
// Trimble UCCM-P names its part number "57964" instead of "090-" and counts as dfUCCMP.
TDeviceFamily ClassifyIdentity(const std::string& answer);
// "Detected Device: Z3812", ... "Detected Device: Undefined".
std::string DetectedDeviceMessage(TDeviceFamily family);
// Whether the "&Time Stabililty Measures" menu item is enabled for the family.
bool TimeStabEnabledFor(TDeviceFamily family);

// Cleans an answer in place: drops everything after the last CR (the prompt), that CR, the first
// exact occurrence of the echoed command, then every CR and LF.
void StripResponse(std::string& buffer, const std::string& currentCommand);

// The "T2yyyymmddhhnnss0000" time code from the cleaned "PTIM:TIME?" and "PTIM:DATE?" answers
// (comma-separated fields). Empty when the parts give no valid calendar date and time.
std::string ComposeTimeCode(const std::string& timeAnswer, const std::string& dateAnswer);

// Shortest general notation, up to 15 significant digits, "." as decimal point ("1.25E-8",
// "-3.2E-6", "0.00125").
std::string FormatDecimal(double value);

// What one UCCMP status screen gives; an unset field leaves its pair untouched.
struct TUccmpValues {
  std::optional<std::string> tracked;
  std::optional<std::string> visible;
  std::optional<std::string> ppsTi;
  std::optional<std::string> hup;
  std::optional<std::string> receiverState;
};
TUccmpValues ExtractUccmpValues(const std::vector<std::string>& lines);

}  // namespace kavrel::link
