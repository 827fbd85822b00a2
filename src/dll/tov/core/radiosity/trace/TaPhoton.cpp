/*
 * Packs a colour into four bytes with one shared exponent and unpacks it again; decode adds half a
 * step to each byte, which makes up for encode rounding down.
 */
#include "dll/tov/core/radiosity/trace/TaPhoton.h"

#include <algorithm>
#include <cmath>

namespace Xo {

CoSpectrumT<float> TaRgbe::decode() const {
    if (e == 0) return CoSpectrumT<float>(0.0f, 0.0f, 0.0f);
    const float f = std::ldexp(1.0f, int(e) - 136);
    return CoSpectrumT<float>((float(r) + 0.5f) * f, (float(g) + 0.5f) * f, (float(b) + 0.5f) * f);
}

TaRgbe TaRgbe::encode(const CoSpectrumT<float>& c) {
    TaRgbe out;
    float ch[3] = {c.r, c.g, c.b};
    for (float& x : ch)
        if (!(x > 0.0f) || !std::isfinite(x)) x = 0.0f;
    const float v = std::max({ch[0], ch[1], ch[2]});
    if (v <= 0.0f) return out;
    int exponent;
    std::frexp(v, &exponent);  // v = m 2^exponent, m in [0.5, 1)
    if (exponent + 128 < 1) return out;
    if (exponent + 128 > 255) {
        out.r = out.g = out.b = 255;
        out.e = 255;
        return out;
    }
    // Brings the largest channel into [128, 256): for 1.0, frexp gives exponent 1, the scale is
    // 128 and the byte 128 with e = 129, which decodes to 128.5 / 128.
    const float scale = std::ldexp(1.0f, 8 - exponent);
    auto byte = [&](float x) { return std::uint8_t(std::min(255.0f, std::floor(x * scale))); };
    out.r = byte(ch[0]);
    out.g = byte(ch[1]);
    out.b = byte(ch[2]);
    out.e = std::uint8_t(exponent + 128);
    return out;
}

} // namespace Xo
