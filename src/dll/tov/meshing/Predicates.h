// Exact-sign 2D orientation and in-circle tests for doubles: a fast
// floating-point evaluation with a forward error bound, then adaptive
// expansion arithmetic only when the bound cannot certify the sign.
#pragma once

namespace Xo {

// Machine constants and error bounds, written once by exactinit.
struct PredicateConstants {
    double epsilon;
    double splitter;
    double resulterrbound;
    double ccwerrboundA, ccwerrboundB, ccwerrboundC;
    double iccerrboundA, iccerrboundB, iccerrboundC;
};
const PredicateConstants& predicateConstants();

// Computes the constants. Idempotent; also run once before main, so the
// predicates are ready on every thread.
void exactinit();

// > 0 when pa, pb, pc are counter-clockwise, < 0 clockwise, 0 collinear.
// Points are (x, y) pairs read from the pointer.
double orient2d(const double* pa, const double* pb, const double* pc);
// For counter-clockwise pa, pb, pc: > 0 when pd is inside their circle,
// < 0 outside, 0 on it.
double incircle(const double* pa, const double* pb, const double* pc, const double* pd);

// The adaptive stages (called only by the predicates).
double orient2dadapt(const double* pa, const double* pb, const double* pc, double detsum);
double incircleadapt(const double* pa, const double* pb, const double* pc, const double* pd, double permanent);

// h = e + f and h = e x b on non-overlapping expansions (increasing
// magnitude, zero components dropped); return the length of h.
int fast_expansion_sum_zeroelim(int elen, const double* e, int flen, const double* f, double* h);
int scale_expansion_zeroelim(int elen, const double* e, double b, double* h);

}  // namespace Xo
