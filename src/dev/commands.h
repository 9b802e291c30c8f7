// The developer console's subcommands. Each takes the arguments after its own name and returns
// the process exit code; output goes to stdout, errors to stderr.
#pragma once

#include <string>
#include <vector>

namespace vesperly::dev {

using Args = std::vector<std::string>;

int sql_command(const Args& args);
int settings_command(const Args& args);
int resolve_command(const Args& args);
int capture_command(const Args& args);
int invoke_command(const Args& args);
int ui_command(const Args& args);
int bridge_command(const Args& args);
int manifest_command(const Args& args);
int scenario_command(const Args& args);

}  // namespace vesperly::dev
