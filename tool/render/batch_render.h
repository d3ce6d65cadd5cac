// varnix render IN... --out-dir DIR: several files, each rendered by a worker process of its own
// (this tool, run as `varnix render IN OUT` with the same options), several at a time. Processes,
// not threads: plug-ins seed their noise from the process-wide rand() and a foreign plug-in may
// keep global state, so only a process of its own gives each file the bits a single render gives.
#pragma once

#include <string>
#include <vector>

namespace varnix {

struct BatchRequest {
    std::vector<std::string> inputs;
    std::string outputFolder;
    std::string formatRequest;  // --format, empty when not given
    int jobs = 1;               // files rendered at once
    double tailSeconds = 0.0;
    bool quiet = false;  // --quiet: no progress bar (the workers get --quiet too)
    // The options each worker is given, as --name=value, the plug-in as a resolved path.
    std::vector<std::string> workerOptions;
};

// Where each input's output goes: the folder, the input's file name, and the extension of
// --format's type when one is given. A usage error, before anything is written, when an output
// would name an input or two inputs would map to one output.
std::vector<std::string> batchOutputs(const BatchRequest& request);

// Renders every input; each failing file is reported (its messages prefixed with its name) while
// the others still complete. Fails with the exit code of the first failing file in input order.
void runBatch(const BatchRequest& request);

// The default for --jobs: the processors this process may run on.
int availableProcessors();

}  // namespace varnix
