// A measured response as text: one row per frequency, for the CSV file and for gnuplot.
#pragma once

#include <string>

#include "tool/files/atomic_file.h"
#include "tool/response/response.h"

namespace varnix {

// One line per frequency: the frequency, then each curve's dB, separated by `separator`.
std::string responseRows(const Response& response, char separator);

// A header of frequency_hz and the curves' labels, then the rows; commits the file.
void writeResponseCsv(AtomicFile& file, const Response& response);

}  // namespace varnix
