// An object that holds a fused multiply-add on purpose, for the check that no other object does:
// the check must find this one, or it is not looking. An explicit fma is one instruction on every
// processor the check reads (x86-64 compiled with FMA, aarch64), contraction or not.
double fusedMultiplyAddProbe(double a, double b, double c) { return __builtin_fma(a, b, c); }
