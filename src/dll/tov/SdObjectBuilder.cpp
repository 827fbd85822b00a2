/*
 * Turns a host node's render mesh into an engine object with faces, vertex ids, materials and root
 * nodes. buildFromNode drives the work: it gives face-mapped faces a temporary map channel, has
 * meshPolygons divide the mesh, reverses the winding under a mirroring transform and leaves the
 * rest to buildDisplayMesh. Materials come from convertMaterial, which shares them by key through
 * the scene builder. The steps rely on one face order: lone triangles first, then pairs of
 * triangles that form quadrilaterals. getOrRebuildObject instead takes over an object built before
 * and points it at the current materials.
 */
#include "dll/tov/SdObjectBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/CombinedBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBrdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiQorMappedSurfProp.h"
#include "dll/tov/core/radiosity/distributions/DiSimpleSpecularBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/MeshQuality.h"
#include "dll/tov/meshing/InitialMeshing.h"
#include "dll/tov/meshing/RivaraRefine.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"
#include "platform/host/Mesh.h"
#include "platform/host/Mtl.h"
#include "platform/host/Object.h"

namespace Xo {

namespace {

// Corners whose normals agree this closely share a vertex id.
constexpr float kSameNormalDot = 0.99996f;

// A zero vector comes back unchanged instead of being divided by 0. Its dot product with any unit
// normal is 0, so in buildDisplayMesh a corner with such a normal shares no vertex id.
GeVector3<float> unit(const GeVector3<float>& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(len > 0.0f)) return v;
    return GeVector3<float>(v.x / len, v.y / len, v.z / len);
}

float dot(const GeVector3<float>& a, const GeVector3<float>& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Gives the scale of the area thresholds: rounding errors in a triangle's edges grow with the size
// of its coordinates, and so with its distance from the origin.
float largestAbsCoordinate(const Point3* const* points, int n)
{
    float s = 0.0f;
    for (int i = 0; i < n; ++i) {
        s = std::max(s, std::fabs(points[i]->x));
        s = std::max(s, std::fabs(points[i]->y));
        s = std::max(s, std::fabs(points[i]->z));
    }
    return s;
}

// Triangle area, 0 when it does not exceed the threshold.
float thresholdedArea(const Point3& normal, const Point3& a, const Point3& b, const Point3& c, float threshold)
{
    const float area = SdObjectBuilder::triangleArea(normal, a, b, c);
    return area > threshold ? area : 0.0f;
}

// One vertex id group of a host vertex: the corners sharing it.
struct CornerGroup {
    // Normal of the corner that opened the group. Later corners are compared with it and do not
    // change it, so a group cannot drift along a curved surface.
    GeVector3<float> normal;
    std::uint16_t material;
    std::uint32_t id;
};

// The options hold the meshing library's abort poll untyped.
bool isFaceMapped(const Mtl& material, const Face& face)
{
    return (material.Requirements(int(face.getMatID())) & MTL_REQ_FACE_MAP) != 0;
}

// The cast from void* adjusts nothing, so the pointer must have been stored as a
// CDTMesh::CheckAbort*, not as a pointer to a derived class. Null stays null and means that
// nothing is polled.
CDTMesh::CheckAbort* abortPollOf(const void* abort)
{
    return static_cast<CDTMesh::CheckAbort*>(const_cast<void*>(abort));
}

} // namespace

// Adaptive subdivision works on the shooting mesh, so the request is dropped when there is no
// scene builder or the builder does not use that mesh.
SdObjectBuilder::SdObjectBuilder(SdSceneBuilder* sceneBuilder, const CDTQuality* quality, const void* abort,
                                 std::uint32_t debugFlags, std::uint8_t skipMeshing, std::uint8_t allEdgesVisible,
                                 std::uint8_t adaptive, float meshingSize, float minMeshSize,
                                 float contrastThreshold)
    : _sceneBuilder(sceneBuilder),
      _quality(quality),
      _debugFlags(debugFlags),
      _abort(abort),
      _skipMeshing(skipMeshing),
      _allEdgesVisible(allEdgesVisible),
      _adaptive(std::uint8_t((adaptive && sceneBuilder && sceneBuilder->usesShootingMesh()) ? 1 : 0)),
      _meshingSize(meshingSize),
      _minMeshSize(minMeshSize),
      _contrastThreshold(contrastThreshold)
{
}

// Half the length of the cross product of two edges; a zero normal marks a degenerate triangle and
// gives 0. For (0,0,0), (2,0,0), (0,3,0) the product is (0,0,6) and the area 3.
float SdObjectBuilder::triangleArea(const Point3& normal, const Point3& a, const Point3& b, const Point3& c)
{
    if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) return 0.0f;
    return 0.5f * CrossProd(b - a, c - a).Length();
}

