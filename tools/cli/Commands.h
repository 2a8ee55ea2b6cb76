#pragma once
// kavrel-tool subcommands. Each lives in a file of its own and registers itself with a static
// TCommandRegistration, so adding one touches nothing else.

#include <string>
#include <vector>

namespace kavrel::cli {

struct TCommand {
  const char* name;
  const char* usage;                                 // e.g. "scan [TEXT]"
  const char* summary;                               // one line for --help
  int (*run)(const std::vector<std::string>& args);  // args after the subcommand name
};

void RegisterCommand(const TCommand& command);
const std::vector<TCommand>& RegisteredCommands();

struct TCommandRegistration {
  explicit TCommandRegistration(const TCommand& command) { RegisterCommand(command); }
};

}  // namespace kavrel::cli
