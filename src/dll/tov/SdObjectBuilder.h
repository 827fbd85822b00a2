// The object builder: turns one renderable host node into one engine scene
// object, takes unchanged objects over from the previous scene, and offers
// the face-area function the scene description uses.
//
// This is the part that needs only the host stand-in: render mesh, copy,
// transform, mirroring, faces, corner vertex ids, flat leaves or pooled
// roots, and the material conversion. The full object builder of the host
// scene conversion extends it later with meshing and face-mapped
// coordinates.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/host/Interval.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Point3.h"
#include "resmgt/LiString.h"

class ILoad;
class INode;
class ISave;
class Mesh;
class Mtl;
class Object;
class View;

namespace Xo {

class CDTQuality;
class SdMaterial;
class SdObject;
class SdSceneBuilder;

class SdObjectBuilder {
public:
    // ---- options, in order
    SdSceneBuilder* _sceneBuilder;
    const CDTQuality* _quality;      // meshing quality policy; passed on only
    std::uint32_t _debugFlags;
    const void* _abort;              // the meshing library's abort poll; passed on only
    std::uint8_t _skipMeshing;
    std::uint8_t _allEdgesVisible;
    // The requested adaptive flag and the scene builder's shooting-mesh flag.
    std::uint8_t _adaptive;
    float _meshingSize;
    float _minMeshSize;
    float _contrastThreshold;

    SdObjectBuilder(SdSceneBuilder* sceneBuilder, const CDTQuality* quality, const void* abort,
                    std::uint32_t debugFlags, std::uint8_t skipMeshing, std::uint8_t allEdgesVisible,
                    std::uint8_t adaptive, float meshingSize, float minMeshSize, float contrastThreshold);

    // A new object for the node's render mesh at evalTime, its vertices
    // brought to world space by transform scaled by unitScale; none when the
    // object has no mesh, no face or fewer than three vertices. Faces are
    // evaluated at walkTime. Unless meshing is skipped the mesh is meshed
    // (meshPolygons) and the mesher's joined pairs become quadrilaterals;
    // with meshing skipped, trailing pairs of host triangles (a, b, c),
    // (c, d, a) over a common plane do. A mirrored transform has every face
    // reversed, so that normals face as on an unmirrored copy.
    std::unique_ptr<SdObject> buildFromNode(INode* node, Object* object, const Matrix3& transform, View* view,
                                            TimeValue evalTime, TimeValue walkTime, float unitScale,
                                            Interval* validity);

    // Fills a constructed object: faces (the first nbTriangles host faces are
    // triangles, the remaining host faces pair up into quadrilaterals), their
    // flags, areas and materials, one root leaf per face (pooled or flat),
    // corner vertex ids, subdivision parameters, then reflectance, area,
    // emission, bounds, map support and, pooled, the root corners and face
    // links. keepOutputNormals sets face flag 0x4000 on every face.
    void buildDisplayMesh(SdObject& object, TimeValue time, std::uint32_t nbTriangles, bool keepOutputNormals);

    // Takes object index of the old scene over: materials rebound to the new
    // scene's (taken over by name when needed) and lighting reset for the
    // new scene. The caller adds it with assignObjectId.
    std::unique_ptr<SdObject> getOrRebuildObject(std::uint32_t index);

    // The new scene's material for the host material of a face (none: the
    // node's wire colour) at the node's visibility (in [0, 1]), made and
    // added when the scene holds none of its key yet. Faces of one host
    // material at one visibility share a material; the face's material id
    // joins the key only when the material holds a multi-material. The
    // reflectance is the diffuse colour (the wire colour itself, an albedo)
    // times opacity and visibility; what the visibility lets through is
    // transmitted specularly. validity is narrowed by the maps read.
    SdMaterial* convertMaterial(TimeValue time, Mtl* material, std::uint16_t materialId, std::uint32_t wireColor,
                                float visibility, Interval& validity);
    // Whether the material, or a sub-material at any depth, is a
    // multi-material; false for none.
    static bool containsMultiMaterial(const Mtl* material);
    // The engine material's name for a host material (none: the wire
    // colour); withMaterialId appends the face's material id.
    static LiString materialKey(const Mtl* material, std::uint32_t wireColor, float visibility,
                                bool withMaterialId, std::uint16_t materialId);

    // Area of triangle p1 p2 p3, plus that of p1 p3 p4 when p4 is given. 0
    // for a zero normal; a triangle whose area does not exceed (1e-5 x the
    // largest absolute coordinate of the given points)^2 counts as 0.
    static float faceArea(const Point3& normal, const Point3& p1, const Point3& p2, const Point3& p3,
                          const Point3* p4);
    // Half the cross-product length; 0 for a zero normal (no threshold).
    static float triangleArea(const Point3& normal, const Point3& a, const Point3& b, const Point3& c);

    // Meshes the object's host mesh in place and brings it to world space
    // by transform: adaptive options make the initial mesh of adaptive
    // subdivision, others refine to the meshing size and join triangle
    // pairs. The meshers get a finite divide budget, so that a size far
    // below the scene's scale ends (logged) instead of exhausting memory.
    // Returns the number of lone triangles; the joined pairs follow them as
    // consecutive host faces. Throws ProcessAborted when the abort poll does.
    std::uint32_t meshPolygons(Mesh& mesh, Mtl* material, const Matrix3& transform, SdObject& object);

    // A map channel (from 2 up) that gives each face of a face-mapped
    // material the unit square's corners, laid out by the face's edge
    // visibility so that the two triangles of a quadrilateral share one
    // square; other faces get (0, 0, 0). -1 without material, faces, any
    // face-mapped face or a free channel below 100.
    static int addFreeMapChannel(Mesh& mesh, Mtl* material);

    // ---- object records of a saved scene
    // Writes one object at the current chunk level (name, header, counters,
    // host mesh, faces with their trees, value arrays, material table,
    // transform, host corner points), materials named by their index in the
    // map. Failures throw Xo::IOErrorEx (2 for a material missing from the map).
    static void saveObject(SdObject& object, ISave* save,
                           const std::unordered_map<const SdMaterial*, std::uint32_t>& materialIndex);
    // Reads one object from the chunks of the current level; faces name
    // their materials by position in materials. The node's reference id is
    // returned in nodeRefId (the object's node stays null). Every count and
    // index is checked against its chunk and what it indexes; failures throw
    // Xo::IOErrorEx.
    static std::unique_ptr<SdObject> loadObject(SdObjectBuilder& record, ILoad* load, SdMaterial* const* materials,
                                                std::uint32_t nbMaterials, std::int32_t& nodeRefId);
};

} // namespace Xo
