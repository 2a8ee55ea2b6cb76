// libFuzzer target of the real-unit framing: the UCCM-P time-code filter fed in pieces, the
// "Command complete" remover, the answer cleaner and the answer classifier. Byte 0 chooses where the
// stream is cut into arrivals. Besides crashes it checks that the filter's output does not depend on
// how the bytes arrived, that no NUL gets through, and that the cleaned answer has no line ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/DeviceFamily.h"
#include "link/Dialect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavrel::link;
  std::size_t step = 1;
  if (size > 0) {
    step = 1 + data[0] % 61;
    ++data;
    --size;
  }
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  TTimeCodeFilter whole;
  std::string atOnce = whole.Feed(bytes);
  atOnce += whole.Flush();

  TTimeCodeFilter pieces;
  std::string inPieces;
  for (std::size_t at = 0; at < bytes.size(); at += step) inPieces += pieces.Feed(bytes.substr(at, step));
  inPieces += pieces.Flush();
  if (pieces.Holding() || whole.Holding()) std::abort();
  if (atOnce != inPieces) std::abort();
  if (atOnce.find('\0') != std::string::npos) std::abort();
  if (atOnce.size() > bytes.size()) std::abort();
  if (whole.TakeFramesRemoved() != pieces.TakeFramesRemoved()) std::abort();

  std::string raw = atOnce;
  RemoveCompleteLines(raw);
  if (raw.size() > atOnce.size()) std::abort();
  // The echo the cleaner looks for: the first line of the text, as a sent command would be.
  const std::string command = raw.substr(0, raw.find('\r'));
  std::string cleaned = raw;
  StripResponse(cleaned, command);
  if (cleaned.find('\r') != std::string::npos || cleaned.find('\n') != std::string::npos) std::abort();
  const TAnswerKind kind = ClassifyAnswer(raw, cleaned);
  if (kind == TAnswerKind::Value && cleaned.empty()) std::abort();
  (void)IsRefusalText(cleaned);
  (void)ClassifyIdentity(cleaned);
  return 0;
}
