// The kernel for processors with AVX2, compiled with -mavx2 and nothing more (no fused
// multiply-add): four lanes per group, one 256-bit register holding two passes of both channels,
// in five groups. Called only after a run-time check of the processor.
#if !defined(__AVX2__) || defined(__FMA__)
#error "compile this file with -mavx2 and without fused multiply-add"
#endif

#include "dsp/wavefront.h"

VARNIX_WAVEFRONT_KERNEL(avx2, 4, 5)
