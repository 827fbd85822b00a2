/*
 * Rasterises triangles into a colour buffer and a buffer of inverse depths. A model-space triangle
 * is taken to view space, clipped against the near and far planes, projected and split into a fan,
 * and each piece goes through the same screen-space routine that callers can use directly.
 * Rectangles of drawn pixels are merged on the way back. Both buffers share one row-by-row index
 * and keep the size set at construction.
 */
#include "platform/host/GraphicsWindow.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxWindowSide = 16384;

// Twice the signed area of a, b and the point. With y down, a = (0, 0), b = (4, 0) and the point
// (1, 1) give 4, so positive means below an edge that runs right.
double edge(const Point3& a, const Point3& b, double px, double py)
{
    return (double(b.x) - a.x) * (py - a.y) - (double(b.y) - a.y) * (px - a.x);
}

// Whether centres exactly on edge a -> b belong to the triangle (interior on
// the side where edge() is positive): left edges and top edges do.
bool ownsEdge(const Point3& a, const Point3& b)
{
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    // With the interior on the positive side, an edge running up the screen (dy < 0) has it on the
    // right, and a level edge running right has it below.
    return dy < 0.0 || (dy == 0.0 && dx > 0.0);
}

bool inside(double w, bool owns) { return w > 0.0 || (w == 0.0 && owns); }

// Sutherland-Hodgman against one plane: keeps corners with distance >= 0.
template <typename Distance>
int clipPolygon(const Point3* in, const Color* inColour, int n, Point3* out, Color* outColour, Distance distance)
{
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        const float di = distance(in[i]), dj = distance(in[j]);
        if (di >= 0.0f) {
            out[m] = in[i];
            outColour[m++] = inColour[i];
        }
        if ((di >= 0.0f) != (dj >= 0.0f)) {
            // The two distances lie on different sides of zero, so the divisor cannot be zero.
            // Distances 3 and -1 give s = 0.75, three quarters of the way to the next corner.
            const float s = di / (di - dj);
            out[m] = in[i] + (in[j] - in[i]) * s;
            outColour[m++] = inColour[i] + (inColour[j] - inColour[i]) * s;
        }
    }
    return m;
}

} // namespace

void Rect::Include(const Rect& r)
{
    if (r.IsEmpty())
        return;
    // Without this case the zeros of an empty rectangle would stretch the result to the window's
    // origin.
    if (IsEmpty()) {
        *this = r;
        return;
    }
    left = std::min(left, r.left);
    top = std::min(top, r.top);
    right = std::max(right, r.right);
    bottom = std::max(bottom, r.bottom);
}

GraphicsWindow::GraphicsWindow(int width, int height, const Color& background)
    : _width(std::clamp(width, 1, kMaxWindowSide)),
      _height(std::clamp(height, 1, kMaxWindowSide)),
      _background(background)
{
    _view.screenW = float(_width);
    _view.screenH = float(_height);
    _colour.assign(std::size_t(_width) * std::size_t(_height), _background);
    // Zero stands for infinitely far, so any surface at a finite positive distance passes the
    // first depth test.
    _inverseDepth.assign(_colour.size(), 0.0f);
}

void GraphicsWindow::setView(const View& view)
{
    _view = view;
    _view.screenW = float(_width);
    _view.screenH = float(_height);
}

void GraphicsWindow::clearScreen()
{
    std::fill(_colour.begin(), _colour.end(), _background);
    std::fill(_inverseDepth.begin(), _inverseDepth.end(), 0.0f);
    // The fragment count restarts with the buffers; the draw log is kept.
    _fragments = 0;
}

bool GraphicsWindow::transformPoint(const Point3& model, Point3& screen) const
{
    const Point3 v = model * _transform * _view.affineTM;
    // The view looks along -z, so -v.z is the distance in front of the eye. The test comes before
    // the projection.
    if (-v.z < _view.nearClip)
        return false;
    screen = _view.ViewToScreen(v);
    return true;
}

Rect GraphicsWindow::triangle(const Point3 xyz[3], const Color rgb[3])
{
    const Matrix3 toView = _transform * _view.affineTM;
    Point3 a[8], b[8];
    Color ca[8], cb[8];
    for (int k = 0; k < 3; ++k) {
        a[k] = xyz[k] * toView;
        ca[k] = rgb[k];
    }
    const float nearClip = _view.nearClip, farClip = _view.farClip;
    // Each plane adds at most one corner: five at most.
    int n = clipPolygon(a, ca, 3, b, cb, [nearClip](const Point3& p) { return -p.z - nearClip; });
    const Point3* polygon = b;
    const Color* colours = cb;
    // The second pass reads b and writes back into a, whose corners are no longer needed. An
    // infinite far plane cuts nothing and is skipped.
    if (n >= 3 && std::isfinite(farClip)) {
        n = clipPolygon(b, cb, n, a, ca, [farClip](const Point3& p) { return farClip + p.z; });
        polygon = a;
        colours = ca;
    }
    if (n < 3)
        return Rect{};
    // A negative determinant means the transform mirrors, which reverses the winding; the fan
    // swaps two corners to undo that, so culling still judges the proper side.
    return drawClipped(polygon, colours, n, toView.Determinant3() < 0.0f);
}

