// The manual page, made from the same definitions as every command's --help, so that the two
// cannot drift apart: `varnix help --man` prints it, and the build writes it for the package.
#pragma once

#include <string>
#include <vector>

#include "tool/commands/commands.h"

namespace varnix {

// The page in man(7) markup, for the tool of this version.
std::string manualPage(const std::vector<Command>& commands, const std::string& version);

}  // namespace varnix
