/*
 * Evaluates a constant map and a two-colour checker. The checker turns UVW into a square's parity,
 * which selects a side; that side's active sub-map, or else its stored colour, gives the result.
 */
#include "platform/host/Texmap.h"

#include <cmath>

#include "platform/host/ShadeContext.h"

float Texmap::EvalMono(ShadeContext& sc) { return EvalColor(sc).ToColor().Intensity(); }

bool Texmap::IsOutputConstant(ShadeContext&) { return false; }

ConstantTexmap::ConstantTexmap(const AColor& color, std::string name) : Texmap(std::move(name)), _color(color) {}

AColor ConstantTexmap::EvalColor(ShadeContext&) { return _color; }

bool ConstantTexmap::IsOutputConstant(ShadeContext&) { return true; }

CheckerTexmap::CheckerTexmap(const AColor& color1, const AColor& color2, float tilesU, float tilesV,
                             std::string name)
    : Texmap(std::move(name)), _color1(color1), _color2(color2), _tilesU(tilesU), _tilesV(tilesV) {
    SetNumSubTexmapSlots(2);
}

// With 4 x 4 tiles, (0.6, 0.3) scales to (2.4, 1.2) and floors to (2, 1); the sum 3 is odd, so the
// answer is 1. fabs keeps the remainder non-negative for negative coordinates.
int CheckerTexmap::SquareAt(float u, float v) const {
    double su = std::floor(double(u) * double(_tilesU));
    double sv = std::floor(double(v) * double(_tilesV));
    if (!std::isfinite(su) || !std::isfinite(sv))
        return 0;
    // The sum of two integral doubles is integral; its parity needs no cast.
    return std::fmod(std::fabs(su + sv), 2.0) >= 1.0 ? 1 : 0;
}

AColor CheckerTexmap::sideColor(int side, ShadeContext& sc) {
    if (SubTexmapActive(side))
        return GetSubTexmap(side)->EvalColor(sc);
    return side == 0 ? _color1 : _color2;
}

AColor CheckerTexmap::EvalColor(ShadeContext& sc) {
    Point3 uvw = sc.UVW(GetMapChannel());
    return sideColor(SquareAt(uvw.x, uvw.y), sc);
}

bool CheckerTexmap::IsOutputConstant(ShadeContext& sc) {
    for (int side = 0; side < 2; ++side)
        if (SubTexmapActive(side) && !GetSubTexmap(side)->IsOutputConstant(sc))
            return false;
    // Both sides are constant here, so comparing them at this one point is enough.
    return sideColor(0, sc) == sideColor(1, sc);
}
