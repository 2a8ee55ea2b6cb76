/*
 * Turns the command line into a TSimOptions and builds the usage text. ParseArguments walks argv
 * once. It looks each argument up first among the switches, which are pointers to bool fields, and
 * then among the valued options. Those are closures that check a value and write it into the
 * options, leaving any reason in one shared error string. After the last argument, CompleteOptions
 * fills in what follows from the whole set and insists on a link path or a TCP port.
 * ParseStateScript checks and normalizes the --state-script list on its own, so it can be called
 * directly too.
 */
#include "sim/SimOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace kavrel::sim {
namespace {

// The exact, case-sensitive words a state script may use.
const char* const kStateWords[] = {"LOCK", "HOLD", "REC", "POW", "WAIT", "OTH"};

bool ToDouble(const std::string& text, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Rejects trailing characters ("1.5s"), out-of-range values (errno set) and inf or nan, which
  // strtod would otherwise accept. On rejection, out keeps its old value.
  if (errno != 0 || *end != '\0' || !std::isfinite(value)) return false;
  out = value;
  return true;
}

bool ToLong(const std::string& text, long long& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // Base 10 only, so "0x10" stops at the x and fails. An overflow sets errno and fails instead of
  // clamping.
  if (errno != 0 || *end != '\0') return false;
  out = value;
  return true;
}

}  // namespace

bool ParseStateScript(const std::string& text, std::vector<TStateStep>& steps, std::string& error) {
  std::vector<TStateStep> parsed;
  std::stringstream stream(text);
  std::string item;
  // Splits on commas only. " 30:HOLD" still parses, because strtod skips leading blanks, but "30:
  // HOLD" carries the word " HOLD" and fails. A leading comma yields an empty entry, which fails.
  while (std::getline(stream, item, ',')) {
    const auto colon = item.find(':');
    double at = 0;
    if (colon == std::string::npos || !ToDouble(item.substr(0, colon), at) || at < 0) {
      error = "state script entry '" + item + "' is not SECONDS:WORD";
      return false;
    }
    // The word is everything after the first colon, so "10:LOCK:x" has the word "LOCK:x" and is
    // rejected.
    const std::string word = item.substr(colon + 1);
    bool known = false;
    for (const char* w : kStateWords) known = known || word == w;
    if (!known) {
      error = "state word '" + word + "' is none of LOCK, HOLD, REC, POW, WAIT, OTH";
      return false;
    }
    // Equal times are allowed, as in "0:POW,0:LOCK"; only a decrease fails. On any error, steps is
    // left untouched.
    if (!parsed.empty() && at < parsed.back().AtSec) {
      error = "state script times must not decrease";
      return false;
    }
    parsed.push_back({at, word});
  }
  if (parsed.empty()) {
    error = "empty state script";
    return false;
  }
  // Before the first step the receiver reports the first word.
  parsed.front().AtSec = std::min(parsed.front().AtSec, 0.0);
  steps = std::move(parsed);
  return true;
}

