/*
 * Holds the constant table of MTIE and TDEV masks as piecewise limits, finds a mask by its short
 * name, evaluates a mask's limit at a tau, and judges a series of (tau, value) points against it
 * into one verdict and one text row. AllMasks builds the table once as function-local statics.
 * FindMask, MaskNames, MaskLimit and JudgeMask all read it through that reference, and
 * MaskVerdictRow formats what JudgeMask returns.
 */
#include "stability/Masks.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kavrel::stability {

namespace {

// Unit factors that turn a piece's microseconds or nanoseconds into seconds through
// TMaskPiece::unitS.
constexpr double kUs = 1e-6, kNs = 1e-9;
// Upper end of a last piece: every finite tau above its lower end falls inside it.
constexpr double kOpen = std::numeric_limits<double>::infinity();

// a tau + b (us): the first pieces of the MTIE masks of G.811 and G.8272.
TMaskPiece Linear(double lo, double hi, double a, double b, double unit) {
  return {lo, hi, a, 1, b, unit};
}
TMaskPiece Flat(double lo, double hi, double value, double unit) {
  // Power 0 makes tau^0 = 1 and coefficient 0 drops it, so the limit is the offset alone at every
  // tau of the range.
  return {lo, hi, 0, 0, value, unit};
}
TMaskPiece Power(double lo, double hi, double coefficient, double power, double unit) {
  return {lo, hi, coefficient, power, 0, unit};
}

void AppendGeneral(std::string& out, double value, int digits) {
  char buffer[64];
  // The caller chooses the significant digits; the text is appended without a terminator, up to
  // result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  out.append(buffer, result.ptr);
}

}  // namespace

const std::vector<TMask>& AllMasks() {
  // PRC and PRTC-A share the TDEV mask of G.811.
  static const std::vector<TMaskPiece> kPrcTdev = {Flat(0.1, 100, 3, kNs), Linear(100, 1000, 0.03, 0, kNs),
                                                   Flat(1000, 10000, 30, kNs)};
  // Worked limit: prc MTIE at tau = 1000 s takes the first piece, because the second excludes its
  // lower end. That gives (0.275e-3 x 1000 + 0.025) us = 0.3 us = 3e-7 s.
  static const std::vector<TMask> kMasks = {
      {"prc", "G.811 PRC", {Linear(0.1, 1000, 0.275e-3, 0.025, kUs), Linear(1000, kOpen, 1e-5, 0.29, kUs)}, kPrcTdev},
      {"prtc-a", "G.8272 PRTC-A", {Linear(0.1, 273, 0.275e-3, 0.025, kUs), Flat(273, kOpen, 0.1, kUs)}, kPrcTdev},
      {"prtc-b",
       "G.8272 PRTC-B",
       {Linear(0.1, 54.5, 0.275e-3, 0.025, kUs), Flat(54.5, kOpen, 0.04, kUs)},
       {Flat(0.1, 100, 1, kNs), Linear(100, 500, 0.01, 0, kNs), Flat(500, 100000, 5, kNs)}},
      {"eec1",
       "G.8262 EEC option 1",
       {Flat(0.1, 1, 40, kNs), Power(1, 100, 40, 0.1, kNs), Power(100, 1000, 25.25, 0.2, kNs)},
       {Flat(0.1, 25, 3.2, kNs), Power(25, 100, 0.64, 0.5, kNs), Flat(100, 1000, 6.4, kNs)}},
  };
  return kMasks;
}

const TMask* FindMask(std::string_view name) {
  for (const TMask& mask : AllMasks())
    if (name == mask.name) return &mask;
  return nullptr;
}

std::string MaskNames() {
  std::string names;
  // ", " goes only between names, giving "prc, prtc-a, prtc-b, eec1".
  for (const TMask& mask : AllMasks()) names += (names.empty() ? "" : ", ") + std::string(mask.name);
  return names;
}

std::optional<double> MaskLimit(const TMask& mask, TMaskMeasure measure, double tauS) {
  for (const TMaskPiece& p : measure == TMaskMeasure::Mtie ? mask.mtie : mask.tdev) {
    // The first piece whose half-open range (lo, hi] holds tau gives the limit. A tau at or below
    // the first lo, or above the last hi, finds none.
    if (tauS > p.lo && tauS <= p.hi) return (p.coefficient * std::pow(tauS, p.power) + p.offset) * p.unitS;
  }
  return std::nullopt;
}

std::optional<TMaskVerdict> JudgeMask(const TMask& mask, TMaskMeasure measure,
                                      std::span<const std::pair<double, double>> points) {
  std::optional<TMaskVerdict> verdict;
  for (const auto& [tau, value] : points) {
    const auto limit = MaskLimit(mask, measure, tau);
    // Points where the mask is undefined, and NaN or infinite values, are neither judged nor
    // counted.
    if (!limit || !std::isfinite(value)) continue;
    const double margin = *limit - value;
    // The first judged point seeds the verdict, so the smallest margin starts from a real margin
    // rather than from 0.
    if (!verdict) verdict = TMaskVerdict{true, tau, margin, 0};
    // Strict less-than keeps the earliest tau among equal smallest margins.
    if (margin < verdict->marginS) {
      verdict->marginS = margin;
      verdict->tauS = tau;
    }
    ++verdict->points;
  }
  // A value exactly at its limit (margin 0) passes.
  if (verdict) verdict->pass = verdict->marginS >= 0;
  return verdict;
}

std::string MaskVerdictRow(const TMask& mask, TMaskMeasure measure, const std::optional<TMaskVerdict>& verdict) {
  std::string row = std::string("mask,") + mask.name + (measure == TMaskMeasure::Mtie ? ",mtie," : ",tdev,");
  // For example "mask,prc,mtie,none,,\n": the two empty fields keep the column count of a judged
  // row.
  if (!verdict) return row + "none,,\n";
  row += verdict->pass ? "pass," : "fail,";
  AppendGeneral(row, verdict->tauS, 15);
  row += ',';
  // 17 significant digits let the margin be read back as exactly the same double; tau above takes
  // 15.
  AppendGeneral(row, verdict->marginS, 17);
  row += '\n';
  return row;
}

}  // namespace kavrel::stability
