#pragma once
// Host triangle mesh: vertices, faces, normals grouped by smoothing group,
// map channels (-2 and -1 hidden, 0 vertex colour, 1.. texture), vertex-data
// channels, specified normals, selections and the interfaces a mesh answers
// (face-data manager, display cache).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host/BitArray.h"
#include "platform/host/Box3.h"
#include "platform/host/HostIds.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Point3.h"

class MeshNormalSpec;
class IFaceDataMgr;
class FaceDataMgr;
class MeshDisplayData;
class GraphicsWindow;
class Material;
struct Rect;

using MtlID = std::uint16_t;
using UVVert = Point3;
using VertColor = Point3;

// Edge visibility bits of Face::flags (edge k runs from vertex k to vertex k+1).
constexpr std::uint32_t EDGE_A = 0x1;
constexpr std::uint32_t EDGE_B = 0x2;
constexpr std::uint32_t EDGE_C = 0x4;
constexpr std::uint32_t EDGE_ALL = EDGE_A | EDGE_B | EDGE_C;
constexpr std::uint32_t FACE_HIDDEN = 0x20;
// The material id lives in the top 16 bits.
constexpr int FACE_MATID_SHIFT = 16;
constexpr std::uint32_t FACE_MATID_MASK = 0xffff0000u;

constexpr int NUM_HIDDENMAPS = 2;
constexpr int MAX_MESHMAPS = 100;
constexpr int MAP_SHADING = -1;
constexpr int MAP_ALPHA = -2;

constexpr int MAX_VERTDATA = 100;
constexpr int VDATA_TYPE_NONE = 0;
constexpr int VDATA_TYPE_FLOAT = 1;
constexpr int VDATA_SELECT = 0; // soft-selection weights

class Face {
public:
    std::uint32_t v[3] = {0, 0, 0};
    std::uint32_t smGroup = 0;
    std::uint32_t flags = 0;

    void setVerts(std::uint32_t a, std::uint32_t b, std::uint32_t c) { v[0] = a; v[1] = b; v[2] = c; }
    void setVerts(const std::uint32_t* vrt) { setVerts(vrt[0], vrt[1], vrt[2]); }
    std::uint32_t getVert(int i) const { return v[i]; }
    const std::uint32_t* getAllVerts() const { return v; }

    void setSmGroup(std::uint32_t g) { smGroup = g; }
    std::uint32_t getSmGroup() const { return smGroup; }

    MtlID getMatID() const { return MtlID(flags >> FACE_MATID_SHIFT); }
    void setMatID(MtlID id) { flags = (flags & ~FACE_MATID_MASK) | (std::uint32_t(id) << FACE_MATID_SHIFT); }

    // Edges outside 0..2 read as hidden and are ignored on write.
    bool getEdgeVis(int edge) const { return edge >= 0 && edge < 3 && ((flags >> edge) & 1); }
    void setEdgeVis(int edge, bool visible) {
        if (edge < 0 || edge > 2)
            return;
        if (visible)
            flags |= (1u << edge);
        else
            flags &= ~(1u << edge);
    }
    void setEdgeVisFlags(bool a, bool b, bool c) { setEdgeVis(0, a); setEdgeVis(1, b); setEdgeVis(2, c); }

    bool Hidden() const { return (flags & FACE_HIDDEN) != 0; }
    void Hide() { flags |= FACE_HIDDEN; }
    void Show() { flags &= ~FACE_HIDDEN; }

    bool operator==(const Face&) const = default;
};

// Three indices into a map channel's vertices.
class TVFace {
public:
    std::uint32_t t[3] = {0, 0, 0};

    TVFace() = default;
    TVFace(std::uint32_t a, std::uint32_t b, std::uint32_t c) : t{a, b, c} {}
    void setTVerts(std::uint32_t a, std::uint32_t b, std::uint32_t c) { t[0] = a; t[1] = b; t[2] = c; }
    std::uint32_t getTVert(int i) const { return t[i]; }

    bool operator==(const TVFace&) const = default;
};

// One map channel: its vertices and one TVFace per mesh face.
class MeshMap {
public:
    std::vector<UVVert> tv;
    std::vector<TVFace> tf;

    bool IsUsed() const { return _used; }
    void SetUsed(bool used) { _used = used; }

    int getNumVerts() const { return int(tv.size()); }
    int getNumFaces() const { return int(tf.size()); }
    // Resizes; with keep the old entries stay, otherwise all are reset. New entries are zero.
    bool setNumVerts(int n, bool keep = false);
    bool setNumFaces(int n, bool keep = false);
    void Clear() { tv.clear(); tf.clear(); _used = false; }