namespace {

// Takes an option's value into the options; false (with the reason in the error text, or none for
// the generic one) when the value does not do.
using Setter = std::function<bool(const std::string&)>;

// The setter keeps references to target and error, so both must outlive it. min appears in the
// message as a whole number, so a bound of 1 prints as "1".
Setter Real(double& target, double min, std::string& error) {
  return [&target, min, &error](const std::string& v) {
    double d = 0;
    if (!ToDouble(v, d) || d < min) {
      error = "'" + v + "' is not a number of at least " + std::to_string(static_cast<long long>(min));
      return false;
    }
    target = d;
    return true;
  };
}

Setter Whole(int& target, int min, std::string& error) {
  return [&target, min, &error](const std::string& v) {
    long long n = 0;
    // The upper bound keeps the cast to int in range.
    if (!ToLong(v, n) || n < min || n > 100000000) {
      error = "'" + v + "' is not a whole number of at least " + std::to_string(min);
      return false;
    }
    target = static_cast<int>(n);
    return true;
  };
}

// A path that must not be empty.
Setter Path(std::string& target) {
  // Stores even an empty value, then returns false without a reason, so ParseArguments falls back
  // to its generic message.
  return [&target](const std::string& v) {
    target = v;
    return !v.empty();
  };
}

Setter Seed(unsigned long long& target, std::string& error) {
  return [&target, &error](const std::string& v) {
    long long n = 0;
    // Negative seeds fail; the largest seed accepted is the long long maximum.
    if (!ToLong(v, n) || n < 0) {
      error = "'" + v + "' is not a seed";
      return false;
    }
    target = static_cast<unsigned long long>(n);
    return true;
  };
}

Setter TcpPort(int& target, std::string& error) {
  return [&target, &error](const std::string& v) {
    long long n = 0;
    // 0 is accepted; the help text describes it as any free port.
    if (!ToLong(v, n) || n < 0 || n > 65535) {
      error = "'" + v + "' is not a TCP port (0 to 65535)";
      return false;
    }
    target = static_cast<int>(n);
    return true;
  };
}

Setter FamilyOption(TSimOptions& options, std::string& error) {
  return [&options, &error](const std::string& v) {
    const auto family = FamilyFromName(v);
    if (!family) {
      error = "unknown family '" + v + "'";
      return false;
    }
    options.ReceiverFamily = *family;
    return true;
  };
}

// A real unit brings the family it behaves like.
Setter UnitOption(TSimOptions& options, std::string& error) {
  return [&options, &error](const std::string& v) {
    const auto unit = UnitFromName(v);
    if (!unit) {
      error = "unknown unit '" + v + "'";
      return false;
    }
    options.ReceiverUnit = *unit;
    // Sets the family as well, so whichever of --unit and --family comes later wins. "--unit U
    // --family F" keeps F, while the reverse order keeps U's family.
    options.ReceiverFamily = ProfileOf(*unit).LikeFamily;
    return true;
  };
}

// The options that take a value ("--name VALUE" or "--name=VALUE").
std::map<std::string, Setter> ValuedOptions(TSimOptions& o, std::string& error) {
  // Every setter binds references to o and error. The map is used only inside ParseArguments,
  // where both stay alive for the whole parse.
  return {
      {"--link", Path(o.LinkPath)},
      {"--family", FamilyOption(o, error)},
      {"--seed", Seed(o.Seed, error)},
      {"--state-script", [&o, &error](const std::string& v) { return ParseStateScript(v, o.StateScript, error); }},
      {"--error-interval", Real(o.ErrorIntervalSec, 1, error)},
      {"--baud", Whole(o.Baud, 50, error)},
      {"--tcp", TcpPort(o.TcpPort, error)},
      {"--sky-start", Real(o.SkyStartHours, 0, error)},
      {"--sky-speed", Real(o.SkySpeed, 0, error)},
      {"--garbage", Whole(o.GarbageBytes, 0, error)},
      {"--stall", Real(o.StallSec, 0, error)},
      {"--stall-every", Whole(o.StallEvery, 1, error)},
      {"--disconnect-at", Real(o.DisconnectAtSec, 0, error)},
      {"--reappear-after", Real(o.ReappearAfterSec, 0, error)},
      {"--long-line", Whole(o.LongLine, 0, error)},
      {"--unit", UnitOption(o, error)},
      {"--unlock-at", Real(o.UnlockAtSec, 0, error)},
      {"--late-every", Whole(o.LateEvery, 1, error)},
      {"--late-by", Real(o.LateBySec, 0, error)},
      {"--screen", Path(o.ScreenFile)},
  };
}

// The switches, which take no value.
std::map<std::string, bool*> FlagOptions(TSimOptions& o) {
  // Pointers into o. A switch only ever sets its field to true, so repeating it changes nothing.
  return {
      {"--errors", &o.Errors},
      {"--efc-fraction", &o.EfcFraction},
      {"--slot-values", &o.SlotValues},
      {"--verbose", &o.Verbose},
      {"--bursts", &o.Bursts},
      {"--nul-after-eol", &o.NulAfterEol},
      {"--late-blank", &o.LateBlank},
      {"--no-prompt", &o.NoPrompt},
      {"--fast", &o.Fast},
  };
}

// What the options imply once all are read; false (with the reason) when a required one is missing.
bool CompleteOptions(TSimOptions& options, bool baudGiven, std::string& error) {
  // A unit talks at its own line speed unless told otherwise.
  if (options.ReceiverUnit != TUnit::None && !baudGiven) options.Baud = ProfileOf(options.ReceiverUnit).Baud;
  // A negative TcpPort counts as no --tcp given.
  if (options.LinkPath.empty() && options.TcpPort < 0) {
    error = "--link PATH or --tcp PORT is required";
    return false;
  }
  return true;
}

}  // namespace