Rect GraphicsWindow::drawClipped(const Point3* viewPoints, const Color* colours, int n, bool mirrored)
{
    Point3 screen[8];
    for (int k = 0; k < n; ++k)
        screen[k] = _view.ViewToScreen(viewPoints[k]);
    Rect covered;
    // Every piece shares corner 0: five corners give (0, 1, 2), (0, 2, 3) and (0, 3, 4).
    for (int k = 1; k + 1 < n; ++k) {
        Point3 s[3] = {screen[0], screen[k], screen[k + 1]};
        Color c[3] = {colours[0], colours[k], colours[k + 1]};
        if (mirrored) {
            std::swap(s[1], s[2]);
            std::swap(c[1], c[2]);
        }
        covered.Include(hTriangle(s, c));
    }
    return covered;
}

Rect GraphicsWindow::hTriangle(const Point3 screenIn[3], const Color rgbIn[3])
{
    // Written as !(z > 0) so that a NaN depth is refused as well; z is divided by below.
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(screenIn[k].x) || !std::isfinite(screenIn[k].y) || !(screenIn[k].z > 0.0f))
            return Rect{};
    Point3 s[3] = {screenIn[0], screenIn[1], screenIn[2]};
    Color c[3] = {rgbIn[0], rgbIn[1], rgbIn[2]};
    double area = edge(s[0], s[1], s[2].x, s[2].y);
    if (area == 0.0)
        return Rect{};
    // Corners counter-clockwise as seen on the screen (negative area with y
    // down) face the viewer.
    if (area > 0.0 && (_limits & GW_BACKCULL))
        return Rect{};
    // From here on the area must be positive, since the coverage test takes the positive side as
    // inside. Colours swap along with their corners.
    if (area < 0.0) {
        std::swap(s[1], s[2]);
        std::swap(c[1], c[2]);
        area = -area;
    }

    const double minX = std::min({s[0].x, s[1].x, s[2].x}), maxX = std::max({s[0].x, s[1].x, s[2].x});
    const double minY = std::min({s[0].y, s[1].y, s[2].y}), maxY = std::max({s[0].y, s[1].y, s[2].y});
    const int x0 = int(std::max(0.0, std::floor(minX))), x1 = int(std::min(double(_width - 1), std::ceil(maxX)));
    const int y0 = int(std::max(0.0, std::floor(minY))), y1 = int(std::min(double(_height - 1), std::ceil(maxY)));
    if (x0 > x1 || y0 > y1)
        return Rect{};

    // Edge k lies opposite corner k, so its edge value is also that corner's weight.
    const bool own0 = ownsEdge(s[1], s[2]), own1 = ownsEdge(s[2], s[0]), own2 = ownsEdge(s[0], s[1]);
    const double iw[3] = {1.0 / s[0].z, 1.0 / s[1].z, 1.0 / s[2].z};
    const bool depthTest = (_limits & GW_Z_BUFFER) != 0;
    Rect covered;
    for (int y = y0; y <= y1; ++y) {
        const double py = y + 0.5;
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5;
            const double w0 = edge(s[1], s[2], px, py), w1 = edge(s[2], s[0], px, py), w2 = edge(s[0], s[1], px, py);
            if (!inside(w0, own0) || !inside(w1, own1) || !inside(w2, own2))
                continue;
            ++_fragments;
            // Values divided by depth vary linearly on the screen. Halfway between corners at
            // depths 1 and 4 the terms are 0.5 and 0.125, their sum 0.625 means depth 1.6, and the
            // colour weights become 0.8 and 0.2.
            const double b0 = w0 / area * iw[0], b1 = w1 / area * iw[1], b2 = w2 / area * iw[2];
            const double inverseDepth = b0 + b1 + b2;
            const std::size_t i = index(x, y);
            // A larger inverse is nearer. The comparison is strict, so at equal depth the surface
            // drawn first stays.
            if (depthTest && !(inverseDepth > _inverseDepth[i]))
                continue;
            // Depth is stored even when the depth test is off.
            _inverseDepth[i] = float(inverseDepth);
            const float f0 = float(b0 / inverseDepth), f1 = float(b1 / inverseDepth), f2 = float(b2 / inverseDepth);
            _colour[i] = c[0] * f0 + c[1] * f1 + c[2] * f2;
            covered.Include(Rect{x, y, x + 1, y + 1});
        }
    }
    return covered;
}

std::vector<std::uint8_t> GraphicsWindow::toRGB8() const
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(_colour.size() * 3);
    // Rounds to nearest: a channel of 0.5 gives 127.5 and is stored as 128.
    for (const Color& c : _colour)
        for (int k = 0; k < 3; ++k)
            rgb.push_back(std::uint8_t(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255.0f)));
    return rgb;
}
