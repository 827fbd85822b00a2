#pragma once
// The viewport's graphics window: a colour and depth buffer drawn by a
// z-buffered triangle rasteriser with Gouraud-interpolated (perspective
// correct) vertex colours. Points pass through the draw transform (model to
// world), the view's world-to-view transform, near and far clipping in view
// space, and the view's projection. The render limits choose the depth test
// and back-face culling; drawing vertex colours is the mesh draw's choice
// (Mesh::render). Every mesh draw is logged.

#include <cstdint>
#include <vector>

#include "platform/host/Color.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Point3.h"
#include "platform/host/View.h"

class Mesh;

// Render limits.
constexpr std::uint32_t GW_Z_BUFFER = 0x20;
constexpr std::uint32_t GW_BACKCULL = 0x100;
constexpr std::uint32_t GW_VERT_COLORS = 0x400;

// Composite flags of a mesh draw: everything, and the object is selected.
constexpr int COMP_ALL = 0xff;
constexpr int COMP_OBJSELECTED = 0x100;

// A pixel rectangle, right and bottom exclusive.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;

    bool IsEmpty() const { return right <= left || bottom <= top; }
    // Grows this rectangle to hold r (an empty one adds nothing).
    void Include(const Rect& r);
};

// A viewport display material: the colour of faces drawn without vertex colours.
class Material {
public:
    Material() = default;
    explicit Material(const Color& diffuse) : Kd(diffuse) {}

    Color Kd = Color(0.8f, 0.8f, 0.8f);
};

class GraphicsWindow {
public:
    // One mesh draw, as Mesh::render saw it.
    struct DrawRecord {
        const Mesh* mesh = nullptr;
        int compFlags = 0;
        std::uint32_t rndLimits = 0;
        Matrix3 transform;
        int materialCount = 0;
        bool vertexColors = false;
        int trianglesDrawn = 0;
    };

    // A window of width x height pixels (at least 1 x 1, at most 16384 on a
    // side), cleared to the background, seen through a default view of its size.
    GraphicsWindow(int width, int height, const Color& background = Color(0.3f, 0.3f, 0.3f));

    int getWinSizeX() const { return _width; }
    int getWinSizeY() const { return _height; }

    // The view; its screen size is taken from the window.
    void setView(const View& view);
    const View& getView() const { return _view; }

    std::uint32_t getRndLimits() const { return _limits; }
    void setRndLimits(std::uint32_t limits) { _limits = limits; }

    // Model to world.
    void setTransform(const Matrix3& tm) { _transform = tm; }
    const Matrix3& getTransform() const { return _transform; }

    // Fills the colour buffer with the background and empties the depth buffer.
    void clearScreen();
    void setBackground(const Color& c) { _background = c; }
    const Color& getBackground() const { return _background; }

    // Screen position (x, y pixels; z the distance along the view axis) of a
    // model point; false when it lies nearer than the near plane.
    bool transformPoint(const Point3& model, Point3& screen) const;

    // Draws one model-space triangle with a colour per corner, clipped to
    // the near and far planes. Returns the pixels it covered (empty when culled
    // or clipped away).
    Rect triangle(const Point3 xyz[3], const Color rgb[3]);
    // Draws one screen-space triangle: x and y in pixels, z its distance
    // along the view axis (positive). Pixel (i, j) is covered when its centre
    // (i + 0.5, j + 0.5) is inside; centres on an edge belong to top and left
    // edges only, so triangles that share an edge cover each pixel once.
    Rect hTriangle(const Point3 screen[3], const Color rgb[3]);

    Color getPixel(int x, int y) const { return _colour[index(x, y)]; }
    // 1 / distance of the nearest surface drawn at the pixel; 0 where none is.
    float getInverseDepth(int x, int y) const { return _inverseDepth[index(x, y)]; }
    // The colour buffer as 8-bit RGB rows from the top, channels clamped to [0, 1].
    std::vector<std::uint8_t> toRGB8() const;

    // Pixels that passed the coverage test (drawn or hidden by depth) since the last clear.
    std::uint64_t fragmentCount() const { return _fragments; }

    void logDraw(const DrawRecord& record) { _drawLog.push_back(record); }
    const std::vector<DrawRecord>& drawLog() const { return _drawLog; }
    void clearDrawLog() { _drawLog.clear(); }

private:
    std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(_width) + std::size_t(x); }
    // A convex polygon of view-space corners, projected and drawn as a fan.
    Rect drawClipped(const Point3* viewPoints, const Color* colours, int n, bool mirrored);

    int _width;
    int _height;
    View _view;
    std::uint32_t _limits = GW_Z_BUFFER;
    Matrix3 _transform;
    Color _background;
    std::vector<Color> _colour;
    std::vector<float> _inverseDepth;
    std::uint64_t _fragments = 0;
    std::vector<DrawRecord> _drawLog;
};
