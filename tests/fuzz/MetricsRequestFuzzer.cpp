// libFuzzer target of the metrics server: the bytes are sent as one raw request to a real
// TMetricsServer on the loopback address (cpp-httplib parses it, our handlers answer), the write
// side is shut once the server waits for more, and the answer is read until the server closes.
// Besides crashes it checks that
// - the server closes the connection within a bound (no hang on any request);
// - an answer starts with "HTTP/1.1 ", has whole headers and a body of its Content-Length, and is
//   the only answer on the connection (one request per connection; a "100 Continue" may come first);
// - a 200 is given only to a GET (or HEAD) whose request line names exactly /metrics, and then
//   carries the page as TMetrics renders it (decoded first when the server compressed it);
// - an error answer's body is its status number, as the server's error handler writes it;
// - the server still serves a plain GET /metrics after the input.
// The library itself is the packaged one and carries no coverage counters, so the outcome (status,
// headers, encoding) is fed back through branches of this file.
#include <arpa/inet.h>
#include <brotli/decode.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "net/Metrics.h"

namespace {

using namespace kavrel;

// Longest wait for the server to answer and close: far above its own 3 s request deadline,
// so that a busy machine does not turn into a finding.
constexpr int kAnswerBoundMs = 15000;

[[noreturn]] void Fail(const char* what, std::string_view answer) {
  std::fprintf(stderr, "metrics-request: %s\n--- answer (%zu bytes) ---\n%.*s\n---\n", what, answer.size(),
               static_cast<int>(answer.size() < 2000 ? answer.size() : 2000), answer.data());
  std::abort();
}

// A metric line of the exposition text: "name value" or "name{label="v",...} value".
bool IsSampleLine(std::string_view line) {
  std::size_t i = 0;
  auto nameChar = [](char c, bool first) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':' ||
           (!first && std::isdigit(static_cast<unsigned char>(c)));
  };
  if (line.empty() || !nameChar(line[0], true)) return false;
  while (i < line.size() && nameChar(line[i], i == 0)) ++i;
  if (i < line.size() && line[i] == '{') {
    ++i;
    while (i < line.size() && line[i] != '}') {
      if (!nameChar(line[i], true)) return false;
      while (i < line.size() && nameChar(line[i], false)) ++i;
      if (line.substr(i, 2) != "=\"") return false;
      i += 2;
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\') {
          if (i + 1 >= line.size() || std::string_view("\\\"n").find(line[i + 1]) == std::string_view::npos)
            return false;
          ++i;
        }
        ++i;
      }
      if (i >= line.size()) return false;
      ++i;  // closing quote
      if (i < line.size() && line[i] == ',') ++i;
    }
    if (i >= line.size()) return false;
    ++i;  // closing brace
  }
  if (i >= line.size() || line[i] != ' ') return false;
  const std::string value(line.substr(i + 1));
  if (value == "+Inf" || value == "-Inf" || value == "NaN") return true;
  char* end = nullptr;
  std::strtod(value.c_str(), &end);
  return !value.empty() && end == value.c_str() + value.size();
}

bool IsExposition(std::string_view page) {
  if (page.empty() || page.back() != '\n') return false;
  std::size_t start = 0;
  while (start < page.size()) {
    const std::size_t end = page.find('\n', start);
    const std::string_view line = page.substr(start, end - start);
    const bool comment = line.substr(0, 7) == "# HELP " || line.substr(0, 7) == "# TYPE ";
    if (!comment && !IsSampleLine(line)) return false;
    start = end + 1;
  }
  return true;
}

// The figures the server shows: every family with a value, and an identity that needs escaping.
const net::TMetrics& Figures() {
  static net::TMetrics metrics;
  static const bool filled = [] {
    net::TMetrics& m = metrics;
    // A fixed clock: the page's ages are the same at every request.
    m.SetClock([] { return 1797000012.5; });
    m.SetIdentity("HEWLETT-PACKARD,Z3801A,3542A01234,\"odd\\unit\"");
    net::TMetricsSample s;
    s.PpsTi = -3.5e-9;
    s.Efc = 809357;
    s.Hup = 6.5e-6;
    s.Tracked = 7;
    s.Visible = 9;
    s.State = "LOCK";
    s.UnixTime = 1797000000;
    s.DataLineWritten = true;
    m.RecordSample(s);
    m.SetTimeouts(3, 1);
    m.SetLinkUp(true);
    return true;
  }();
  (void)filled;
  return metrics;
}