// A null p4 means a triangle; a quadrilateral is split along the diagonal from p1 to p3, with one
// normal for both halves. A half counts only above the square of 1e-5 times the largest
// coordinate: with coordinates up to 1000 that is 0.01 * 0.01 = 0.0001. A degenerate half adds 0
// and leaves the other half's area standing, unlike the pairs in buildDisplayMesh.
float SdObjectBuilder::faceArea(const Point3& normal, const Point3& p1, const Point3& p2, const Point3& p3,
                                const Point3* p4)
{
    const Point3* points[4] = {&p1, &p2, &p3, p4};
    const float s = largestAbsCoordinate(points, p4 ? 4 : 3);
    const float threshold = (1e-5f * s) * (1e-5f * s);
    const float a1 = thresholdedArea(normal, p1, p2, p3, threshold);
    if (!p4) return a1;
    return a1 + thresholdedArea(normal, p1, p3, *p4, threshold);
}

// Searches the whole tree of sub-materials, since a multi-material may sit below an ordinary one.
// convertMaterial puts the material id into the key for such materials, as their result can differ
// from id to id.
bool SdObjectBuilder::containsMultiMaterial(const Mtl* material)
{
    if (!material) return false;
    if (material->IsMultiMtl()) return true;
    const int n = material->NumSubMtls();
    for (int i = 0; i < n; ++i)
        if (containsMultiMaterial(material->GetSubMtl(i))) return true;
    return false;
}

// Faces whose keys are equal share one SdMaterial, so whatever tells two conversions apart has to
// show in the text. Without a host material that is the wire colour and the visibility; with one,
// its name, address and visibility, and the material id on request.
LiString SdObjectBuilder::materialKey(const Mtl* material, std::uint32_t wireColor, float visibility,
                                      bool withMaterialId, std::uint16_t materialId)
{
    if (!material) {
        // Each number keeps its own text, so that no two colours give one key
        // ("0.1" "0.25" against "0.12" "0.5"); %.9g tells every float apart.
        const Color c = Color::FromRGBWord(wireColor);
        char text[80];
        std::snprintf(text, sizeof text, "%.9g %.9g %.9g %.9g", double(c.r), double(c.g), double(c.b),
                      double(visibility));
        return LiString(text);
    }
    // The host material's address tells apart materials of equal names.
    char suffix[80];
    std::snprintf(suffix, sizeof suffix, " 0x%zX %8g", std::size_t(reinterpret_cast<std::uintptr_t>(material)),
                  double(visibility));
    // The name can be of any length and is joined as a string; the fixed buffer holds nothing but
    // the formatted numbers.
    std::string key = material->GetName() + suffix;
    if (withMaterialId) {
        char id[20];
        std::snprintf(id, sizeof id, " %d", int(materialId));
        key += id;
    }
    return LiString(key);
}

namespace {

constexpr float kInversePi = 0.31830987f;
using Entry = DiMultiQorMappedSurfProp::Entry;
using Spectrum = CoSpectrumT<float>;

Entry mappedEntry(std::int32_t channel, const Spectrum& constant)
{
    Entry e;
    e.mapId = channel;
    e.colour = constant;
    return e;
}

std::unique_ptr<SdMaterial> wireColourMaterial(const LiString& key, std::uint32_t wireColor, float v)
{
    const Color c = Color::FromRGBWord(wireColor);
    const float s = v * kInversePi;
    std::unique_ptr<DiBrdf> brdf = std::make_unique<DiLambertianBrdf>(
        std::make_unique<DiConstantSurfProp<Spectrum>>(Spectrum(s * c.r, s * c.g, s * c.b)));
    std::unique_ptr<DiBtdf> btdf;
    std::unique_ptr<SdMaterial::LimitProp> opacity;
    if (v < 1.0f) {
        const float through = 1.0f - v;
        btdf = std::make_unique<DiSimpleSpecularBtdf>(
            std::make_unique<DiConstantSurfProp<Spectrum>>(Spectrum(through, through, through)));
        opacity = std::make_unique<DiConstantSurfProp<Spectrum>>(Spectrum(v, v, v));
    }
    return std::make_unique<SdMaterial>(key, brdf, btdf, std::uint8_t(0), opacity, nullptr);
}

} // namespace

