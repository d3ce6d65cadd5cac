// Parsing NAME=VALUE settings from the command line.
#include "tool/host/parameter_settings.h"

#include <gtest/gtest.h>

#include "tool/common/tool_error.h"

namespace varnix {
namespace {

// Feeds setting strings to parseAssignments and checks both outcomes. Accepted lists come back as
// name and value pairs in the order written, without the blanks around names and values. Refused
// ones throw a ToolError that carries the usage exit code and a message saying what is wrong.
TEST(ParameterSettings, ParsesListsOfPairs) {
    const struct {
        std::string text;
        std::vector<std::pair<std::string, float>> expected;
    } cases[] = {
        {"Bass=0.8", {{"Bass", 0.8f}}},
        {"Bass=0.8,High=0.3", {{"Bass", 0.8f}, {"High", 0.3f}}},
        {" bass = 0 , 4=1", {{"bass", 0.0f}, {"4", 1.0f}}},
        {"Boost/Cut L=1e-1", {{"Boost/Cut L", 0.1f}}},
    };
    for (const auto& c : cases) {
        const auto assignments = parseAssignments(c.text);
        // A wrong count has to stop the test, since the loop below uses the same index into
        // c.expected.
        ASSERT_EQ(assignments.size(), c.expected.size()) << c.text;
        for (std::size_t i = 0; i < assignments.size(); ++i) {
            EXPECT_EQ(assignments[i].parameter, c.expected[i].first) << c.text;
            EXPECT_FLOAT_EQ(assignments[i].value, c.expected[i].second) << c.text;
        }
    }
}

TEST(ParameterSettings, RejectsMalformedPairsAndValuesOutsideTheRange) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"Bass", "not of the form NAME=VALUE"},
        {"Bass=0.8,", "not of the form NAME=VALUE"},
        {"=0.5", "names no parameter"},
        {"Bass=", "is not a number"},
        {"Bass=loud", "is not a number"},
        {"Bass=0.5dB", "is not a number"},
        {"Bass=nan", "is not a number"},
        {"Bass=1.0001", "outside the range 0 to 1"},
        {"Bass=-0.1", "outside the range 0 to 1"},
        {"High=0.3,Bass=2", "2 for Bass is outside the range 0 to 1"},
    };
    for (const auto& c : cases) {
        try {
            parseAssignments(c.text);
            // Reached only if nothing was thrown; without it a bad string that is accepted would
            // pass unnoticed.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const ToolError& error) {
            EXPECT_EQ(error.code(), ExitCode::usage) << c.text;
            // Only a fragment has to match. The last case shows that the message names the pair at
            // fault, Bass, and not the valid one before it.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace varnix
