// libFuzzer target of the status and error log loaders: the bytes become "KavrelStatus.Txt" and
// "KavrelError.Txt" in a scratch folder and are loaded as at start-up. Besides crashes it checks that
// both loaders give the same lines, that no line holds a line end, and that the state restored from
// the status log is one of the table's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "record/ErrorLog.h"
#include "record/StatusLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavrel;
  const std::string& folder = fuzz::ScratchFolder();
  record::TStatusLog status(folder);
  record::TErrorLog errors(folder);
  fuzz::WriteWholeFile(status.FilePath(), data, size);
  fuzz::WriteWholeFile(errors.FilePath(), data, size);

  const auto statusLines = status.LoadStatusLog();
  const auto errorLines = errors.LoadErrorLog();
  if (statusLines != errorLines) std::abort();
  for (const std::string& line : statusLines)
    if (line.find('\n') != std::string::npos) std::abort();
  const int state = static_cast<int>(status.LastReceiverState());
  if (state < 0 || state > static_cast<int>(record::TReceiverState::POW)) std::abort();

  // A state word after the reload logs as a change or start, never crashes on the restored state.
  status.HandleReceiverState(46000.5, "LOCK");
  return 0;
}
