/*
 * Turns the text of a response CSV into one vector per column and looks values up in them. The
 * header row fixes the number of columns and a later row of another width throws, so each curve
 * gets one value per frequency. The lookups depend on that shared row index to get from a curve's
 * value back to its frequency.
 */
#include "tests/tool/response_csv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

// CSV fields, honouring double quotes around fields that hold commas.
std::vector<std::string> fields(const std::string& line) {
    // Starting with one empty field keeps back() valid, and an empty line gives one empty field.
    std::vector<std::string> result{""};
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A doubled quote inside quotes is one literal quote, so both characters are consumed
        // here.
        if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
            result.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            result.emplace_back();
        } else {
            result.back() += c;
        }
    }
    return result;
}

}  // namespace

double ResponseTable::frequencyOfPeak(std::size_t curve) const {
    const auto& values = curves[curve];
    return frequencies[static_cast<std::size_t>(std::max_element(values.begin(), values.end()) -
                                                values.begin())];
}

double ResponseTable::largest(std::size_t curve) const {
    return *std::max_element(curves[curve].begin(), curves[curve].end());
}

// Nearest is by ratio, not by difference: with rows at 100 and 400 Hz, 210 Hz picks 400 (a factor
// of 1.9 against 2.1). A tie keeps the earlier row.
double ResponseTable::at(std::size_t curve, double frequency) const {
    std::size_t nearest = 0;
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        if (std::fabs(std::log(frequencies[i] / frequency)) <
            std::fabs(std::log(frequencies[nearest] / frequency)))
            nearest = i;
    return curves[curve][nearest];
}

ResponseTable readResponseCsv(const std::string& path) {
    if (!fileExists(path)) throw std::runtime_error(path + " was not written");
    std::istringstream text(fileText(path));
    std::string line;
    std::getline(text, line);
    auto header = fields(line);
    if (header.empty() || header.front() != "frequency_hz")
        throw std::runtime_error("bad CSV header: " + line);
    ResponseTable table;
    table.labels.assign(header.begin() + 1, header.end());
    table.curves.resize(table.labels.size());
    while (std::getline(text, line)) {
        const auto row = fields(line);
        if (row.size() != header.size()) throw std::runtime_error("bad CSV row: " + line);
        table.frequencies.push_back(std::strtod(row[0].c_str(), nullptr));
        for (std::size_t c = 1; c < row.size(); ++c)
            table.curves[c - 1].push_back(std::strtod(row[c].c_str(), nullptr));
    }
    return table;
}

}  // namespace varnix::test
