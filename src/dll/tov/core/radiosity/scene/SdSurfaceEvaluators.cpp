// Surface terms of scene faces: reflectance and transmittance through the
// face material, the light a luminous face emits and the viewport colours.

#include <algorithm>
#include <cmath>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"
#include "dll/tov/support/JorvFunc.h"
#include "dll/tov/support/RadiosityShadeContext.h"
#include "platform/host/INode.h"
#include "platform/host/MasterScale.h"
#include "platform/host/Mesh.h"
#include "platform/host/Mtl.h"
#include "platform/host/Texmap.h"

namespace Xo {

namespace {

using Spectrum = CoSpectrumT<float>;

constexpr float kPi = 3.1415927f;

Point3 toPoint3(const GePoint3<float>& p) { return Point3(p.x, p.y, p.z); }
Point3 toPoint3(const GeVector3<float>& v) { return Point3(v.x, v.y, v.z); }

Box3 scaledBox(const GeAlignedBox3<float>& b, float inv) {
    // An empty box has no meaningful corners to scale, so it is passed on as an empty host box.
    if (b.isEmpty())
        return Box3();
    return Box3(Point3(b[0].min, b[1].min, b[2].min) * inv, Point3(b[0].max, b[1].max, b[2].max) * inv);
}

int hostMaterialId(const Mesh& mesh, std::uint32_t hostFace) {
    // An index past the last face yields material id 0 instead of reading outside the face array.
    return hostFace < std::uint32_t(mesh.getNumFaces()) ? int(mesh.faces[hostFace].getMatID()) : 0;
}

// Channel-1 texture coordinate of a node corner; (0, 0) without the channel.
Point2 nodeCornerTexCoord(const Mesh& mesh, const SdShootingNode* node, int k) {
    const MeshMap* map = mesh.mapSupport(1) ? mesh.MapPtr(1) : nullptr;
    std::uint32_t hostFace;
    int slot;
    sdNodeHostCorner(node, k, hostFace, slot);
    // The null test has to come first, since the size is read through map. A face index beyond the
    // channel's faces counts as having no coordinates.
    if (!map || hostFace >= map->tf.size())
        return Point2();
    const std::uint32_t t = map->tf[hostFace].t[slot];
    // The stored index is checked as well, so a channel with too few vertices gives (0, 0). The
    // third texture component is dropped.
    return t < map->tv.size() ? Point2(map->tv[t].x, map->tv[t].y) : Point2();
}

GePoint3<float> nodeCornerPosition(const Mesh& mesh, const SdShootingNode* node, int k) {
    std::uint32_t hostFace;
    int slot;
    sdNodeHostCorner(node, k, hostFace, slot);
    // Unlike the texture lookup, nothing is range-checked here: the node's host face must exist in
    // this mesh.
    const Point3& p = mesh.verts[mesh.faces[hostFace].v[slot]];
    return GePoint3<float>(p.x, p.y, p.z);
}

SdFace* faceOf(SdShootingNode* node) {
    // Both kinds of node carry a face, but in different classes, so the cast must follow isPooled.
    // updateReflectance passes only leaves down this path.
    return node->isPooled() ? SdShootingLeafNode::from(node)->_face : SdFlatNode::from(node)->_face;
}

// Corner positions and texture coordinates of a flat node (its own
// corners) or of a pooled node's face.
int surfaceCorners(const SdObject& object, SdShootingNode* node, const SdFace* face, GePoint3<float> pos[4],
                   Point2 uv[4]) {
    const Mesh& mesh = *object._meshPtr;
    if (!node->isPooled()) {
        const int n = node->getNbCorners();
        for (int k = 0; k < n; ++k) {
            pos[k] = nodeCornerPosition(mesh, node, k);
            uv[k] = nodeCornerTexCoord(mesh, node, k);
        }
        return n;
    }
    const int n = face->getNbCorners();
    for (int k = 0; k < n; ++k) {
        pos[k] = SdFace::getCornerPosition(face, k);
        // The position comes from the face, but the texture coordinate is read through the node
        // stored for that corner, where corner k of the face is taken to be corner k of that node.
        uv[k] = nodeCornerTexCoord(mesh, face->_cornerNodes[k], k);
    }
    return n;
}

// Parameters of a point on a flat leaf, with the leaf's own corners and the
// normal of its first host face.
void flatPointParameters(const SdObject& object, const SdShootingNode* node, const GePoint3<float>& p, float& u,
                         float& v) {
    const Mesh& mesh = *object._meshPtr;
    // Only the first host face supplies the normal, even when the leaf is a quadrilateral spanning
    // more than one host triangle.
    const Point3 hn = mesh.getFaceNormal(int(node->_hostFace));
    const GeVector3<float> n(hn.x, hn.y, hn.z);
    if (node->isTriangle()) {
        sdDominantPlaneBarycentric(p, nodeCornerPosition(mesh, node, 0), nodeCornerPosition(mesh, node, 1),
                                   nodeCornerPosition(mesh, node, 2), n, u, v);
        return;
    }
    // Four corners do not define barycentric coordinates, so u and v come from undoing the
    // bilinear map over the leaf.
    sdInverseBilinear(p, nodeCornerPosition(mesh, node, 0), nodeCornerPosition(mesh, node, 1),
                      nodeCornerPosition(mesh, node, 2), nodeCornerPosition(mesh, node, 3), n, u, v);
}

// The object a flat node belongs to, through its first leaf.
const SdObject& flatNodeObject(const SdShootingNode* node) {
    // The face is read from a leaf, so an inner node walks down its first children. The node must
    // be flat, because the cast below is unchecked.
    while (!node->isLeaf())
        node = SdShootingNode::getChild(node, 0);
    const SdFace* face = static_cast<const SdFlatNode*>(node)->_face;
    XO_ASSERT(face != nullptr && face->_object != nullptr);
    return *face->_object;
}

GePoint3<float> cornerPositionOf(const SdShootingNode* node, int k) {
    // Pooled nodes have shared vertices with stored positions. Flat nodes store none, so each call
    // finds the object again and reads the host mesh.
    if (node->isPooled())
        return SdShootingNode::partOf(node)._corners[k]->_position;
    return nodeCornerPosition(*flatNodeObject(node)._meshPtr, node, k);
}

} // namespace

// ---------------------------------------------------------------- node geometry

GePoint3<float> SdShootingNode::evalPosition(const SdShootingNode* node, float u, float v) {
    float w[4];
    // The count is 3 or 4 and only that many weights are used. evalNormal and evalTexCoord blend
    // with the same weights, so their results belong to the same point.
    const int n = SdFace::cornerWeights(node->isTriangle(), u, v, w);
    GeVector3<float> sum;
    for (int k = 0; k < n; ++k)
        sum += cornerPositionOf(node, k).toVector() * w[k];
    return GePoint3<float>(sum);
}

GeVector3<float> SdShootingNode::evalNormal(const SdShootingNode* node, float u, float v) {
    float w[4];
    const int n = SdFace::cornerWeights(node->isTriangle(), u, v, w);
    GeVector3<float> sum;
    if (node->isPooled()) {
        for (int k = 0; k < n; ++k)
            sum += partOf(node)._corners[k]->_normal * w[k];
    } else {
        // Flat nodes have no vertex normals of their own; the object supplies one per host corner,
        // which can differ between faces that meet at a vertex.
        const SdObject& object = flatNodeObject(node);
        for (int k = 0; k < n; ++k) {
            std::uint32_t hostFace;
            int slot;
            sdNodeHostCorner(node, k, hostFace, slot);
            sum += object.getHostCornerNormal(hostFace, slot) * w[k];
        }
    }
    // Blending shortens normals that disagree: two perpendicular unit normals at weight 0.5 each
    // sum to a length of about 0.71, so the result must be brought back to unit length.
    return sum.normalize();
}

void SdShootingNode::evalTexCoord(const SdShootingNode* node, float u, float v, float& tu, float& tv) {
    // The pooled test must come first because flatNodeObject accepts flat nodes only. In both
    // cases the surface parameters themselves serve as texture coordinates.
    if (node->isPooled() || !flatNodeObject(node).hasMapSupport()) {
        tu = u;
        tv = v;
        return;
    }
    const Mesh& mesh = *flatNodeObject(node)._meshPtr;
    float w[4];
    const int n = SdFace::cornerWeights(node->isTriangle(), u, v, w);
    tu = tv = 0.0f;
    for (int k = 0; k < n; ++k) {
        const Point2 c = nodeCornerTexCoord(mesh, node, k);
        tu += w[k] * c.x;
        tv += w[k] * c.y;
    }
}

GePoint3<float> SdShootingNode::getCentroid(const SdShootingNode* node) {
    const int n = node->getNbCorners();
    // Equal weights give the mean of the corners, which for an irregular quadrilateral is not its
    // centre of area.
    const float weight = n == 3 ? 0.33333334f : 0.25f;
    GeVector3<float> sum;
    for (int k = 0; k < n; ++k)
        sum += cornerPositionOf(node, k).toVector() * weight;
    return GePoint3<float>(sum);
}

void SdFlatNode::pointParameters(const SdFlatNode* node, const GePoint3<float>& point, float& u, float& v) {
    flatPointParameters(flatNodeObject(node), node, point, u, v);
}

// ---------------------------------------------------------------- clamps

void sdClampReflectance(Spectrum& reflectance, Spectrum& transmittance, const Spectrum& limit) {
    // Reflectance: no channel above the limit, the largest below 0.999.
    // Channels that are not positive cannot be brought down by a scale.
    const float m = std::max(reflectance.maxChannel(), 0.0f);
    // One factor serves the three channels, so the hue survives. Reflectance (0.8, 0.4, 0.2) with
    // a red limit of 0.6 and the others at 1 gives s = 0.75 and (0.6, 0.3, 0.15). A limit of zero
    // or less on a positive channel turns the whole reflectance black.
    float s = 1.0f;
    for (int c = 0; c < 3; ++c)
        if (limit[c] < reflectance[c] && reflectance[c] > 0.0f)
            s = std::min(s, std::max(limit[c], 0.0f) / reflectance[c]);
    // Can hold only when m is positive, so the division is defined. A reflectance of 1.2 under a
    // limit of 2 leaves s at 1 above, and is then cut to 0.999 here.
    if (m * s > 0.999f)
        s = 0.999f / m;
    if (s < 1.0f)
        reflectance *= s;

    // Transmittance: scaled as a whole so that R + T stays within the limit.
    s = 1.0f;
    for (int c = 0; c < 3; ++c) {
        // Uses the reflectance already scaled above, so the two steps cannot be swapped. With
        // limit 0.9, reflectance 0.6 and transmittance 0.5 the room is 0.3, giving s = 0.6 and a
        // transmittance of 0.3. No room in one lit channel blackens all three.
        const float room = limit[c] - reflectance[c];
        if (room < transmittance[c] && transmittance[c] > 0.0f)
            s = std::min(s, std::max(room, 0.0f) / transmittance[c]);
    }
    if (s < 1.0f)
        transmittance *= s;
}

void clampSurfaceTerms(const SdFlatNode* leaf, Spectrum& specularReflectance, Spectrum& specularTransmittance,
                       const Spectrum& limit) {
    // Each channel is cut on its own here, so the tint of the specular terms may shift, unlike in
    // sdClampReflectance.
    for (int c = 0; c < 3; ++c) {
        specularTransmittance[c] = std::min(specularTransmittance[c], 1.0f - limit[c]);
        const float diffuse = leaf->_reflectance[c] + leaf->_transmittance[c];
        // The leaf's diffuse terms have priority and specular reflectance takes what remains.
        // Limit 0.9, diffuse 0.7 and specular 0.4 give 0.2; if diffuse alone reaches the limit,
        // specular falls to 0.
        if (specularReflectance[c] + diffuse > limit[c])
            specularReflectance[c] = std::max(limit[c] - diffuse, 0.0f);
    }
}

// ---------------------------------------------------------------- reflectance

void SdObject::computeReflectance(SdShootingNode* node, std::uint32_t time, Spectrum& reflectance,
                                  Spectrum& transmittance) {
    SdFace* face = faceOf(node);
    const SdMaterial* material = getFaceMaterial(face);
    const DiBrdf* brdf = material ? material->getBrdf() : nullptr;
    // A face without a material also ends up with a null brdf, so this check covers the material
    // pointer that is used on the next line.
    XO_ASSERT(brdf != 0);
    const DiBtdf* btdf = material->getBtdf();
    // Cleared up front because it is written again only when there is a btdf and the face is not
    // excluded.
    transmittance = Spectrum();

    // The master scale is metres per host unit, so this factor turns metres into host units. With
    // inches, 1 / 0.0254 gives about 39.37.
    const float inv = 1.0f / float(GetMasterScale(UNITS_METERS));
    RadiosityShadeContext sc(time, 1);
    sc.SetNode(_node);
    sc.SetNodeID(int(_id));
    {
        std::uint32_t hostFace;
        int slot;
        SdFace::getHostCorner(face, 0, hostFace, slot);
        sc.SetMtlNum(hostMaterialId(*_meshPtr, hostFace));
    }
    sc.SetObjectTM(&_transform);
    sc.SetObjectBox(scaledBox(_bounds, inv));

    // Stays unset for an excluded face, which does no harm: both terms are black then, and the
    // clamp only scales positive channels.
    Spectrum limit;
    if (face->isExcluded()) {
        reflectance = Spectrum();
    } else {
        DiSurfPoint point;
        // Without mapping the material is evaluated with no position or texture coordinates, and
        // the surface point keeps its defaults.
        if (!hasMapSupport()) {
            sc.ClearGeometry();
        } else {
            GePoint3<float> pos[4];
            Point2 uv[4];
            const int n = surfaceCorners(*this, node, face, pos, uv);
            Point2 uvMin = uv[0], uvMax = uv[0];
            GeAlignedBox3<float> box;
            GeVector3<float> sum;
            for (int k = 0; k < n; ++k) {
                uvMin = Point2(std::min(uvMin.x, uv[k].x), std::min(uvMin.y, uv[k].y));
                uvMax = Point2(std::max(uvMax.x, uv[k].x), std::max(uvMax.y, uv[k].y));
                for (int a = 0; a < 3; ++a)
                    box[a].extend(pos[k][a]);
                sum += pos[k].toVector();
            }
            const GePoint3<float> centroid(sum * (n == 3 ? 0.33333334f : 0.25f));
            // The middle of the bounding rectangle in texture space, not the coordinate at the
            // centroid. Corners (0,0), (1,0), (0,1) give (0.5, 0.5), where their mean would be
            // (0.33, 0.33). The full extent goes along with it, so maps can be averaged over the
            // whole surface.
            const Point2 centre = (uvMin + uvMax) * 0.5f;
            point.u = centre.x;
            point.v = centre.y;
            sc.SetUV(centre, uvMax - uvMin);
            sc.SetPointExtent(Point3(box.getExtent(0), box.getExtent(1), box.getExtent(2)) * inv);
            sc.SetPoint(toPoint3(centroid) * inv);
            // The flat host face normal serves for shading and geometry alike, so smoothing
            // between faces has no influence on the reflectance.
            const Point3 hn = _meshPtr->getFaceNormal(int(node->_hostFace));
            sc.SetShadingNormal(hn);
            sc.SetGeometricNormal(hn);

            float u, v, s, t;
            std::uint32_t hostFace;
            // The parameters are relative to different surfaces: the whole face for a pooled node,
            // the leaf itself for a flat one. Each therefore needs its own mapping to a host
            // triangle.
            if (node->isPooled()) {
                SdFace::pointToParams(face, centroid, u, v);
                SdFace::toHostTriangle(face, u, v, hostFace, s, t);
            } else {
                flatPointParameters(*this, node, centroid, u, v);
                sdLeafToHostTriangle(this, node, u, v, hostFace, s, t);
            }
            float w = 1.0f - s - t;
            // A point beyond the triangle's diagonal has s + t above 1 and is mirrored back,
            // keeping the sum at 1. s = 0.7, t = 0.5 gives w = -0.2, which becomes (0.2, 0.3,
            // 0.5).
            if (w < 0.0f) {
                w = -w;
                s = 1.0f - s;
                t = 1.0f - t;
            }
            sc.SetFaceNumber(int(hostFace));
            sc.SetBarycentricCoords(Point3(w, s, t));
            sc.SetMesh(_meshPtr.get());
            if ((face->_flags & SdFace::FaceMapped) && !_hostCornerPositions.empty())
                sc.SetCornerPositions(_hostCornerPositions.data());
        }
        reflectance = brdf->diffuseReflectance(point, &sc);
        if (btdf)
            transmittance = btdf->diffuseReflectance(point, &sc);
        // The limit is evaluated at the same point and context as the two terms, so a mapped limit
        // matches the mapped reflectance.
        limit = material->evaluateLimit(point, &sc);
    }

    sdClampReflectance(reflectance, transmittance, limit);

    // Tested after the clamp, so a transmittance scaled down to zero does not set the flag. This
    // function sets the flag but never clears it.
    if (std::fabs(transmittance.r) + std::fabs(transmittance.g) + std::fabs(transmittance.b) > 0.0f)
        node->_flags |= SdShootingNode::BackSide;
}

void SdObject::updateReflectance(SdFace* face, std::uint32_t time) {
    SdShootingNode* root = face->_root;
    if (!root)
        return;
    // Scratch results for the pooled case, where computeReflectance is called just for its effect
    // on the node's flags.
    Spectrum r, t;
    if (root->isPooled()) {
        // Pooled leaves keep no values; only the back-side flag is refreshed.
        if (root->isLeaf())
            computeReflectance(root, time, r, t);
        return;
    }
    SdShootingNode::visitLeaves(root, [&](SdShootingNode* leafNode) {
        SdFlatNode* leaf = SdFlatNode::from(leafNode);
        // Excluded leaves are reset to black without evaluating a material, so values from an
        // earlier update do not linger.
        if (leaf->isExcluded()) {
            leaf->_reflectance = Spectrum();
            leaf->_transmittance = Spectrum();
        } else {
            computeReflectance(leaf, time, leaf->_reflectance, leaf->_transmittance);
        }
        return 1;
    });
}

// ---------------------------------------------------------------- emission

SdObject::Spectrum SdObject::evalFaceEmission(SdFace* face, std::uint32_t time) {
    // Re-evaluated from the material each time.
    face->_flags &= std::uint16_t(~SdFace::Luminous);
    Mtl* mtl = _node ? _node->GetMtl() : nullptr;
    const int mtlId = hostMaterialId(*_meshPtr, face->_hostFace);
    // A multi-material without sub-materials counts as no material.
    if (mtl && mtl->IsMultiMtl())
        mtl = mtl->GetSubMtlForId(mtlId);
    // The luminous flag was cleared before this exit, so a face that has lost its material or
    // become excluded also stops counting as luminous.
    if (!mtl || face->isExcluded())
        return Spectrum();

    RadiosityShadeContext sc(time, 1);
    float tu[3], tv[3];
    // Samples three corners of the parameter square. For a quadrilateral mapped to an upright
    // rectangle they already span the full texture range, and the fourth corner would add nothing.
    SdFace::evalTexCoord(face, 0.0f, 0.0f, tu[0], tv[0]);
    SdFace::evalTexCoord(face, 1.0f, 0.0f, tu[1], tv[1]);
    SdFace::evalTexCoord(face, 0.0f, 1.0f, tu[2], tv[2]);
    const Point2 lo(std::min({tu[0], tu[1], tu[2]}), std::min({tv[0], tv[1], tv[2]}));
    const Point2 hi(std::max({tu[0], tu[1], tu[2]}), std::max({tv[0], tv[1], tv[2]}));
    sc.SetUV((lo + hi) * 0.5f, hi - lo);
    const Point3 n = toPoint3(SdFace::getPlaneNormal(face));
    sc.SetShadingNormal(n);
    sc.SetGeometricNormal(n);
    sc.SetNode(_node);
    sc.SetNodeID(int(_id));
    {
        std::uint32_t hostFace;
        int slot;
        SdFace::getHostCorner(face, 0, hostFace, slot);
        sc.SetMtlNum(hostMaterialId(*_meshPtr, hostFace));
    }

    Color c;
    // The order matters: c is read only after the evaluation has succeeded, and the context is
    // asked about emitted light only after the material has run with it. One positive channel is
    // enough.
    if (mtl->EvalChannelColor(sc, MTL_CHANNEL_SELF_ILLUM, c) && (c.r > 0.0f || c.g > 0.0f || c.b > 0.0f) &&
        sc.IsEmittedLight()) {
        face->_flags |= SdFace::Luminous;
        // A diffuse emitter gives off pi times its radiance per unit area, so a self-illumination
        // of 0.5 becomes about 1.57. The result is not clamped.
        return Spectrum(c.r * kPi, c.g * kPi, c.b * kPi);
    }
    return Spectrum();
}

// ---------------------------------------------------------------- display colours

void SdObject::updateDisplayColors(int channel, const SdDisplayToneOperator* toneOperator, float scale,
                                   INode* node) {
    // Colours are written here only for objects that hold their own value array and have no
    // shooting mesh.
    if (hasShootingMesh() || _values.empty())
        return;
    Mesh& mesh = *_meshPtr;
    TVFace* vcFaces = mesh.vcFace();
    VertColor* colors = mesh.vertCol();
    // The vertex colour channel must already exist in the mesh; it is not allocated here.
    if (!vcFaces || !colors)
        return;
    const std::uint32_t nbVcFaces = std::uint32_t(mesh.getNumMapFaces(0));
    const std::uint32_t nbColors = std::uint32_t(mesh.getNumMapVerts(0));

    const bool modulate = toneOperator ? toneOperator->modulatesColors() : true;
    Mtl* mtl = node ? node->GetMtl() : nullptr;
    if (HasJORVFunc() && mtl) {
        // Both ends are the lowest time value, so the material starts from an interval that covers
        // no useful time. The update precedes the loop because the diffuse colours and maps are
        // read from the material there.
        Interval valid(TimeValue(0x80000000u), TimeValue(0x80000000u));
        mtl->Update(0, valid);
    }

    const std::uint32_t S = _nbValueSets;
    const bool twoSided = hasTwoSidedFaces();
    auto valueAt = [&](std::uint32_t id, bool back) -> Spectrum {
        if (std::uint32_t(channel) >= S || channel < 0)
            return Spectrum();
        // Values are grouped by vertex id, then side, then set. With S = 2, id 3 and channel 1, a
        // one-sided object reads entry 7, while a two-sided one reads 13 for the front and 15 for
        // the back.
        const std::size_t at = twoSided ? std::size_t(id) * 2 * S + (back ? S : 0) + std::size_t(channel)
                                        : std::size_t(id) * S + std::size_t(channel);
        return at < _values.size() ? _values[at] : Spectrum();
    };

    const std::uint32_t nbFaces = getNbFaces();
    for (std::uint32_t i = 0; i < nbFaces; ++i) {
        SdFace& face = _faces[i];
        // Pooled roots are passed over because the code below casts leaves to flat nodes and reads
        // their vertex ids.
        if (!face._root || face._root->isPooled())
            continue;

        const int mtlId = hostMaterialId(mesh, face._hostFace);
        Mtl* sub = mtl && mtl->IsMultiMtl() ? mtl->GetSubMtlForId(mtlId) : mtl;
        // White leaves the light values untinted. It stays in place when the viewport shows the
        // map, so the surface colour is not applied twice, and also when there is neither a
        // material nor a node.
        Spectrum faceColor(1.0f, 1.0f, 1.0f);
        if (!sub) {
            if (node) {
                const Color w = Color::FromRGBWord(node->GetWireColor());
                faceColor = Spectrum(w.r, w.g, w.b);
            }
        } else {
            Texmap* map = sub->GetSubTexmap(1);
            // The map counts as shown only if the material displays maps, slot 1 is switched on
            // and holds a map, and that map itself is visible. Otherwise the plain diffuse colour
            // is used.
            const bool showsMap = (sub->GetMtlFlags() & (MTL_FLAG_SHOW_MAP | MTL_FLAG_SHOW_MAP_HW)) != 0 &&
                                  sub->SubTexmapOn(1) && map && map->ShowInViewport() != 0;
            if (!showsMap) {
                const Color d = sub->GetDiffuse(mtlId, false);
                faceColor = Spectrum(d.r, d.g, d.b);
            }
        }

        SdShootingNode::visitLeaves(face._root, [&](SdShootingNode* leafNode) {
            const SdFlatNode* leaf = SdFlatNode::from(leafNode);
            // Requires a two-sided face, since valueAt would otherwise return the front value
            // again as the back one.
            const bool translucent = face.isTwoSided() && leaf->_transmittance.maxChannel() >= 0.0001f;
            const unsigned mask = leaf->_flags & SdShootingNode::SplitEdgeMask;
            auto write = [&](std::uint32_t id, std::uint32_t hostFace, int slot) {
                // Front light is tinted by the surface colour and back light by the leaf's
                // transmittance, then both are added. Front 0.4 with colour 0.5 and back 0.6 with
                // transmittance 0.5 give 0.2 + 0.3 = 0.5.
                Spectrum value = valueAt(id, false);
                if (modulate)
                    value *= faceColor;
                if (translucent) {
                    Spectrum back = valueAt(id, true);
                    if (modulate)
                        back *= leaf->_transmittance;
                    value += back;
                }
                // The scale applies only without a tone operator and must then be nonzero; with an
                // operator it is ignored.
                if (!toneOperator) {
                    value /= scale;
                } else {
                    toneOperator->scaledToRGB(value);
                    toneOperator->mapToDisplay(value);
                }
                // Either path may leave the displayable range, so the clamp comes last, just
                // before the colour is stored.
                for (int c = 0; c < 3; ++c)
                    value[c] = std::clamp(value[c], 0.0f, 1.0f);
                // Host face and colour index are both checked, so a colour channel smaller than
                // the mesh loses some writes instead of being overrun.
                if (hostFace >= nbVcFaces)
                    return;
                const std::uint32_t vc = vcFaces[hostFace].t[slot];
                if (vc < nbColors)
                    colors[vc] = Point3(value.r, value.g, value.b);
            };
            // Counts down from the last corner to 0. If two writes land on the same colour entry
            // the later one stays, so the order can affect the result.
            for (int k = leaf->getNbCorners(); k-- > 0;) {
                std::uint32_t hostFace;
                int slot;
                // The slot found here also places the midpoint of a split edge: it takes the next
                // slot of the same host face, with slot 2 wrapping to 0.
                sdNodeHostCorner(leaf, k, hostFace, slot);
                write(leaf->_vertexIds[k], hostFace, slot);
                // A split edge's midpoint follows its start corner in the template.
                if (mask & (1u << k))
                    write(leaf->_midVertexIds[k], hostFace, (slot + 1) % 3);
            }
            return 1;
        });
    }
}

} // namespace Xo