TParseResult ParseArguments(int argc, const char* const* argv, TSimOptions& options, std::string& error) {
  const std::map<std::string, Setter> valued = ValuedOptions(options, error);
  const std::map<std::string, bool*> flags = FlagOptions(options);
  bool baudGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // --help wins wherever it stands, unless an earlier argument has already failed.
    if (arg == "--help" || arg == "-h") return TParseResult::Help;
    std::string value;
    bool hasValue = false;
    // Only arguments starting with "--" are split, at the first '='. "--baud=4800" gives the name
    // --baud and the value 4800, and "--link=a=b" gives the value "a=b".
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    if (const auto flag = flags.find(arg); flag != flags.end()) {
      if (hasValue) {
        error = arg + " takes no value";
        return TParseResult::Error;
      }
      *flag->second = true;
      continue;
    }
    // Set before the lookup. A --baud whose value fails returns an error anyway, so only an
    // accepted --baud stops the unit's own speed from applying.
    baudGiven = baudGiven || arg == "--baud";
    const auto setter = valued.find(arg);
    if (setter == valued.end()) {
      error = "unknown option '" + arg + "' (see --help)";
      return TParseResult::Error;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return TParseResult::Error;
      }
      // Takes the next argument whatever it looks like, so "--link --fast" links to a path named
      // "--fast".
      value = argv[++i];
    }
    // Cleared so that a setter failing without a reason gets the generic text. The option name
    // then goes in front, so "--baud 20" gives "--baud: '20' is not a whole number of at least
    // 50".
    error.clear();
    if (!setter->second(value)) {
      if (error.empty()) error = "bad value '" + value + "' for " + arg;
      error = arg + ": " + error;
      return TParseResult::Error;
    }
  }
  // By now a repeated option holds its last value, since each later setter call overwrote the
  // earlier one.
  return CompleteOptions(options, baudGiven, error) ? TParseResult::Run : TParseResult::Error;
}

std::string HelpText() {
  std::string families;
  // Family names are joined with ", " for reading, and unit names with "|" to show them as
  // alternatives.
  for (const auto& name : FamilyNames()) families += (families.empty() ? "" : ", ") + name;
  std::string units;
  for (const auto& name : UnitNames()) units += (units.empty() ? "" : "|") + name;
  return "Usage: kavrel-sim --link PATH|--tcp PORT [options]\n"
         "Plays a GPS-disciplined receiver on a pseudo-terminal and links it to PATH, until stopped\n"
         "with Ctrl-C or SIGTERM (the link is removed on the way out).\n"
         "\n"
         "Receiver:\n"
         "  --link PATH            symbolic link to create for the pseudo-terminal\n"
         "  --tcp PORT             serve the receiver as a raw TCP serial server on 127.0.0.1:PORT\n"
         "                         instead (0: any free port); the port is printed on stdout\n"
         "  --family NAME          " +
         families +
         "\n"
         "                         (default z3815)\n"
         "  --unit NAME            a real unit as its captures show it (identity, echo, prompts,\n"
         "                         refusals, line speed, status screen):\n"
         "                         " +
         units +
         "\n"
         "  --unlock-at SEC        the unit loses its GPS lock SEC seconds after start: 1PPS TI\n"
         "                         queries have no value from then on, state and screen follow\n"
         "  --seed N               seed of every random value; same seed, same answers (default 1)\n"
         "  --state-script LIST    state words over time, SECONDS:WORD,... with the words\n"
         "                         LOCK, HOLD, REC, POW, WAIT, OTH (default 0:LOCK)\n"
         "  --errors               queue an error entry at start and then every --error-interval s\n"
         "  --error-interval SEC   (default 60)\n"
         "  --efc-fraction         EFC answers with decimals ('+809357.125') instead of whole numbers\n"
         "  --slot-values          PPS TI, EFC, holdover uncertainty and the sky are drawn afresh for\n"
         "                         each ten-second UTC slot from the seed and the slot alone: two\n"
         "                         simulators with the same seed answer alike in the same slot\n"
         "  --sky-start HOURS      satellite clock at start, in hours (default 0)\n"
         "  --sky-speed FACTOR     how fast the satellites move, 1 = real time (default 1)\n"
         "  --baud N               line speed: output goes out at N/10 characters a second, as on\n"
         "                         a real serial line; a low rate makes a slow line (default 9600)\n"
         "  --fast                 send each answer at once instead (pseudo-terminal speed)\n"
         "  --verbose              log every command and answer on stderr\n"
         "\n"
         "Faults:\n"
         "  --garbage N            N random bytes (never CR, LF or '>') after each prompt\n"
         "  --bursts               44-byte binary time code every 2 s, held for the next prompt\n"
         "  --nul-after-eol        a NUL byte after every line end of a status screen\n"
         "  --late-blank           the prompt's trailing blank arrives at the head of the next reply\n"
         "  --no-prompt            answers end without a prompt\n"
         "  --stall SEC            fall silent for SEC seconds in the middle of an answer\n"
         "  --stall-every N        ... of every N-th answer (default 1)\n"
         "  --disconnect-at SEC    the link disappears SEC seconds after start\n"
         "  --reappear-after SEC   ... and comes back (a new pseudo-terminal) after SEC seconds\n"
         "                         (default 5)\n"
         "  --long-line N          every status screen opens with an extra line of N characters\n"
         "  --late-every N         every N-th reply (answer and prompt) comes late ...\n"
         "  --late-by SEC          ... by SEC seconds; input is read meanwhile\n"
         "  --screen FILE          serve this saved status screen (any capture file) in place of\n"
         "                         the generated one; a first '# source:' line is skipped\n"
         "\n"
         "  --help                 this text\n"
         "  --version              version and licence (alone on the command line)\n";
}

}  // namespace kavrel::sim
