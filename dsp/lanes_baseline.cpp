// The kernel for the baseline instruction set: two lanes per group, which on x86-64 is one SSE2
// register holding a pass's left and right channel, in nine groups.
#include "dsp/wavefront.h"

VARNIX_WAVEFRONT_KERNEL(baseline, 2, 9)
