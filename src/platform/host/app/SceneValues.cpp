/*
 * Turns JSON values into colours, points, packed wire colours and transforms for the node and
 * light readers. Coordinates and colour components are checked against a range before they are
 * narrowed to float. ReadTransform does the most: it takes a full matrix or builds one from scale,
 * then rotation or target, then position. No function here keeps state.
 */
#include "platform/host/app/SceneValues.h"

#include <cmath>

#include "platform/host/app/JsonDocument.h"

namespace {

constexpr float kDegToRad = 0.017453292519943295f;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Rotation whose -z axis points from position to target.
Matrix3 aimedAt(const JsonRef& where, const Point3& position, const Point3& target)
{
    Point3 z = position - target;
    if (Length(z) <= 0.0f)
        where.fail("the target is the position itself");
    z = z / Length(z);
    Point3 x = CrossProd(Point3(0.0f, 0.0f, 1.0f), z);
    // Looking straight up or down leaves no usable cross product with the z axis, so the y axis
    // steps in. From (0, 0, 10) to the origin z is (0, 0, 1) and the fallback gives x = (1, 0, 0).
    if (Length(x) < 1e-6f)
        x = CrossProd(Point3(0.0f, 1.0f, 0.0f), z);
    x = x / Length(x);
    const Point3 y = CrossProd(z, x);
    return Matrix3(x, y, z, Point3());
}

} // namespace

Color ReadColor(const JsonRef& v, double max)
{
    v.expectSize(3, 3);
    return Color(float(v.numberAt(0, 0.0, max)), float(v.numberAt(1, 0.0, max)), float(v.numberAt(2, 0.0, max)));
}

Point3 ReadPoint3(const JsonRef& v)
{
    v.expectSize(3, 3);
    return Point3(float(v.numberAt(0, -kMaxCoordinate, kMaxCoordinate)),
                  float(v.numberAt(1, -kMaxCoordinate, kMaxCoordinate)),
                  float(v.numberAt(2, -kMaxCoordinate, kMaxCoordinate)));
}

std::uint32_t ReadWireColor(const JsonRef& v)
{
    if (v.isString()) {
        const std::string& s = v.string();
        std::uint32_t rgb[3] = {0, 0, 0};
        bool ok = s.size() == 7 && s[0] == '#';
        // The loop runs only while ok holds, so a string of the wrong length is not indexed here.
        for (int i = 0; ok && i < 3; ++i) {
            const int hi = hexDigit(s[std::size_t(1 + 2 * i)]), lo = hexDigit(s[std::size_t(2 + 2 * i)]);
            ok = hi >= 0 && lo >= 0;
            rgb[i] = std::uint32_t(hi * 16 + lo);
        }
        if (!ok)
            v.fail("expected \"#rrggbb\"");
        // Red sits in the low byte: "#ff8000" packs to 0x0080ff, as does [255, 128, 0] below.
        return rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
    }
    v.expectSize(3, 3);
    return std::uint32_t(v[0].integer(0, 255)) | (std::uint32_t(v[1].integer(0, 255)) << 8) |
           (std::uint32_t(v[2].integer(0, 255)) << 16);
}

Matrix3 ReadTransform(const JsonRef& v)
{
    v.allowKeys({"matrix", "position", "rotation", "target", "scale"});
    if (auto m = v.find("matrix")) {
        if (v.has("position") || v.has("rotation") || v.has("target") || v.has("scale"))
            m->fail("a matrix stands alone");
        m->expectSize(12, 12);
        Point3 rows[4];
        // Row by row: three axis rows, then the translation in numbers 10 to 12.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                rows[r][c] = float((*m)[std::size_t(3 * r + c)].number(-kMaxCoordinate, kMaxCoordinate));
        Matrix3 tm(rows[0], rows[1], rows[2], rows[3]);
        const float det = tm.Determinant3();
        // Products of large entries can overflow to infinity or NaN, and neither would be caught
        // by the comparison alone.
        if (!std::isfinite(det) || std::fabs(det) < 1e-12f)
            m->fail("the matrix is singular");
        return tm;
    }
    Point3 scale(1.0f, 1.0f, 1.0f);
    if (auto s = v.find("scale")) {
        if (s->isNumber()) {
            const float k = float(s->number(-1e6, 1e6));
            scale = Point3(k, k, k);
        } else {
            s->expectSize(3, 3);
            for (int i = 0; i < 3; ++i)
                scale[i] = float((*s)[std::size_t(i)].number(-1e6, 1e6));
        }
        // Negative factors pass and mirror; values near zero would flatten the object.
        for (int i = 0; i < 3; ++i)
            if (std::fabs(scale[i]) < 1e-9f)
                s->fail("a scale factor is zero");
    }
    const Point3 position = v.has("position") ? ReadPoint3(v.at("position")) : Point3();
    // Order matters: scale, then rotation or aim, then the move, so the position itself is neither
    // scaled nor turned.
    Matrix3 tm = ScaleMatrix(scale);
    if (auto r = v.find("rotation")) {
        if (v.has("target"))
            r->fail("give either a rotation or a target");
        r->expectSize(3, 3);
        tm.RotateX(float((*r)[0].number(-1e6, 1e6)) * kDegToRad);
        tm.RotateY(float((*r)[1].number(-1e6, 1e6)) * kDegToRad);
        tm.RotateZ(float((*r)[2].number(-1e6, 1e6)) * kDegToRad);
    }
    if (auto t = v.find("target"))
        tm = tm * aimedAt(*t, position, ReadPoint3(*t));
    tm.Translate(position);
    return tm;
}