    bool operator==(const MeshMap&) const = default;

private:
    bool _used = false;
};

// One render normal of a vertex and the smoothing groups it serves.
struct RNormal {
    Point3 normal;
    std::uint32_t smGroup = 0;

    const Point3& getNormal() const { return normal; }
    std::uint32_t getSmGroup() const { return smGroup; }
};

// The render normals of a vertex: one smoothing group set per normal. With a
// single normal it is rn (ern empty); with several they are all in ern.
class RVertex {
public:
    RNormal rn;
    std::vector<RNormal> ern;

    int NumNormals() const { return _count; }
    void SetNumNormals(int n) { _count = n; }
    // Normal i of the vertex; a zero normal of group 0 outside 0 .. NumNormals()-1.
    const RNormal& GetRNormal(int i) const {
        static const RNormal none{};
        if (i < 0 || i >= _count)
            return none;
        return _count == 1 ? rn : ern[std::size_t(i)];
    }

private:
    int _count = 0;
};

// A float per vertex.
struct VertexData {
    int type = VDATA_TYPE_NONE;
    std::vector<float> data;

    bool operator==(const VertexData&) const = default;
};

class Mesh {
public:
    std::vector<Point3> verts;
    std::vector<Face> faces;
    BitArray vertSel;
    BitArray faceSel;

