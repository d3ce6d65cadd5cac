// Where a measured response goes: a CSV file, a picture, or both, and what happens when the
// picture cannot be drawn.
#pragma once

#include <optional>
#include <string>

#include "tool/files/atomic_file.h"
#include "tool/response/response.h"

namespace varnix {

// The files a measurement goes to (an empty path: none), opened before measuring so that an
// unwritable path fails at once.
class ResponseOutputs {
public:
    ResponseOutputs(const std::string& csvPath, const std::string& pngPath);
    // The CSV first, then the picture: a failed picture still leaves the CSV, and says where it is.
    void write(const Response& response);

private:
    std::optional<AtomicFile> csv_;
    std::optional<AtomicFile> png_;
};

}  // namespace varnix
