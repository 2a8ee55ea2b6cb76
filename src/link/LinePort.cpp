#include "link/LinePort.h"

namespace kavrel::link {

TLinePort::TLinePort(base::TClock& clock) : m_serial(clock) {}

bool TLinePort::SetLineSettings(const TLineSettings& line) {
  std::lock_guard config(m_configLock);
  TDescriptorLine* const wanted = IsTcpDevice(line.device) ? static_cast<TDescriptorLine*>(&m_tcp) : &m_serial;
  TDescriptorLine* const current = m_active.load();
  if (wanted == current) {
    if (wanted == &m_serial) return m_serial.SetLineSettings(line);
    m_serial.SetLineSettings(line);  // closed while the network line is in use: stored only
    return m_tcp.SetDevice(line.device);
  }
  // Another kind of line: the one in use is let go, the other takes its place in the same state.
  // One reading: the polling thread may be reopening it between two.
  const bool wasWanted = current->Wanted();
  current->ClosePort();
  m_serial.SetLineSettings(line);  // closed now: stored only
  if (wanted == &m_tcp) m_tcp.SetDevice(line.device);
  m_active.store(wanted);
  if (wasWanted) wanted->OpenPort();
  return wasWanted;
}

TLineSettings TLinePort::LineSettings() const {
  return m_serial.LineSettings();
}

void TLinePort::SetDevice(const std::string& device) {
  TLineSettings line = LineSettings();
  line.device = device;
  SetLineSettings(line);
}

void TLinePort::SetShowErrors(bool show) {
  m_serial.SetShowErrors(show);
}

void TLinePort::SetHealth(TLinkHealth* health) {
  m_serial.SetHealth(health);
  m_tcp.SetHealth(health);
}

bool TLinePort::OpenPort() {
  return Active().OpenPort();
}

void TLinePort::ClosePort() {
  Active().ClosePort();
}

bool TLinePort::Opened() const {
  return Active().Opened();
}

std::string TLinePort::DevicePath() const {
  return Active().DevicePath();
}

std::string TLinePort::LastOpenError() const {
  return Active().LastOpenError();
}

int TLinePort::InCount() const {
  return Active().InCount();
}

bool TLinePort::SendText(const std::string& text) {
  return Active().SendText(text);
}

void TLinePort::ReceiveText(std::string& text) {
  Active().ReceiveText(text);
}

bool TLinePort::DeviceLost() const {
  return Active().DeviceLost();
}

bool TLinePort::ReopenLost() {
  return Active().ReopenLost();
}

}  // namespace kavrel::link