// Looks for a material converted before and builds one only when there is none. The scene builder
// owns the result; callers get a plain pointer that must not be deleted.
SdMaterial* SdObjectBuilder::convertMaterial(TimeValue time, Mtl* material, std::uint16_t materialId,
                                             std::uint32_t wireColor, float visibility, Interval& validity)
{
    XO_ASSERT(_sceneBuilder != nullptr);
    const float v = visibility;
    if (!material) {
        const LiString key = materialKey(nullptr, wireColor, v, false, 0);
        if (SdMaterial* found = _sceneBuilder->findMaterial(key)) return found;
        std::unique_ptr<SdMaterial> converted = wireColourMaterial(key, wireColor, v);
        // Taken before addMaterial, which is handed the owning pointer and may leave it empty.
        SdMaterial* result = converted.get();
        _sceneBuilder->addMaterial(converted);
        return result;
    }

    // A material may have been stored under either key, so both are tried, the one without id
    // first. The search through the sub-materials, which picks the key for a new material, is then
    // needed only when both miss.
    const LiString plainKey = materialKey(material, wireColor, v, false, materialId);
    if (SdMaterial* found = _sceneBuilder->findMaterial(plainKey)) return found;
    const LiString idKey = materialKey(material, wireColor, v, true, materialId);
    if (SdMaterial* found = _sceneBuilder->findMaterial(idKey)) return found;
    const LiString& key = containsMultiMaterial(material) ? idKey : plainKey;

    const bool twoSided = (material->Requirements(0) & MTL_REQ_TWO_SIDED) != 0;
    const Color d = material->GetDiffuse(0, false);
    const float t = material->GetTransparency(0, false);
    const Spectrum diffuse(d.r, d.g, d.b);
    // The light is split between the opaque share and the transparency: with t = 0.25 the opacity
    // entries hold 0.75 and the filter entry 0.25, which add up to 1.
    const Spectrum opaque(1.0f - t, 1.0f - t, 1.0f - t);

    const Entry reflectanceEntries[2] = {mappedEntry(MTL_CHANNEL_DIFFUSE, diffuse),
                                         mappedEntry(MTL_CHANNEL_OPACITY, opaque)};
    const Entry specularEntries[1] = {mappedEntry(MTL_CHANNEL_FILTER, Spectrum(t, t, t))};
    const Entry diffuseEntries[2] = {mappedEntry(MTL_CHANNEL_TRANSLUCENCY, Spectrum()),
                                     mappedEntry(MTL_CHANNEL_OPACITY, opaque)};
    const Entry opacityEntries[1] = {mappedEntry(MTL_CHANNEL_OPACITY, opaque)};

    auto reflectance = std::make_unique<DiMultiQorMappedSurfProp>(time, material, 2, reflectanceEntries, true, v,
                                                                  false, materialId, validity);
    auto specular = std::make_unique<DiMultiQorMappedSurfProp>(time, material, 1, specularEntries, false, v, true,
                                                               materialId, validity);
    auto diffuseThrough = std::make_unique<DiMultiQorMappedSurfProp>(time, material, 2, diffuseEntries, true, v,
                                                                     false, materialId, validity);
    auto opacity = std::make_unique<DiMultiQorMappedSurfProp>(time, material, 1, opacityEntries, false, v, false,
                                                              materialId, validity);
    // Parts without effect are dropped before the distributions are built. A null opacity stands
    // for fully opaque, as in the wire colour material, and a null transmission part adds nothing
    // to the BTDF.
    if (specular->isAlwaysZero()) specular.reset();
    if (diffuseThrough->isAlwaysZero()) diffuseThrough.reset();
    if (opacity->isAlwaysOne()) opacity.reset();

    std::unique_ptr<DiBrdf> brdf = std::make_unique<DiLambertianBrdf>(std::move(reflectance));
    std::unique_ptr<DiBtdf> btdf;
    // The material takes a single BTDF, so straight and diffuse transmission are joined when both
    // are present. With neither, btdf stays null and the material transmits nothing.
    if (specular && diffuseThrough) {
        btdf = std::make_unique<CombinedBtdf>(std::make_unique<DiSimpleSpecularBtdf>(std::move(specular)),
                                              std::make_unique<DiLambertianBtdf>(std::move(diffuseThrough)));
    } else if (specular) {
        btdf = std::make_unique<DiSimpleSpecularBtdf>(std::move(specular));
    } else if (diffuseThrough) {
        btdf = std::make_unique<DiLambertianBtdf>(std::move(diffuseThrough));
    }
    std::unique_ptr<SdMaterial::LimitProp> limit = std::move(opacity);
    std::unique_ptr<SdMaterial> converted =
        std::make_unique<SdMaterial>(key, brdf, btdf, std::uint8_t(twoSided ? 1 : 0), limit, material);
    SdMaterial* result = converted.get();
    _sceneBuilder->addMaterial(converted);
    return result;
}

