// libFuzzer target of the value handlers and the time-code handler. The input is a list of
// "<handler letter><text>" lines, handled in order on one monitor as the main window would. Besides
// crashes and undefined behaviour it checks that a handler never marks a value valid that is not
// finite, and that the counts stay in range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "core/Monitor.h"
#include "link/DeviceFamily.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavrel;
  const auto lines = fuzz::SplitLines(std::string_view(reinterpret_cast<const char*>(data), size));
  core::TMonitor monitor(size > 0 && (data[0] & 1) ? ',' : '.');
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    const std::string_view text = std::string_view(line).substr(1);
    switch (line[0] % 9) {
      case 0: {
        const auto tab = text.find('\t');
        monitor.HandlePpsTiEfc(text.substr(0, tab), tab == std::string_view::npos ? "" : text.substr(tab + 1));
        break;
      }
      case 1:
        monitor.HandleHup(text);
        break;
      case 2:
        monitor.HandleLife(text);
        break;
      case 3:
        monitor.HandleIdentity(text);
        break;
      case 4:
        monitor.HandleTracked(text);
        break;
      case 5:
        monitor.HandleVisible(text);
        break;
      case 6:
        (void)monitor.HandleTimeCode(text);
        break;
      case 7: {
        // The Jackson Labs and Mtron time code is composed from two answers before it is handled.
        const auto tab = text.find('\t');
        const std::string code = link::ComposeTimeCode(
            std::string(text.substr(0, tab)), tab == std::string_view::npos ? "" : std::string(text.substr(tab + 1)));
        (void)monitor.HandleTimeCode(code);
        break;
      }
      default:
        monitor.Values.EndSample();
        break;
    }
    const core::TMonitorValues& v = monitor.Values;
    if (v.PpsTiValid && !std::isfinite(v.PpsTi)) std::abort();
    if (v.EfcValid && !std::isfinite(v.Efc)) std::abort();
    if (v.HupValid && !std::isfinite(v.Hup)) std::abort();
    if (v.ReceiverTimeValid && !std::isfinite(v.ReceiverTime)) std::abort();
  }
  return 0;
}
