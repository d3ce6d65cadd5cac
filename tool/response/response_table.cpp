/*
 * Builds the whole table in one string before any output. responseRows formats the numbers, and
 * writeResponseCsv puts the header in front, writes the text in a single call and commits.
 */
#include "tool/response/response_table.h"

#include <cstdio>

namespace varnix {
namespace {

// A label such as 3 dB, "wide" becomes "3 dB, ""wide""", so its comma does not split the column.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::string responseRows(const Response& response, char separator) {
    std::string text;
    char number[32];
    // Each curve is indexed by the frequency's position, so it needs at least as many values as
    // there are frequencies.
    for (std::size_t i = 0; i < response.frequencies.size(); ++i) {
        std::snprintf(number, sizeof number, "%.3f", response.frequencies[i]);
        text += number;
        for (const auto& curve : response.curves) {
            std::snprintf(number, sizeof number, "%c%.4f", separator, curve.decibels[i]);
            text += number;
        }
        text += '\n';
    }
    return text;
}

void writeResponseCsv(AtomicFile& file, const Response& response) {
    std::string text = "frequency_hz";
    for (const auto& curve : response.curves) {
        text += ',';
        text += csvField(curve.label);
    }
    text += '\n';
    text += responseRows(response, ',');
    file.writeAll(text.data(), text.size());
    file.commit();
}

}  // namespace varnix
