// The memory and coefficients of one of the five filter stages. Each of the nine passes owns the
// stage's pole memory for both channels, so that every pass filters with its own history.
#pragma once

#include <array>

#include "dsp/signal_path_constants.h"

namespace varnix::dsp {

// What one pole step of one pass and channel remembers for the next sample.
struct PoleMemory {
    double previousOutput = 0.0;
    double previousSlew = 0.0;
};

struct StageRecord {
    // By pass, then channel (0 left, 1 right). The kernels read it as plain doubles by stride
    // (lane_kernels.h's BankView); equaliser.cpp holds the strides to this layout.
    std::array<std::array<PoleMemory, 2>, kNumPasses> memory{};
    double frequency = 0.0;  // the pole step's blend of input and prediction
    double level = 0.0;      // gain of the band this stage holds after a pass

    // The first of the pole memory's doubles, for the kernels' view.
    double* poleMemory() noexcept { return &memory[0][0].previousOutput; }
};

}  // namespace varnix::dsp
