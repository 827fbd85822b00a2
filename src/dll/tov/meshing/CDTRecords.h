// Records of the 2D triangulation: vertices, their origins, triangles with
// tagged neighbour links, and the paged pool that owns them (records never
// move, so links stay valid for the pool's life).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Xo {

// Edge i of a triangle runs from corner i to corner cdtNext[i].
inline constexpr int cdtNext[3] = {1, 2, 0};
inline constexpr int cdtPrev[3] = {2, 0, 1};
// Per 3-bit mask: lowest and highest set bit (-1: none), number of clear bits.
inline constexpr int cdtLowestBit[8] = {-1, 0, 1, 0, 2, 0, 1, 0};
inline constexpr int cdtHighestBit[8] = {-1, 0, 1, 1, 2, 2, 2, 2};
inline constexpr int cdtClearBits[8] = {3, 2, 2, 1, 2, 1, 1, 0};

struct CDTVertex;
struct CDTFace;

// Where a vertex made after projection comes from.
struct CDTVertexOrigin {
    CDTVertex* source[3] = {nullptr, nullptr, nullptr};  // the third is null for a point on an edge
    // The welded vertex id while the mesh is refined; while it is written
    // back, the record's index in the output array being written.
    std::int32_t outputIndex = -1;
    // The output normal entry, cached while normals are written (-1: none yet).
    std::int32_t normalIndex = -1;
    float normal[3] = {0.0f, 0.0f, 0.0f};
};

struct CDTVertex {
    double x = 0.0, y = 0.0;  // in the plane frame of the face's cluster
    // Null for a record made at projection; owned by the mesh's origin pool.
    CDTVertexOrigin* origin = nullptr;
    // host face x 4 + corner + 1 of the corner the record stands at; 0 for a
    // vertex made by edge division.
    std::uint64_t tag = 0;
    // Index in the output array being written back (scratch of the writer).
    std::int32_t outputSlot = -1;

    const double* xy() const { return &x; }
    bool isCorner() const { return tag != 0; }
    std::uint32_t tagFace() const { return std::uint32_t((tag - 1) >> 2); }
    int tagCorner() const { return int((tag - 1) & 3); }
    static std::uint64_t makeTag(std::uint32_t face, int corner) { return std::uint64_t(face) * 4 + corner + 1; }
};

// A face-edge: the face's address with the edge index in the two low bits.
class CDTLink {
public:
    CDTLink() = default;
    CDTLink(CDTFace* f, int e) : _bits(reinterpret_cast<std::uintptr_t>(f) | std::uintptr_t(e)) {}
    CDTFace* face() const { return reinterpret_cast<CDTFace*>(_bits & ~std::uintptr_t(3)); }
    int edge() const { return int(_bits & 3); }
    bool operator==(const CDTLink&) const = default;
    std::uintptr_t bits() const { return _bits; }

private:
    std::uintptr_t _bits = 0;
};

// Intrusive circular list node (buckets, dirty list); a node in no list
// links to itself.
struct CDTListNode {
    CDTListNode* next = this;
    CDTListNode* prev = this;

    bool linked() const { return next != this; }
    void unlink()
    {
        prev->next = next;
        next->prev = prev;
        next = prev = this;
    }
    void appendTo(CDTListNode& head)
    {
        unlink();
        prev = head.prev;
        next = &head;
        head.prev->next = this;
        head.prev = this;
    }
    CDTListNode(const CDTListNode&) = delete;
    CDTListNode& operator=(const CDTListNode&) = delete;
    CDTListNode() = default;
};