// Gives null for missing input, a mesh without faces or with fewer than three vertices, a vertex
// index out of range, and a meshing that leaves no faces. evalTime picks the render mesh; walkTime
// is the time at which buildDisplayMesh reads visibility and materials.
std::unique_ptr<SdObject> SdObjectBuilder::buildFromNode(INode* node, Object* object, const Matrix3& transform,
                                                         View* view, TimeValue evalTime, TimeValue walkTime,
                                                         float unitScale, Interval* /*validity*/)
{
    if (!node || !object || !_sceneBuilder) return nullptr;
    // A negative determinant means that the transform mirrors the mesh, which would turn its faces
    // inside out. The winding is reversed further down to make up for it.
    const bool mirrored = transform.Determinant3() < 0.0f;

    // The host sets this when the mesh is the caller's to delete. Until the object has been built
    // from the mesh, each way out has to honour it, the one by exception included.
    bool needDelete = false;
    Mesh* renderMesh = object->GetRenderMesh(evalTime, node, view, needDelete);
    if (!renderMesh) return nullptr;
    if (renderMesh->getNumFaces() < 1 || renderMesh->getNumVerts() < 3) {
        if (needDelete) delete renderMesh;
        return nullptr;
    }
    // The render mesh may hold vertex indices beyond its vertices; such a
    // mesh cannot be built into faces.
    for (const Face& face : renderMesh->faces)
        for (int k = 0; k < 3; ++k)
            if (face.v[k] >= std::uint32_t(renderMesh->getNumVerts())) {
                if (needDelete) delete renderMesh;
                return nullptr;
            }

    std::unique_ptr<SdObject> result;
    try {
        result = std::make_unique<SdObject>(LiString(node->GetName()), *renderMesh, node,
                                            _sceneBuilder->usesShootingMesh(), _adaptive != 0);
    } catch (...) {
        if (needDelete) delete renderMesh;
        throw;
    }
    if (needDelete) delete renderMesh;

    Mesh& mesh = *result->_meshPtr;
    // The channel has to go in before the meshing, because it is worked out from the hidden edges
    // of the host's own faces, which the meshing divides.
    const int faceMapChannel = addFreeMapChannel(mesh, node->GetMtl());
    Matrix3 tm = transform;
    // The last argument scales the translation too, so that positions and not just sizes are in
    // the engine's unit.
    tm.Scale(Point3(unitScale, unitScale, unitScale), true);
    mesh.InvalidateTopologyCache();
    std::uint32_t nbTriangles;
    if (!_skipMeshing) {
        const int before = mesh.getNumFaces();
        nbTriangles = meshPolygons(mesh, node->GetMtl(), tm, *result);
        // The average number of faces that one host face became: 12 faces meshed into 48 give 4.
        result->_hostFaceRatio = before > 0 ? float(mesh.getNumFaces()) / float(before) : 1.0f;
        if (mesh.getNumFaces() < 1) return nullptr;
    } else {
        // Unmeshed, every host face is a triangle of its own: only the
        // mesher knows which triangles it joined.
        tm.TransformPoints(mesh.verts.data(), mesh.getNumVerts());
        // All faces count as lone triangles, so buildDisplayMesh finds no pairs to join.
        nbTriangles = std::uint32_t(mesh.getNumFaces());
    }
    if (faceMapChannel > 1) {
        // The face-mapped corners stay with the faces; the channel goes.
        const MeshMap& map = mesh.Map(faceMapChannel);
        // Corner k of face f is kept at f * 3 + k, in the face order that the meshing left.
        result->_hostCornerPositions.resize(mesh.faces.size() * 3);
        for (std::size_t f = 0; f < mesh.faces.size(); ++f)
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t t = f < map.tf.size() ? map.tf[f].t[k] : 0;
                result->_hostCornerPositions[f * 3 + std::size_t(k)] = t < map.tv.size() ? map.tv[t] : Point3();
            }
        mesh.setMapSupport(faceMapChannel, false);
    }
    // Swapping the first and third corner reverses the winding and leaves the middle corner in
    // slot 1, where buildDisplayMesh looks for a quadrilateral's fourth corner. The pair (a,b,c),
    // (c,d,a) becomes (c,b,a), (a,d,c) and still reads as one quadrilateral, c, b, a, d.
    if (mirrored) {
        CDTMesh::CheckAbort* abort = abortPollOf(_abort);
        std::size_t n = 0;
        for (Face& face : mesh.faces) {
            // Polls once every 1024 faces. The poll may throw, and the unique pointer then frees
            // the half-built object.
            if (abort && (++n & 1023) == 0) abort->Check();
            std::swap(face.v[0], face.v[2]);
        }
        // The map faces need the same swap, or texture coordinates would end up at the wrong
        // corners. The negative indices are the hidden maps.
        for (int mp = -NUM_HIDDENMAPS; mp < mesh.getNumMaps(); ++mp) {
            if (!mesh.mapSupport(mp)) continue;
            MeshMap* map = mesh.MapPtr(mp);
            if (!map) continue;
            for (TVFace& tf : map->tf) std::swap(tf.t[0], tf.t[2]);
        }
    }
    // Vertices and winding have changed, so face normals cached earlier no longer hold;
    // buildDisplayMesh reads them for the areas.
    mesh.InvalidateGeomCache();

    buildDisplayMesh(*result, walkTime, nbTriangles, false);
    return result;
}

