/*
 * Turns surface samples recorded in a renderer's nonzero passes into filtered indirect light in
 * pass 0. Recording stores each point in its pixel's bucket; pass 0 looks through the buckets
 * under the filter kernel, has matching samples gathered when they are first needed, and blends
 * them by surface likeness and pixel distance. In adaptive mode a whole grid cell is settled at
 * once, part gathered and part averaged. Reset must succeed before pixels can be finished, and the
 * host notifications drop the samples again. Each thread slot has its own busy flag and recent
 * results.
 */
#include "dll/tov/core/rendersupport/RegatherContext.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "dll/tov/RadiositySolution.h"
#include "dll/tov/core/rendersupport/RegatherSampleWeight.h"
#include "dll/tov/core/rendersupport/VarnRegatherer.h"
#include "platform/host/Notifications.h"
#include "platform/host/RenderGlobalContext.h"
#include "dll/tov/support/ShadeContextRadiosityWrapper.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/ExposureControl.h"
#include "platform/host/INode.h"
#include "platform/host/RadiosityCore.h"
#include "platform/host/ShadeContext.h"
#include "platform/host/ToneOperator.h"
#include "platform/host/TwoPassRenderer.h"
#include "resmgt/LkGuard.h"

namespace Xo {

namespace {

// Host notifications that invalidate the recorded samples; the last two
// also end the regatherer's threads.
constexpr int kSceneCodes[] = {95, 93, 94};
constexpr int kRenderCodes[] = {23, 21};

constexpr float kIgnored = 0.1f;     // weights below this do not count
constexpr float kStandsFor = 0.68f;  // a sample this close stands for the point
constexpr float kRecent = 0.85f;     // a recent result this close is reused
constexpr float kClose = 0.25f;
constexpr std::uint32_t kInsideRegather = 1u << 29;  // shade id while a point is finished here
// Passes over one cell converge in a few; the bound only guards the render.
constexpr int kMaxPasses = 64;

// Rounds towards minus infinity for a positive b, so cells before the origin keep their full side:
// -1 over 4 gives -1 and -5 gives -2, where plain division gives 0 and -1.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

std::uint32_t sideOf(bool back) { return back ? RegatherContext::BackSide : 0u; }

// Marks the slot busy for the length of a regather, also when it throws.
struct BusyScope {
    // While the flag is set, Illuminate on this slot returns black at once, so shading that comes
    // back here during a gather does not start another one.
    explicit BusyScope(std::uint32_t& busy) : _busy(busy) { _busy = 1; }
    ~BusyScope() { _busy = 0; }
    std::uint32_t& _busy;
};

} // namespace

// The host is given this object's address for each code, and the destructor takes back the same
// function, object and code; one left behind would call into a dead object.
RegatherContext::RegatherContext(RadiositySolution* solution, RegathererBase* regatherer)
    : _solution(solution), _regatherer(regatherer) {
    EmptySlots();
    for (int code : kSceneCodes) RegisterNotification(&OnSceneNotification, this, code);
    for (int code : kRenderCodes) RegisterNotification(&OnRenderNotification, this, code);
}

RegatherContext::~RegatherContext() {
    EmptySlots();
    FreeRows();
    for (int code : kSceneCodes) UnRegisterNotification(&OnSceneNotification, this, code);
    for (int code : kRenderCodes) UnRegisterNotification(&OnRenderNotification, this, code);
}

float RegatherContext::SampleWeight(const Point3& P, const Point3& N, const Point3& Q, const Point3& M) {
    return RegatherSampleWeight(P, N, Q, M);
}

// Weights fall off as a Gaussian of the pixel distance. Radius 1 gives half width 1, stride 3 and
// cutoff 1.72; the weights are 1 at the centre, about 0.115 beside it and 0.013 on the diagonals,
// summing to about 1.51. A radius of 0.5 or less gives half width 0, a single pixel.
RegatherContext::FilterKernel RegatherContext::BuildFilterKernel(float radius) {
    FilterKernel k;
    const float r = std::max(radius, 0.1f);
    k.radius = r;
    k.halfWidth = int(std::trunc(r + 0.4999f));
    const int R = k.halfWidth;
    k.stride = 2 * R + 1;
    k.cutoff = (2.0f / 9.0f) * float(R) + float(2 * R + 1) * 0.5f;
    const float w = 1.6f * r;
    k.weights.assign(std::size_t(k.stride) * std::size_t(k.stride), 0.0f);
    // Per row, the largest |dx| with a weight above 0, so the filter loop can skip the ends. A row
    // left at -1 would run no steps at all.
    k.spans.assign(std::size_t(k.stride), -1);
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx) {
            const float d = std::sqrt(float(dx * dx + dy * dy));
            // Cuts the square's corners from half width 3 on: there the corner lies at 4.24 and
            // the cutoff at 4.17, while at half width 2 it is 2.83 against 2.94.
            if (d > k.cutoff) continue;
            const float e = 2.0f * d / w;
            const float weight = std::exp2(-2.0f * e * e);
            k.weights[std::size_t((dy + R) * k.stride + dx + R)] = weight;
            k.sum += weight;
            if (weight > 0.0f) k.spans[std::size_t(dy + R)] = std::max(k.spans[std::size_t(dy + R)], std::abs(dx));
        }
    return k;
}

