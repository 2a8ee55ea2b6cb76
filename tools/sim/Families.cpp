/*
 * Maps each simulated device family to a short name, a command dialect and the identity string it
 * answers with, all kept in one constant table. Every lookup scans that table in order:
 * FamilyFromName and FamilyNames go by name, while FamilyName, DialectOf and IdentityOf go by
 * family. A family not in the table falls back to the last entry, the silent one, whose identity
 * is empty. FamilyNames builds its list once, in table order.
 */
#include "sim/Families.h"

#include <array>
#include <utility>

namespace kavrel::sim {
namespace {

struct TFamilyInfo {
  TFamily family;
  const char* name;
  TDialect dialect;
  const char* identity;
};

// Identities follow the shape of the captured ones (maker, model, serial, firmware); serial
// numbers are made up. The UCCM-P answer carries the "090-" part number prefix that marks the
// family; the Jackson group has one identity per key word.
constexpr std::array<TFamilyInfo, 14> kFamilies{{
    {TFamily::Z3811, "z3811", TDialect::Standard, "HEWLETT-PACKARD,Z3811A,3825A00011,3826-A"},
    {TFamily::Z3812, "z3812", TDialect::Standard, "HEWLETT-PACKARD,Z3812A,3825A00012,3826-A"},
    {TFamily::Z3815, "z3815", TDialect::Standard, "HEWLETT-PACKARD,Z3815A,3910A00015,4010-A"},
    {TFamily::Z3816, "z3816", TDialect::Standard, "HEWLETT-PACKARD,Z3816A,3832A00016,3752-A"},
    {TFamily::Z3817, "z3817", TDialect::Standard, "HEWLETT-PACKARD,Z3817A,3832A00017,3752-A"},
    {TFamily::HP58503, "58503", TDialect::Standard, "HEWLETT-PACKARD,58503A,3710A00003,3704-C"},
    {TFamily::Uccmp, "uccmp", TDialect::Uccmp, "SYMMETRICOM,UCCM-P,090-57964-80,V2.0.1.6-01"},
    {TFamily::Jackson, "jackson", TDialect::Jackson, "Jackson Labs, LN Rb GPSDO (SIM), Firmware Rev 1.17"},
    {TFamily::Csac, "csac", TDialect::Jackson, "CSAC GPSDO, Firmware Rev 1.17"},
    {TFamily::GpsTcxo, "gpstcxo", TDialect::Jackson, "GPSTCXO, Firmware Rev 2.06"},
    {TFamily::GpsOcxo, "gpsocxo", TDialect::Jackson, "GPSOCXO, Firmware Rev 2.06"},
    {TFamily::Mtron, "mtron", TDialect::Jackson, "MTRON,GPSDO,SIM000021,1.00"},
    {TFamily::Unknown, "unknown", TDialect::Standard, "ACME INSTRUMENTS,TIMEBASE,SIM000013,1.0"},
    {TFamily::Silent, "silent", TDialect::Silent, ""},
}};

// The fallback gives the last entry, the silent family.
const TFamilyInfo& Info(TFamily family) {
  for (const auto& info : kFamilies)
    if (info.family == family) return info;
  return kFamilies.back();
}

}  // namespace

const std::vector<std::string>& FamilyNames() {
  // Built once, at the first call, by a function-local static, and then shared by every caller.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const auto& info : kFamilies) list.emplace_back(info.name);
    return list;
  }();
  return names;
}

// The match is exact and case-sensitive: "Z3811" finds nothing, while "z3811" finds Z3811.
std::optional<TFamily> FamilyFromName(std::string_view name) {
  for (const auto& info : kFamilies)
    if (name == info.name) return info.family;
  return std::nullopt;
}

std::string FamilyName(TFamily family) {
  return Info(family).name;
}

TDialect DialectOf(TFamily family) {
  return Info(family).dialect;
}

// For the silent family this returns an empty string.
std::string IdentityOf(TFamily family) {
  return Info(family).identity;
}

}  // namespace kavrel::sim
