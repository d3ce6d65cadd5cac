// The subcommands of the tool. Each lives in a file of its own (command_*.cpp).
#pragma once

#include <vector>

#include "tool/commands/cli.h"

namespace varnix {

struct Command {
    CommandDefinition definition;
    void (*run)(const ParsedArguments& arguments);  // failures are thrown as ToolError
};

Command infoCommand();
Command renderCommand();
Command responseCommand();
Command demoCommand();
Command generateCommand();

}  // namespace varnix