void RegatherContext::EmptySlots() {
    for (ThreadSlot& s : _slots) s.EmptyCache();
}

void RegatherContext::FreeRows() {
    _rows.reset();
    _rowWidth = 0;
    _rowCount = 0;
    _firstRow = 0;
}

// Starts a new image with empty rows. The kernel is rebuilt for a changed radius alone, and its
// half width also becomes the number of rows kept above the current band.
bool RegatherContext::Reset(int width, int height, float filterRadius) {
    EmptySlots();
    FreeRows();
    if (filterRadius != _filterRadius) {
        _kernel = BuildFilterKernel(filterRadius);
        _rowOffset = _kernel.halfWidth;
        _filterRadius = filterRadius;
    }
    // Zeroed before the allocation, so that after a failure or an empty image RegatherPixel turns
    // down each pixel instead of reading rows that do not exist.
    _width = _height = 0;
    if (width <= 0 || height <= 0) return false;
    try {
        _rows.reset(new SampleRow[std::size_t(height)]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    _rowWidth = width;
    _rowCount = height;
    _firstRow = 0;
    _width = width;
    _height = height;
    return true;
}

// The level is a power of two: 0 to 5 give cells 1 to 32 pixels wide, and field rendering stops at
// 16. The render context must be set first, since the field test reads it and the renderer found
// through it.
void RegatherContext::SetSampleSpacing(int level) {
    _spacingLevel = std::clamp(level, 0, 5);
    const bool fields = (_renderGlobalContext && _renderGlobalContext->fieldRender) ||
                        (_renderer && _renderer->GetData().fieldRender);
    if (fields && _spacingLevel == 5) _spacingLevel = 4;
}

// A renderer without the two-pass interface leaves _renderer null, and Illuminate then gathers
// each point directly, without samples or filter.
void RegatherContext::SetRenderGlobalContext(RenderGlobalContext* context) {
    _renderGlobalContext = context;
    Renderer* renderer = context ? context->renderer : nullptr;
    _renderer = renderer ? dynamic_cast<ITwoPassRenderer*>(renderer->GetInterface(TWO_PASS_RENDERER_INTERFACE_ID))
                         : nullptr;
}

namespace {

// The scene's exposure control as the tone operator of a render that has
// none of its own.
class ExposureTone : public ToneOperator {
public:
    explicit ExposureTone(const ExposureControl* control) : _control(control) {}
    void ScaledToRGB(Color& c) const override {
        float rgb[3] = {c.r, c.g, c.b};
        _control->ScaledToRGB(rgb);
        c = Color(rgb[0], rgb[1], rgb[2]);
    }

private:
    const ExposureControl* _control;
};

} // namespace

// The context's own operator comes first, then the scene's exposure control. With neither, the
// operator stays null and contrasts are measured on unmapped colours.
void RegatherContext::SetToneOperator(RenderGlobalContext* context) {
    _toneOperatorSet = true;
    _toneOperator = context ? context->toneOp : nullptr;
    if (_toneOperator) return;
    auto* manager = static_cast<ExposureControlManager*>(
        GetCOREInterface()->GetInterface(EXPOSURE_CONTROL_MANAGER_INTERFACE));
    const ExposureControl* control = manager ? manager->GetExposureControl() : nullptr;
    // This may destroy the tone object of an earlier call, so _toneOperator is set again straight
    // after it.
    _exposureTone = control ? std::make_unique<ExposureTone>(control) : nullptr;
    _toneOperator = _exposureTone.get();
}

bool RegatherContext::ContrastsMapped(const Color& a, const Color& b) const {
    if (!_toneOperatorSet || !_toneOperator) return Contrasts(a, b, _contrast);
    Color ma = a, mb = b;
    _toneOperator->ScaledToRGB(ma);
    _toneOperator->ScaledToRGB(mb);
    return Contrasts(ma, mb, _contrast);
}

RegatherContext::ShadePoint RegatherContext::MakeShadePoint(ShadeContext& sc) const {
    ShadePoint point;
    point.sc = &sc;
    const IPoint2 screen = sc.ScreenCoord();
    point.x = screen.x;
    point.y = screen.y;
    if (_renderGlobalContext && _renderGlobalContext->fieldRender) point.y /= 2;
    point.position = sc.P();
    point.normal = sc.OrigNormal();
    point.geometricNormal = sc.GNormal();
    point.view = sc.V();
    point.rayMultiplier = 1.0f;
    if (INode* node = _regatherer ? sc.Node() : nullptr)
        if (NodeRadiosityProperties* props = node->GetRadiosityProperties()) point.rayMultiplier = props->GetRayMultiplier();
    point.rayLevel = sc.rayLevel;
    point.backFace = sc.backFace;
    // Worked out after y has been halved, because the slot may depend on the row.
    point.slotIndex = SlotIndexFor(sc.xshadeID, point.y);
    return point;
}

// Returns 1 when out holds the answer, black included, and 0 when the point was just recorded or
// lies outside the image. A busy slot or a node that does not receive illumination answers black.
int RegatherContext::Illuminate(ShadeContext& sc, Color& out) {
    ShadePoint point = MakeShadePoint(sc);
    out = Color(0.0f, 0.0f, 0.0f);
    ThreadSlot& slot = _slots[point.slotIndex];
    if (slot.busy) return 1;
    INode* node = sc.Node();
    if (NodeRadiosityProperties* props = node ? node->GetRadiosityProperties() : nullptr)
        if (!props->ReceiveIllumination()) return 1;

    if (!_renderer) {
        Regather(point, point.x, point.y, point.position, point.normal, point.view, point.rayLevel, 1.0f,
                 point.rayMultiplier, out);
        return 1;
    }
    const std::uint32_t pass = std::uint32_t(_renderer->GetData().pass);
    // Rows are released when a slot passes from recording to finishing, not at each pixel; the
    // slot's remembered pass tells the two apart.
    if (pass == 0 && pass != slot.passState) ReleaseRowsBefore(_renderer->GetCurrentRow());
    slot.passState = pass;
    if (pass != 0) {
        RecordSample(point);
        return 0;
    }
    const int result = RegatherPixel(point, out);

    // A material asked for the bump from here lights the point by the
    // colour being finished (the light descriptor answers it).
    _lastColour = out;
    // The id carries the extra bit only while the bump factor is worked out, and _lastColour must
    // already hold the unbumped result by then. Both are put back afterwards.
    const int savedId = sc.xshadeID;
    sc.xshadeID = int(std::uint32_t(savedId) | kInsideRegather);
    if (_bumpScale > 0.0f) out = out * RadiosityBumpFactor(sc, _bumpScale);
    _lastColour = Color(0.0f, 0.0f, 0.0f);
    sc.xshadeID = savedId;
    return result;
}

// An id with its top bit set names the slot in bits 12 to 15: 0x80003000 gives slot 3. Otherwise a
// multithreaded renderer's rows are dealt out in turn, and all else uses slot 0.
int RegatherContext::SlotIndexFor(int shadeId, int y) const {
    if (std::uint32_t(shadeId) & 0x80000000u) {
        const int slot = int((std::uint32_t(shadeId) >> 12) & 0xFu);
        // Ids may name slots past the eighth; those share the first.
        return slot < MaxSlots ? slot : 0;
    }
    if (_renderer && _renderer->GetData().multithreaded) {
        const int t = std::min(_renderer->GetData().threadCount, MaxSlots);
        // The second remainder keeps negative rows in range: row -1 with 4 threads gives slot 3.
        if (t >= 2) return ((y % t) + t) % t;
    }
    return 0;
}

// Null stands for a pixel outside the image, a released row and a row with nothing recorded alike,
// so the filter and the grids can ask for neighbours without checks of their own.
RegatherContext::Sample* RegatherContext::GetBucket(int x, int y) const {
    if (y < _firstRow || y >= _rowCount || x < 0 || x >= _rowWidth) return nullptr;
    const SampleRow& row = _rows[std::size_t(y)];
    return row.buckets ? row.buckets[x] : nullptr;
}

// Samples of another ray level or the other face side do not compete. Without a match the result
// is null and the weight 0; on a tie the first in the list wins, which is the one recorded last.
RegatherContext::Sample* RegatherContext::BestSample(int x, int y, const Point3& P, const Point3& N, int rayLevel,
                                                     std::uint32_t side, float& weight) const {
    Sample* best = nullptr;
    weight = 0.0f;
    for (Sample* s = GetBucket(x, y); s; s = s->next) {
        if (s->rayLevel != rayLevel || (s->flags & BackSide) != side) continue;
        const float w = SampleWeight(P, N, s->position, s->normal);
        if (w > weight) {
            weight = w;
            best = s;
        }
    }
    return best;
}

// Adds a surface point to its pixel's list unless a sample there already stands for it. When
// memory runs out it returns false and the point is simply not recorded; finishing then gathers it
// if no neighbour will do.
bool RegatherContext::RecordSample(const ShadePoint& point) {
    if (point.y < _firstRow || point.y >= _rowCount || point.x < 0 || point.x >= _rowWidth) return false;
    SampleRow& row = _rows[std::size_t(point.y)];
    try {
        if (!row.buckets) {
            // The bucket array comes from the row's own pool, so releasing the pool frees the
            // array and the samples together.
            row.buckets = static_cast<Sample**>(row.pool.Allocate(sizeof(Sample*) * std::size_t(_rowWidth)));
            std::fill(row.buckets, row.buckets + _rowWidth, nullptr);
        }
        const std::uint32_t side = sideOf(point.backFace);
        float weight;
        Sample* best = BestSample(point.x, point.y, point.position, point.normal, point.rayLevel, side, weight);
        if (best && weight > kStandsFor && weight >= kIgnored) {
            // The kept sample serves both points, so it takes the larger ray multiplier; its
            // position and normal stay those of the first.
            best->rayMultiplier = std::max(best->rayMultiplier, point.rayMultiplier);
            return true;
        }
        Sample* s = new (row.pool.Allocate(sizeof(Sample))) Sample;
        s->position = point.position;
        s->normal = point.normal;
        s->view = point.view;
        s->rayMultiplier = point.rayMultiplier;
        s->rayLevel = point.rayLevel;
        s->flags = side;
        s->next = row.buckets[point.x];
        row.buckets[point.x] = s;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Keeps the current band of cells and the rows the filter reaches above it. With cells of 4, a
// half width of 1 and row 10, the band starts at 8 and rows 0 to 6 go.
void RegatherContext::ReleaseRowsBefore(int row) {
    const int s = 1 << _spacingLevel;
    const int band = floorDiv(row, s) * s;
    const int end = std::min(band - _rowOffset, _rowCount);
    for (; _firstRow < end; ++_firstRow) {
        SampleRow& r = _rows[std::size_t(_firstRow)];
        r.pool.Release();
        // The array lived in the pool just released; _firstRow moves on as well, so later lookups
        // and recordings refuse the row.
        r.buckets = nullptr;
    }
}

void RegatherContext::Regather(ShadePoint& point, int x, int y, const Point3& p, const Point3& n,
                               const Point3& view, int rayLevel, float quality, float rayMultiplier, Color& out) {
    ThreadSlot& slot = _slots[point.slotIndex];
    BusyScope busy(slot.busy);
    ++_nbRegathers;
    // The pixel seeds the rays: a sample is gathered with its own pixel's,
    // whichever pixel asked for it first.
    _regatherer->Regather(*point.sc, point.slotIndex, x, y, rayLevel, quality, rayMultiplier, p, n, view, out);
}

// The entries belong to one pixel: the first request for another pixel empties them and misses.
// Within the pixel, the best match on the same side and ray level must weigh at least 0.85.
bool RegatherContext::FindRecent(ThreadSlot& slot, const ShadePoint& point, Color& out) {
    if (slot.lastX != point.x || slot.lastY != point.y) {
        slot.EmptyCache();
        slot.lastX = point.x;
        slot.lastY = point.y;
        return false;
    }
    const std::uint32_t side = sideOf(point.backFace);
    RecentEntry* best = nullptr;
    float bestWeight = 0.0f;
    for (std::uint32_t i = 0; i < slot.nbEntries; ++i) {
        RecentEntry& e = slot.entries[i];
        if (e.rayLevel != point.rayLevel || e.side != side) continue;
        const float w = SampleWeight(point.position, point.normal, e.position, e.normal);
        if (w > bestWeight) {
            bestWeight = w;
            best = &e;
        }
    }
    if (!best || bestWeight < kRecent) return false;
    // A hit renews the stamp, so StoreRecent replaces the entry that has gone unused longest.
    best->stamp = ++slot.stamp;
    out = best->colour;
    return true;
}

// Free entries are filled first; after that the one with the lowest stamp is overwritten.
// FindRecent must have run for this pixel before, or entries of two pixels would mix.
void RegatherContext::StoreRecent(ThreadSlot& slot, const ShadePoint& point, const Color& colour) {
    std::uint32_t i = slot.nbEntries;
    if (i < RecentEntries) {
        ++slot.nbEntries;
    } else {
        i = 0;
        for (std::uint32_t k = 1; k < RecentEntries; ++k)
            if (slot.entries[k].stamp < slot.entries[i].stamp) i = k;
    }
    RecentEntry& e = slot.entries[i];
    e.stamp = ++slot.stamp;
    e.position = point.position;
    e.normal = point.normal;
    e.rayLevel = point.rayLevel;
    e.side = sideOf(point.backFace);
    e.colour = colour;
    slot.lastEntry = i;
}

// Gives a sample its colour when a filter first needs it. Without adaptive mode it is gathered
// once, at its own pixel; in adaptive mode the whole cell around it is settled.
void RegatherContext::InterpolateSample(ShadePoint& point, Sample& sample, int x, int y) {
    if (sample.flags & (Regathered | Finished)) return;
    if (_adaptive) {
        ProcessCell(point, sample, x, y);
        return;
    }
    if (sample.flags & Interpolated) return;
    Regather(point, x, y, sample.position, sample.normal, sample.view, sample.rayLevel, 1.0f, sample.rayMultiplier,
             sample.colour);
    sample.flags |= Regathered;
}

bool RegatherContext::Contrasts(const Color& a, const Color& b, const float thresholds[3]) {
    const float ca[3] = {a.r, a.g, a.b}, cb[3] = {b.r, b.g, b.b};
    for (int k = 0; k < 3; ++k) {
        const float hi = std::max(ca[k], cb[k]), lo = std::min(ca[k], cb[k]);
        if ((hi - lo) / (hi + lo + 0.46f) > thresholds[k]) return true;
    }
    return false;
}

// A cell of side s has s + 1 points each way, because its last row and column are also the first
// of the next cells. Points beyond that keep old contents and must not be read.
void RegatherContext::CellGrid::Clear(int cellX0, int cellY0, int cellSide) {
    x0 = cellX0;
    y0 = cellY0;
    side = cellSide;
    filled = 0;
    quality = 1.0f;
    for (int j = 0; j <= cellSide; ++j)
        for (int i = 0; i <= cellSide; ++i) {
            GridPoint& g = At(i, j);
            g = GridPoint();
            g.x = x0 + i;
            g.y = y0 + j;
        }
}

// The tone-mapped colour is kept until the sample's colour changes, so whoever changes a colour
// must clear the mapped flag. The point must have a sample.
const Color& RegatherContext::Mapped(GridPoint& g) {
    if (!g.mapped) {
        g.mappedColour = g.sample->colour;
        if (_toneOperatorSet && _toneOperator) _toneOperator->ScaledToRGB(g.mappedColour);
        g.mapped = true;
    }
    return g.mappedColour;
}

// A sample is computed once it is regathered or interpolated; forced, an
// interpolated one is regathered as well. Finished samples have been shown
// already and stay as they are.
int RegatherContext::Compute(ShadePoint* point, CellGrid& grid, GridPoint& g, bool force, bool dryRun) {
    Sample* s = g.sample;
    if (!s || (s->flags & Regathered)) return 0;
    if ((s->flags & Interpolated) && !force) return 0;
    // A dry run leaves before the shade point is touched, which lets CountCellChanges pass null
    // for it.
    if (dryRun) return 1;
    if (s->flags & Finished) return 0;
    Regather(*point, g.x, g.y, s->position, s->normal, s->view, s->rayLevel, grid.quality, s->rayMultiplier,
             s->colour);
    s->flags = (s->flags & ~Interpolated) | Regathered;
    g.mapped = false;
    return 1;
}

// A regathered value is never replaced by an interpolated one.
int RegatherContext::SetInterpolated(GridPoint& g, const Color& colour, bool dryRun) {
    Sample* s = g.sample;
    if (!s || (s->flags & Regathered)) return 0;
    // An equal colour counts as no change; without this each pass would report work and
    // PassesUntilStable would run to its bound.
    if ((s->flags & Interpolated) && s->colour.r == colour.r && s->colour.g == colour.g && s->colour.b == colour.b)
        return 0;
    if (dryRun) return 1;
    if (s->flags & Finished) return 0;
    s->colour = colour;
    s->flags |= Interpolated;
    g.mapped = false;
    return 1;
}

// Spreads from the visited points to their four neighbours, so the grid gets the samples of one
// continuous surface. Each point is marked when it is queued and enters once, which is why the
// queue needs no more room than the grid has points.
void RegatherContext::FillGrid(CellGrid& grid, std::uint32_t side) {
    int queue[GridSide * GridSide];
    int head = 0, tail = 0;
    const int s = grid.side;
    for (int j = 0; j <= s; ++j)
        for (int i = 0; i <= s; ++i)
            if (grid.At(i, j).visited) queue[tail++] = j * GridSide + i;
    while (head < tail) {
        const int at = queue[head++];
        const int i = at % GridSide, j = at / GridSide;
        const Sample* from = grid.points[at].sample;
        const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& d : steps) {
            const int ni = i + d[0], nj = j + d[1];
            if (ni < 0 || nj < 0 || ni > s || nj > s || grid.At(ni, nj).visited) continue;
            float w;
            // Compared with the neighbour it is reached from, not with the first seed, so the fill
            // can follow a surface that curves gradually across the cell.
            Sample* best =
                BestSample(grid.x0 + ni, grid.y0 + nj, from->position, from->normal, from->rayLevel, side, w);
            if (!best || w < kIgnored || !(w > 0.5f)) continue;
            grid.At(ni, nj).sample = best;
            grid.At(ni, nj).visited = true;
            queue[tail++] = nj * GridSide + ni;
        }
    }
    grid.filled = tail;
    // The share of the cell this surface covers: 10 of the 25 points of a cell of side 4 give 0.4.
    // Gathers for the cell are passed this figure as their quality.
    grid.quality = float(tail) / float((s + 1) * (s + 1));
}

// Settles one square of side h: corners are computed, edge midpoints gathered or averaged, the
// centre averaged where possible, then the four quarters follow. The result counts the changes,
// and 0 means the square is stable. A dry run counts without writing.
int RegatherContext::SubdivisionPass(ShadePoint* point, CellGrid& grid, int i0, int j0, int h, bool dryRun) {
    GridPoint* corners[4] = {&grid.At(i0, j0), &grid.At(i0 + h, j0), &grid.At(i0, j0 + h),
                             &grid.At(i0 + h, j0 + h)};
    int changes = 0;
    for (GridPoint* c : corners) changes += Compute(point, grid, *c, false, dryRun);
    if (h < 2) return changes;
    const int hmin = 1 << _minSpacingLevel;
    const int half = h / 2;
    // Edges top, left, right, bottom: their ends and midpoints.
    const int ends[4][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}};
    GridPoint* mids[4] = {&grid.At(i0 + half, j0), &grid.At(i0, j0 + half), &grid.At(i0 + h, j0 + half),
                          &grid.At(i0 + half, j0 + h)};
    bool contrast[4] = {false, false, false, false};
    // A missing sample anywhere in the square marks all four edges as contrasting, since a surface
    // edge runs through it. At the minimum spacing no contrast is tested.
    if (h > hmin) {
        bool hole = false;
        for (int j = j0; j <= j0 + h && !hole; ++j)
            for (int i = i0; i <= i0 + h && !hole; ++i) hole = grid.At(i, j).sample == nullptr;
        int n = 0;
        for (int e = 0; e < 4; ++e) {
            GridPoint& a = *corners[ends[e][0]];
            GridPoint& b = *corners[ends[e][1]];
            contrast[e] = hole || !a.sample || !b.sample || Contrasts(Mapped(a), Mapped(b), _contrast);
            n += contrast[e] ? 1 : 0;
        }
        // Three contrasting edges pull in the fourth, so all four midpoints are gathered.
        if (n > 2) contrast[0] = contrast[1] = contrast[2] = contrast[3] = true;
    }
    // A contrasting edge forces a gather even where an earlier pass had averaged the midpoint.
    // Otherwise the midpoint is the mean of its ends: 0.2 and 0.4 give 0.3.
    for (int e = 0; e < 4; ++e) {
        GridPoint& m = *mids[e];
        if (!m.sample) continue;
        const Sample* a = corners[ends[e][0]]->sample;
        const Sample* b = corners[ends[e][1]]->sample;
        if (contrast[e] || !a || !b)
            changes += Compute(point, grid, m, true, dryRun);
        else
            changes += SetInterpolated(m, (a->colour + b->colour) * 0.5f, dryRun);
    }
    // The centre is gathered only when neither the four corners nor a pair of opposite ones can be
    // averaged.
    if (GridPoint& centre = grid.At(i0 + half, j0 + half); centre.sample) {
        const Sample* c[4] = {corners[0]->sample, corners[1]->sample, corners[2]->sample, corners[3]->sample};
        if (c[0] && c[1] && c[2] && c[3])
            changes += SetInterpolated(centre, (c[0]->colour + c[1]->colour + c[2]->colour + c[3]->colour) * 0.25f,
                                       dryRun);
        else if (c[0] && c[3])
            changes += SetInterpolated(centre, (c[0]->colour + c[3]->colour) * 0.5f, dryRun);
        else if (c[1] && c[2])
            changes += SetInterpolated(centre, (c[1]->colour + c[2]->colour) * 0.5f, dryRun);
        else
            changes += Compute(point, grid, centre, true, dryRun);
    }
    // The quarters come last because the midpoints and the centre set above are their corners.
    if (h > hmin) {
        changes += SubdivisionPass(point, grid, i0, j0, half, dryRun);
        changes += SubdivisionPass(point, grid, i0 + half, j0, half, dryRun);
        changes += SubdivisionPass(point, grid, i0, j0 + half, half, dryRun);
        changes += SubdivisionPass(point, grid, i0 + half, j0 + half, half, dryRun);
    }
    return changes;
}

// A pass decides a point shared by two quarters from one quarter first; a
// later pass brings the other quarter's decision (or a neighbouring cell's)
// to what was built on it.
void RegatherContext::PassesUntilStable(ShadePoint& point, CellGrid& grid) {
    // A pass without changes would repeat itself exactly, so it ends the loop.
    for (int k = 0; k < kMaxPasses; ++k)
        if (SubdivisionPass(&point, grid, 0, 0, grid.side, false) == 0) return;
}

// Works in a second grid, since ProcessCell is still using the first. The grids share the samples
// themselves, so a colour settled here shows up in the first cell too.
void RegatherContext::ProcessNeighbour(ShadePoint& point, int dx, int dy) {
    const int s = _cellGrid.side;
    const int nx0 = _cellGrid.x0 + dx * s, ny0 = _cellGrid.y0 + dy * s;
    if (nx0 < 0 || ny0 < 0 || nx0 >= _width || ny0 >= _height) return;
    CellGrid& n = _neighbourGrid;
    n.Clear(nx0, ny0, s);
    // Seeded with the samples the two cells share.
    std::uint32_t side = 0;
    // To the right, with side 4, column 4 of this cell is column 0 of the neighbour; diagonally a
    // single corner point is shared.
    for (int j = 0; j <= s; ++j)
        for (int i = 0; i <= s; ++i) {
            const GridPoint& g = _cellGrid.At(i, j);
            const int ni = g.x - nx0, nj = g.y - ny0;
            if (!g.sample || ni < 0 || nj < 0 || ni > s || nj > s) continue;
            n.At(ni, nj).sample = g.sample;
            n.At(ni, nj).visited = true;
            side = g.sample->flags & BackSide;
        }
    FillGrid(n, side);
    // A cell that was finished has shown its pixels: it is left as it is.
    for (int j = 1; j < s; ++j)
        for (int i = 1; i < s; ++i)
            if (const Sample* g = n.At(i, j).sample; g && (g->flags & Finished)) return;
    PassesUntilStable(point, n);
}

// Pixel (13, 5) with cells of 8 falls in the cell at (8, 0), at grid point (5, 5). From that
// sample the cell is filled, subdivided, matched with its neighbours and marked finished.
void RegatherContext::ProcessCell(ShadePoint& point, Sample& sample, int x, int y) {
    const int s = 1 << _spacingLevel;
    CellGrid& cell = _cellGrid;
    cell.Clear(floorDiv(x, s) * s, floorDiv(y, s) * s, s);
    GridPoint& seed = cell.At(x - cell.x0, y - cell.y0);
    seed.sample = &sample;
    seed.visited = true;
    FillGrid(cell, sample.flags & BackSide);
    _slots[point.slotIndex].cellFillRatio = cell.quality;

    // A sample with no neighbours on its surface has nothing to be averaged with and goes straight
    // to the final gather below.
    if (cell.filled > 1) {
        SubdivisionPass(&point, cell, 0, 0, s, false);
        // The cells this surface runs on into that are still to come (rows
        // below, and the cells beside this one) settle the points they share
        // with it before this cell's values are shown.
        bool left = false, right = false, below = false;
        for (int k = 0; k <= s; ++k) {
            left = left || cell.At(0, k).sample;
            right = right || cell.At(s, k).sample;
            below = below || cell.At(k, s).sample;
        }
        const struct {
            bool reached;
            int dx, dy;
        } neighbours[] = {{left, -1, 0},
                          {right, 1, 0},
                          {below, 0, 1},
                          {cell.At(0, s).sample != nullptr, -1, 1},
                          {cell.At(s, s).sample != nullptr, 1, 1}};
        for (const auto& n : neighbours)
            if (n.reached) ProcessNeighbour(point, n.dx, n.dy);
        // The neighbours may have recoloured shared samples through their own grid, which leaves
        // this grid's mapped colours out of date.
        for (int j = 0; j <= s; ++j)
            for (int i = 0; i <= s; ++i) cell.At(i, j).mapped = false;
        PassesUntilStable(point, cell);
    }
    // Samples the passes left without a colour are gathered now. The Finished flag must come after
    // Compute, which turns finished samples away.
    for (int j = 0; j <= s; ++j)
        for (int i = 0; i <= s; ++i)
            if (GridPoint& g = cell.At(i, j); g.sample) {
                Compute(&point, cell, g, false, false);
                g.sample->flags |= Finished;
            }
}

// Counts the changes one pass would ask for around this pixel, without gathering or recolouring.
// As nothing is marked, a point shared by two quarters can count twice. It overwrites the cell
// grid.
int RegatherContext::CountCellChanges(int x, int y) {
    Sample* sample = GetBucket(x, y);
    if (!sample) return 0;
    const int s = 1 << _spacingLevel;
    CellGrid& cell = _cellGrid;
    cell.Clear(floorDiv(x, s) * s, floorDiv(y, s) * s, s);
    GridPoint& seed = cell.At(x - cell.x0, y - cell.y0);
    seed.sample = sample;
    seed.visited = true;
    FillGrid(cell, sample->flags & BackSide);
    return cell.filled > 1 ? SubdivisionPass(nullptr, cell, 0, 0, s, true) : 0;
}

// Finishes one pixel: a recent result if one is close enough, else the filtered samples, with a
// fresh gather where they do not represent the point. Returns 0 with black outside the image.
int RegatherContext::RegatherPixel(ShadePoint& point, Color& out) {
    out = Color(0.0f, 0.0f, 0.0f);
    if (point.x < 0 || point.x >= _width || point.y < 0 || point.y >= _height) return 0;
    if (point.slotIndex < 0 || point.slotIndex >= MaxSlots) point.slotIndex = 0;
    ThreadSlot& slot = _slots[point.slotIndex];
    if (FindRecent(slot, point, out)) return 1;

    const std::uint32_t side = sideOf(point.backFace);
    const int R = _kernel.halfWidth;
    bool isNew = false;
    // With a single-pixel filter the pixel's best sample is used as it is, or the point itself is
    // gathered when no sample weighs at least 0.68.
    if (R == 0) {
        float weight;
        Sample* best = BestSample(point.x, point.y, point.position, point.normal, point.rayLevel, side, weight);
        if (!best || weight < kStandsFor) {
            Regather(point, point.x, point.y, point.position, point.normal, point.view, point.rayLevel,
                     _adaptive ? 0.0f : 1.0f, point.rayMultiplier, out);
            isNew = true;
        } else {
            InterpolateSample(point, *best, point.x, point.y);
            out = best->colour;
            isNew = (best->flags & Regathered) != 0;
        }
    } else {
        Color sum;
        float total = 0.0f;
        Sample* centre = nullptr;
        float wc = 0.0f;
        bool closeNeighbour = false;
        for (int dy = -R; dy <= R; ++dy) {
            const int span = _kernel.spans[std::size_t(dy + R)];
            for (int dx = -span; dx <= span; ++dx) {
                float weight;
                // The best match for the shaded surface, not whatever lies at that pixel, so light
                // from another object or a differently turned face stays out of the blend.
                Sample* s = BestSample(point.x + dx, point.y + dy, point.position, point.normal, point.rayLevel,
                                       side, weight);
                if (!s || weight < kIgnored) continue;
                InterpolateSample(point, *s, point.x + dx, point.y + dy);
                // The centre is held back, because its weight and colour may still be replaced by
                // a fresh gather below.
                if (dx == 0 && dy == 0) {
                    centre = s;
                    wc = weight;
                    continue;
                }
                const float k = weight * _kernel.At(dx, dy);
                sum += s->colour * k;
                total += k;
                if (weight > kClose && std::abs(dx) <= 1 && std::abs(dy) <= 1) closeNeighbour = true;
            }
        }
        const float ck = _kernel.Centre();
        // Too little support to divide by. At radius 1 a lone diagonal neighbour of weight 0.5
        // adds about 0.5 x 0.013 = 0.007, so the point is gathered alone and stored without
        // filtering.
        if (wc * ck + total < 0.01f) {
            Regather(point, point.x, point.y, point.position, point.normal, point.view, point.rayLevel,
                     _adaptive ? 0.0f : (_kernel.sum / ck) / 3.0f, point.rayMultiplier, out);
            if (_adaptive && _showSamples) out = Color(1000000.0f, 0.0f, 0.0f);
            StoreRecent(slot, point, out);
            ++_nbNewResults;
            return 1;
        }
        Color centreColour;
        // Neither the centre nor one of its eight neighbours resembles the point, so it is
        // gathered here and takes the full centre weight. With a close neighbour but no centre
        // sample, the neighbours alone make the colour.
        if (wc < kClose && !closeNeighbour) {
            Regather(point, point.x, point.y, point.position, point.normal, point.view, point.rayLevel,
                     _adaptive ? 0.0f : 1.0f, point.rayMultiplier, centreColour);
            wc = 1.0f;
            isNew = true;
        } else if (centre) {
            centreColour = centre->colour;
            isNew = (centre->flags & Regathered) != 0;
        }
        if (centre || isNew) {
            sum += centreColour * (wc * ck);
            total += wc * ck;
        }
        // The total is at least 0.01 after the test above. A centre of weight 0.9 and one side
        // neighbour of weight 0.8 at radius 1 total about 0.99, of which the neighbour makes up 9
        // percent.
        out = sum * (1.0f / total);
    }
    if (isNew) {
        ++_nbNewResults;
        if (_adaptive && _showSamples) out = Color(1000000.0f, 0.0f, 0.0f);
    }
    StoreRecent(slot, point, out);
    return 1;
}

// Holds the solution's lock to the end of the call, when there is a solution. Recent results go
// along with the rows, since they were made from the same samples.
void RegatherContext::OnNotification(bool releaseRegatherer) {
    std::unique_ptr<LkRecLockGuard> guard;
    if (_solution) guard = std::make_unique<LkRecLockGuard>(_solution->GetLock());
    EmptySlots();
    FreeRows();
    // With a zero size RegatherPixel refuses all pixels until the next successful Reset.
    _width = _height = 0;
    if (releaseRegatherer && _regatherer) _regatherer->Release();
}

void RegatherContext::OnSceneNotification(void* self, NotifyInfo*) {
    static_cast<RegatherContext*>(self)->OnNotification(false);
}

void RegatherContext::OnRenderNotification(void* self, NotifyInfo*) {
    static_cast<RegatherContext*>(self)->OnNotification(true);
}

} // namespace Xo
