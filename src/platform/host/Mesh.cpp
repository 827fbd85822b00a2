/*
 * Keeps a triangle mesh's arrays in step, derives its normals on demand and draws it. Resizing
 * vertices or faces goes through one helper and marks the normals stale; checkNormals then
 * rebuilds face normals and grouped vertex normals in one pass. Map channels, hidden or not, are
 * reached through mapSlot, which turns a channel number into storage or null, so most callers need
 * only a null test. The specified normals, face-data manager and display cache are owned by
 * pointer and may be absent. Drawing reads vertices, faces and the chosen colour channel directly
 * and doesn't use the normals.
 */
#include "platform/host/Mesh.h"

#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/host/GraphicsWindow.h"
#include "platform/host/MeshDisplay.h"
#include "platform/host/MeshFaceData.h"
#include "platform/host/MeshNormalSpec.h"

namespace {

template <typename T>
bool resizeVector(std::vector<T>& v, int n, bool keep)
{
    // Must come before the cast to size_t, where a negative count would turn into a huge one.
    if (n < 0)
        return false;
    try {
        if (keep)
            v.resize(std::size_t(n));
        else
            v.assign(std::size_t(n), T{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Angle at corner a of triangle (a, b, c).
float cornerAngle(const Point3& a, const Point3& b, const Point3& c)
{
    const Point3 e1 = (b - a).Normalize(), e2 = (c - a).Normalize();
    // Rounding can push the dot product of two unit vectors slightly past 1 or -1, where acos
    // gives NaN. Perpendicular edges give 0 and so pi/2.
    const float d = std::fmax(-1.0f, std::fmin(1.0f, DotProd(e1, e2)));
    return std::acos(d);
}

} // namespace

// ---- MeshMap ----------------------------------------------------------------

bool MeshMap::setNumVerts(int n, bool keep) { return resizeVector(tv, n, keep); }
// Changes only the array: the channel's used flag stays as it was, so a resized channel can still
// count as unsupported.
bool MeshMap::setNumFaces(int n, bool keep) { return resizeVector(tf, n, keep); }

// ---- construction -----------------------------------------------------------

Mesh::Mesh()
    : _maps(2), _faceDataMgr(std::make_unique<FaceDataMgr>()), _displayData(std::make_unique<MeshDisplayData>())
{
}

// Members start at their in-class defaults, with null owning pointers, and the assignment then
// fills them.
Mesh::Mesh(const Mesh& other) { *this = other; }

Mesh& Mesh::operator=(const Mesh& other)
{
    // Without this test, assigning a mesh to itself would replace its display cache with a fresh
    // one.
    if (this == &other)
        return *this;
    verts = other.verts;
    faces = other.faces;
    vertSel = other.vertSel;
    faceSel = other.faceSel;
    _faceNormals = other._faceNormals;
    _rVerts = other._rVerts;
    _normalsValid = other._normalsValid;
    // The owned objects are cloned, so the two meshes share no state; a null pointer in the source
    // also clears the one here.
    _normalSpec = other._normalSpec ? std::make_unique<MeshNormalSpec>(*other._normalSpec) : nullptr;
    for (int i = 0; i < NUM_HIDDENMAPS; ++i)
        _hiddenMaps[i] = other._hiddenMaps[i];
    _maps = other._maps;
    _vcDisplayChannel = other._vcDisplayChannel;
    _vData = other._vData;
    _faceDataMgr = other._faceDataMgr ? std::make_unique<FaceDataMgr>(*other._faceDataMgr) : nullptr;
    // A copy has drawn nothing yet: a fresh cache.
    _displayData = other._displayData ? std::make_unique<MeshDisplayData>() : nullptr;
    return *this;
}

// The moves and the destructor are defined here because the header only forward-declares the types
// held by unique_ptr, and destroying those needs their full definitions. A moved-from mesh has
// null pointers for its interfaces.
Mesh::Mesh(Mesh&& other) noexcept = default;
Mesh& Mesh::operator=(Mesh&& other) noexcept = default;
Mesh::~Mesh() = default;

void Mesh::FreeAll()
{
    verts.clear();
    faces.clear();
    vertSel.SetSize(0);
    faceSel.SetSize(0);
    _faceNormals.clear();
    _rVerts.clear();
    _normalsValid = false;
    _normalSpec.reset();
    for (auto& m : _hiddenMaps)
        m.Clear();
    // Back to the two channels the constructor creates, 0 and 1, both empty and unused.
    _maps.assign(2, MeshMap());
    _vcDisplayChannel = 0;
    _vData.clear();
    // The manager is emptied in place, not replaced, so pointers handed out by GetFaceDataMgr stay
    // valid. It may be null after a move or SetAnswersFaceDataMgr(false).
    if (_faceDataMgr)
        *_faceDataMgr = FaceDataMgr();
    if (_displayData)
        _displayData->InvalidateDisplayData();
}

// ---- vertices and faces -----------------------------------------------------

bool Mesh::setNumVerts(int n, bool keep)
{
    if (!resizeVector(verts, n, keep))
        return false;
    vertSel.SetSize(n, true);
    // Active channels must hold one float per vertex. Unused ones stay without data until
    // setVDataSupport fills them.
    for (auto& vd : _vData)
        if (vd.type != VDATA_TYPE_NONE)
            vd.data.resize(std::size_t(n), 0.0f);
    InvalidateGeomCache();
    return true;
}

bool Mesh::setNumFaces(int n, bool keep)
{
    if (!resizeVector(faces, n, keep))
        return false;
    faceSel.SetSize(n, true);
    InvalidateTopologyCache();
    return true;
}

Box3 Mesh::getBoundingBox(const Matrix3* tm) const
{
    Box3 b;
    // Each vertex is transformed before it is added, which gives a tighter box than transforming
    // the finished box would. Vertices that no face uses count too.
    for (const auto& p : verts)
        b += tm ? p * *tm : p;
    return b;
}

// ---- normals ----------------------------------------------------------------

void Mesh::buildNormals()
{
    const std::size_t nv = verts.size(), nf = faces.size();
    // Skipped faces keep this zero normal, so face and normal indices still match.
    _faceNormals.assign(nf, Point3());
    // Per vertex: accumulated normals with the groups they serve.
    std::vector<std::vector<RNormal>> acc(nv);

    for (std::size_t f = 0; f < nf; ++f) {
        const Face& face = faces[f];
        if (face.v[0] >= nv || face.v[1] >= nv || face.v[2] >= nv)
            continue; // a face with a bad index contributes nothing
        const Point3& a = verts[face.v[0]];
        const Point3& b = verts[face.v[1]];
        const Point3& c = verts[face.v[2]];
        // The winding sets the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1).
        const Point3 n = CrossProd(b - a, c - a).Normalize();
        _faceNormals[f] = n;
        // Weighting by angle makes the result independent of how a flat polygon is split: a
        // square's corner adds 90 degrees in total whether one triangle covers it or two of 45
        // degrees meet there.
        const float w[3] = {cornerAngle(a, b, c), cornerAngle(b, c, a), cornerAngle(c, a, b)};

        for (int k = 0; k < 3; ++k) {
            auto& list = acc[face.v[k]];
            const Point3 contrib = n * w[k];
            // Group 0 never merges. The entry takes the unweighted unit normal because the final
            // normalisation skips group 0.
            if (face.smGroup == 0) {
                list.push_back(RNormal{n, 0});
                continue;
            }
            // Merge every entry sharing a bit with the face's groups.
            RNormal* target = nullptr;
            // Entries in a list never share a group bit, so testing against the face's own bits is
            // enough. With entries of groups 1 and 2, a face of group 3 makes the first the
            // target, folds the second into it and leaves one entry of group 3.
            for (std::size_t e = 0; e < list.size();) {
                if ((list[e].smGroup & face.smGroup) == 0) {
                    ++e;
                    continue;
                }
                if (!target) {
                    target = &list[e];
                    ++e;
                    continue;
                }
                target->normal += list[e].normal;
                target->smGroup |= list[e].smGroup;
                // The target always lies before the erased entry, so its index is unchanged; the
                // pointer is rebuilt from that index after the erase.
                const std::ptrdiff_t ti = target - list.data();
                list.erase(list.begin() + std::ptrdiff_t(e));
                target = list.data() + ti;
            }
            if (!target) {
                list.push_back(RNormal{contrib, face.smGroup});
            } else {
                target->normal += contrib;
                target->smGroup |= face.smGroup;
            }
        }
    }

    _rVerts.assign(nv, RVertex());
    for (std::size_t v = 0; v < nv; ++v) {
        auto& list = acc[v];
        for (auto& rn : list)
            if (rn.smGroup != 0)
                rn.normal = rn.normal.Normalize();
        RVertex& rv = _rVerts[v];
        rv.SetNumNormals(int(list.size()));
        // GetRNormal picks rn or ern by the count, so a lone normal has to go into rn. A vertex
        // that no valid face uses gets count 0 and an empty ern.
        if (list.size() == 1)
            rv.rn = list[0];
        else
            rv.ern = std::move(list);
    }
    _normalsValid = true;
}

void Mesh::checkNormals(bool /*illum*/)
{
    // The sizes are compared as well because verts and faces are public and can be resized without
    // the setters. Positions or indices edited in place go unnoticed here, so the caller must
    // invalidate the cache after such edits.
    if (!_normalsValid || _faceNormals.size() != faces.size() || _rVerts.size() != verts.size())
        buildNormals();
}

Point3 Mesh::getFaceNormal(int i) const
{
    return i >= 0 && std::size_t(i) < _faceNormals.size() ? _faceNormals[std::size_t(i)] : Point3();
}

void Mesh::setFaceNormal(int i, const Point3& n)
{
    if (i < 0)
        return;
    // Allows normals to be set before any build. The valid flag is not touched, so if the normals
    // are stale the next checkNormals overwrites this value.
    if (_faceNormals.size() < faces.size())
        _faceNormals.resize(faces.size());
    if (std::size_t(i) < _faceNormals.size())
        _faceNormals[std::size_t(i)] = n;
}

Point3 Mesh::getNormal(int i) const
{
    if (i < 0 || std::size_t(i) >= _rVerts.size())
        return Point3();
    const RVertex& rv = _rVerts[std::size_t(i)];
    // With several normals this is the entry created by the lowest-numbered face at the vertex,
    // not an average over all of them.
    return rv.NumNormals() > 0 ? rv.GetRNormal(0).normal : Point3();
}

void Mesh::InvalidateGeomCache() { _normalsValid = false; }

void Mesh::InvalidateTopologyCache() { _normalsValid = false; }

// ---- specified normals ------------------------------------------------------

void Mesh::SpecifyNormals()
{
    if (!_normalSpec)
        _normalSpec = std::make_unique<MeshNormalSpec>();
}

MeshNormalSpec* Mesh::GetSpecifiedNormals() { return _normalSpec.get(); }
const MeshNormalSpec* Mesh::GetSpecifiedNormals() const { return _normalSpec.get(); }
void Mesh::ClearSpecifiedNormals() { _normalSpec.reset(); }

// ---- map channels -----------------------------------------------------------

MeshMap* Mesh::mapSlot(int mp)
{
    if (mp < -NUM_HIDDENMAPS || mp >= int(_maps.size()))
        return nullptr;
    // Channel -1 maps to hidden slot 0 and channel -2 to slot 1. Pointers to the other channels go
    // stale when setNumMaps or setMapSupport resizes the channel vector.
    return mp < 0 ? &_hiddenMaps[-1 - mp] : &_maps[std::size_t(mp)];
}

const MeshMap* Mesh::mapSlot(int mp) const { return const_cast<Mesh*>(this)->mapSlot(mp); }

void Mesh::setNumMaps(int n, bool keep)
{
    // A count of 0 is allowed and removes channels 0 and 1 as well, after which Map(0) throws.
    n = std::max(0, std::min(n, MAX_MESHMAPS));
    if (!keep)
        for (auto& m : _maps)
            m.Clear();
    _maps.resize(std::size_t(n));
}

bool Mesh::mapSupport(int mp) const
{
    const MeshMap* m = mapSlot(mp);
    return m && m->IsUsed();
}

void Mesh::initMap(int mp, MeshMap& map)
{
    map.tf.resize(faces.size());
    // Corner indices are copied as they are, which works because the channel gets exactly one map
    // vertex per mesh vertex. Setting the used flag is left to the caller.
    for (std::size_t f = 0; f < faces.size(); ++f)
        map.tf[f] = TVFace(faces[f].v[0], faces[f].v[1], faces[f].v[2]);
    if (mp == 0)
        map.tv.assign(verts.size(), VertColor(1.0f, 1.0f, 1.0f));
    else
        map.tv = verts;
}

void Mesh::setMapSupport(int mp, bool support)
{
    if (mp < -NUM_HIDDENMAPS || mp >= MAX_MESHMAPS)
        return;
    // With two channels, switching on channel 5 makes six; 2 to 4 exist but stay unused.
    if (support && mp >= int(_maps.size()))
        _maps.resize(std::size_t(mp) + 1);
    MeshMap* m = mapSlot(mp);
    if (!m)
        return;
    if (!support) {
        m->Clear();
        return;
    }
    // A channel already in use keeps its data, so repeated calls are harmless to edited
    // coordinates.
    if (m->IsUsed())
        return;
    initMap(mp, *m);
    m->SetUsed(true);
}

MeshMap* Mesh::MapPtr(int mp) { return mapSlot(mp); }
const MeshMap* Mesh::MapPtr(int mp) const { return mapSlot(mp); }

MeshMap& Mesh::Map(int mp)
{
    MeshMap* m = mapSlot(mp);
    if (!m)
        throw std::out_of_range("Mesh::Map: no map channel " + std::to_string(mp));
    return *m;
}

const MeshMap& Mesh::Map(int mp) const { return const_cast<Mesh*>(this)->Map(mp); }

int Mesh::getNumMapVerts(int mp) const
{
    const MeshMap* m = mapSlot(mp);
    return m ? m->getNumVerts() : 0;
}

int Mesh::getNumMapFaces(int mp) const
{
    const MeshMap* m = mapSlot(mp);
    return m ? m->getNumFaces() : 0;
}

bool Mesh::setNumMapVerts(int mp, int n, bool keep)
{
    // Unlike setNumVertCol, this does not switch the channel on.
    MeshMap* m = mapSlot(mp);
    return m && m->setNumVerts(n, keep);
}

bool Mesh::setNumMapFaces(int mp, int n, bool keep)
{
    MeshMap* m = mapSlot(mp);
    return m && m->setNumFaces(n, keep);
}

UVVert* Mesh::mapVerts(int mp)
{
    MeshMap* m = mapSlot(mp);
    return m && !m->tv.empty() ? m->tv.data() : nullptr;
}

TVFace* Mesh::mapFaces(int mp)
{
    MeshMap* m = mapSlot(mp);
    return m && !m->tf.empty() ? m->tf.data() : nullptr;
}

// ---- vertex colours ---------------------------------------------------------

bool Mesh::setNumVertCol(int n, bool keep)
{
    // Tested before Map(0), which throws if there is no channel 0.
    if (n < 0)
        return false;
    MeshMap& m = Map(0);
    if (!m.setNumVerts(n, keep))
        return false;
    m.SetUsed(true);
    return true;
}

bool Mesh::setNumVCFaces(int n, bool keep)
{
    if (n < 0)
        return false;
    MeshMap& m = Map(0);
    if (!m.setNumFaces(n, keep))
        return false;
    m.SetUsed(true);
    return true;
}

void Mesh::setVCDisplayData(int mapChan)
{
    // The limit is MAX_MESHMAPS, not the current count, so a channel may be chosen before it
    // exists; render falls back to material colours until it does.
    _vcDisplayChannel = mapChan >= -NUM_HIDDENMAPS && mapChan < MAX_MESHMAPS ? mapChan : 0;
}

// ---- vertex-data channels ---------------------------------------------------

void Mesh::setNumVData(int n, bool keep)
{
    n = std::max(0, std::min(n, MAX_VERTDATA));
    if (!keep)
        _vData.clear();
    _vData.resize(std::size_t(n));
}

bool Mesh::vDataSupport(int vd) const
{
    return vd >= 0 && vd < int(_vData.size()) && _vData[std::size_t(vd)].type != VDATA_TYPE_NONE;
}

void Mesh::setVDataSupport(int vd, bool support)
{
    if (vd < 0 || vd >= MAX_VERTDATA)
        return;
    if (!support) {
        freeVData(vd);
        return;
    }
    if (vd >= int(_vData.size()))
        _vData.resize(std::size_t(vd) + 1);
    VertexData& d = _vData[std::size_t(vd)];
    // A channel that is already on keeps its values; only a new one is filled with zeros.
    if (d.type == VDATA_TYPE_NONE) {
        d.type = VDATA_TYPE_FLOAT;
        d.data.assign(verts.size(), 0.0f);
    }
}

int Mesh::vDataType(int vd) const
{
    return vd >= 0 && vd < int(_vData.size()) ? _vData[std::size_t(vd)].type : VDATA_TYPE_NONE;
}

float* Mesh::vertexFloat(int vd)
{
    return vDataSupport(vd) ? _vData[std::size_t(vd)].data.data() : nullptr;
}

const float* Mesh::vertexFloat(int vd) const
{
    return vDataSupport(vd) ? _vData[std::size_t(vd)].data.data() : nullptr;
}

void Mesh::freeVData(int vd)
{
    if (vd < 0 || vd >= int(_vData.size()))
        return;
    // Only the slot is reset, so the channels after it keep their numbers.
    _vData[std::size_t(vd)] = VertexData();
}

void Mesh::freeAllVData() { _vData.clear(); }

// ---- interfaces -------------------------------------------------------------

BaseInterface* Mesh::GetInterface(const Interface_ID& id)
{
    // The returned pointers are borrowed: the mesh keeps ownership, and switching an interface off
    // destroys the object behind them.
    if (id == FACEDATAMGR_INTERFACE)
        return _faceDataMgr.get();
    if (id == MESH_DISPLAY_DATA_INTERFACE)
        return _displayData.get();
    return nullptr;
}

IFaceDataMgr* Mesh::GetFaceDataMgr() { return _faceDataMgr.get(); }
MeshDisplayData* Mesh::GetDisplayData() { return _displayData.get(); }

void Mesh::SetAnswersFaceDataMgr(bool answers)
{
    if (answers && !_faceDataMgr)
        _faceDataMgr = std::make_unique<FaceDataMgr>();
    else if (!answers)
        _faceDataMgr.reset();
}

void Mesh::SetAnswersDisplayData(bool answers)
{
    if (answers && !_displayData)
        _displayData = std::make_unique<MeshDisplayData>();
    else if (!answers)
        _displayData.reset();
}

// ---- viewport ---------------------------------------------------------------

void Mesh::render(GraphicsWindow* gw, Material* ma, Rect* rp, int compFlags, int numMat, void* /*devData*/)
{
    if (_displayData)
        _displayData->BuildDisplayData();
    if (!gw)
        return;
    const MeshMap* colourMap = MapPtr(_vcDisplayChannel);
    // The face count test is what makes indexing tf by mesh face valid in the loop below.
    const bool vertexColors = (gw->getRndLimits() & GW_VERT_COLORS) && colourMap && colourMap->IsUsed() &&
                              colourMap->getNumFaces() >= getNumFaces();
    const std::size_t nbVerts = verts.size();
    const std::size_t nbColours = colourMap ? colourMap->tv.size() : 0;
    const Color noMaterial(0.8f, 0.8f, 0.8f);

    GraphicsWindow::DrawRecord record;
    record.mesh = this;
    record.compFlags = compFlags;
    record.rndLimits = gw->getRndLimits();
    record.transform = gw->getTransform();
    record.materialCount = numMat;
    record.vertexColors = vertexColors;

    Rect drawn;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const Face& face = faces[f];
        if (face.Hidden())
            continue;
        if (face.v[0] >= nbVerts || face.v[1] >= nbVerts || face.v[2] >= nbVerts)
            continue;
        const Point3 xyz[3] = {verts[face.v[0]], verts[face.v[1]], verts[face.v[2]]};
        Color rgb[3];
        if (vertexColors) {
            const TVFace& tf = colourMap->tf[f];
            // The index is checked per corner, so one bad map index greys that corner and leaves
            // the others coloured.
            for (int k = 0; k < 3; ++k)
                rgb[k] = tf.t[k] < nbColours ? Color(colourMap->tv[tf.t[k]]) : noMaterial;
        } else {
            // Material ids wrap around: id 5 with 3 materials uses number 2. The numMat test also
            // prevents a modulo by zero.
            const Color c = (ma && numMat > 0) ? ma[face.getMatID() % numMat].Kd : noMaterial;
            rgb[0] = rgb[1] = rgb[2] = c;
        }
        const Rect r = gw->triangle(xyz, rgb);
        // A triangle that yields an empty rectangle is not counted as drawn.
        if (!r.IsEmpty())
            ++record.trianglesDrawn;
        drawn.Include(r);
    }
    if (rp)
        rp->Include(drawn);
    // Logged even when every face was skipped, with a triangle count that then stays at its
    // initial value.
    gw->logDraw(record);
}