    Mesh();
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh& other);
    Mesh(Mesh&& other) noexcept;
    Mesh& operator=(Mesh&& other) noexcept;
    ~Mesh();

    // Copies every channel, the specified normals and the face-data channels of src.
    void DeepCopy(const Mesh& src) { *this = src; }
    // Back to an empty mesh (the face-data manager and display cache stay, emptied).
    void FreeAll();

    // ---- vertices and faces -------------------------------------------------
    int getNumVerts() const { return int(verts.size()); }
    int getNumFaces() const { return int(faces.size()); }
    // Resizes the vertices (new ones zero; without keep all reset). The vertex
    // selection and vertex-data channels follow with their old entries kept.
    bool setNumVerts(int n, bool keep = false);
    // Resizes the faces (new ones zero; without keep all reset). The face
    // selection follows with its old bits kept; map channels, specified normals
    // and face-data channels are left to the caller.
    bool setNumFaces(int n, bool keep = false);

    Point3& getVert(int i) { return verts[std::size_t(i)]; }
    const Point3& getVert(int i) const { return verts[std::size_t(i)]; }
    void setVert(int i, const Point3& p) { verts[std::size_t(i)] = p; }
    Point3* getVertPtr(int i) { return verts.data() + i; }

    Box3 getBoundingBox(const Matrix3* tm = nullptr) const;

    // ---- normals ------------------------------------------------------------
    // Face normals and, per vertex, one render normal per set of faces linked by
    // shared smoothing-group bits (a face of group 0 gives its corners a normal
    // of their own). Corners are weighted by their angle.
    void buildNormals();
    void buildRenderNormals() { buildNormals(); }
    // Builds the normals unless they are up to date.
    void checkNormals(bool illum = true);
    bool normalsBuilt() const { return _normalsValid; }

    // Unit normal of face i as last built; zero when out of range or degenerate.
    Point3 getFaceNormal(int i) const;
    void setFaceNormal(int i, const Point3& n);
    // First render normal of vertex i as last built; zero when out of range.
    Point3 getNormal(int i) const;
    const RVertex& getRVert(int i) const { return _rVerts[std::size_t(i)]; }
    int getNumRVerts() const { return int(_rVerts.size()); }

    // Geometry changed: normals are rebuilt when next checked.
    void InvalidateGeomCache();
    // Connectivity changed: the same, and the smoothing-group grouping is redone.
    void InvalidateTopologyCache();

    // ---- specified normals --------------------------------------------------
    // Switches specified normals on (an empty set when there was none).
    void SpecifyNormals();
    // The specified-normal data, or null when normals are not specified.
    MeshNormalSpec* GetSpecifiedNormals();
    const MeshNormalSpec* GetSpecifiedNormals() const;
    void ClearSpecifiedNormals();

    // ---- map channels -------------------------------------------------------
    // Channels 0 .. getNumMaps()-1 plus the hidden ones (-2, -1).
    int getNumMaps() const { return int(_maps.size()); }
    // Sets the number of non-hidden channels (at most MAX_MESHMAPS); without keep the kept
    // channels are emptied and unsupported.
    void setNumMaps(int n, bool keep = false);
    bool mapSupport(int mp) const;
    // Switching a channel on gives it one TVFace per face, mirroring the faces,
    // and one map vertex per mesh vertex: white for channel 0, the vertex
    // position otherwise. Channels past the count extend it. Off frees it.
    void setMapSupport(int mp, bool support = true);
    // Null for a channel outside -2 .. getNumMaps()-1.
    MeshMap* MapPtr(int mp);
    const MeshMap* MapPtr(int mp) const;
    // Throws std::out_of_range for a channel outside -2 .. getNumMaps()-1.
    MeshMap& Map(int mp);
    const MeshMap& Map(int mp) const;
    int getNumMapVerts(int mp) const;
    int getNumMapFaces(int mp) const;
    bool setNumMapVerts(int mp, int n, bool keep = false);
    bool setNumMapFaces(int mp, int n, bool keep = false);
    // Null when the channel is missing or empty.
    UVVert* mapVerts(int mp);
    TVFace* mapFaces(int mp);

    // Texture vertices and faces: channel 1.
    int getNumTVerts() const { return getNumMapVerts(1); }
    bool setNumTVerts(int n, bool keep = false) { return setNumMapVerts(1, n, keep); }
    bool setNumTVFaces(int n, bool keep = false) { return setNumMapFaces(1, n, keep); }
    UVVert* tVerts() { return mapVerts(1); }
    TVFace* tvFaces() { return mapFaces(1); }

    // ---- vertex colours: channel 0 ------------------------------------------
    int getNumVertCol() const { return getNumMapVerts(0); }
    // Resizes channel 0's vertices (switching it on); false on a negative count or no memory.
    bool setNumVertCol(int n, bool keep = false);
    // Resizes channel 0's faces (switching it on); false on a negative count or no memory.
    bool setNumVCFaces(int n, bool keep = false);
    VertColor* vertCol() { return mapVerts(0); }
    TVFace* vcFace() { return mapFaces(0); }
    // Chooses the channel shown as vertex colours (0 by default; resetting gives 0).
    void setVCDisplayData(int mapChan = 0);
    int getVCDisplayChannel() const { return _vcDisplayChannel; }

    // ---- vertex-data channels -----------------------------------------------
    int getNumVData() const { return int(_vData.size()); }
    void setNumVData(int n, bool keep = false);
    bool vDataSupport(int vd) const;
    // Switches a float channel on (one value per vertex, zero) or off.
    void setVDataSupport(int vd, bool support = true);
    // VDATA_TYPE_NONE for a missing channel.
    int vDataType(int vd) const;
    // Null when the channel is not supported.
    float* vertexFloat(int vd);
    const float* vertexFloat(int vd) const;
    void freeVData(int vd);
    void freeAllVData();

    // ---- viewport -----------------------------------------------------------
    // Draws the visible faces into the window through its transform. With
    // the window's render limit GW_VERT_COLORS and a vertex-colour display
    // channel that covers every face, each corner takes its colour from that
    // channel; otherwise a face takes the diffuse colour of material
    // (material id mod numMat) of ma, or a light grey without materials.
    // Faces with a vertex index out of range are left out. Grows *rp to the
    // pixels drawn and logs the draw in the window. Builds the display cache
    // (also without a window, which draws nothing).
    void render(GraphicsWindow* gw, Material* ma, Rect* rp, int compFlags, int numMat = 1, void* devData = nullptr);

    // ---- interfaces ---------------------------------------------------------
    // The face-data manager under FACEDATAMGR_INTERFACE and the display cache
    // under MESH_DISPLAY_DATA_INTERFACE; null for any other id or a removed one.
    BaseInterface* GetInterface(const Interface_ID& id);
    IFaceDataMgr* GetFaceDataMgr();
    MeshDisplayData* GetDisplayData();
    // Tests and special meshes may go without either interface.
    void SetAnswersFaceDataMgr(bool answers);
    void SetAnswersDisplayData(bool answers);

private:
    MeshMap* mapSlot(int mp);
    const MeshMap* mapSlot(int mp) const;
    void initMap(int mp, MeshMap& map);

    std::vector<Point3> _faceNormals;
    std::vector<RVertex> _rVerts;
    bool _normalsValid = false;

    std::unique_ptr<MeshNormalSpec> _normalSpec;
    MeshMap _hiddenMaps[NUM_HIDDENMAPS]; // index -1 - channel
    std::vector<MeshMap> _maps;
    int _vcDisplayChannel = 0;
    std::vector<VertexData> _vData;

    std::unique_ptr<FaceDataMgr> _faceDataMgr;
    std::unique_ptr<MeshDisplayData> _displayData;
};
