/*
 * Two small value types for colour arithmetic, usable in constant expressions. Channels are plain
 * floats that may leave [0, 1] during a calculation; nothing is limited until ClampMinMax or
 * Clamped is called. Color converts to AColor implicitly, gaining an alpha of 1, while the way
 * back must be spelled out because it drops alpha.
 */
#pragma once
// Host colours: Color (red, green, blue floats) and AColor (with alpha).
// Arithmetic is channel by channel.

#include <algorithm>
#include <cstdint>

#include "platform/host/Point3.h"

class Color {
public:
    float r = 0.0f, g = 0.0f, b = 0.0f;

    constexpr Color() = default;
    constexpr Color(float ar, float ag, float ab) : r(ar), g(ag), b(ab) {}
    // Explicit, so a point or vector does not turn into a colour unnoticed; x, y, z become r, g, b
    // without scaling.
    explicit constexpr Color(const Point3& p) : r(p.x), g(p.y), b(p.z) {}
    // From a 0x00BBGGRR word (the host's wire-colour layout), channels in [0, 1].
    static constexpr Color FromRGBWord(std::uint32_t rgb) {
        // Red sits in the low byte: 0x000080FF gives r = 255/255 = 1, g = 128/255, about 0.502,
        // and b = 0. The top byte is ignored.
        return Color(float(rgb & 0xff) / 255.0f, float((rgb >> 8) & 0xff) / 255.0f,
                     float((rgb >> 16) & 0xff) / 255.0f);
    }

    static constexpr Color Black() { return Color(0.0f, 0.0f, 0.0f); }
    static constexpr Color White() { return Color(1.0f, 1.0f, 1.0f); }

    // Indices are not checked: 0 is red, 1 is green and whatever else is given answers blue.
    float& operator[](int i) { return i == 0 ? r : (i == 1 ? g : b); }
    float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }

    // Each channel into [0, 1].
    constexpr void ClampMinMax() {
        r = std::clamp(r, 0.0f, 1.0f);
        g = std::clamp(g, 0.0f, 1.0f);
        b = std::clamp(b, 0.0f, 1.0f);
    }
    // Works on a copy, so the unclamped colour stays available: (2, 0.5, -1) answers (1, 0.5, 0)
    // and keeps its own values.
    constexpr Color Clamped() const {
        Color c = *this;
        c.ClampMinMax();
        return c;
    }
    // Not limited to 1, so a result above 1 shows that the colour exceeds the display range.
    constexpr float MaxComponent() const { return std::max(r, std::max(g, b)); }
    constexpr float MinComponent() const { return std::min(r, std::min(g, b)); }
    // Mean of the three channels.
    constexpr float Intensity() const { return (r + g + b) / 3.0f; }
    constexpr Point3 ToPoint3() const { return Point3(r, g, b); }

    constexpr Color operator-() const { return Color(-r, -g, -b); }
    constexpr Color& operator+=(const Color& c) { r += c.r; g += c.g; b += c.b; return *this; }
    constexpr Color& operator-=(const Color& c) { r -= c.r; g -= c.g; b -= c.b; return *this; }
    constexpr Color& operator*=(const Color& c) { r *= c.r; g *= c.g; b *= c.b; return *this; }
    constexpr Color& operator*=(float f) { r *= f; g *= f; b *= f; return *this; }
    // Divides by f directly; a caller that needs finite channels must pass a nonzero f.
    constexpr Color& operator/=(float f) { r /= f; g /= f; b /= f; return *this; }

    // Exact float comparison without tolerance, so colours computed in different ways may differ
    // in the last bit and compare unequal.
    constexpr bool operator==(const Color&) const = default;
};

constexpr Color operator+(const Color& a, const Color& c) { return Color(a.r + c.r, a.g + c.g, a.b + c.b); }
constexpr Color operator-(const Color& a, const Color& c) { return Color(a.r - c.r, a.g - c.g, a.b - c.b); }
// Works as a filter: (1, 0.5, 0) times (0.5, 0.5, 1) is (0.5, 0.25, 0).
constexpr Color operator*(const Color& a, const Color& c) { return Color(a.r * c.r, a.g * c.g, a.b * c.b); }
constexpr Color operator*(const Color& a, float f) { return Color(a.r * f, a.g * f, a.b * f); }
constexpr Color operator*(float f, const Color& a) { return Color(a.r * f, a.g * f, a.b * f); }
constexpr Color operator/(const Color& a, float f) { return Color(a.r / f, a.g / f, a.b / f); }

class AColor {
public:
    // A default AColor has alpha 0, unlike one built from three channels or from a Color, which
    // gets 1.
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    constexpr AColor() = default;
    constexpr AColor(float ar, float ag, float ab, float aa = 1.0f) : r(ar), g(ag), b(ab), a(aa) {}
    constexpr AColor(const Color& c, float aa = 1.0f) : r(c.r), g(c.g), b(c.b), a(aa) {}

    constexpr Color ToColor() const { return Color(r, g, b); }
    explicit constexpr operator Color() const { return ToColor(); }

    constexpr AColor& operator+=(const AColor& c) { r += c.r; g += c.g; b += c.b; a += c.a; return *this; }
    // Alpha is scaled with the colour: (1, 1, 1, 1) times 0.5 is (0.5, 0.5, 0.5, 0.5).
    constexpr AColor& operator*=(float f) { r *= f; g *= f; b *= f; a *= f; return *this; }

    constexpr bool operator==(const AColor&) const = default;
};

// Alpha is summed like the other channels and not limited, so adding two opaque colours gives
// alpha 2.
constexpr AColor operator+(const AColor& x, const AColor& y) { return AColor(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a); }
constexpr AColor operator*(const AColor& x, float f) { return AColor(x.r * f, x.g * f, x.b * f, x.a * f); }
constexpr AColor operator*(float f, const AColor& x) { return x * f; }
