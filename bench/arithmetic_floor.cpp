#include "bench/arithmetic_floor.h"

#include "dsp/kernel_registry.h"

namespace varnix::bench {

const char* nameOf(FloorForm form) {
    switch (form) {
        case FloorForm::twoDouble: return "two-double";
        case FloorForm::fourDouble: return "four-double";
        case FloorForm::eightDouble: return "eight-double";
        case FloorForm::twoDoubleAdditionsOnFma: return "two-double, additions on FMA";
        case FloorForm::fourDoubleAdditionsOnFma: return "four-double, additions on FMA";
    }
    return "";
}

#if defined(__x86_64__)

// One pass and channel's operations in registers of the given kind: 30 additions and 26
// multiplications, each writing one of fourteen registers from the two others, so that no
// instruction reads what another wrote. The registers hold zeros (a zero idiom, which takes no
// execution unit), so no operand or result is subnormal.
// clang-format off
#define VARNIX_OP(op, reg, d) #op " %%" #reg "14, %%" #reg "15, %%" #reg #d "\n\t"
#define VARNIX_PAIR(reg, a, m) VARNIX_OP(vaddpd, reg, a) VARNIX_OP(vmulpd, reg, m)
#define VARNIX_SEVEN_PAIRS(reg) \
    VARNIX_PAIR(reg, 0, 1) VARNIX_PAIR(reg, 2, 3) VARNIX_PAIR(reg, 4, 5) VARNIX_PAIR(reg, 6, 7) \
    VARNIX_PAIR(reg, 8, 9) VARNIX_PAIR(reg, 10, 11) VARNIX_PAIR(reg, 12, 13)
#define VARNIX_26_PAIRS(reg) \
    VARNIX_SEVEN_PAIRS(reg) VARNIX_SEVEN_PAIRS(reg) VARNIX_SEVEN_PAIRS(reg) \
    VARNIX_PAIR(reg, 0, 1) VARNIX_PAIR(reg, 2, 3) VARNIX_PAIR(reg, 4, 5) VARNIX_PAIR(reg, 6, 7) \
    VARNIX_PAIR(reg, 8, 9)
#define VARNIX_LANE_PASS(reg) \
    VARNIX_26_PAIRS(reg) VARNIX_OP(vaddpd, reg, 10) VARNIX_OP(vaddpd, reg, 11) \
    VARNIX_OP(vaddpd, reg, 12) VARNIX_OP(vaddpd, reg, 13)
// The same with the last two additions as fused multiply-adds (which read their destination, a
// register no other instruction of the pass reads).
#define VARNIX_LANE_PASS_FMA(reg) \
    VARNIX_26_PAIRS(reg) VARNIX_OP(vaddpd, reg, 10) VARNIX_OP(vaddpd, reg, 11) \
    VARNIX_OP(vfmadd231pd, reg, 12) VARNIX_OP(vfmadd231pd, reg, 13)
#define VARNIX_ZERO "vxorpd %%xmm14, %%xmm14, %%xmm14\n\tvxorpd %%xmm15, %%xmm15, %%xmm15\n\t"
#define VARNIX_NINE(unit) unit unit unit unit unit unit unit unit unit
#define VARNIX_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", \
    "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
// clang-format on

namespace {

void twoDoubleSample() {
    asm volatile(VARNIX_ZERO VARNIX_NINE(VARNIX_LANE_PASS(xmm))::: VARNIX_CLOBBERS);
}

void fourDoubleSample() {
    asm volatile(VARNIX_ZERO VARNIX_LANE_PASS(ymm) VARNIX_LANE_PASS(ymm) VARNIX_LANE_PASS(ymm)
                     VARNIX_LANE_PASS(ymm) VARNIX_LANE_PASS(xmm) "vzeroupper\n\t" ::
                         : VARNIX_CLOBBERS);
}

void eightDoubleSample() {
    asm volatile(VARNIX_ZERO VARNIX_LANE_PASS(zmm) VARNIX_LANE_PASS(zmm)
                     VARNIX_LANE_PASS(xmm) "vzeroupper\n\t" ::
                         : VARNIX_CLOBBERS);
}

void twoDoubleOnFmaSample() {
    asm volatile(VARNIX_ZERO VARNIX_NINE(VARNIX_LANE_PASS_FMA(xmm))::: VARNIX_CLOBBERS);
}

void fourDoubleOnFmaSample() {
    asm volatile(VARNIX_ZERO VARNIX_LANE_PASS_FMA(ymm) VARNIX_LANE_PASS_FMA(ymm)
                     VARNIX_LANE_PASS_FMA(ymm) VARNIX_LANE_PASS_FMA(ymm)
                         VARNIX_LANE_PASS_FMA(xmm) "vzeroupper\n\t" ::
                             : VARNIX_CLOBBERS);
}

// One stereo sample of each form.
void (*sampleOf(FloorForm form))() {
    switch (form) {
        case FloorForm::twoDouble: return twoDoubleSample;
        case FloorForm::fourDouble: return fourDoubleSample;
        case FloorForm::eightDouble: return eightDoubleSample;
        case FloorForm::twoDoubleAdditionsOnFma: return twoDoubleOnFmaSample;
        case FloorForm::fourDoubleAdditionsOnFma: return fourDoubleOnFmaSample;
    }
    return twoDoubleSample;
}

}  // namespace

bool floorRuns(FloorForm form) {
    __builtin_cpu_init();
    switch (form) {
        case FloorForm::twoDouble:
        case FloorForm::fourDouble: return __builtin_cpu_supports("avx");
        case FloorForm::twoDoubleAdditionsOnFma:
        case FloorForm::fourDoubleAdditionsOnFma:
            return __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma");
        // The AVX-512 kernel's check, which also asks whether the system saves the zmm state.
        case FloorForm::eightDouble: return dsp::avx512Usable(dsp::x86Registers());
    }
    return false;
}

void measureFloor(benchmark::State& state, FloorForm form, int samples) {
    void (*sample)() = sampleOf(form);
    for (auto _ : state) {
        for (int i = 0; i < samples; ++i) sample();
    }
    state.SetItemsProcessed(state.iterations() * samples);
}

#else

bool floorRuns(FloorForm) { return false; }

void measureFloor(benchmark::State& state, FloorForm, int) {
    state.SkipWithError("the arithmetic floor is measured on x86-64 only");
}

#endif

}  // namespace varnix::bench