namespace {

// Each division adds at most two faces: the meshers end at about the
// conversion's face limit.
constexpr std::int32_t kDivideBudget = ConversionFaceLimit / 2;

// Pairs the writer puts out: both faces kept and joined to each other.
std::uint32_t writtenPairCount(const CDTMesh& mesher)
{
    // A joined pair is met twice, once from either side, hence the division by 2. A face whose
    // partner is excluded is not counted and ends up as a lone triangle.
    std::uint32_t halves = 0;
    for (std::size_t i = 0; i < mesher.faceCount(); ++i) {
        const CDTFace& f = mesher.face(i);
        if (!f.excluded() && f.pairEdge() >= 0 && f.partner() && !f.partner()->excluded()) ++halves;
    }
    return halves / 2;
}

} // namespace


// Lays a unit square into a free map channel, so that the corners of face-mapped faces can be
// followed through the meshing; buildFromNode reads them back and drops the channel. Gives -1
// without a material, without faces, when no face is face mapped, or when the channel would be 100
// or higher.
int SdObjectBuilder::addFreeMapChannel(Mesh& mesh, Mtl* material)
{
    if (!material || mesh.getNumFaces() < 1) return -1;
    const std::size_t n = mesh.faces.size();
    std::size_t first = 0;
    while (first < n && !isFaceMapped(*material, mesh.faces[first])) ++first;
    if (first == n) return -1;
    int channel = mesh.getNumMaps();
    // The search for a gap starts at 2, so an unused channel 0 or 1 is not taken; without a gap
    // the channel is added at the end.
    for (int c = 2; c < mesh.getNumMaps(); ++c)
        if (!mesh.mapSupport(c)) {
            channel = c;
            break;
        }
    if (channel >= 100) return -1;
    // The second argument keeps the maps that are already there while their number grows.
    if (channel >= mesh.getNumMaps()) mesh.setNumMaps(channel + 1, true);
    mesh.setMapSupport(channel, true);
    mesh.setNumMapVerts(channel, 4);
    UVVert* verts = mesh.mapVerts(channel);
    verts[0] = UVVert(0, 0, 0);
    verts[1] = UVVert(1, 0, 0);
    verts[2] = UVVert(0, 1, 0);
    verts[3] = UVVert(1, 1, 0);
    mesh.setNumMapFaces(channel, int(n));
    TVFace* faces = mesh.mapFaces(channel);
    for (std::size_t f = 0; f < n; ++f) {
        const Face& face = mesh.faces[f];
        TVFace& tf = faces[f];
        // Faces before first are known to be not face mapped, so the material is not asked about
        // them again. Such faces point all corners at map vertex 0, which keeps their indices
        // valid.
        if (f < first || !isFaceMapped(*material, face)) {
            tf.t[0] = tf.t[1] = tf.t[2] = 0;
            continue;
        }
        // The hidden edge tells which corner is the square's diagonal end.
        const int k = !(face.flags & 0x1) ? 0 : !(face.flags & 0x2) ? 1 : 2;
        // Turns the table so that its middle entry falls on the corner opposite edge k, the hidden
        // one, or edge 2 when the first two edges are visible. With k = 2 and d = 0 the lower half
        // gives corners 0, 1, 2 the map vertices 0, 1, 3, that is (0,0), (1,0), (1,1), and the
        // hidden edge from corner 2 to corner 0 is the square's diagonal.
        const int d = 2 - k;
        static constexpr std::uint32_t lower[3] = {0, 1, 3};
        static constexpr std::uint32_t upper[3] = {3, 2, 0};
        // The vertex order tells the two halves of a square apart. For faces (0,1,2) and (2,3,0)
        // with k = 2, the first compares 1 < 2 and takes the lower half, the second 3 < 0 and
        // takes the upper. Vertices 0 and 2 then get the same place, (0,0) and (1,1), in both
        // faces.
        const std::uint32_t* table = face.v[(k + 2) % 3] < face.v[k] ? lower : upper;
        tf.t[0] = table[d];
        tf.t[1] = table[(d + 1) % 3];
        tf.t[2] = table[(d + 2) % 3];
    }
    return channel;
}

