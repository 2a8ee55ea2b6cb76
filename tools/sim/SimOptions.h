#pragma once
// Command line of kavrel-sim: which receiver to play and which faults to show.

#include <string>
#include <vector>

#include "sim/Families.h"
#include "sim/Units.h"

namespace kavrel::sim {

// One step of a state script: from AtSec seconds after start the receiver reports Word.
struct TStateStep {
  double AtSec = 0;
  std::string Word;
};

struct TSimOptions {
  std::string LinkPath;
  int TcpPort = -1;  // serve on 127.0.0.1:TcpPort instead of a pseudo-terminal (0: any free port)
  TFamily ReceiverFamily = TFamily::Z3815;
  unsigned long long Seed = 1;
  std::vector<TStateStep> StateScript{{0, "LOCK"}};
  bool Errors = false;           // queue error entries now and then
  double ErrorIntervalSec = 60;  // how often, with Errors
  bool EfcFraction = false;      // EFC answers with decimals instead of whole numbers
  bool SlotValues = false;       // the measured values follow the UTC ten-second slot, not the time since start
  int Baud = 9600;               // output is paced to this line speed, 10 bits per character
  double SkyStartHours = 0;      // where the satellites stand at start
  double SkySpeed = 1;           // how fast they move (1 = real time)
  bool Verbose = false;          // log every command and answer on stderr

  // Fault switches.
  int GarbageBytes = 0;         // random bytes after each prompt
  bool Bursts = false;          // 44-byte binary time codes every 2 s, held for the next prompt
  bool NulAfterEol = false;     // a NUL after every line end of a status screen
  bool LateBlank = false;       // the prompt's trailing blank opens the next reply
  bool NoPrompt = false;        // answers end without a prompt
  double StallSec = 0;          // silence in the middle of an answer
  int StallEvery = 1;           // ... in every n-th answer
  double DisconnectAtSec = -1;  // the link disappears this long after start (< 0: never)
  double ReappearAfterSec = 5;  // ... and comes back after this long
  int LongLine = 0;             // an extra line of this many characters opens each status screen
  bool Fast = false;            // send each answer at once instead of at the line pace
  std::string ScreenFile;       // serve this saved status screen instead of the generated one

  // A real unit as its captures show it (Unit::None: the generic family above).
  TUnit ReceiverUnit = TUnit::None;
  double EfcStart = 809357;  // absolute EFC at start (a unit sets its own)
  double UnlockAtSec = -1;   // the unit loses its lock this long after start (< 0: never)
  int LateEvery = 0;         // every n-th reply (answer and prompt) ...
  double LateBySec = 0;      // ... is held back this long (0: never)
};

enum class TParseResult { Run, Help, Error };

// Parses argv[1..]; on Error, error holds a one-line reason.
TParseResult ParseArguments(int argc, const char* const* argv, TSimOptions& options, std::string& error);

// "0:LOCK,60:HOLD,120:LOCK": seconds after start and state words, times not decreasing.
bool ParseStateScript(const std::string& text, std::vector<TStateStep>& steps, std::string& error);

std::string HelpText();

}  // namespace kavrel::sim
