// The six normalised band gains, index order High, HMid, Mid, LMid, Bass, Sub. The host may write
// them from any thread while another processes, so each is a relaxed atomic float: no locks, no
// data race, and a processing call reads a snapshot once, at its start.
#pragma once

#include <array>
#include <atomic>

#include "effect/parameters.h"

namespace varnix::effect {

class ParameterBlock {
public:
    ParameterBlock() noexcept {
        for (auto& value : values_) value.store(kParameterDefault, std::memory_order_relaxed);
    }

    void set(int index, float value) noexcept {
        values_[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
    }
    float get(int index) const noexcept {
        return values_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
    }
    dsp::BandValues snapshot() const noexcept {
        dsp::BandValues bands{};
        for (int i = 0; i < kNumParameters; ++i) bands[static_cast<std::size_t>(i)] = get(i);
        return bands;
    }

private:
    static_assert(std::atomic<float>::is_always_lock_free);
    std::array<std::atomic<float>, kNumParameters> values_;
};

}  // namespace varnix::effect