// Divides the mesh and writes the result back into it, then gives the number of lone triangles,
// which buildDisplayMesh needs to tell triangles from pairs. Adaptive objects get the initial
// meshing alone, the others RivaraRefine. The object's face array is allocated anew here, as the
// number of faces is known only now.
std::uint32_t SdObjectBuilder::meshPolygons(Mesh& mesh, Mtl* material, const Matrix3& transform, SdObject& object)
{
    CDTQuality* quality = const_cast<CDTQuality*>(_quality);
    CDTMesh::CheckAbort* abort = abortPollOf(_abort);
    std::unique_ptr<CDTMesh> mesher;
    if (_adaptive) {
        auto initial = std::make_unique<InitialMeshing>(quality, &mesh, true, material, &transform,
                                                        kDivideBudget, _allEdgesVisible != 0, abort,
                                                        _debugFlags, true, true);
        initial->Run();
        mesher = std::move(initial);
    } else {
        auto refine = std::make_unique<RivaraRefine>(quality, &mesh, true, material, &transform, 512,
                                                     kDivideBudget, true, _allEdgesVisible != 0, abort,
                                                     _debugFlags, true, true);
        refine->Run();
        mesher = std::move(refine);
    }
    // A budget used up means that the division was cut short. The object is still built from the
    // faces made so far, so this is a warning and not a failure.
    if (mesher->divideBudget() == 0)
        GetCOREInterface()->Log()->LogText(LOG_TYPE_WARNING, false, "Radiosity",
                                           std::string("The meshing of \"") + object._name.getChars() +
                                               "\" stopped at its face limit: its meshing size is too small.");
    // Counted while the mesher exists: the pairing is held in its faces, and the host mesh has
    // only triangles.
    const std::uint32_t pairs = writtenPairCount(*mesher);
    mesher->WriteToMesh();
    mesher.reset();
    const std::uint32_t faces = std::uint32_t(mesh.getNumFaces());
    // With 10 faces and 3 pairs, 4 triangles are lone and the object gets 4 + 6 / 2 = 7 engine
    // faces. The comparison keeps the unsigned subtraction from wrapping around.
    const std::uint32_t lone = faces >= 2 * pairs ? faces - 2 * pairs : 0;
    // One engine face per lone triangle and per joined pair.
    object._faces.reset(new SdFace[std::size_t(lone + (faces - lone) / 2)]());
    return lone;
}

