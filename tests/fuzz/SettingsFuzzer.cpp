// libFuzzer target of the settings reader: the bytes become the settings file, read by the INI
// codec and LoadSettings. Besides crashes it checks that the values read can be saved and read back
// unchanged (the codec writes what it reads, a line break inside a value as a blank), and that the
// horizon stays within 0 to 90 degrees.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "base/IniFile.h"
#include "core/Settings.h"

namespace {

// The codec writes a line break inside a value as a blank, so that one entry stays one line.
std::string AsWritten(std::string value) {
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  return value;
}

bool SameValues(const kavrel::core::TSettings& a, const kavrel::core::TSettings& b) {
  // Reals are written with 15 significant digits: a hand-typed value with more comes back rounded.
  const bool sameReal = a.efcMantissa == b.efcMantissa || (std::isnan(a.efcMantissa) && std::isnan(b.efcMantissa)) ||
                        std::fabs(a.efcMantissa - b.efcMantissa) <= 1e-14 * std::fabs(a.efcMantissa);
  return a.serial.port == b.serial.port && a.serial.baud == b.serial.baud && a.serial.databits == b.serial.databits &&
         a.serial.stopbits == b.serial.stopbits && a.serial.parity == b.serial.parity && a.serial.dtr == b.serial.dtr &&
         a.serial.rts == b.serial.rts && AsWritten(a.serial.device) == b.serial.device &&
         a.spanMinutes == b.spanMinutes && sameReal && a.efcExponent == b.efcExponent && a.horizonLine == b.horizonLine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavrel;
  const std::string path = fuzz::ScratchFolder() + "/kavrel.ini";
  fuzz::WriteWholeFile(path, data, size);

  core::TSettingsFile settings(path);
  const core::TSettings loaded = settings.LoadSettings();
  for (std::uint8_t degrees : loaded.horizonLine)
    if (degrees > 90) std::abort();

  // The text the codec would write, read back by a fresh codec, gives the same values.
  base::TIniFile copy;
  copy.LoadFromText(settings.File().ToText());
  const std::string again = copy.ToText();
  if (again != settings.File().ToText()) std::abort();

  if (!settings.SaveSettings(loaded)) std::abort();
  core::TSettingsFile reread(path);
  if (!SameValues(loaded, reread.LoadSettings())) std::abort();
  return 0;
}