const std::string& Page() {
  static const std::string page = [] {
    std::string p = Figures().Render();
    if (!IsExposition(p)) Fail("the rendered page is not exposition text", p);
    return p;
  }();
  return page;
}

int ServerPort() {
  static net::TMetricsServer server(Figures());
  static const int port = [] {
    std::string error;
    if (!server.Start("127.0.0.1:0", error)) {
      std::fprintf(stderr, "metrics-request: %s\n", error.c_str());
      std::abort();
    }
    return server.Port();
  }();
  return port;
}

// The server's end of a connection of ours: the socket in this process whose peer is our end.
int ServerEnd(int clientFd) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(clientFd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
  int found = -1;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  while (const dirent* entry = ::readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    if (fd == clientFd || entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    sockaddr_in peer{}, mine{};
    socklen_t peerLength = sizeof peer, mineLength = sizeof mine;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 && peer.sin_family == AF_INET &&
        peer.sin_port == local.sin_port && ::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineLength) == 0 &&
        mine.sin_port == htons(static_cast<std::uint16_t>(ServerPort()))) {
      found = fd;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

// True when every other thread of this process sleeps: the server's threads are all waiting, none
// is still reading, parsing, rendering or compressing.
bool OthersAsleep() {
  const long self = static_cast<long>(::gettid());
  DIR* folder = ::opendir("/proc/self/task");
  if (folder == nullptr) return false;
  bool asleep = true;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9' || std::atol(entry->d_name) == self) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", entry->d_name);
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) continue;  // the thread has just ended
    char line[512];
    const std::size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = '\0';
    const char* close = std::strrchr(line, ')');  // "tid (name) S ..."
    if (close == nullptr || close[1] != ' ' || (close[2] != 'S' && close[2] != 'I')) asleep = false;
  }
  ::closedir(folder);
  return asleep;
}

// Sends the request and reads until the server closes; a close not within the bound is a finding.
// The server takes a client that has shut its write side for gone and does not answer it, so the
// write side is shut only once the server has read every byte and all its threads sleep without an
// answer: it is then waiting for more, and the end of input lets it finish at once instead of after
// its read time-out.
std::string Exchange(std::string_view request, bool waitForAnswer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) std::abort();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(ServerPort()));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("no connection to the server", {});
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server stopped reading and closed
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  bool shut = false;
  int serverEnd = -1;
  int idle = 0;  // polls in a row with all bytes read, the server asleep and no answer
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerBoundMs);
  for (;;) {
    if (std::chrono::steady_clock::now() > end) Fail("the server neither answered nor closed in time", answer);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1) <= 0) {
      // After "100 Continue" the server reads the body the same way.
      if (shut || waitForAnswer || (!answer.empty() && answer != "HTTP/1.1 100 Continue\r\n\r\n")) continue;
      if (serverEnd < 0) serverEnd = ServerEnd(fd);
      int unread = 1;
      if (serverEnd >= 0 && ::ioctl(serverEnd, FIONREAD, &unread) != 0) unread = 1;
      idle = unread == 0 && OthersAsleep() ? idle + 1 : 0;
      if (idle >= 2) {
        ::shutdown(fd, SHUT_WR);
        shut = true;
      }
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;  // closed (or reset after an answer it had already sent)
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (std::getenv("KAVREL_FUZZ_TRACE") != nullptr)
    std::fprintf(stderr, "metrics-request: %zu bytes sent, write side %s, answer: %.*s\n", sent, shut ? "shut" : "open",
                 static_cast<int>(std::min(answer.size(), answer.find("\r\n\r\n"))), answer.c_str());
  return answer;
}

