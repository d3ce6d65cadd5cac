// Command-line parsing shared by the subcommands: long options described by tables, from which
// both the parser and each command's --help are made, so the two cannot drift apart.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tool/common/decimal_number.h"

namespace varnix {

enum class Arity {
    flag,  // --name
    one,   // --name VALUE or --name=VALUE; repeatable where the command says so
    many,  // --name VALUE VALUE ... up to the next option
};

struct OptionSpec {
    std::string name;  // without the leading dashes
    Arity arity;
    std::string valueName;
    std::string help;
};

struct CommandDefinition {
    std::string name;
    std::string synopsis;  // the positional part, e.g. "IN OUT"
    std::size_t minPositionals = 0;
    std::size_t maxPositionals = 0;
    std::string brief;    // for the list of commands
    std::string summary;  // for the command's own help
    std::vector<OptionSpec> options;
    std::string details;
};

class ParsedArguments {
public:
    std::vector<std::string> positionals;
    std::map<std::string, std::vector<std::string>> options;
    bool helpWanted = false;

    bool has(const std::string& name) const { return options.count(name) != 0; }
    // The last value given (a later option overrides an earlier one), or `fallback`.
    std::string value(const std::string& name, const std::string& fallback = {}) const;
    std::vector<std::string> values(const std::string& name) const;
};

// `arguments` are those after the command name. Fails with a usage error on an unknown option, a
// missing value or the wrong number of positionals (unless --help was asked for).
ParsedArguments parseArguments(const CommandDefinition& command,
                               const std::vector<std::string>& arguments);

std::string commandHelp(const CommandDefinition& command);
std::string exitCodeHelp();

// Numeric option values, decimal only; a usage error naming the option and the accepted range
// otherwise.
long long parseInteger(const std::string& text, const std::string& option, long long lowest,
                       long long highest);
double parseNumber(const std::string& text, const std::string& option, double lowest,
                   double highest);

}  // namespace varnix
