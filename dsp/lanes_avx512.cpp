// The kernel for processors with AVX-512F, compiled with -mavx512f and nothing more (no fused
// multiply-add): eight lanes per group, one 512-bit register holding three passes of both channels
// (group g holds passes g, g + 3 and g + 6; its top pair carries no pass), in three groups. Called
// only after a run-time check of the processor and of the operating system's saving of its
// registers (kernel_registry.cpp).
#if !defined(__AVX512F__) || defined(__FMA__)
#error "compile this file with -mavx512f and without fused multiply-add"
#endif

#include "dsp/wavefront.h"

VARNIX_WAVEFRONT_KERNEL(avx512, 8, 3)
