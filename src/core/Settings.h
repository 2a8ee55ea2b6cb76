#pragma once
// The settings file ("kavrel.ini") in the folder that holds the program's files (see
// SettingsPathIn): serial line, chart span, EFC scale and the learned horizon line. Read once at
// start-up; written at close, after the Parameters dialog's Ok and by the sky plot window, and
// only when a value changed.
//
// Sections and keys, in the order written: [Serial] Port, Baud, Databits, Stopbits, Parity, DTR,
// RTS (then Device, only when set); [Graphics] Span; [EFC] Mantissa, Exponent; [Horizont]
// Az[0] ... Az[359]; [Desktop] Notifications (then ExportFolder, only when set); [TimeServer]
// ChronySock, NtpShmUnit, CalibrationSec, HoldoverBoundUs (only when one differs from its default:
// no socket, no unit (-1), 0, 10). Files written before [Desktop] existed load with its defaults.
//
// The session (TSession, core/Session.h) owns the one TSettingsFile and the TSettings it keeps;
// windows read the session's values in place, and the Parameters dialog gives an edited copy back.
// The session's thread only.

#include <array>
#include <cstdint>
#include <string>

#include "base/IniFile.h"
#include "base/WriteResult.h"
#include "core/TimeFeed.h"
#include "link/AdvCom32.h"
#include "sky/Horizon.h"

namespace kavrel::core {

using base::TAppendResult;

// The serial line as the settings file stores it: the port's own value type.
using TSerialSettings = link::TLineSettings;

// The values the session keeps and the settings file stores.
struct TSettings {
  TSerialSettings serial;
  int spanMinutes = 1440;
  double efcMantissa = 1.0;
  int efcExponent = -12;
  // Lowest elevation seen per whole azimuth degree, degrees.
  sky::THorizonLine horizonLine = sky::DefaultHorizonLine();
  // Desktop notifications of alarms (the status log gets its line either way).
  bool notifications = true;
  // The folder the chart windows' export dialogs open in; empty: the user's home.
  std::string exportFolder;
  // A program of the user's, run on every alarm (see core/AlarmProgram.h); empty: none. Taken from
  // the file only when the file is this user's alone (TSettingsFile::AlarmProgramRefused).
  std::string alarmProgram;
  // The time-server outputs and their rules.
  TTimeServerSettings timeServer;
};

// The settings file of a program: its path with the extension replaced by ".ini" (or ".ini"
// appended when the file name has none): "/opt/kavrel/kavrel" gives "/opt/kavrel/kavrel.ini".
std::string SettingsPathFor(const std::string& programPath);

// The desktop program, whose settings file the recorder shares.
inline constexpr const char* kDesktopProgram = "kavrel";

// The settings file both programs use: in the folder that holds the program's files (the desktop
// program's --dir, its own folder in a build tree or the user's data folder when installed, see
// app/StartUp.h; the recorder's --dir), named after the program's file as SettingsPathFor names it.
// The desktop program gives its own path (a renamed copy keeps a file of its own); the recorder
// gives none and so reads and writes the desktop program's file: "<folder>/kavrel.ini".
std::string SettingsPathIn(const std::string& folder, const std::string& programPath = kDesktopProgram);

// "Az[" + azimuth + "]".
std::string HorizonKey(int azimuth);

// A stored horizon value as the sky plot uses it: taken modulo 256 like the byte it was, and no
// higher than 90 degrees (a higher value would put the horizon beyond the zenith).
std::uint8_t HorizonFromStored(int stored);

class TSettingsFile {
 public:
  explicit TSettingsFile(std::string path);

  const std::string& Path() const { return m_file.Path(); }

  // Reads the file into memory and returns every value; missing keys and values that do not
  // convert take their defaults. A missing file is not an error.
  TSettings LoadSettings();

  // Writes every key in order into the in-memory file, then the file itself if anything changed.
  // Ok when the file on disk is up to date afterwards; else the reason it is not.
  TAppendResult SaveSettings(const TSettings& values);

  // Why the last LoadSettings dropped the file's [Desktop] AlarmProgram, empty when it did not: the
  // file is not this user's alone (another owner, group or other may write it, or it is reached
  // through a symbolic link), or the entry is not an absolute path.
  const std::string& AlarmProgramRefused() const { return m_alarmProgramRefused; }

  // The in-memory file (for tests and diagnostics).
  const base::TIniFile& File() const { return m_file; }

 private:
  base::TIniFile m_file;
  std::string m_alarmProgramRefused;
};

}  // namespace kavrel::core
