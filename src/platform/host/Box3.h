#pragma once
// Host axis-aligned box.

#include <algorithm>
#include <cfloat>

#include "platform/host/Point3.h"

class Matrix3;

class Box3 {
public:
    Point3 pmin, pmax;

    // A new box is empty.
    Box3() { Init(); }
    Box3(const Point3& p, const Point3& q) : pmin(p), pmax(q) {}

    void Init() {
        pmin = Point3(FLT_MAX, FLT_MAX, FLT_MAX);
        pmax = Point3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    }
    bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }

    const Point3& Min() const { return pmin; }
    const Point3& Max() const { return pmax; }
    Point3 Center() const { return (pmin + pmax) * 0.5f; }
    // Extent along each axis; zero for an empty box.
    Point3 Width() const { return IsEmpty() ? Point3() : pmax - pmin; }

    // Grows the box to hold p.
    Box3& operator+=(const Point3& p) {
        pmin = Point3(std::min(pmin.x, p.x), std::min(pmin.y, p.y), std::min(pmin.z, p.z));
        pmax = Point3(std::max(pmax.x, p.x), std::max(pmax.y, p.y), std::max(pmax.z, p.z));
        return *this;
    }
    // Grows the box to hold b.
    Box3& operator+=(const Box3& b) {
        if (!b.IsEmpty()) {
            *this += b.pmin;
            *this += b.pmax;
        }
        return *this;
    }

    bool Contains(const Point3& p) const {
        return p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z &&
               p.z <= pmax.z;
    }

    // Moves every face out by s (in by a negative s); an empty box stays empty.
    void EnlargeBy(float s) {
        if (IsEmpty())
            return;
        pmin -= Point3(s, s, s);
        pmax += Point3(s, s, s);
    }

    // Corner i (bit 0: x, bit 1: y, bit 2: z; set bit takes the max).
    Point3 operator[](int i) const {
        return Point3((i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z);
    }

    // Box around the eight transformed corners.
    Box3 operator*(const Matrix3& tm) const;
};