namespace CDTFlag {
inline constexpr std::uint32_t ConstrainedMask = 0x7;        // 1 << edge
inline constexpr std::uint32_t Queued = 0x8;                 // in the check queue
inline constexpr std::uint32_t PendingShift = 4;             // 16 << edge: awaits a Delaunay check
inline constexpr std::uint32_t PendingMask = 0x70;
inline constexpr std::uint32_t Keyed = 0x80;                 // key is the current refinement key
inline constexpr std::uint32_t SplitShift = 8;               // split-edge field (2 bits)
inline constexpr std::uint32_t SplitMask = 0x300;
inline constexpr std::uint32_t PairShift = 10;               // pairing field (2 bits): shared edge + 1
inline constexpr std::uint32_t PairMask = 0xC00;
inline constexpr std::uint32_t Written = 0x1000;             // second of a pair, output index given
inline constexpr std::uint32_t Excluded = 0x2000;            // degenerate or unusable
inline constexpr std::uint32_t SeamShift = 15;               // 0x8000 << edge: normal seam
inline constexpr std::uint32_t SeamMask = 0x38000;
inline constexpr std::uint32_t EdgeDoneShift = 18;           // T-junction search done, per edge
inline constexpr std::uint32_t EdgeDoneMask = 0x1C0000;
inline constexpr std::uint32_t OnPath = 0x200000;            // on a longest-edge path (refinement)
}  // namespace CDTFlag

struct CDTFace : CDTListNode {
    CDTFace* check = nullptr;  // next in the check queue; the pair partner after pairing
    CDTLink nbr[3];
    CDTVertex* v[3] = {nullptr, nullptr, nullptr};
    std::uint32_t hostFace = 0;
    std::uint32_t planeId = 0;
    float key = 0.0f;  // 3D area after creation, then the refinement key
    std::uint32_t flags = CDTFlag::ConstrainedMask;
    std::uint32_t index = 0;  // the record's index in its pool

    CDTFace() : nbr{CDTLink(this, 0), CDTLink(this, 1), CDTLink(this, 2)} {}

    bool excluded() const { return (flags & CDTFlag::Excluded) != 0; }
    bool constrained(int e) const { return (flags >> e) & 1u; }
    void setConstrained(int e, bool on) { on ? flags |= (1u << e) : flags &= ~(1u << e); }
    bool pending(int e) const { return (flags >> (CDTFlag::PendingShift + e)) & 1u; }
    void setPending(int e, bool on)
    {
        const std::uint32_t bit = 1u << (CDTFlag::PendingShift + e);
        on ? flags |= bit : flags &= ~bit;
    }
    bool seam(int e) const { return (flags >> (CDTFlag::SeamShift + e)) & 1u; }
    void setSeam(int e, bool on)
    {
        const std::uint32_t bit = 1u << (CDTFlag::SeamShift + e);
        on ? flags |= bit : flags &= ~bit;
    }
    bool open(int e) const { return nbr[e] == CDTLink(const_cast<CDTFace*>(this), e); }
    int pairEdge() const { return int((flags & CDTFlag::PairMask) >> CDTFlag::PairShift) - 1; }
    CDTFace* partner() const { return check; }
};

// Records in pages of 1024 that never move; record i is slot i & 1023 of
// page i >> 10. Records are freed only with the pool.
template <typename T>
class PagedPool {
public:
    static constexpr int Shift = 10;
    static constexpr std::uint32_t Mask = 1023;
    static constexpr std::uint32_t PageSize = 1024;

    T* allocate()
    {
        if (_countInLast == PageSize) {
            _pages.push_back(std::make_unique<T[]>(PageSize));
            _countInLast = 0;
        }
        return &_pages.back()[_countInLast++];
    }
    std::size_t size() const { return _pages.empty() ? 0 : (_pages.size() - 1) * PageSize + _countInLast; }
    std::size_t pageCount() const { return _pages.size(); }
    T& operator[](std::size_t i) { return _pages[i >> Shift][i & Mask]; }
    const T& operator[](std::size_t i) const { return _pages[i >> Shift][i & Mask]; }
    void clear()
    {
        _pages.clear();
        _countInLast = PageSize;
    }

private:
    std::vector<std::unique_ptr<T[]>> _pages;
    std::uint32_t _countInLast = PageSize;
};

}  // namespace Xo
