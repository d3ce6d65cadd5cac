// An object that holds a fused multiply-add on purpose, for the check that no other object does:
// the check must find this one, or it is not looking.
#include <immintrin.h>

double fusedMultiplyAddProbe(double a, double b, double c) {
    return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
}
