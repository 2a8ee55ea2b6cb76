#pragma once
// The receiver families the simulator can play, and what tells them apart on the wire.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::sim {

enum class TFamily {
  Z3811,
  Z3812,
  Z3815,
  Z3816,
  Z3817,
  HP58503,
  Uccmp,
  Jackson,
  Csac,
  GpsTcxo,
  GpsOcxo,
  Mtron,
  Unknown,
  Silent,
};

// How a family talks: the standard SmartClock dialect (echo, "scpi > "), the UCCM-P dialect
// (no echo, "Command complete", "UCCM-P >"), the Jackson Labs / Mtron dialect, or nothing at all.
enum class TDialect { Standard, Uccmp, Jackson, Silent };

// The command-line names, in the order --help lists them.
const std::vector<std::string>& FamilyNames();
std::optional<TFamily> FamilyFromName(std::string_view name);
std::string FamilyName(TFamily family);

TDialect DialectOf(TFamily family);

// The "*IDN?" answer (empty for the silent receiver).
std::string IdentityOf(TFamily family);

}  // namespace kavrel::sim
