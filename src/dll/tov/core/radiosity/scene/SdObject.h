// A scene object: the engine's copy of one converted host geometry node.
// It owns its own copy of the node's triangulated host mesh, one SdFace per
// host triangle or per quadrilateral of two host triangles (triangles
// first), and the lighting representation of every face: one flat node per
// face (flat mode) or an adaptive quadtree of pooled nodes per face
// (ShootingMesh). Objects have no virtual operations.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Point3.h"
#include "primitives/CoSpectrum.h"
#include "primitives/GeAlignedBox3.h"
#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"
#include "resmgt/LiString.h"

class INode;
class Mesh;
class ISave;
class RadiosityShadeContext;
// Host drawing types; the viewport draw is the host's business.
class GraphicsWindow;
class Material;
struct Rect;

namespace Xo {

class SdScene;
class SdMaterial;
class SdShootingPools;
class SdShootingVertex;
class SdShootingLeafNode;
class SdShootingInteriorNode;
class SdFlatNode;

// A run of consecutive luminous faces with the same emitted RGB.
struct SdEmissionRun {
    std::uint32_t first;
    std::uint32_t last;
    float r, g, b;
};

// One light-paint record: painted amounts of the keys [base, end), non-zero
// only on [first, last). Interpreted by the light-painting code.
struct SdLightPaintRecord {
    std::uint32_t base = 0;
    std::uint32_t end = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::vector<float> values;
};
// Records keyed by their base key, in key order.
using SdLightPaintMap = std::map<std::uint32_t, SdLightPaintRecord>;

// The two mapping steps and the modulation query of a display tone
// operator, as the viewport colours use them. The host side wraps its tone
// operator in one of these.
class SdDisplayToneOperator {
public:
    virtual ~SdDisplayToneOperator() = default;
    // Whether colours are modulated by the material colours (the answer of
    // the operator's modulation interface; true when it has none).
    virtual bool modulatesColors() const = 0;
    // Physical value to display scale, then display scale to [0, 1] RGB.
    virtual void scaledToRGB(CoSpectrumT<float>& value) const = 0;
    virtual void mapToDisplay(CoSpectrumT<float>& value) const = 0;
};

class SdObject {
public:
    using Spectrum = CoSpectrumT<float>;

    // ---- object flags (_flags)
    static constexpr std::uint16_t HasTwoSidedFaces = 0x1;
    static constexpr std::uint16_t HasMapSupport = 0x4;
    // Every face loop sees no faces (and no leaves, interiors, triangles).
    static constexpr std::uint16_t NoFaces = 0x8;
    static constexpr std::uint16_t ThreeValueSets = 0x10;
    static constexpr std::uint16_t Drawn = 0x20;
    static constexpr std::uint16_t MaterialRebindDue = 0x40;
    // Some face's host material reports its face-map property.
    static constexpr std::uint16_t FaceMappedMaterial = 0x80;
    static constexpr std::uint16_t ShootingMesh = 0x100;
    static constexpr std::uint16_t LinkFaceEdges = 0x200;
    static constexpr std::uint16_t PreshootSkipped = 0x400;
    static constexpr std::uint16_t KeepSpecifiedNormals = 0x800;
    static constexpr std::uint16_t OutputNormalsDue = 0x1000;
    static constexpr std::uint16_t ValuesValid = 0x2000;