// Fills in the object from its mesh, which must already be transformed, meshed and correctly
// wound, with the lone triangles in front. The object's face array must have room for one face per
// lone triangle and one per pair.
void SdObjectBuilder::buildDisplayMesh(SdObject& object, TimeValue time, std::uint32_t nbTriangles,
                                       bool keepOutputNormals)
{
    XO_ASSERT(_sceneBuilder != nullptr);
    Mesh& mesh = *object._meshPtr;
    const std::uint32_t nbHostFaces = std::uint32_t(mesh.getNumFaces());
    XO_ASSERT(nbTriangles <= nbHostFaces && (nbHostFaces - nbTriangles) % 2 == 0);
    for (const Face& face : mesh.faces)
        for (int k = 0; k < 3; ++k) XO_ASSERT(face.v[k] < std::uint32_t(mesh.getNumVerts()));

    const bool pooled = object.hasShootingMesh();
    const std::uint32_t nbFaces = nbTriangles + (nbHostFaces - nbTriangles) / 2;
    object._nbTriangles = nbTriangles;
    object._nbFaces = nbFaces;
    object._maxElementSize = _meshingSize;
    object._minElementSize = _minMeshSize;
    object._contrastThreshold = _contrastThreshold;
    object._transform = Matrix3();
    mesh.checkNormals();

    // Surface switches of the node; all on when the node has none.
    std::uint16_t nodeFlags = SdFace::BlocksRays | SdFace::ReceivesLight | SdFace::ReflectsLight |
                              SdFace::ScattersSpecular;
    INode* node = object._node;
    if (NodeRadiosityProperties* props = node ? node->GetRadiosityProperties() : nullptr) {
        nodeFlags = 0;
        if (props->CastShadows()) nodeFlags |= SdFace::BlocksRays;
        if (props->ReceiveIllumination()) nodeFlags |= SdFace::ReceivesLight;
        if (props->IsDiffuse()) nodeFlags |= SdFace::ReflectsLight;
        if (props->IsSpecular()) nodeFlags |= SdFace::ScattersSpecular;
    }
    Mtl* nodeMaterial = node ? node->GetMtl() : nullptr;
    const std::uint32_t wireColor = node ? node->GetWireColor() : 0x808080u;
    // Kept within 0 to 1 because the conversion uses 1 - visibility as the transmitted share,
    // which must not become negative.
    const float visibility = node ? std::clamp(node->GetVisibility(time), 0.0f, 1.0f) : 1.0f;
    Interval materialValidity = FOREVER;

    // An object with a shooting mesh draws its nodes from pools, one leaf at a time in the loop
    // below. A flat object has exactly one node per face, so its array and its leaf count are
    // settled at once.
    if (pooled) {
        object.createShootingPools();
        object._nbLeaves = 0;
    } else {
        object._flatNodes = std::make_unique<SdFlatNode[]>(nbFaces);
        object._nbLeaves = nbFaces;
    }
    object._nbInteriors = 0;
    object._nbVertexIds = 0;
    object._materials.clear();

    // Corner k of face f: host face and vertex slot.
    auto hostCorner = [&](std::uint32_t f, int k, std::uint32_t& hostFace, int& slot) {
        // A quadrilateral covers two successive host faces: with 4 lone triangles, face 5 starts
        // at 4 + 2 * (5 - 4) = 6 and covers host faces 6 and 7. Its corners 0 to 2 are those of
        // the first; corner 3 is slot 1 of the second, the one vertex that is not on the shared
        // diagonal.
        if (f < nbTriangles) {
            hostFace = f;
            slot = k;
            return;
        }
        const std::uint32_t first = nbTriangles + 2 * (f - nbTriangles);
        if (k < 3) {
            hostFace = first;
            slot = k;
        } else {
            hostFace = first + 1;
            slot = 1;
        }
    };

    // Keyed by host vertex and kept across all faces, so that neighbouring faces find each other's
    // corners and share their ids.
    std::unordered_map<std::uint32_t, std::vector<CornerGroup>> groups;
    for (std::uint32_t f = 0; f < nbFaces; ++f) {
        SdFace& face = object._faces[f];
        const bool triangle = f < nbTriangles;
        const std::uint32_t hostFace = triangle ? f : nbTriangles + 2 * (f - nbTriangles);
        const Face& host = mesh.faces[hostFace];
        const int nbCorners = triangle ? 3 : 4;

        // Material: a multi-material shows its sub-material by material id;
        // one without sub-materials counts as no material.
        Mtl* material = nodeMaterial;
        // Material ids beyond the last sub-material wrap around: id 5 with 3 sub-materials shows
        // number 5 % 3 = 2.
        if (material && material->IsMultiMtl()) {
            const int n = material->NumSubMtls();
            material = n > 0 ? material->GetSubMtl(int(host.getMatID()) % n) : nullptr;
        }
        SdMaterial* sdMaterial =
            convertMaterial(time, material, std::uint16_t(host.getMatID()), wireColor, visibility, materialValidity);
        // Faces store an index into the object's material list and not the pointer, which lets
        // getOrRebuildObject exchange the materials without touching the faces.
        auto slotIt = std::find(object._materials.begin(), object._materials.end(), sdMaterial);
        const std::uint16_t materialIndex = std::uint16_t(slotIt - object._materials.begin());
        if (slotIt == object._materials.end()) object._materials.push_back(sdMaterial);

        std::uint16_t flags = nodeFlags;
        if (triangle) flags |= SdFace::TriangleMask;
        if (sdMaterial->isTwoSided()) flags |= SdFace::TwoSided;
        // Asks the node's own material with the face's id, not the sub-material chosen above.
        // addFreeMapChannel asks in the same way, so both pick the same faces.
        if (nodeMaterial && (nodeMaterial->Requirements(int(host.getMatID())) & MTL_REQ_FACE_MAP)) {
            flags |= SdFace::FaceMapped;
            object._flags |= SdObject::FaceMappedMaterial;
        }

        // Area: a quadrilateral's second triangle uses its own normal, and
        // the pair counts as 0 when either triangle is degenerate.
        Point3 corners[4];
        for (int k = 0; k < nbCorners; ++k) {
            std::uint32_t hf;
            int slot;
            hostCorner(f, k, hf, slot);
            corners[k] = mesh.verts[mesh.faces[hf].v[slot]];
        }
        float area;
        if (triangle) {
            area = faceArea(mesh.getFaceNormal(int(hostFace)), corners[0], corners[1], corners[2], nullptr);
        } else {
            const Point3* points[4] = {&corners[0], &corners[1], &corners[2], &corners[3]};
            const float s = largestAbsCoordinate(points, 4);
            const float threshold = (1e-5f * s) * (1e-5f * s);
            const float a1 =
                thresholdedArea(mesh.getFaceNormal(int(hostFace)), corners[0], corners[1], corners[2], threshold);
            const float a2 = thresholdedArea(mesh.getFaceNormal(int(hostFace + 1)), corners[2], corners[3],
                                             corners[0], threshold);
            area = (a1 > 0.0f && a2 > 0.0f) ? a1 + a2 : 0.0f;
        }
        // Areas under the threshold were set to exactly 0, so the equality test is reliable. An
        // excluded face keeps its place in the array, which keeps face numbers and host faces in
        // step.
        if (area == 0.0f) flags |= SdFace::Excluded;

        // Vertex ids: corners of a host vertex share one where their normals
        // agree (flat objects: and their material number is the same).
        // Corners that take an id of their own come from the meshing's
        // polygon table; none without meshing.
        const std::uint16_t ownCorners = 0;
        // A triangle leaves the fourth id at 0; the nodes below copy all four.
        std::uint32_t ids[4] = {0, 0, 0, 0};
        GeVector3<float> normals[4];
        for (int k = 0; k < nbCorners; ++k) {
            std::uint32_t hf;
            int slot;
            hostCorner(f, k, hf, slot);
            normals[k] = unit(object.getHostCornerNormal(hf, slot));
            if (ownCorners & (SdFace::OwnVertexId0 << k)) {
                flags |= std::uint16_t(SdFace::OwnVertexId0 << k);
                ids[k] = object.newVertexId();
                continue;
            }
            // The limit of 0.99996 is an angle of about half a degree, and the first group that
            // fits is taken. A sharp edge therefore splits its vertices: a corner of a flat-shaded
            // cube has three normals at right angles and gets three ids.
            std::vector<CornerGroup>& list = groups[mesh.faces[hf].v[slot]];
            auto it = std::find_if(list.begin(), list.end(), [&](const CornerGroup& g) {
                return dot(g.normal, normals[k]) >= kSameNormalDot && (pooled || g.material == materialIndex);
            });
            if (it != list.end()) {
                ids[k] = it->id;
            } else {
                ids[k] = object.newVertexId();
                list.push_back(CornerGroup{normals[k], materialIndex, ids[k]});
            }
        }
        if (keepOutputNormals) flags |= SdFace::KeepsOutputNormals;

        // The root leaf.
        std::uint16_t nodeBits = 0;
        if (triangle) nodeBits |= SdShootingNode::Triangle;
        if (flags & SdFace::Excluded) nodeBits |= SdShootingNode::Excluded;
        if (flags & SdFace::TwoSided) nodeBits |= SdShootingNode::BackSide;
        SdShootingNode* root;
        if (pooled) {
            SdShootingLeafNode* leaf = object.newLeafNode();
            // The bits are added to those that a new pool leaf already carries; the flat node's
            // flags are written whole, Leaf included.
            leaf->_flags = std::uint16_t(leaf->_flags | nodeBits);
            leaf->_hostFace = hostFace;
            leaf->_face = &face;
            for (int k = 0; k < 4; ++k) leaf->_vertexIds[k] = ids[k];
            root = leaf;
        } else {
            SdFlatNode* leaf = &object._flatNodes[f];
            leaf->_flags = std::uint16_t(SdShootingNode::Leaf | nodeBits);
            leaf->_hostFace = hostFace;
            leaf->_face = &face;
            for (int k = 0; k < 4; ++k) leaf->_vertexIds[k] = ids[k];
            leaf->_index = f;
            leaf->_area = area;
            root = leaf;
        }

        face._material = materialIndex;
        face._flags = flags;
        face._object = &object;
        face._hostFace = hostFace;
        face._area = area;
        face._root = root;
        // The root is still a leaf, so all corners lie in it.
        for (int k = 0; k < 4; ++k) face._cornerNodes[k] = root;
    }
    object._nbMaterials = std::uint16_t(object._materials.size());

    XO_ASSERT(mesh.setNumVCFaces(int(nbHostFaces)));
    XO_ASSERT(mesh.setNumVertCol(int(object._nbVertexIds)));

    object.clearLightPaint();
    // The reflectance's shade context reads the bounds and the map support.
    object.computeBounds();
    object.detectMapSupport();
    object.computeAreaAndEmission(std::uint32_t(time));
    // A transmitting face gets the back-side node flag here; it stays a
    // one-sided face (its area counts once).
    for (std::uint32_t f = 0; f < nbFaces; ++f) object.updateReflectance(&object._faces[f], std::uint32_t(time));
    // Corners and edges join neighbouring faces, so they can be built only once all faces have
    // their root nodes and vertex ids.
    if (pooled) {
        object.buildRootCorners();
        if (object._flags & SdObject::LinkFaceEdges) object.linkFaceEdges();
    }
}

