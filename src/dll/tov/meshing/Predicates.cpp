/*
 * Finds the sign of two determinants in spite of rounding: the turn of three points, and whether a
 * point lies inside the circle through three others. orient2d and incircle work in plain doubles
 * and return when the result clears an error bound; otherwise the adapt functions continue in
 * stages, up to an exact sum. Exact values are expansions: arrays of doubles, ordered by
 * increasing magnitude, whose sum is the value. The bounds and the splitting constant live in g_c,
 * which exactinit fills.
 */
#include "dll/tov/meshing/Predicates.h"

#include <cmath>

namespace Xo {

namespace {

// Defined before g_init, whose constructor fills it during static initialisation. Code in another
// unit that runs a predicate during its own static initialisation must call exactinit first, since
// the order between units is not fixed.
PredicateConstants g_c{};

// Error-free transformations. Each returns the rounded result in x and the
// exact roundoff in y (x + y is the exact value).
inline void fastTwoSumTail(double a, double b, double x, double& y)
{
    const double bvirt = x - a;
    y = b - bvirt;
}
// Needs |a| >= |b|, or the roundoff may be wrong; twoSum has no such condition and costs more
// operations. All these routines need strict IEEE double arithmetic: under options that
// reassociate sums, the tails would simplify to zero.
inline void fastTwoSum(double a, double b, double& x, double& y)
{
    x = a + b;
    fastTwoSumTail(a, b, x, y);
}
inline void twoSumTail(double a, double b, double x, double& y)
{
    const double bvirt = x - a;
    const double avirt = x - bvirt;
    const double bround = b - bvirt;
    const double around = a - avirt;
    y = around + bround;
}
// Adding 2^-60 to 1 gives x = 1 and y = 2^-60: what the rounded sum drops is kept in y.
inline void twoSum(double a, double b, double& x, double& y)
{
    x = a + b;
    twoSumTail(a, b, x, y);
}
// Works from a difference x that was already computed, so the adapt functions can first use the
// rounded differences and recover their roundoff later, only if it is needed.
inline void twoDiffTail(double a, double b, double x, double& y)
{
    const double bvirt = a - x;
    const double avirt = x + bvirt;
    const double bround = bvirt - b;
    const double around = a - avirt;
    y = around + bround;
}
inline void twoDiff(double a, double b, double& x, double& y)
{
    x = a - b;
    twoDiffTail(a, b, x, y);
}
// Cuts a into two halves short enough for products of halves to be exact. The multiplication by
// the splitter overflows for magnitudes from about 2^997 upwards, which spoils the result.
inline void split(double a, double& hi, double& lo)
{
    const double c = g_c.splitter * a;
    const double abig = c - a;
    hi = c - abig;
    lo = a - hi;
}
// Subtracts the partial products of the halves from the rounded product, largest first; what
// remains is the roundoff. This is exact as long as nothing overflows or underflows.
inline void twoProductTail(double a, double b, double x, double& y)
{
    double ahi, alo, bhi, blo;
    split(a, ahi, alo);
    split(b, bhi, blo);
    const double err1 = x - ahi * bhi;
    const double err2 = err1 - alo * bhi;
    const double err3 = err2 - ahi * blo;
    y = alo * blo - err3;
}
inline void twoProduct(double a, double b, double& x, double& y)
{
    x = a * b;
    twoProductTail(a, b, x, y);
}
// As twoProduct, with the halves of b passed in, so that scale_expansion_zeroelim splits its
// common factor once and not for each component.
inline void twoProductPresplit(double a, double b, double bhi, double blo, double& x, double& y)
{
    x = a * b;
    double ahi, alo;
    split(a, ahi, alo);
    const double err1 = x - ahi * bhi;
    const double err2 = err1 - alo * bhi;
    const double err3 = err2 - ahi * blo;
    y = alo * blo - err3;
}
// One split is enough here, and the two equal cross products are taken together as (ahi + ahi) x
// alo.
inline void square(double a, double& x, double& y)
{
    x = a * a;
    double ahi, alo;
    split(a, ahi, alo);
    const double err1 = x - ahi * ahi;
    const double err3 = err1 - (ahi + ahi) * alo;
    y = alo * alo - err3;
}
// Adds b to the small component first and carries the rounded sum into the large one; x2 is the
// most significant result and x0 the least.
inline void twoOneSum(double a1, double a0, double b, double& x2, double& x1, double& x0)
{
    double i;
    twoSum(a0, b, i, x0);
    twoSum(a1, i, x2, x1);
}
inline void twoOneDiff(double a1, double a0, double b, double& x2, double& x1, double& x0)
{
    double i;
    twoDiff(a0, b, i, x0);
    twoSum(a1, i, x2, x1);
}
// (a1 + a0) + (b1 + b0) as a four-component expansion x[0..3].
inline void twoTwoSum(double a1, double a0, double b1, double b0, double* x)
{
    double j, z;
    twoOneSum(a1, a0, b0, j, z, x[0]);
    twoOneSum(j, z, b1, x[3], x[2], x[1]);
}
// x[3] is the most significant component. Components may be zero, which the expansion routines
// accept as input.
inline void twoTwoDiff(double a1, double a0, double b1, double b0, double* x)
{
    double j, z;
    twoOneDiff(a1, a0, b0, j, z, x[0]);
    twoOneDiff(j, z, b1, x[3], x[2], x[1]);
}
// a x b - c x d exactly, as four components.
inline void productDiff(double a, double b, double c, double d, double* x)
{
    double s1, s0, t1, t0;
    twoProduct(a, b, s1, s0);
    twoProduct(c, d, t1, t0);
    twoTwoDiff(s1, s0, t1, t0, x);
}
inline void productSum(double a, double b, double c, double d, double* x)
{
    double s1, s0, t1, t0;
    twoProduct(a, b, s1, s0);
    twoProduct(c, d, t1, t0);
    twoTwoSum(s1, s0, t1, t0, x);
}

// Sums from the smallest component upwards. The result is rounded, so callers compare it with an
// error bound before relying on its sign.
double estimate(int n, const double* e)
{
    double q = e[0];
    for (int i = 1; i < n; ++i)
        q += e[i];
    return q;
}

// The fast path's adaptive fallback accumulates into one of two buffers; this
// keeps the swap in one place.
struct Accumulator {
    // Room for the longest possible sum in incircleadapt: 96 components to begin with, 6
    // first-order terms of 48, and for each of three points 144 from its x tail and 112 from its y
    // tail, 96 + 288 + 768 = 1152. A further term needs larger buffers.
    double a[1152];
    double b[1152];
    // These point into the object itself, so a copied Accumulator would still refer to the buffers
    // of its source.
    double* now = a;
    double* other = b;
    int length = 0;
    void add(int n, const double* e)
    {
        // The sum cannot be written over its own input, hence the second buffer and the swap. The
        // accumulator must already hold at least one component, because the merge reads the first
        // one unconditionally.
        length = fast_expansion_sum_zeroelim(length, now, n, e, other);
        double* t = now;
        now = other;
        other = t;
    }
};

struct Init {
    Init() { exactinit(); }
} g_init;

}  // namespace

const PredicateConstants& predicateConstants() { return g_c; }

// Halves epsilon until adding it to 1 changes nothing, which for IEEE doubles gives 2^-53 after 53
// rounds. The splitter doubles on every other round, 27 times, and ends as 2^27 + 1.
void exactinit()
{
    double half = 0.5;
    double epsilon = 1.0, splitter = 1.0, check = 1.0, lastcheck;
    bool everyOther = true;
    do {
        lastcheck = check;
        epsilon *= half;
        if (everyOther)
            splitter *= 2.0;
        everyOther = !everyOther;
        check = 1.0 + epsilon;
    } while (check != 1.0 && check != lastcheck);
    splitter += 1.0;
    PredicateConstants c;
    c.epsilon = epsilon;
    c.splitter = splitter;
    // The bounds marked A belong to the plain evaluation, B to the estimate from rounded
    // differences, and C, together with resulterrbound, to the first-order correction. Each is a
    // factor: callers multiply it by the sum of the magnitudes that went into the determinant.
    c.resulterrbound = (3.0 + 8.0 * epsilon) * epsilon;
    c.ccwerrboundA = (3.0 + 16.0 * epsilon) * epsilon;
    c.ccwerrboundB = (2.0 + 12.0 * epsilon) * epsilon;
    c.ccwerrboundC = (9.0 + 64.0 * epsilon) * epsilon * epsilon;
    c.iccerrboundA = (10.0 + 96.0 * epsilon) * epsilon;
    c.iccerrboundB = (4.0 + 48.0 * epsilon) * epsilon;
    c.iccerrboundC = (44.0 + 576.0 * epsilon) * epsilon * epsilon;
    g_c = c;
}

// Both inputs need at least one component, and h needs room for elen + flen and must not overlap
// them. Zero components are dropped, but a zero sum still yields one component of 0.0, so the
// result is never empty and its last component carries the sign.
int fast_expansion_sum_zeroelim(int elen, const double* e, int flen, const double* f, double* h)
{
    // Components are merged by increasing magnitude; reads stop at each
    // expansion's end.
    int ei = 0, fi = 0, hi = 0;
    double enow = e[0], fnow = f[0];
    double q;
    // True when f's component is at least as large in magnitude as e's, without calling fabs. For
    // e = 3 and f = -5 both comparisons are false, hence equal, and the smaller 3 is taken first.
    if ((fnow > enow) == (fnow > -enow)) {
        q = enow;
        ++ei;
        if (ei < elen)
            enow = e[ei];
    } else {
        q = fnow;
        ++fi;
        if (fi < flen)
            fnow = f[fi];
    }
    double qnew, hh;
    if (ei < elen && fi < flen) {
        if ((fnow > enow) == (fnow > -enow)) {
            // The component taken second is not smaller than q, which meets the condition of
            // fastTwoSum. Later q is a running sum with no such guarantee, so twoSum is used.
            fastTwoSum(enow, q, qnew, hh);
            ++ei;
            if (ei < elen)
                enow = e[ei];
        } else {
            fastTwoSum(fnow, q, qnew, hh);
            ++fi;
            if (fi < flen)
                fnow = f[fi];
        }
        q = qnew;
        if (hh != 0.0)
            h[hi++] = hh;
        while (ei < elen && fi < flen) {
            if ((fnow > enow) == (fnow > -enow)) {
                twoSum(q, enow, qnew, hh);
                ++ei;
                if (ei < elen)
                    enow = e[ei];
            } else {
                twoSum(q, fnow, qnew, hh);
                ++fi;
                if (fi < flen)
                    fnow = f[fi];
            }
            q = qnew;
            if (hh != 0.0)
                h[hi++] = hh;
        }
    }
    // At most one of the two tail loops runs; it carries q through the rest of the longer input.
    while (ei < elen) {
        twoSum(q, enow, qnew, hh);
        ++ei;
        if (ei < elen)
            enow = e[ei];
        q = qnew;
        if (hh != 0.0)
            h[hi++] = hh;
    }
    while (fi < flen) {
        twoSum(q, fnow, qnew, hh);
        ++fi;
        if (fi < flen)
            fnow = f[fi];
        q = qnew;
        if (hh != 0.0)
            h[hi++] = hh;
    }
    // The final q is the largest component and goes last; it is stored even when zero if nothing
    // else was.
    if (q != 0.0 || hi == 0)
        h[hi++] = q;
    return hi;
}

// Multiplies each component by b exactly and carries the sum upwards. h can receive up to 2 x elen
// components and must not overlap e; as with the merge, at least one component is returned.
int scale_expansion_zeroelim(int elen, const double* e, double b, double* h)
{
    double bhi, blo;
    split(b, bhi, blo);
    double q, hh;
    twoProductPresplit(e[0], b, bhi, blo, q, hh);
    int hi = 0;
    if (hh != 0.0)
        h[hi++] = hh;
    for (int ei = 1; ei < elen; ++ei) {
        double p1, p0, sum;
        twoProductPresplit(e[ei], b, bhi, blo, p1, p0);
        twoSum(q, p0, sum, hh);
        if (hh != 0.0)
            h[hi++] = hh;
        // The high part of the new product dominates the carried sum, so the cheaper addition is
        // enough.
        fastTwoSum(p1, sum, q, hh);
        if (hh != 0.0)
            h[hi++] = hh;
    }
    if (q != 0.0 || hi == 0)
        h[hi++] = q;
    return hi;
}

// Each stage keeps the work of the one before. detsum is the sum of the magnitudes of the two
// products and scales the bounds, so nearly cancelling products go on to the later stages.
double orient2dadapt(const double* pa, const double* pb, const double* pc, double detsum)
{
    const double acx = pa[0] - pc[0];
    const double bcx = pb[0] - pc[0];
    const double acy = pa[1] - pc[1];
    const double bcy = pb[1] - pc[1];

    double B[4];
    // The determinant of the rounded differences, held exactly; the one error left is the rounding
    // of the differences themselves.
    productDiff(acx, bcy, acy, bcx, B);
    double det = estimate(4, B);
    double errbound = g_c.ccwerrboundB * detsum;
    if (det >= errbound || -det >= errbound)
        return det;

    double acxtail, bcxtail, acytail, bcytail;
    twoDiffTail(pa[0], pc[0], acx, acxtail);
    twoDiffTail(pb[0], pc[0], bcx, bcxtail);
    twoDiffTail(pa[1], pc[1], acy, acytail);
    twoDiffTail(pb[1], pc[1], bcy, bcytail);
    // All differences were exact, so B is the true determinant and its estimate has the right
    // sign, zero included.
    if (acxtail == 0.0 && acytail == 0.0 && bcxtail == 0.0 && bcytail == 0.0)
        return det;

    errbound = g_c.ccwerrboundC * detsum + g_c.resulterrbound * std::fabs(det);
    // Adds the products of one difference and one tail in plain doubles. The tail x tail products
    // are left out, and the C bound allows for them.
    det += (acx * bcytail + bcy * acxtail) - (acy * bcxtail + bcx * acytail);
    if (det >= errbound || -det >= errbound)
        return det;

    double u[4], C1[8], C2[12], D[16];
    // Expands (acx + acxtail)(bcy + bcytail) - (acy + acytail)(bcx + bcxtail) in full: B plus
    // three more differences of products, growing from 4 to 8, 12 and at most 16 components.
    productDiff(acxtail, bcy, acytail, bcx, u);
    const int c1 = fast_expansion_sum_zeroelim(4, B, 4, u, C1);
    productDiff(acx, bcytail, acy, bcxtail, u);
    const int c2 = fast_expansion_sum_zeroelim(c1, C1, 4, u, C2);
    productDiff(acxtail, bcytail, acytail, bcxtail, u);
    const int d = fast_expansion_sum_zeroelim(c2, C2, 4, u, D);
    // The largest component outweighs the rest together, so its sign is the sign of the exact sum;
    // as a value it is an approximation.
    return D[d - 1];
}

// Positive when pa, pb, pc turn counterclockwise, negative when clockwise, zero when collinear:
// (0,0), (1,0), (0,1) gives 1. The magnitude approximates twice the area of the triangle.
double orient2d(const double* pa, const double* pb, const double* pc)
{
    const double detleft = (pa[0] - pc[0]) * (pb[1] - pc[1]);
    const double detright = (pa[1] - pc[1]) * (pb[0] - pc[0]);
    const double det = detleft - detright;
    double detsum;
    if (detleft > 0.0) {
        // Products of opposite sign, or one that is zero, cannot cancel, so the sign of the plain
        // difference already holds. Only products of the same sign need the error bound.
        if (detright <= 0.0)
            return det;
        detsum = detleft + detright;
    } else if (detleft < 0.0) {
        if (detright >= 0.0)
            return det;
        detsum = -detleft - detright;
    } else {
        return det;
    }
    const double errbound = g_c.ccwerrboundA * detsum;
    if (det >= errbound || -det >= errbound)
        return det;
    return orient2dadapt(pa, pb, pc, detsum);
}

namespace {

// One lifted term of the in-circle determinant: (x^2 + y^2) of a point times
// the 2x2 minor m of the other two: len x (x m x + y m y).
int liftedTerm(const double* m, double x, double y, double* out)
{
    // Each scaling can double the length: 4 becomes 8 and then 16 for either coordinate, so out
    // needs room for 32 components.
    double xm[8], xxm[16], ym[8], yym[16];
    const int xl = scale_expansion_zeroelim(4, m, x, xm);
    const int xxl = scale_expansion_zeroelim(xl, xm, x, xxm);
    const int yl = scale_expansion_zeroelim(4, m, y, ym);
    const int yyl = scale_expansion_zeroelim(yl, ym, y, yym);
    return fast_expansion_sum_zeroelim(xxl, xxm, yyl, yym, out);
}

// Adds the first-order tail term of one coordinate tail: tail x (minor x 2 c
// + sq1 x f1 + sq2 x f2), sq* being squared lengths of the other points.
void addFirstOrder(Accumulator& acc, const double* minor, double tail, double c, const double* sq1, double f1,
                   const double* sq2, double f2, double* tMinor, int& tMinorLen)
{
    double t8[8], t16a[16], t16b[16], t16c[16], t32[32], t48[48];
    // tail x minor goes back to the caller as well, because higherOrder multiplies it by the tail
    // again for the squared term.
    tMinorLen = scale_expansion_zeroelim(4, minor, tail, tMinor);
    const int la = scale_expansion_zeroelim(tMinorLen, tMinor, 2.0 * c, t16a);
    int l8 = scale_expansion_zeroelim(4, sq1, tail, t8);
    const int lb = scale_expansion_zeroelim(l8, t8, f1, t16b);
    l8 = scale_expansion_zeroelim(4, sq2, tail, t8);
    const int lc = scale_expansion_zeroelim(l8, t8, f2, t16c);
    const int l32 = fast_expansion_sum_zeroelim(la, t16a, lb, t16b, t32);
    const int l48 = fast_expansion_sum_zeroelim(lc, t16c, l32, t32, t48);
    acc.add(l48, t48);
}

}  // namespace

// permanent is the determinant's sum with each product taken by magnitude, and it scales the
// bounds. The stages match those of orient2dadapt: exact on rounded differences, then a
// first-order correction, then every remaining term.
double incircleadapt(const double* pa, const double* pb, const double* pc, const double* pd, double permanent)
{
    const double adx = pa[0] - pd[0];
    const double bdx = pb[0] - pd[0];
    const double cdx = pc[0] - pd[0];
    const double ady = pa[1] - pd[1];
    const double bdy = pb[1] - pd[1];
    const double cdy = pc[1] - pd[1];

    double bc[4], ca[4], ab[4];
    // The three 2x2 minors, taken in the cyclic order b-c, c-a, a-b, so that all three lifted
    // terms are added with a positive sign.
    productDiff(bdx, cdy, cdx, bdy, bc);
    productDiff(cdx, ady, adx, cdy, ca);
    productDiff(adx, bdy, bdx, ady, ab);

    double adet[32], bdet[32], cdet[32], abdet[64];
    const int alen = liftedTerm(bc, adx, ady, adet);
    const int blen = liftedTerm(ca, bdx, bdy, bdet);
    const int clen = liftedTerm(ab, cdx, cdy, cdet);
    const int ablen = fast_expansion_sum_zeroelim(alen, adet, blen, bdet, abdet);

    Accumulator acc;
    acc.length = fast_expansion_sum_zeroelim(ablen, abdet, clen, cdet, acc.now);

    double det = estimate(acc.length, acc.now);
    double errbound = g_c.iccerrboundB * permanent;
    if (det >= errbound || -det >= errbound)
        return det;

    double adxtail, adytail, bdxtail, bdytail, cdxtail, cdytail;
    twoDiffTail(pa[0], pd[0], adx, adxtail);
    twoDiffTail(pa[1], pd[1], ady, adytail);
    twoDiffTail(pb[0], pd[0], bdx, bdxtail);
    twoDiffTail(pb[1], pd[1], bdy, bdytail);
    twoDiffTail(pc[0], pd[0], cdx, cdxtail);
    twoDiffTail(pc[1], pd[1], cdy, cdytail);
    // Without tails the expansion in acc is already the true determinant, so the estimate can be
    // returned whatever the bound says.
    if (adxtail == 0.0 && bdxtail == 0.0 && cdxtail == 0.0 && adytail == 0.0 && bdytail == 0.0 &&
        cdytail == 0.0)
        return det;

    errbound = g_c.iccerrboundC * permanent + g_c.resulterrbound * std::fabs(det);
    // For each point, its squared length times the first-order change of its minor, plus the
    // change of its squared length times the minor. From here on acc still lacks these terms, and
    // the exact stage below adds them as expansions.
    det += ((adx * adx + ady * ady) * ((bdx * cdytail + cdy * bdxtail) - (bdy * cdxtail + cdx * bdytail)) +
            2.0 * (adx * adxtail + ady * adytail) * (bdx * cdy - bdy * cdx)) +
           ((bdx * bdx + bdy * bdy) * ((cdx * adytail + ady * cdxtail) - (cdy * adxtail + adx * cdytail)) +
            2.0 * (bdx * bdxtail + bdy * bdytail) * (cdx * ady - cdy * adx)) +
           ((cdx * cdx + cdy * cdy) * ((adx * bdytail + bdy * adxtail) - (ady * bdxtail + bdx * adytail)) +
            2.0 * (cdx * cdxtail + cdy * cdytail) * (adx * bdy - ady * bdx));
    if (det >= errbound || -det >= errbound)
        return det;

    const bool aTail = adxtail != 0.0 || adytail != 0.0;
    const bool bTail = bdxtail != 0.0 || bdytail != 0.0;
    const bool cTail = cdxtail != 0.0 || cdytail != 0.0;

    double aa[4] = {0, 0, 0, 0}, bb[4] = {0, 0, 0, 0}, cc[4] = {0, 0, 0, 0};
    double s1, s0, t1, t0;
    // A squared length is needed only where a tail of another point multiplies it, so aa depends
    // on the tails of b and c, and likewise for the others.
    if (bTail || cTail) {
        square(adx, s1, s0);
        square(ady, t1, t0);
        twoTwoSum(s1, s0, t1, t0, aa);
    }
    if (cTail || aTail) {
        square(bdx, s1, s0);
        square(bdy, t1, t0);
        twoTwoSum(s1, s0, t1, t0, bb);
    }
    if (aTail || bTail) {
        square(cdx, s1, s0);
        square(cdy, t1, t0);
        twoTwoSum(s1, s0, t1, t0, cc);
    }

    double axtbc[8], aytbc[8], bxtca[8], bytca[8], cxtab[8], cytab[8];
    int axtbclen = 0, aytbclen = 0, bxtcalen = 0, bytcalen = 0, cxtablen = 0, cytablen = 0;
    // f1 and f2 are the factors that the tail meets in the other two minors: a tail of adx
    // multiplies cc x bdy and bb x -cdy. The signs differ between x and y tails, so the argument
    // order matters.
    if (adxtail != 0.0)
        addFirstOrder(acc, bc, adxtail, adx, cc, bdy, bb, -cdy, axtbc, axtbclen);
    if (adytail != 0.0)
        addFirstOrder(acc, bc, adytail, ady, bb, cdx, cc, -bdx, aytbc, aytbclen);
    if (bdxtail != 0.0)
        addFirstOrder(acc, ca, bdxtail, bdx, aa, cdy, cc, -ady, bxtca, bxtcalen);
    if (bdytail != 0.0)
        addFirstOrder(acc, ca, bdytail, bdy, cc, adx, aa, -cdx, bytca, bytcalen);
    if (cdxtail != 0.0)
        addFirstOrder(acc, ab, cdxtail, cdx, bb, ady, aa, -bdy, cxtab, cxtablen);
    if (cdytail != 0.0)
        addFirstOrder(acc, ab, cdytail, cdy, aa, bdx, bb, -adx, cytab, cytablen);

    // Second- and third-order terms of one point's tails against the tail
    // minor of the other two.
    auto higherOrder = [&](bool otherTails, double px, double py, double pxtail, double pytail, double qx,
                           double qy, double qxtail, double qytail, double rx, double ry, double rxtail,
                           double rytail, const double* pxtm, int pxtmlen, const double* pytm, int pytmlen,
                           const double* sqR, const double* sqQ) {
        // qr minor with tails: (qx ry - rx qy) first-order tail part and the
        // tail x tail part.
        double mt[8], mtt[4];
        int mtlen, mttlen;
        if (otherTails) {
            double u[4], v[4];
            productSum(qxtail, ry, qx, rytail, u);
            productSum(rxtail, -qy, rx, -qytail, v);
            mtlen = fast_expansion_sum_zeroelim(4, u, 4, v, mt);
            productDiff(qxtail, rytail, rxtail, qytail, mtt);
            mttlen = 4;
        } else {
            // A one-component zero stands for the missing tail minor, because the scaling routine
            // always reads the first component.
            mt[0] = 0.0;
            mtlen = 1;
            mtt[0] = 0.0;
            mttlen = 1;
        }
        double t8[8], t16a[16], t16b[16], t32a[32], t32b[32], t48[48], t64[64];
        double ptm[16], ptmt[8];
        if (pxtail != 0.0) {
            // pxtm already contains one factor of the tail, so this gives tail x tail x minor, the
            // squared part of the lifted length.
            int l16 = scale_expansion_zeroelim(pxtmlen, pxtm, pxtail, t16a);
            const int ptmlen = scale_expansion_zeroelim(mtlen, mt, pxtail, ptm);
            int l32 = scale_expansion_zeroelim(ptmlen, ptm, 2.0 * px, t32a);
            int l48 = fast_expansion_sum_zeroelim(l16, t16a, l32, t32a, t48);
            acc.add(l48, t48);
            // Pairs the x tail of p with the y tails of the other two points. Over the three calls
            // this covers all six such pairs once, which is why the y branch below has no
            // counterpart; adding it there would count them twice.
            if (qytail != 0.0) {
                const int l8 = scale_expansion_zeroelim(4, sqR, pxtail, t8);
                l16 = scale_expansion_zeroelim(l8, t8, qytail, t16a);
                acc.add(l16, t16a);
            }
            if (rytail != 0.0) {
                const int l8 = scale_expansion_zeroelim(4, sqQ, -pxtail, t8);
                l16 = scale_expansion_zeroelim(l8, t8, rytail, t16a);
                acc.add(l16, t16a);
            }
            // What is left for this coordinate: the squared tail times the first-order minor, and
            // the tail x tail minor times both 2 x px x tail and the squared tail.
            l32 = scale_expansion_zeroelim(ptmlen, ptm, pxtail, t32a);
            const int ptmtlen = scale_expansion_zeroelim(mttlen, mtt, pxtail, ptmt);
            const int la = scale_expansion_zeroelim(ptmtlen, ptmt, 2.0 * px, t16a);
            const int lb = scale_expansion_zeroelim(ptmtlen, ptmt, pxtail, t16b);
            const int l32b = fast_expansion_sum_zeroelim(la, t16a, lb, t16b, t32b);
            const int l64 = fast_expansion_sum_zeroelim(l32, t32a, l32b, t32b, t64);
            acc.add(l64, t64);
        }
        if (pytail != 0.0) {
            const int l16 = scale_expansion_zeroelim(pytmlen, pytm, pytail, t16a);
            const int ptmlen = scale_expansion_zeroelim(mtlen, mt, pytail, ptm);
            int l32 = scale_expansion_zeroelim(ptmlen, ptm, 2.0 * py, t32a);
            const int l48 = fast_expansion_sum_zeroelim(l16, t16a, l32, t32a, t48);
            acc.add(l48, t48);
            l32 = scale_expansion_zeroelim(ptmlen, ptm, pytail, t32a);
            const int ptmtlen = scale_expansion_zeroelim(mttlen, mtt, pytail, ptmt);
            const int la = scale_expansion_zeroelim(ptmtlen, ptmt, 2.0 * py, t16a);
            const int lb = scale_expansion_zeroelim(ptmtlen, ptmt, pytail, t16b);
            const int l32b = fast_expansion_sum_zeroelim(la, t16a, lb, t16b, t32b);
            const int l64 = fast_expansion_sum_zeroelim(l32, t32a, l32b, t32b, t64);
            acc.add(l64, t64);
        }
    };

    // The calls rotate the points as a-b-c, b-c-a, c-a-b, and the minors and squared lengths must
    // rotate with them: sqR belongs to the third point and sqQ to the second.
    if (aTail)
        higherOrder(bTail || cTail, adx, ady, adxtail, adytail, bdx, bdy, bdxtail, bdytail, cdx, cdy, cdxtail,
                    cdytail, axtbc, axtbclen, aytbc, aytbclen, cc, bb);
    if (bTail)
        higherOrder(cTail || aTail, bdx, bdy, bdxtail, bdytail, cdx, cdy, cdxtail, cdytail, adx, ady, adxtail,
                    adytail, bxtca, bxtcalen, bytca, bytcalen, aa, cc);
    if (cTail)
        higherOrder(aTail || bTail, cdx, cdy, cdxtail, cdytail, adx, ady, adxtail, adytail, bdx, bdy, bdxtail,
                    bdytail, cxtab, cxtablen, cytab, cytablen, bb, aa);

    // As in orient2dadapt, the last component gives the exact sign.
    return acc.now[acc.length - 1];
}

// Positive when pd lies inside the circle through pa, pb, pc given counterclockwise, zero on it;
// clockwise order reverses the sign. For (1,0), (0,1), (-1,0) and pd = (0,0) the result is 2.
double incircle(const double* pa, const double* pb, const double* pc, const double* pd)
{
    const double adx = pa[0] - pd[0];
    const double bdx = pb[0] - pd[0];
    const double cdx = pc[0] - pd[0];
    const double ady = pa[1] - pd[1];
    const double bdy = pb[1] - pd[1];
    const double cdy = pc[1] - pd[1];

    const double bdxcdy = bdx * cdy;
    const double cdxbdy = cdx * bdy;
    const double alift = adx * adx + ady * ady;
    const double cdxady = cdx * ady;
    const double adxcdy = adx * cdy;
    const double blift = bdx * bdx + bdy * bdy;
    const double adxbdy = adx * bdy;
    const double bdxady = bdx * ady;
    const double clift = cdx * cdx + cdy * cdy;

    const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
    const double errbound = g_c.iccerrboundA * permanent;
    // The comparison is strict, so when every product is zero the call still goes on to
    // incircleadapt.
    if (det > errbound || -det > errbound)
        return det;
    return incircleadapt(pa, pb, pc, pd, permanent);
}

}  // namespace Xo
