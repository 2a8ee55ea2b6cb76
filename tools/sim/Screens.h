#pragma once
// The ":SYST:STAT?" status screens, laid out like the captured ones: the SmartClock screen of the
// standard family (79 columns, ">>" marker, PRN table with tracked satellites on the left and
// not-tracked ones beside them), the UCCM-P screen and the Jackson Labs screen.

#include <string>
#include <vector>

#include "base/DateTime.h"
#include "sim/Families.h"
#include "sim/Sky.h"

namespace kavrel::sim {

struct TScreenValues {
  TFamily ReceiverFamily = TFamily::Z3815;
  std::string StateWord = "LOCK";
  double PpsTiSec = 0;
  double HupSec = 1.5e-6;
  int Tfom = 3;
  int Ffom = 0;
  base::TDateTime Utc = 0;
  TSkySnapshot Sky;
  int MaskDeg = 10;
};

std::vector<std::string> StandardScreen(const TScreenValues& values);
std::vector<std::string> UccmpScreen(const TScreenValues& values);
std::vector<std::string> JacksonScreen(const TScreenValues& values);

// The screen of the family's dialect.
std::vector<std::string> ScreenFor(const TScreenValues& values);

// The 1PPS TI figure as the screens print it: "-5.4 ns", "+300 ps", "-3.2 us".
std::string ScreenTimeInterval(double seconds);
// The holdover uncertainty now, as a SmartClock screen shows it in holdover.
inline constexpr const char* kPresentText = "Present  1.0 us";

// Lines of a saved screen file: LF or CR LF line ends; a first line starting with "# source:"
// (the header of the capture files) is skipped. False with a reason when the file cannot be read.
bool LoadScreenFile(const std::string& path, std::vector<std::string>& lines, std::string& error);

}  // namespace kavrel::sim
