/*
 * Turns reports from the port, the polling thread, the file writers and side services into one
 * status for the status bar. Each reporting method takes the lock and returns early when the
 * report matches what is already held. Otherwise it updates the state and bumps the revision, so a
 * window that compares Revision() repaints only on a real change. View() builds the lamp, short
 * text and details from that state in a fixed order: a remote view replaces everything, the port
 * state sets the base, a failed file turns any non-red lamp red, and a failed service turns only a
 * grey or green lamp yellow.
 */
#include "link/LinkHealth.h"

#include <cerrno>
#include <cstring>

namespace kavrel::link {

namespace {

// Gives the label used in View's detail lines and short text; Count is not a real target, so it,
// like any value outside the enum, falls through to the generic name.
const char* TargetName(TWriteTarget target) {
  switch (target) {
    case TWriteTarget::DataFile:
      return "Data file";
    case TWriteTarget::ErrorLog:
      return "Error log";
    case TWriteTarget::StatusLog:
      return "Status log";
    case TWriteTarget::Settings:
      return "Settings";
    case TWriteTarget::Count:
      break;
  }
  return "File";
}

}  // namespace

// Permission, missing-device and busy errors get advice the user can act on. Any other code uses
// strerror's text with its first letter lowered, so it reads naturally after the "cannot open
// PATH: " prefix that View puts before it.
std::string OpenErrorReason(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "permission denied: add the user to the dialout group";
    case ENOENT:
      return "no such device: is the adapter plugged in?";
    case EBUSY:
      return "device busy: another program has it open";
    default:
      break;
  }
  std::string text = std::strerror(error);
  // The cast to unsigned char keeps tolower defined for bytes above 127, and the check skips an
  // empty message.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

void TLinkHealth::PortOpened(const std::string& path) {
  std::lock_guard lock(m_mutex);
  // A repeat open of the same path is ignored. A new open clears the reason, the errno and the
  // consecutive time-outs, but keeps the last answer time and the refused count.
  if (m_port == TPortState::Open && m_path == path) return;
  m_port = TPortState::Open;
  m_path = path;
  m_reason.clear();
  m_openErrno = 0;
  m_timeouts = 0;
  ++m_revision;
}

void TLinkHealth::PortOpenFailed(const std::string& path, int error) {
  std::lock_guard lock(m_mutex);
  // A retry that fails the same way changes nothing the user sees.
  if (m_port == TPortState::OpenFailed && m_path == path && m_openErrno == error) return;
  m_port = TPortState::OpenFailed;
  m_path = path;
  m_openErrno = error;
  m_reason = OpenErrorReason(error);
  ++m_revision;
}

void TLinkHealth::PortOpenFailed(const std::string& path, int error, const std::string& reason) {
  std::lock_guard lock(m_mutex);
  // Compares the reason text instead of the errno, so the same errno with different words still
  // updates the view.
  if (m_port == TPortState::OpenFailed && m_path == path && m_reason == reason) return;
  m_port = TPortState::OpenFailed;
  m_path = path;
  m_openErrno = error;
  m_reason = reason;
  ++m_revision;
}

void TLinkHealth::PortLost(const std::string& path, const std::string& reason) {
  std::lock_guard lock(m_mutex);
  // Unlike an open or a close, a loss leaves the time-out counter as it was; an empty reason makes
  // View leave out the colon.
  if (m_port == TPortState::Lost && m_path == path) return;
  m_port = TPortState::Lost;
  m_path = path;
  m_reason = reason;
  m_openErrno = 0;
  ++m_revision;
}

void TLinkHealth::PortClosed(const std::string& path) {
  std::lock_guard lock(m_mutex);
  if (m_port == TPortState::Closed && m_path == path) return;
  m_port = TPortState::Closed;
  m_path = path;
  m_reason.clear();
  m_openErrno = 0;
  m_timeouts = 0;
  ++m_revision;
}

void TLinkHealth::Exchange(TExchangeResult result, const std::string& command) {
  std::lock_guard lock(m_mutex);
  switch (result) {
    case TExchangeResult::Answer:
      // An answer resets the consecutive count but not the total: three time-outs and then an
      // answer give ConsecutiveTimeouts 0 and TotalTimeouts 3.
      m_lastAnswer = m_clock->NowUtc();
      m_timeouts = 0;
      break;
    case TExchangeResult::Timeout:
      ++m_timeouts;
      ++m_totalTimeouts;
      break;
    case TExchangeResult::Refused:
      // A refusal is an answer too: the receiver is there.
      m_lastAnswer = m_clock->NowUtc();
      m_timeouts = 0;
      ++m_refused;
      m_lastRefused = command;
      break;
    // These two results change no counter, so the return also skips the revision bump.
    case TExchangeResult::PortLost:
    case TExchangeResult::Terminated:
      return;
  }
  // Every other result bumps the revision, even a repeated answer, because the last answer time in
  // the details has moved.
  ++m_revision;
}

void TLinkHealth::WriteFailed(TWriteTarget target, const std::string& path, const std::string& reason) {
  std::lock_guard lock(m_mutex);
  // The enum value indexes the array directly, and Count equals the array size, so callers pass a
  // real target only.
  TWriteFailure& w = m_writes[static_cast<int>(target)];
  if (w.failed && w.path == path && w.reason == reason) return;
  w = {true, path, reason};
  ++m_revision;
}

void TLinkHealth::WriteSucceeded(TWriteTarget target) {
  std::lock_guard lock(m_mutex);
  TWriteFailure& w = m_writes[static_cast<int>(target)];
  // A success on a file that had not failed changes nothing, so a writer can report every write
  // without bumping the revision.
  if (!w.failed) return;
  w = {};
  ++m_revision;
}

std::uint64_t TLinkHealth::Revision() const {
  std::lock_guard lock(m_mutex);
  return m_revision;
}

int TLinkHealth::ConsecutiveTimeouts() const {
  std::lock_guard lock(m_mutex);
  return m_timeouts;
}

std::uint64_t TLinkHealth::TotalTimeouts() const {
  std::lock_guard lock(m_mutex);
  return m_totalTimeouts;
}

int TLinkHealth::RefusedCommands() const {
  std::lock_guard lock(m_mutex);
  return m_refused;
}

base::TDateTime TLinkHealth::LastAnswer() const {
  std::lock_guard lock(m_mutex);
  return m_lastAnswer;
}

void TLinkHealth::ServiceFailed(const std::string& service, const std::string& reason) {
  std::lock_guard lock(m_mutex);
  // try_emplace inserts only a new service; an existing entry is overwritten only when its reason
  // differs, so a repeated failure leaves the revision alone.
  auto [it, added] = m_services.try_emplace(service, reason);
  if (!added && it->second == reason) return;
  it->second = reason;
  ++m_revision;
}

void TLinkHealth::ServiceWorked(const std::string& service) {
  std::lock_guard lock(m_mutex);
  if (m_services.erase(service) > 0) ++m_revision;
}

void TLinkHealth::ShowRemote(std::optional<THealthView> view) {
  std::lock_guard lock(m_mutex);
  // Two empty optionals count as the same. The has_value comparison comes first, so m_remote is
  // dereferenced only when both hold a view, and then all three fields must match.
  const bool same =
      view.has_value() == m_remote.has_value() &&
      (!view || (view->lamp == m_remote->lamp && view->text == m_remote->text && view->details == m_remote->details));
  if (same) return;
  m_remote = std::move(view);
  ++m_revision;
}

void TLinkHealth::TimeServer(const std::string& summary) {
  std::lock_guard lock(m_mutex);
  if (summary == m_timeServer) return;
  m_timeServer = summary;
  ++m_revision;
}

THealthView TLinkHealth::View() const {
  std::lock_guard lock(m_mutex);
  // A remote view replaces the whole local picture, details included.
  if (m_remote) return *m_remote;
  THealthView view;
  std::string& d = view.details;
  // The port first: without it nothing else can work.
  switch (m_port) {
    case TPortState::NotOpened:
      view.lamp = TLamp::Grey;
      view.text = "Port not opened";
      d = "Port: not opened";
      break;
    case TPortState::Closed:
      view.lamp = TLamp::Grey;
      view.text = "Port closed";
      d = "Port: closed " + m_path;
      break;
    case TPortState::OpenFailed:
      view.lamp = TLamp::Red;
      view.text = (m_openErrno == EACCES || m_openErrno == EPERM) ? "Port permission denied"
                  : m_openErrno == ENOENT                         ? "Port absent"
                                                                  : "Port open failed";
      view.text += ": " + m_path;
      d = "Port: cannot open " + m_path + ": " + m_reason + "\nTried again once per cycle.";
      break;
    case TPortState::Lost:
      view.lamp = TLamp::Red;
      view.text = "Port lost: " + m_path;
      d = "Port: lost " + m_path + (m_reason.empty() ? "" : ": " + m_reason) + "\nTried again once per cycle.";
      break;
    case TPortState::Open:
      view.lamp = TLamp::Green;
      // Before any answer m_lastAnswer is 0, so an open port reads "Port open"; after the first
      // answer it reads "Receiving".
      view.text = m_lastAnswer > 0.0 ? "Receiving" : "Port open";
      d = "Port: open " + m_path;
      // Time-outs outrank refusals: with 2 time-outs the text is "No answer (2)" on a yellow lamp,
      // whatever the refused count.
      if (m_timeouts > 0) {
        view.lamp = TLamp::Yellow;
        view.text = "No answer (" + std::to_string(m_timeouts) + ")";
      } else if (m_refused > 0 && m_lastAnswer > 0.0) {
        view.text = "Receiving, " + std::to_string(m_refused) + " refused";
      }
      break;
  }
  // The lines below follow the port part in every local state, closed and failed ones included.
  d += "\nLast answer: " + (m_lastAnswer > 0.0 ? base::FormatStamp(m_lastAnswer) + " UTC" : std::string("none"));
  d += "\nConsecutive time-outs: " + std::to_string(m_timeouts);
  d += "\nRefused commands: " + std::to_string(m_refused);
  if (!m_lastRefused.empty()) d += " (last: " + m_lastRefused + ")";
  if (!m_timeServer.empty()) d += "\nTime server: " + m_timeServer;
  // Files are visited in enum order. The first failed one turns the lamp red and names the short
  // text; after it the lamp is red, so later files only add detail lines. A port that is already
  // red keeps its own text.
  for (int i = 0; i < static_cast<int>(TWriteTarget::Count); ++i) {
    const TWriteFailure& w = m_writes[i];
    if (!w.failed) continue;
    const std::string name = TargetName(static_cast<TWriteTarget>(i));
    d += "\n" + name + " not written: " + w.path + ": " + w.reason;
    // A lost record matters as much as a lost link: it overrides a healthy port's text.
    if (view.lamp == TLamp::Green || view.lamp == TLamp::Grey || view.lamp == TLamp::Yellow) {
      view.lamp = TLamp::Red;
      view.text = name + " not written";
    }
  }
  // Services come in name order. The first failure turns a grey or green lamp yellow and names the
  // text. Later ones, and any lamp already yellow or red, only add a detail line.
  for (const auto& [service, reason] : m_services) {
    d += "\n" + service + " failed: " + reason;
    if (view.lamp == TLamp::Green || view.lamp == TLamp::Grey) {
      view.lamp = TLamp::Yellow;
      view.text = service + " failed";
    }
  }
  return view;
}

}  // namespace kavrel::link
