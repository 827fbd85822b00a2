#pragma once
// Readers of the small values a scene file is made of: colours, points,
// wire colours and transforms. Each fails at the value's line.

#include <cstdint>

#include "platform/host/Color.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Point3.h"

class JsonRef;

// Coordinates and lengths of a scene stay within +-kMaxCoordinate.
constexpr double kMaxCoordinate = 1e9;
// Colours of emitted light (self-illumination, lights) may exceed 1.
constexpr double kMaxEmissiveColor = 1e6;

// [r, g, b], each in [0, max].
Color ReadColor(const JsonRef& v, double max = 1.0);
// [x, y, z], each within +-kMaxCoordinate.
Point3 ReadPoint3(const JsonRef& v);
// [r, g, b] of integers 0..255, or "#rrggbb"; as the host's 0x00BBGGRR word.
std::uint32_t ReadWireColor(const JsonRef& v);
// A node's transform relative to its parent (see examples/README.md):
// {"matrix": [12 numbers]} or any of "position", "rotation" (degrees about
// x, then y, then z), "target" (a point the local -z axis aims at, local +y
// as near the parent's +z as it goes) and "scale" (a number or three).
Matrix3 ReadTransform(const JsonRef& v);
