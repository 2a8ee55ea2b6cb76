#include "core/Settings.h"

#include <utility>

#include "base/SafeFile.h"

namespace kavrel::core {
namespace {

constexpr const char* kSerial = "Serial";
constexpr const char* kGraphics = "Graphics";
constexpr const char* kEfc = "EFC";
constexpr const char* kHorizont = "Horizont";
constexpr const char* kDesktop = "Desktop";
constexpr const char* kTimeServer = "TimeServer";

}  // namespace

std::string SettingsPathFor(const std::string& programPath) {
  const std::size_t slash = programPath.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = programPath.find_last_of('.');
  // A dot that starts the name (".kavrel") is not an extension.
  if (dot != std::string::npos && dot > nameStart) return programPath.substr(0, dot) + ".ini";
  return programPath + ".ini";
}

std::string SettingsPathIn(const std::string& folder, const std::string& programPath) {
  const std::size_t slash = programPath.find_last_of('/');
  return SettingsPathFor(folder + "/" + (slash == std::string::npos ? programPath : programPath.substr(slash + 1)));
}

std::string HorizonKey(int azimuth) {
  return "Az[" + std::to_string(azimuth) + "]";
}

std::uint8_t HorizonFromStored(int stored) {
  const auto byte = static_cast<std::uint8_t>(static_cast<unsigned>(stored) & 0xFFu);
  return byte > sky::kHorizonDefault ? sky::kHorizonDefault : byte;
}

TSettingsFile::TSettingsFile(std::string path) : m_file(std::move(path)) {}

TSettings TSettingsFile::LoadSettings() {
  // An unreadable file leaves the set empty: every key takes its default.
  m_file.Load();
  TSettings v;
  TSerialSettings& s = v.serial;
  s.port = m_file.ReadInteger(kSerial, "Port", s.port);
  s.baud = m_file.ReadInteger(kSerial, "Baud", s.baud);
  s.databits = m_file.ReadInteger(kSerial, "Databits", s.databits);
  s.stopbits = m_file.ReadInteger(kSerial, "Stopbits", s.stopbits);
  // Only the first character counts; an empty value means none.
  const std::string parity = m_file.ReadString(kSerial, "Parity", "N");
  s.parity = parity.empty() ? 'N' : parity[0];
  s.dtr = m_file.ReadBool(kSerial, "DTR", s.dtr);
  s.rts = m_file.ReadBool(kSerial, "RTS", s.rts);
  s.device = m_file.ReadString(kSerial, "Device", "");

  v.spanMinutes = m_file.ReadInteger(kGraphics, "Span", v.spanMinutes);
  v.efcMantissa = m_file.ReadReal(kEfc, "Mantissa", v.efcMantissa);
  v.efcExponent = m_file.ReadInteger(kEfc, "Exponent", v.efcExponent);
  for (int az = 0; az < sky::kHorizonDegrees; ++az) {
    v.horizonLine[az] = HorizonFromStored(m_file.ReadInteger(kHorizont, HorizonKey(az), sky::kHorizonDefault));
  }
  v.notifications = m_file.ReadBool(kDesktop, "Notifications", v.notifications);
  v.exportFolder = m_file.ReadString(kDesktop, "ExportFolder", "");
  v.alarmProgram = m_file.ReadString(kDesktop, "AlarmProgram", "");
  // A program is run only from a settings file that nobody but this user could have written: in a
  // folder shared with a group, anyone else could otherwise choose what this user runs. An entry
  // refused here is dropped (and so not written back under this user's name at the next save).
  m_alarmProgramRefused.clear();
  if (!v.alarmProgram.empty()) {
    std::string why = base::UntrustedReason(m_file.Origin());
    if (!why.empty())
      why = "the settings file " + Path() + " is not this user's alone (" + why +
            "); only a settings file that belongs to this user and that no group or other user may write names "
            "a program to run";
    else if (v.alarmProgram.front() != '/')
      why = "not an absolute path (it would be looked up in whatever folder the program runs in)";
    if (!why.empty()) {
      m_alarmProgramRefused = "Alarm program " + v.alarmProgram + " not run: " + why;
      v.alarmProgram.clear();
    }
  }
  TTimeServerSettings& t = v.timeServer;
  t.chronySock = m_file.ReadString(kTimeServer, "ChronySock", "");
  t.ntpShmUnit = m_file.ReadInteger(kTimeServer, "NtpShmUnit", t.ntpShmUnit);
  if (t.ntpShmUnit < -1 || t.ntpShmUnit > 255) t.ntpShmUnit = -1;
  t.calibrationSec = m_file.ReadReal(kTimeServer, "CalibrationSec", t.calibrationSec);
  t.holdoverBoundSec = m_file.ReadReal(kTimeServer, "HoldoverBoundUs", t.holdoverBoundSec * 1e6) / 1e6;
  return v;
}

TAppendResult TSettingsFile::SaveSettings(const TSettings& v) {
  const TSerialSettings& s = v.serial;
  m_file.WriteInteger(kSerial, "Port", s.port);
  m_file.WriteInteger(kSerial, "Baud", s.baud);
  m_file.WriteInteger(kSerial, "Databits", s.databits);
  m_file.WriteInteger(kSerial, "Stopbits", s.stopbits);
  m_file.WriteString(kSerial, "Parity", std::string(1, s.parity));
  m_file.WriteBool(kSerial, "DTR", s.dtr);
  m_file.WriteBool(kSerial, "RTS", s.rts);
  // Written when set; a device cleared in the dialog must also be cleared in the file, or the
  // next start would open the old one again.
  if (!s.device.empty() || m_file.HasKey(kSerial, "Device")) m_file.WriteString(kSerial, "Device", s.device);

  m_file.WriteInteger(kGraphics, "Span", v.spanMinutes);
  m_file.WriteReal(kEfc, "Mantissa", v.efcMantissa);
  m_file.WriteInteger(kEfc, "Exponent", v.efcExponent);
  for (int az = 0; az < sky::kHorizonDegrees; ++az) m_file.WriteInteger(kHorizont, HorizonKey(az), v.horizonLine[az]);
  m_file.WriteBool(kDesktop, "Notifications", v.notifications);
  if (!v.exportFolder.empty() || m_file.HasKey(kDesktop, "ExportFolder"))
    m_file.WriteString(kDesktop, "ExportFolder", v.exportFolder);
  if (!v.alarmProgram.empty() || m_file.HasKey(kDesktop, "AlarmProgram"))
    m_file.WriteString(kDesktop, "AlarmProgram", v.alarmProgram);
  const TTimeServerSettings& t = v.timeServer;
  if (!(t == TTimeServerSettings{}) || m_file.HasKey(kTimeServer, "ChronySock")) {
    m_file.WriteString(kTimeServer, "ChronySock", t.chronySock);
    m_file.WriteInteger(kTimeServer, "NtpShmUnit", t.ntpShmUnit);
    m_file.WriteReal(kTimeServer, "CalibrationSec", t.calibrationSec);
    m_file.WriteReal(kTimeServer, "HoldoverBoundUs", t.holdoverBoundSec * 1e6);
  }
  return m_file.Save();
}

}  // namespace kavrel::core
