#pragma once
// How a render obtains the indirect light of its shaded points from the
// regatherer: screen samples recorded in the renderer's pre-pass, filtered
// over neighbouring pixels or reused within a pixel in the final pass, and
// fresh regathers where no recorded sample stands for the point.
//
// Threads: no lock of its own. Every entry point runs under the solution's
// lock, so one shaded point is handled at a time; the per-thread slots keep
// the renderer threads' pixels and caches apart, and a slot's busy flag
// catches a material that shades again from inside a regather. The host
// notifications that free the rows (and the regatherer's threads) take the
// solution's lock too, since they arrive while renderer threads shade.

#include <cstdint>
#include <memory>
#include <vector>

#include "dll/tov/core/rendersupport/RegatherChunkPool.h"
#include "platform/host/Color.h"
#include "platform/host/Point3.h"

class ShadeContext;
class RenderGlobalContext;
class ITwoPassRenderer;
class ToneOperator;
struct NotifyInfo;

namespace Xo {

class RadiositySolution;
class RegathererBase;

class RegatherContext {
public:
    static constexpr int MaxSlots = 8;
    static constexpr int RecentEntries = 8;

    // Sample flags.
    static constexpr std::uint32_t Finished = 0x10000;
    static constexpr std::uint32_t Interpolated = 0x20000;
    static constexpr std::uint32_t Regathered = 0x40000;
    static constexpr std::uint32_t BackSide = 0x80000;

    // One shade point recorded in the pre-pass (camera space).
    struct Sample {
        Point3 position, normal, view;
        Color colour;
        float rayMultiplier = 1.0f;
        int rayLevel = 0;
        std::uint32_t flags = 0;
        Sample* next = nullptr;  // of the same bucket
    };

    struct RecentEntry {
        std::uint32_t stamp = 0;
        Point3 position, normal;
        int rayLevel = 0;
        std::uint32_t side = 0;
        Color colour;
    };

    // One per renderer thread slot.
    struct ThreadSlot {
        std::uint32_t stamp = 0;
        int lastX = -999, lastY = -999;
        std::uint32_t nbEntries = 0;
        std::uint32_t lastEntry = 0;
        RecentEntry entries[RecentEntries];
        std::uint32_t passState = 0;
        std::uint32_t busy = 0;
        float cellFillRatio = 0.0f;

        void EmptyCache() {
            lastX = lastY = -999;
            nbEntries = 0;
            lastEntry = 0;
        }
    };

    // What one request of the renderer is about (camera space).
    struct ShadePoint {
        ShadeContext* sc = nullptr;
        int x = 0, y = 0;
        Point3 position, normal, geometricNormal, view;
        float rayMultiplier = 1.0f;
        int rayLevel = 0;
        bool backFace = false;
        int slotIndex = 0;
    };

    // Gaussian weights of the pixels within the filter radius.
    struct FilterKernel {
        float radius = 0.0f;
        int halfWidth = 0;  // R
        int stride = 1;     // 2R + 1
        float sum = 0.0f;
        float cutoff = 0.0f;
        std::vector<float> weights;  // stride x stride, row dy = -R first
        std::vector<int> spans;      // per row: the largest |dx| of a non-zero weight, -1 when none

        float At(int dx, int dy) const { return weights[std::size_t((dy + halfWidth) * stride + dx + halfWidth)]; }
        float Centre() const { return At(0, 0); }
    };

    // Neither is owned; the solution may be null (no lock is then taken by
    // the notifications), the regatherer may not.
    RegatherContext(RadiositySolution* solution, RegathererBase* regatherer);
    ~RegatherContext();
    RegatherContext(const RegatherContext&) = delete;
    RegatherContext& operator=(const RegatherContext&) = delete;

