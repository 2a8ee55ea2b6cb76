#pragma once
// The ITU-T limits a reference's time error is judged by (MTIE and TDEV against tau in seconds), and
// the verdict of a record against them.
//
// The limits as published: G.811 PRC, G.8272 PRTC-A and PRTC-B, G.8262 EEC option 1. Each is defined
// over ranges of tau, lower end excluded, upper end included. A verdict takes the taus of a series
// that lie where the mask is defined: pass when no value exceeds its limit; the smallest margin
// (limit minus value, negative on a fail) and its tau. The figures of this program are the
// receiver's own 1 PPS against its loop, so a verdict is self-referenced, not a measurement
// against an outside reference.
//
// Threads: pure functions and constant tables, reentrant.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel::stability {

enum class TMaskMeasure { Mtie, Tdev };

// limit(tau) = (coefficient tau^power + offset) x unitS, for lo < tau <= hi.
struct TMaskPiece {
  double lo, hi;
  double coefficient, power, offset;
  double unitS;
};

struct TMask {
  const char* name;   // kavrel-tool's --mask: prc, prtc-a, prtc-b, eec1
  const char* title;  // "G.811 PRC", ...
  std::vector<TMaskPiece> mtie, tdev;
};

const std::vector<TMask>& AllMasks();
const TMask* FindMask(std::string_view name);
// The names, comma-separated, for messages.
std::string MaskNames();

// The limit in seconds at tau, or nothing where the mask is not defined.
std::optional<double> MaskLimit(const TMask& mask, TMaskMeasure measure, double tauS);

struct TMaskVerdict {
  bool pass = false;
  double tauS = 0;     // where the margin is smallest
  double marginS = 0;  // limit minus value there
  int points = 0;      // the points judged
};

// Over the points (tau, value) of a series; nothing when none lies where the mask is defined.
std::optional<TMaskVerdict> JudgeMask(const TMask& mask, TMaskMeasure measure,
                                      std::span<const std::pair<double, double>> points);

// kavrel-tool's row: "mask,NAME,mtie|tdev,pass|fail,TAU,MARGIN\n" (",none,," where no point was judged).
std::string MaskVerdictRow(const TMask& mask, TMaskMeasure measure, const std::optional<TMaskVerdict>& verdict);

// The sentence that goes with every verdict shown.
inline constexpr const char* kSelfReferencedNote =
    "self-referenced: the receiver's own 1 PPS against its loop, not a measurement against an outside reference";

}  // namespace kavrel::stability