    // ---- fields, in order
    std::uint16_t _flags;
    std::uint8_t _nbValueSets;          // 2, or 3 with ThreeValueSets
    std::uint16_t _nbMaterials;
    std::uint32_t _id;
    std::uint32_t _nbFaces;
    std::uint32_t _nbLeaves;            // pooled leaves taken, or flat leaves allocated
    std::uint32_t _nbInteriors;         // 0: never subdivided
    std::uint32_t _nbTriangles;         // triangles come first in _faces
    std::uint32_t _nbVertexIds;         // next vertex id
    std::uint32_t _nbBackVertexIds;
    std::uint32_t _nbEmissionRuns;
    float _maxElementSize;
    float _minElementSize;
    float _contrastThreshold;
    float _area;                        // two-sided faces count twice
    float _hostFaceRatio;
    LiString _name;
    std::unique_ptr<SdFace[]> _faces;
    std::unique_ptr<SdShootingPools> _pools;           // pooled mode
    std::unique_ptr<SdFlatNode[]> _flatNodes;          // flat mode: flat leaves
    std::unique_ptr<SdFlatNode[]> _flatInteriors;      // flat mode: flat interior nodes
    // Per vertex id, per side (with HasTwoSidedFaces), per value set one RGB;
    // empty until the reconstruction makes it.
    std::vector<Spectrum> _values;
    std::vector<Spectrum> _directValues;
    std::vector<Spectrum> _directValues2;
    std::vector<SdMaterial*> _materials;               // materials belong to the scene
    std::vector<SdEmissionRun> _emissionRuns;          // sorted by first face
    std::vector<Point3> _hostCornerPositions;          // three per host face; may be empty
    SdLightPaintMap _lightPaint;
    std::uint32_t _lightPaintVertexCount;
    GeAlignedBox3<float> _bounds;
    INode* _node;                                      // not owned
    std::unique_ptr<Mesh> _meshPtr;                    // own copy of the host mesh
    Matrix3 _transform;
    std::uint32_t _reserved;

    // From a meshed host mesh; the object builder fills the faces. Asserts
    // that the mesh has a face and at least three vertices.
    SdObject(const LiString& name, const Mesh& mesh, INode* node, bool useShootingMesh, bool linkFaceEdges);
    // Empty object, filled by loading.
    SdObject();
    ~SdObject();
    SdObject(const SdObject&) = delete;
    SdObject& operator=(const SdObject&) = delete;

    // ---- counts as face loops see them (0 with NoFaces)
    std::uint32_t getNbFaces() const { return (_flags & NoFaces) ? 0 : _nbFaces; }
    std::uint32_t getNbTriangles() const { return (_flags & NoFaces) ? 0 : _nbTriangles; }
    std::uint32_t getNbLeaves() const { return (_flags & NoFaces) ? 0 : _nbLeaves; }
    std::uint32_t getNbInteriors() const { return (_flags & NoFaces) ? 0 : _nbInteriors; }
    std::uint32_t getFaceIndex(const SdFace* face) const { return std::uint32_t(face - _faces.get()); }
    SdMaterial* getFaceMaterial(const SdFace* face) const;

    // ---- flags
    bool hasShootingMesh() const { return (_flags & ShootingMesh) != 0; }
    bool hasTwoSidedFaces() const { return (_flags & HasTwoSidedFaces) != 0; }
    bool hasMapSupport() const { return (_flags & HasMapSupport) != 0; }
    bool isPreshootSkipped() const { return (_flags & PreshootSkipped) != 0; }
    void setPreshootSkipped(bool skipped);
    // The pool set's stamp; -1 (all bits) in flat mode.
    std::uint32_t getPreshootStamp() const;
    void setPreshootStamp(std::uint32_t stamp);

    // ---- pooled storage (defined with the pools). Null in flat mode.
    SdShootingLeafNode* newLeafNode();
    SdShootingInteriorNode* newInteriorNode();
    SdShootingVertex* newVertex(const GePoint3<float>& position, const GeVector3<float>& normal, bool twoSided);
    std::uint32_t newVertexId() { return _nbVertexIds++; }
    // Releases an existing pool set, creates a new one, sets ShootingMesh.
    void createShootingPools();

    // ---- host mesh queries (read only)
    // Specified normal of the face corner, else the render normal of the
    // corner's vertex that shares a smoothing group with the face, else
    // the face normal.
    GeVector3<float> getHostCornerNormal(std::uint32_t hostFace, int slot) const;
    // Emitted RGB of a face, from the emission runs; zero when not luminous.
    Spectrum getFaceEmission(const SdFace* face) const;
    // Flat leaf covering a host face; null in pooled mode and for a host
    // face outside the mesh.
    SdFlatNode* findLeafByHostFace(std::uint32_t hostFace) const;