struct TAnswer {
  int Status = 0;
  std::map<std::string, std::string> Headers;  // names in lower case
  std::string Body;
  std::size_t Length = 0;  // bytes of the whole answer
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One answer from the start of text; fails on anything but a whole HTTP/1.1 answer.
TAnswer ParseAnswer(std::string_view text, bool head = false) {
  const std::string_view full = text;
  if (text.substr(0, 9) != "HTTP/1.1 ") Fail("the answer does not start with \"HTTP/1.1 \"", full);
  const std::size_t headEnd = text.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) Fail("the answer's headers are not whole", full);
  TAnswer answer;
  const std::string_view status = text.substr(9, 4);
  if (status.size() < 4 || !std::isdigit(static_cast<unsigned char>(status[0])) ||
      !std::isdigit(static_cast<unsigned char>(status[1])) || !std::isdigit(static_cast<unsigned char>(status[2])) ||
      status[3] != ' ')
    Fail("the status line has no three-digit status", full);
  answer.Status = (status[0] - '0') * 100 + (status[1] - '0') * 10 + (status[2] - '0');
  std::size_t pos = text.find("\r\n") + 2;
  while (pos < headEnd) {
    const std::size_t eol = text.find("\r\n", pos);
    const std::string_view line = text.substr(pos, eol - pos);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) Fail("a header line has no colon", full);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    answer.Headers[Lower(std::string(line.substr(0, colon)))] = std::string(value);
    pos = eol + 2;
  }
  std::size_t bodyLength = 0;
  if (answer.Status != 100 && !head) {  // an answer to HEAD has the headers of a GET and no body
    const auto length = answer.Headers.find("content-length");
    if (length == answer.Headers.end()) Fail("the answer has no Content-Length", full);
    bodyLength = std::strtoull(length->second.c_str(), nullptr, 10);
  }
  if (text.size() - (headEnd + 4) < bodyLength) Fail("the answer's body is shorter than its Content-Length", full);
  answer.Body = std::string(text.substr(headEnd + 4, bodyLength));
  answer.Length = headEnd + 4 + bodyLength;
  return answer;
}

std::string Gunzip(const std::string& body, std::string_view full) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) std::abort();
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    char buffer[4096];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) Fail("a gzip body does not decode", full);
  return out;
}

std::string Unbrotli(const std::string& body, std::string_view full) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::size_t availIn = body.size();
  const auto* nextIn = reinterpret_cast<const std::uint8_t*>(body.data());
  BrotliDecoderResult rc = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buffer[4096];
    std::size_t availOut = sizeof buffer;
    std::uint8_t* nextOut = buffer;
    rc = BrotliDecoderDecompressStream(state, &availIn, &nextIn, &availOut, &nextOut, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - availOut);
  }
  BrotliDecoderDestroyInstance(state);
  if (rc != BROTLI_DECODER_RESULT_SUCCESS) Fail("a brotli body does not decode", full);
  return out;
}

std::string DecodedBody(const TAnswer& answer, std::string_view full) {
  const auto encoding = answer.Headers.find("content-encoding");
  if (encoding == answer.Headers.end()) return answer.Body;
  if (encoding->second == "gzip") return Gunzip(answer.Body, full);
  if (encoding->second == "br") return Unbrotli(answer.Body, full);
  Fail("an unknown Content-Encoding", full);
}

// Fields of a request line split as the server splits them: at single blanks, each field trimmed of
// blanks and tabs, empty fields left out.
std::vector<std::string_view> Fields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != separator) continue;
    std::string_view field = text.substr(start, i - start);
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
    if (!field.empty()) fields.push_back(field);
    start = i + 1;
  }
  return fields;
}

// %XX and %uXXXX decoded (a code above the ASCII range only has to differ from any path of ours).
std::string DecodedPath(std::string_view text) {
  auto hex = [](std::string_view digits, unsigned& value) {
    value = 0;
    for (char c : digits) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      value = value * 16 +
              static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return true;
  };
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '%' && i + 5 < text.size() && text[i + 1] == 'u' && hex(text.substr(i + 2, 4), value)) {
      path += value < 0x80 ? static_cast<char>(value) : '\x80';
      i += 5;
    } else if (text[i] == '%' && i + 2 < text.size() && text[i + 1] != 'u' && hex(text.substr(i + 1, 2), value)) {
      path += static_cast<char>(value);
      i += 2;
    } else {
      path += text[i];
    }
  }
  return path;
}

