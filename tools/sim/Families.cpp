#include "sim/Families.h"

#include <array>
#include <utility>

namespace kavrel::sim {
namespace {

struct FamilyInfo {
  Family family;
  const char* name;
  Dialect dialect;
  const char* identity;
};

// Identities follow the shape of the captured ones (maker, model, serial, firmware); serial
// numbers are made up. The UCCM-P answer carries the "090-" part number prefix that marks the
// family; the Jackson group has one identity per key word.
constexpr std::array<FamilyInfo, 14> kFamilies{{
    {Family::Z3811, "z3811", Dialect::Standard, "HEWLETT-PACKARD,Z3811A,3825A00011,3826-A"},
    {Family::Z3812, "z3812", Dialect::Standard, "HEWLETT-PACKARD,Z3812A,3825A00012,3826-A"},
    {Family::Z3815, "z3815", Dialect::Standard, "HEWLETT-PACKARD,Z3815A,3910A00015,4010-A"},
    {Family::Z3816, "z3816", Dialect::Standard, "HEWLETT-PACKARD,Z3816A,3832A00016,3752-A"},
    {Family::Z3817, "z3817", Dialect::Standard, "HEWLETT-PACKARD,Z3817A,3832A00017,3752-A"},
    {Family::HP58503, "58503", Dialect::Standard, "HEWLETT-PACKARD,58503A,3710A00003,3704-C"},
    {Family::Uccmp, "uccmp", Dialect::Uccmp, "SYMMETRICOM,UCCM-P,090-57964-80,V2.0.1.6-01"},
    {Family::Jackson, "jackson", Dialect::Jackson, "Jackson Labs, LN Rb GPSDO (SIM), Firmware Rev 1.17"},
    {Family::Csac, "csac", Dialect::Jackson, "CSAC GPSDO, Firmware Rev 1.17"},
    {Family::GpsTcxo, "gpstcxo", Dialect::Jackson, "GPSTCXO, Firmware Rev 2.06"},
    {Family::GpsOcxo, "gpsocxo", Dialect::Jackson, "GPSOCXO, Firmware Rev 2.06"},
    {Family::Mtron, "mtron", Dialect::Jackson, "MTRON,GPSDO,SIM000021,1.00"},
    {Family::Unknown, "unknown", Dialect::Standard, "ACME INSTRUMENTS,TIMEBASE,SIM000013,1.0"},
    {Family::Silent, "silent", Dialect::Silent, ""},
}};

const FamilyInfo& Info(Family family) {
  for (const auto& info : kFamilies)
    if (info.family == family) return info;
  return kFamilies.back();
}

}  // namespace

const std::vector<std::string>& FamilyNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const auto& info : kFamilies) list.emplace_back(info.name);
    return list;
  }();
  return names;
}

std::optional<Family> FamilyFromName(std::string_view name) {
  for (const auto& info : kFamilies)
    if (name == info.name) return info.family;
  return std::nullopt;
}

std::string FamilyName(Family family) {
  return Info(family).name;
}

Dialect DialectOf(Family family) {
  return Info(family).dialect;
}

std::string IdentityOf(Family family) {
  return Info(family).identity;
}

}  // namespace kavrel::sim
