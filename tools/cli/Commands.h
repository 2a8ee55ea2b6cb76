#pragma once
// kavrel-tool subcommands. Each lives in a file of its own and registers itself with a static
// CommandRegistration, so adding one touches nothing else.

#include <string>
#include <vector>

namespace kavrel::cli {

struct Command {
  const char* name;
  const char* usage;                                 // e.g. "scan [TEXT]"
  const char* summary;                               // one line for --help
  int (*run)(const std::vector<std::string>& args);  // args after the subcommand name
};

void RegisterCommand(const Command& command);
const std::vector<Command>& RegisteredCommands();

struct CommandRegistration {
  explicit CommandRegistration(const Command& command) { RegisterCommand(command); }
};

}  // namespace kavrel::cli