    // Empties the caches and rows, rebuilds the kernel when the radius
    // changed and makes `height` empty rows of `width` pixels. False (size
    // 0 x 0) for a size without pixels or rows that cannot be allocated.
    bool Reset(int width, int height, float filterRadius);
    // Cell side 2^level, at most 5 (4 under field rendering).
    void SetSampleSpacing(int level);
    // Adaptive subdivision of screen cells: cells of 2^spacing pixels are
    // regathered at their corners and split where neighbouring results
    // contrast more than the thresholds, down to 2^minLevel; the rest is
    // interpolated. Show samples paints fresh regathers (1000000, 0, 0).
    void SetAdaptive(bool on) { _adaptive = on; }
    void SetMinSpacingLevel(int level) { _minSpacingLevel = level < 0 ? 0 : (level > 5 ? 5 : level); }
    void SetContrast(float threshold) { _contrast[0] = _contrast[1] = _contrast[2] = threshold; }
    void SetShowSamples(bool on) { _showSamples = on; }
    // Stores the context and asks its renderer for the two-pass interface.
    void SetRenderGlobalContext(RenderGlobalContext* context);
    // Scale of the material's bump on regathered results (0: none).
    void SetBumpScale(float scale) { _bumpScale = scale; }
    // Colours are compared after the render's tone operator maps them; a
    // render without one uses the scene's exposure control (none: as they
    // are).
    void SetToneOperator(RenderGlobalContext* context);

    // The indirect light of a shaded point (renderer's camera space): 1 with
    // the colour; 0 when the point is not regathered (recorded in the
    // renderer's pre-pass, or outside the image), the caller then reads the
    // solution mesh. A call back from inside a regather on the same slot,
    // or a node that receives no light, gives 1 and black.
    int Illuminate(ShadeContext& sc, Color& out);
    // What Illuminate is finishing (black outside it): the light a material
    // asking from inside the regathering gets.
    const Color& GetLastColour() const { return _lastColour; }
    // The request as the context sees it (slot, pixel, camera-space point).
    ShadePoint MakeShadePoint(ShadeContext& sc) const;

    // The thread slot of a renderer thread shading row y with that shade id:
    // bits 12 to 15 of the id when its bit 31 is set (slot 0 past the eighth),
    // else y mod the renderer's threads, else 0.
    int SlotIndexFor(int shadeId, int y) const;
    ThreadSlot& GetSlot(int index) { return _slots[index]; }

    // Pre-pass: records the point in its pixel's bucket unless a sample of
    // the same ray level and side there stands for it (weight above 0.68).
    // False when the pixel lies outside the rows or no memory was had.
    bool RecordSample(const ShadePoint& point);
    // Final pass: the point's colour from the cache, the filtered samples
    // around its pixel or a fresh regather. 0 (black) outside the image.
    int RegatherPixel(ShadePoint& point, Color& out);
    // Brings a recorded sample at pixel (x, y) up to date: regathered at its
    // own place once, or, with adaptive subdivision, through its screen cell.
    void InterpolateSample(ShadePoint& point, Sample& sample, int x, int y);
    // How many values one subdivision pass over the cell holding pixel
    // (x, y) would change, counting frozen (finished) samples too: 0 once
    // the cell's results agree with their neighbours and with each other.
    // Regathers nothing.
    int CountCellChanges(int x, int y);
    // Frees the rows the filter can no longer reach from a band starting at
    // that row.
    void ReleaseRowsBefore(int row);

    // How well a sample at Q with normal M stands for the point P, N.
    static float SampleWeight(const Point3& P, const Point3& N, const Point3& Q, const Point3& M);
    static FilterKernel BuildFilterKernel(float radius);
    // Whether two results differ by more than the thresholds in a channel:
    // (hi - lo) / (hi + lo + 0.46) above the channel's threshold.
    static bool Contrasts(const Color& a, const Color& b, const float thresholds[3]);
    // The same after the tone operator, when one is set.
    bool ContrastsMapped(const Color& a, const Color& b) const;

    // ---- read access (tests, statistics)
    int GetWidth() const { return _width; }
    int GetHeight() const { return _height; }
    const FilterKernel& GetKernel() const { return _kernel; }
    int GetSpacingLevel() const { return _spacingLevel; }
    // The first sample of a pixel's bucket (null when none or outside).
    Sample* GetBucket(int x, int y) const;
    std::uint32_t GetNbRegathers() const { return _nbRegathers; }
    std::uint32_t GetNbNewResults() const { return _nbNewResults; }

private:
    struct GridPoint {
        Sample* sample = nullptr;
        int x = 0, y = 0;     // pixel
        bool mapped = false;  // mappedColour holds its value after the tone operator
        Color mappedColour;
        bool visited = false;
    };
    static constexpr int GridSide = 33;  // a cell of 32 pixels and its border