// Takes an object over from the builder's old ones instead of converting its node again: mesh and
// faces stay, the lighting is reset to the builder's current mode. An index without an old object
// is an error and throws.
std::unique_ptr<SdObject> SdObjectBuilder::getOrRebuildObject(std::uint32_t index)
{
    XO_ASSERT(_sceneBuilder != nullptr);
    std::unique_ptr<SdObject> obj = _sceneBuilder->takeOldObject(index);
    if (!obj) Assertions::throwAssertionFailed(sourceBaseName(__FILE__), __LINE__, "!obj.isNull()");
    if (obj->_flags & SdObject::NoFaces) {
        obj->_flags = std::uint16_t(obj->_flags & ~SdObject::NoFaces);
        obj->_values.clear();
    }
    // Materials are matched by their key. One already in the new scene is shared; otherwise the
    // old one is moved over. When several objects use the same old material, the first moves it
    // and the later ones find it in the new scene.
    for (SdMaterial*& slot : obj->_materials) {
        if (!slot) continue;
        const LiString name = slot->_name;
        if (SdMaterial* found = _sceneBuilder->findMaterial(name)) {
            slot = found;
            continue;
        }
        std::unique_ptr<SdMaterial> taken = _sceneBuilder->takeOldMaterial(name);
        SdMaterial* moved = taken.get();
        _sceneBuilder->addMaterial(taken);
        slot = moved;
    }
    // The reset moves the scene's shooting-mesh count when it changes the
    // representation; the count is kept by assignObjectId alone, so that a
    // taken-over object is counted once, whatever its old and new modes.
    SdScene& scene = _sceneBuilder->getScene();
    const long int counted = scene._nbShootingMeshObjects.getValue();
    obj->resetLighting(scene, _sceneBuilder->usesShootingMesh());
    scene._nbShootingMeshObjects = counted;
    return obj;
}

} // namespace Xo