// Method and routed path of the input's first line, as far as the server takes them: the line must
// end in CR LF, hold no NUL and be at most 8192 bytes; the method is the first field (kept even when
// the rest of the line is refused), the path the target's first part before '?' (and before a
// fragment), decoded.
struct TRequestLine {
  std::string Method;
  std::string Path;
};
TRequestLine RequestLine(std::string_view request) {
  TRequestLine result;
  const std::size_t newline = request.find('\n');
  if (newline == std::string_view::npos || newline + 1 > 8192) return result;
  std::string_view line = request.substr(0, newline + 1);
  if (line.find('\0') != std::string_view::npos || line.size() < 2 || line[line.size() - 2] != '\r') return result;
  const auto fields = Fields(line.substr(0, line.size() - 2), ' ');
  if (!fields.empty()) result.Method = std::string(fields[0]);
  if (fields.size() >= 2) {
    // A fragment ("#...") names a part of the page, not another page: the server drops it.
    const auto parts = Fields(fields[1].substr(0, fields[1].find('#')), '?');
    if (!parts.empty()) result.Path = DecodedPath(parts[0]);
  }
  return result;
}

// Distinct outcomes take distinct branches, so that libFuzzer keeps inputs that reach them.
volatile int g_outcome = 0;
void NoteOutcome(const TAnswer& answer) {
  switch (answer.Status) {
    case 100:
      g_outcome = 1;
      break;
    case 200:
      g_outcome = 2;
      break;
    case 206:
      g_outcome = 3;
      break;
    case 400:
      g_outcome = 4;
      break;
    case 404:
      g_outcome = 5;
      break;
    case 405:
      g_outcome = 6;
      break;
    case 413:
      g_outcome = 7;
      break;
    case 414:
      g_outcome = 8;
      break;
    case 416:
      g_outcome = 9;
      break;
    case 417:
      g_outcome = 10;
      break;
    case 500:
      g_outcome = 11;
      break;
    case 501:
      g_outcome = 12;
      break;
    case 505:
      g_outcome = 13;
      break;
    default:
      g_outcome = 14;
      break;
  }
  if (answer.Headers.count("content-encoding")) g_outcome = g_outcome + 20;
  if (answer.Headers.count("content-range")) g_outcome = g_outcome + 40;
  const auto type = answer.Headers.find("content-type");
  if (type != answer.Headers.end() && type->second.rfind("multipart/", 0) == 0) g_outcome = g_outcome + 80;
}

void CheckAnswer(std::string_view request, std::string_view text) {
  if (text.empty()) return;  // dropped without an answer
  const TRequestLine line = RequestLine(request);
  const bool head = line.Method == "HEAD";
  TAnswer answer = ParseAnswer(text, head);
  std::size_t used = answer.Length;
  if (answer.Status == 100) {  // "Expect: 100-continue": the real answer follows, unless the write side was shut
    if (used == text.size()) return;
    answer = ParseAnswer(text.substr(used), head);
    used += answer.Length;
  }
  NoteOutcome(answer);
  if (used != text.size()) Fail("more than one answer on one connection", text);

  const std::string& method = line.Method;
  const std::string& path = line.Path;
  const std::string body = DecodedBody(answer, text);
  if (answer.Status == 200) {
    if ((method != "GET" && method != "HEAD") || path != "/metrics")
      Fail("a 200 answer to a request that is not a GET of /metrics", text);
    if (answer.Headers["content-type"] != "text/plain; version=0.0.4; charset=utf-8")
      Fail("the page has the wrong Content-Type", text);
    if (method == "GET" && body != Page()) Fail("the page differs from the rendered figures", text);
  } else if (answer.Status >= 400 && !head && !answer.Headers.count("content-range") &&
             answer.Headers["content-type"].rfind("multipart/", 0) != 0) {
    if (body != std::to_string(answer.Status) + "\n") Fail("an error answer whose body is not its status", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  CheckAnswer(request, Exchange(request, false));

  // The server is still there and serves the page.
  const std::string good = Exchange("GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n", true);
  if (good.empty()) Fail("no answer to a plain GET /metrics after the input", good);
  const TAnswer answer = ParseAnswer(good);
  if (answer.Status != 200 || answer.Body != Page()) Fail("a plain GET /metrics after the input is not served", good);
  return 0;
}