    // The grid points of one screen cell of side `side` at pixel (x0, y0).
    struct CellGrid {
        GridPoint points[GridSide * GridSide];
        int x0 = 0, y0 = 0, side = 0;
        int filled = 0;
        float quality = 1.0f;  // the share of points that hold a sample
        GridPoint& At(int i, int j) { return points[j * GridSide + i]; }
        void Clear(int cellX0, int cellY0, int cellSide);
    };

    struct SampleRow {
        RegatherChunkPool pool;
        Sample** buckets = nullptr;
    };

    void Regather(ShadePoint& point, int x, int y, const Point3& p, const Point3& n, const Point3& view,
                  int rayLevel, float quality, float rayMultiplier, Color& out);
    Sample* BestSample(int x, int y, const Point3& P, const Point3& N, int rayLevel, std::uint32_t side,
                       float& weight) const;
    bool FindRecent(ThreadSlot& slot, const ShadePoint& point, Color& out);
    void StoreRecent(ThreadSlot& slot, const ShadePoint& point, const Color& colour);
    // Adaptive subdivision of the cell holding pixel (x, y).
    void ProcessCell(ShadePoint& point, Sample& sample, int x, int y);
    // Flood fill of a grid from the points already placed in it, over the
    // samples of the same surface; sets its fill count and quality.
    void FillGrid(CellGrid& grid, std::uint32_t side);
    // One subdivision pass over the sub-cell (i0, j0) of spacing h and its
    // quarters; the number of values it changed. With dryRun nothing is
    // changed or regathered and frozen samples count as free.
    int SubdivisionPass(ShadePoint* point, CellGrid& grid, int i0, int j0, int h, bool dryRun);
    // Passes until one changes nothing (bounded).
    void PassesUntilStable(ShadePoint& point, CellGrid& grid);
    // The neighbouring cell at cell offset (dx, dy), filled from the samples
    // it shares with the current cell, given passes until stable.
    void ProcessNeighbour(ShadePoint& point, int dx, int dy);
    // Regathers a grid sample unless it is computed already (or frozen).
    int Compute(ShadePoint* point, CellGrid& grid, GridPoint& g, bool force, bool dryRun);
    int SetInterpolated(GridPoint& g, const Color& colour, bool dryRun);
    const Color& Mapped(GridPoint& g);
    void FreeRows();
    void EmptySlots();
    void OnNotification(bool releaseRegatherer);
    static void OnSceneNotification(void* self, NotifyInfo* info);
    static void OnRenderNotification(void* self, NotifyInfo* info);

    ThreadSlot _slots[MaxSlots];
    FilterKernel _kernel;
    int _rowOffset = 0;
    float _filterRadius = -1.0f;
    std::unique_ptr<SampleRow[]> _rows;
    int _rowWidth = 0;
    int _rowCount = 0;
    int _firstRow = 0;
    int _width = 1, _height = 1;
    RadiositySolution* _solution;
    RegathererBase* _regatherer;
    RenderGlobalContext* _renderGlobalContext = nullptr;
    ITwoPassRenderer* _renderer = nullptr;
    int _spacingLevel = 3;
    bool _adaptive = false;
    int _minSpacingLevel = 0;
    float _contrast[3] = {0.05f, 0.05f, 0.05f};
    bool _showSamples = false;
    float _bumpScale = 0.1f;
    bool _toneOperatorSet = false;
    ToneOperator* _toneOperator = nullptr;
    std::unique_ptr<ToneOperator> _exposureTone;  // over the scene's exposure control
    Color _lastColour;
    CellGrid _cellGrid;
    CellGrid _neighbourGrid;
    std::uint32_t _nbRegathers = 0;
    std::uint32_t _nbNewResults = 0;
};

} // namespace Xo
