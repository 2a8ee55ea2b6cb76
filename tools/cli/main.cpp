// kavrel-tool: the command-line companion of the monitor, on the same logic libraries.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "KavrelVersion.h"

namespace kavrel::cli {

// A function-local static is made on first use, so registrations from other files' static
// initializers find it whatever their order.
std::vector<TCommand>& Registry() {
  static std::vector<TCommand> commands;
  return commands;
}

void RegisterCommand(const TCommand& command) {
  Registry().push_back(command);
}

// Sorted by name at each call, so the help list and the command lookup see the same order.
const std::vector<TCommand>& RegisteredCommands() {
  auto& commands = Registry();
  std::sort(commands.begin(), commands.end(),
            [](const TCommand& a, const TCommand& b) { return std::strcmp(a.name, b.name) < 0; });
  return commands;
}

}  // namespace kavrel::cli

namespace {

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: kavrel-tool COMMAND [ARGS...]\n"
               "The command-line companion of the Kavrel GPSDO monitor.\n\nCommands:\n");
  for (const auto& c : kavrel::cli::RegisteredCommands()) std::fprintf(out, "  %-40s %s\n", c.usage, c.summary);
  std::fprintf(out, "\n  --help                                   this text\n");
  std::fprintf(out, "  --version                                version and licence\n");
}

}  // namespace

int main(int argc, char** argv) {
  // No command prints help to stderr and exits with 2, while --help or -h prints it to stdout and
  // exits with 0.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::fputs(kavrel::VersionText("kavrel-tool").c_str(), stdout);
    return 0;
  }
  for (const auto& c : kavrel::cli::RegisteredCommands()) {
    // The first command whose name matches gets every argument after the command name.
    if (std::strcmp(c.name, argv[1]) == 0) return c.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "kavrel-tool: unknown command '%s' (see kavrel-tool --help)\n", argv[1]);
  return 2;
}