    // ---- building
    void computeAreaAndEmission(std::uint32_t time);
    void detectMapSupport();
    const GeAlignedBox3<float>& computeBounds();
    void scaleGeometry(float factor);
    // Pooled mode: one vertex per distinct vertex id of the root corners.
    void buildRootCorners();
    // Links same-level nodes of different faces that share an edge
    // (defined with the quadtree).
    void linkFaceEdges();
    // After the trees of a pooled object were read (parent links and
    // interior corners set): face corner vertices from the host mesh, split
    // vertices as midpoints of their parents' corners, leaf sizes as their
    // longest edges (defined with the node records).
    void restoreGeometryAfterLoad();

    // ---- lighting lifecycle
    // Drops all lighting and brings the representation back to one leaf per
    // face in the requested mode.
    void resetLighting(SdScene& scene, bool useShootingMesh);
    // ---- light paint
    bool clearLightPaint();
    void takeLightPaint(SdLightPaintMap& map);
    void saveLightPaint(ISave* save) const;

    // ---- solved host mesh output (defined with the mesh output)
    // Replaces the host mesh copy by the crack-free triangulation of the
    // leaves, renumbers the vertices into output vertices, copies their
    // direct light into _directValues (and _directValues2), and flattens the
    // pooled trees. Nothing for an object without ShootingMesh.
    void convertToHostMesh(SdScene& scene);
    // Returns a split flat object's host mesh to its unsplit faces.
    // vertexMap maps the output vertex ids to the ids of the reset that
    // calls it (used for kept specified normals; an id outside the map
    // fails the assertion). Nothing for a pooled or never split object.
    void restoreHostMesh(const std::vector<std::uint32_t>& vertexMap);
    // Resets the mesh's display cache when the object was drawn since the
    // last refresh; clears Drawn in every case.
    void releaseDisplayCache();

    // ---- value array and light paint application (defined with the value array)
    // Number of value triples: (_nbVertexIds + leaves) x sides x _nbValueSets.
    std::size_t getValueArraySize() const;
    // Allocates _values, zero-filled, when absent. A count whose byte size
    // does not fit raises std::bad_alloc.
    void allocateValueArray();
    // Adds amount to the light painted on one vertex side and scales the
    // vertex side's values at once. Refused (false, nothing changed) for a
    // vertex outside the output vertices, for the back side of an object
    // without two-sided faces, and before a vertex count was recorded.
    bool paintLight(float amount, std::uint32_t vertex, bool backSide);
    // Applies every recorded amount to _values (value sets 0 and 1); keys
    // that name no vertex side of the array are skipped.
    void applyLightPaint();

    // ---- surface terms
    // Reflectance and transmittance of a node through its face material,
    // clamped to the material's limit.
    void computeReflectance(SdShootingNode* node, std::uint32_t time, Spectrum& reflectance,
                            Spectrum& transmittance);
    void updateReflectance(SdFace* face, std::uint32_t time);
    // Light emitted by a face (sets Luminous when it emits).
    Spectrum evalFaceEmission(SdFace* face, std::uint32_t time);
    // Viewport colours of a flat object with values.
    void updateDisplayColors(int channel, const SdDisplayToneOperator* toneOperator, float scale, INode* node);

    // ---- viewport
    // Refreshes the node's display material when due, draws the display
    // mesh with Mesh::render and marks the object drawn. An object without a
    // display mesh draws nothing and stays unmarked.
    void render(GraphicsWindow* window, Material* material, Rect* rect, int flags, int materialCount,
                void* server);

private:
    void freeRepresentation();
};

// Clamps a flat leaf's specular terms so that, per channel, specular
// transmittance <= 1 - limit and specular reflectance + R + T <= limit.
void clampSurfaceTerms(const SdFlatNode* leaf, CoSpectrumT<float>& specularReflectance,
                       CoSpectrumT<float>& specularTransmittance, const CoSpectrumT<float>& limit);

// The R and T clamps of computeReflectance, on their own: R scaled so that
// no channel exceeds the limit and the largest stays below 0.999, then T
// scaled as a whole so that R + T stays within the limit.
void sdClampReflectance(CoSpectrumT<float>& reflectance, CoSpectrumT<float>& transmittance,
                        const CoSpectrumT<float>& limit);

} // namespace Xo
