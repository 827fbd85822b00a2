// Casting through the nested grids: the walk against brute force on random
// scenes, closed rooms that no ray leaves, walk termination, ties and the
// face parameters of general quadrilaterals.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "RayTestScenes.h"
#include "dll/tov/core/radiosity/GridIntersectorFactory.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"

namespace {

using namespace XoRayTest;
using Xo::SdFace;
using Xo::GridNS::GridParams;
using Xo::GridNS::SdGridIntersector;
using Xo::GridNS::SdMultiGridFaces;

const SdGridIntersector& asGrid(const Xo::RCShdPtr<Xo::SdIntersector>& r) {
    return static_cast<const SdGridIntersector&>(*r);
}

// A random plane quadrilateral or parallelogram around c with edge vectors a, b.
void addRandomQuad(MeshSpec& m, std::mt19937& rng, const P3& c, const V3& a, const V3& b, bool planar) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const int shape = int(u(rng) * 3.0f);
    P3 c2 = c + a + b;
    if (shape == 1) c2 = c + a * (0.6f + 0.8f * u(rng)) + b * (0.6f + 0.8f * u(rng));  // convex, general
    if (shape == 2 && !planar) {
        const V3 n(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        c2 = c2 + n * (0.3f * (u(rng) - 0.5f));  // bent
    }
    m.addQuad(c, c + a, c2, c + b);
}

// A seeded soup of triangles and quadrilaterals of sizes from 1e-2 to 3
// (large faces span many voxels), some in axis planes, plus a dense cluster
// of tiny triangles that crowds voxels into nested levels.
struct RandomScene {
    Xo::RCShdPtr<Xo::SdScene> scene;
    std::vector<SdFace*> faces;
};

RandomScene makeRandomScene(std::uint32_t seed, bool planarQuads, int nbTriangles, int nbQuads, int nbCluster,
                            float excludedFraction) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    auto inBox = [&](float h) { return P3(h * (2 * u(rng) - 1), h * (2 * u(rng) - 1), h * (2 * u(rng) - 1)); };
    auto edge = [&](float size) {
        V3 e = randomDirection(rng) * size;
        const float r = u(rng);
        if (r < 0.1f) e.x = 0;  // in an axis plane with the other edge below
        return e;
    };
    SceneMaker maker;
    MeshSpec tris, quads, cluster;
    for (int i = 0; i < nbTriangles; ++i) {
        const float size = std::exp(std::log(0.01f) + u(rng) * (std::log(3.0f) - std::log(0.01f)));
        const P3 c = inBox(5.0f);
        V3 a = edge(size), b = edge(size);
        if (u(rng) < 0.1f) {
            a.z = 0;
            b.z = 0;  // parallel to z = const
        }
        tris.addTriangle(c, c + a, c + b);
    }
    for (int i = 0; i < nbQuads; ++i) {
        const float size = std::exp(std::log(0.02f) + u(rng) * (std::log(3.0f) - std::log(0.02f)));
        const V3 a = edge(size), b = edge(size);
        addRandomQuad(quads, rng, inBox(5.0f), a, b, planarQuads);
    }
    const P3 centre(1.0f, -1.0f, 0.5f);
    for (int i = 0; i < nbCluster; ++i) {
        const P3 c(centre.x + 0.3f * u(rng), centre.y + 0.3f * u(rng), centre.z + 0.3f * u(rng));
        const V3 a = randomDirection(rng) * 0.03f, b = randomDirection(rng) * 0.03f;
        cluster.addTriangle(c, c + a, c + b);
    }
    for (const MeshSpec* spec : {&tris, &quads, &cluster})
        if (spec->nbFaces() > 0) maker.add(*spec);
    RandomScene out;
    out.scene = maker.finish();
    for (std::uint32_t o = 0; o < out.scene->getNbObjects(); ++o) {
        Xo::SdObject* object = out.scene->getObject(o);
        for (std::uint32_t f = 0; f < object->getNbFaces(); ++f) {
            SdFace* face = &object->_faces[f];
            if (u(rng) < excludedFraction) face->_flags |= SdFace::Excluded;
            out.faces.push_back(face);
        }
    }
    return out;
}

struct TestRay {
    P3 origin;
    V3 direction;
    float maxDistance = FLT_MAX;
    SdFace* reject = nullptr;
    Xo::SdObject* restrict = nullptr;
    bool rejectBack = false;
};

// Rays from inside and outside the scene box, from face centres (rejecting
// their face), with one or two direction components exactly 0, some with
// finite ranges, back-face rejection or an object restriction.
std::vector<TestRay> makeRays(const RandomScene& s, std::uint32_t seed, int n, bool withFilters) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<TestRay> rays;
    rays.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        TestRay r;
        const float kind = u(rng);
        if (kind < 0.4f) {
            r.origin = P3(6 * (2 * u(rng) - 1), 6 * (2 * u(rng) - 1), 6 * (2 * u(rng) - 1));
        } else if (kind < 0.7f) {
            r.origin = P3(0, 0, 0) + randomDirection(rng) * 20.0f;
        } else {
            SdFace* f = s.faces[std::size_t(u(rng) * float(s.faces.size())) % s.faces.size()];
            r.origin = SdFace::getCentroid(f);
            r.reject = f;
        }
        V3 d = randomDirection(rng);
        const float zero = u(rng);
        if (zero < 0.3f) {
            d[int(u(rng) * 3) % 3] = 0.0f;
        } else if (zero < 0.4f) {
            const int keep = int(u(rng) * 3) % 3;
            for (int a = 0; a < 3; ++a)
                if (a != keep) d[a] = 0.0f;
        }
        if (kind >= 0.4f && kind < 0.7f && zero >= 0.4f) {
            // Aim at the scene from outside.
            const P3 target(5 * (2 * u(rng) - 1), 5 * (2 * u(rng) - 1), 5 * (2 * u(rng) - 1));
            d = target - r.origin;
        }
        r.direction = normalized(d);
        if (u(rng) < 0.2f) r.maxDistance = 10.0f * u(rng);
        if (withFilters) {
            r.rejectBack = u(rng) < 0.2f;
            if (u(rng) < 0.1f) r.restrict = s.scene->getObject(std::uint32_t(u(rng) * 8.0f) % s.scene->getNbObjects());
        }
        rays.push_back(r);
    }
    return rays;
}

struct Hit {
    SdFace* face = nullptr;
    float t = 0;
    bool back = false;
    P3 point;
};

Hit cast(Xo::SdIntersector& r, const TestRay& ray) {
    r._rejectFace0 = ray.reject;
    r._restrictObject = ray.restrict;
    r._rejectBackFaces = ray.rejectBack;
    Hit h;
    if (r.intersect(ray.origin, ray.direction, ray.maxDistance, nullptr)) {
        h.face = r._hitFace;
        h.t = r._maxDistance;
        h.back = r._hitBackFacing;
        h.point = r._hitPoint;
    }
    return h;
}

bool insideFaceBox(const SdFace* face, const P3& p) {
    Xo::GeAlignedBox3<float> box;
    for (int k = 0; k < face->getNbCorners(); ++k) box.extend(SdFace::getCornerPosition(face, k));
    for (int a = 0; a < 3; ++a)
        if (p[a] < box[a].min - 1e-5f || p[a] > box[a].max + 1e-5f) return false;
    return true;
}

// All records in one voxel of one level: every record is tested by every ray,
// with the grid's own record test.
SdGridIntersector bruteForce(const Xo::RCShdPtr<Xo::SdScene>& scene) {
    GridParams params;
    params.density = 0.0f;
    params.maxDepth = 0;
    auto faces = SdMultiGridFaces::create(*scene, params);
    EXPECT_EQ(faces->getTopGrid()._nbVoxels, 1u);
    return SdGridIntersector(scene, faces, params.density, params.maxItems, params.maxDepth, params.planeTest);
}

TEST(GridTraversal, SameHitsAsBruteForceOnRandomScenes) {
    struct Case {
        std::uint32_t seed;
        int triangles, quads, cluster;
        float excluded;
        bool planeTest;
    };
    const Case cases[] = {
        {1, 400, 200, 300, 0.05f, false},
        {2, 1500, 0, 0, 0.0f, false},
        {3, 50, 400, 600, 0.2f, false},
        {4, 300, 100, 200, 0.05f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        RandomScene s = makeRandomScene(c.seed, false, c.triangles, c.quads, c.cluster, c.excluded);
        GridParams params;
        params.planeTest = c.planeTest;
        auto faces = SdMultiGridFaces::create(*s.scene, params);
        SdGridIntersector grid(s.scene, faces, params.density, params.maxItems, params.maxDepth, params.planeTest);
        if (c.cluster > 0) {
            EXPECT_GT(faces->_grids.size(), 2u) << "the cluster should nest";
        }
        SdGridIntersector brute = bruteForce(s.scene);
        grid._minDistance = brute._minDistance = s.scene->getRayEpsilon();
        const auto rays = makeRays(s, c.seed + 100, 4000, true);
        int hits = 0, mismatches = 0, excused = 0;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            const Hit a = cast(grid, rays[i]);
            const Hit b = cast(brute, rays[i]);
            hits += a.face != nullptr;
            if (a.face != b.face || a.t != b.t || a.back != b.back) {
                // A bent quadrilateral is tested in the plane of its first
                // triangle, whose hits may lie outside the face's box and so
                // outside every voxel the face is listed in.
                if (b.face && (!a.face || a.t > b.t) && !b.face->isTriangle() && !insideFaceBox(b.face, b.point)) {
                    ++excused;
                    continue;
                }
                if (++mismatches <= 5)
                    ADD_FAILURE() << "ray " << i << " from " << rays[i].origin << " along " << rays[i].direction
                                  << ": grid " << a.face << " at " << a.t << ", brute force " << b.face << " at "
                                  << b.t;
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_LE(excused, int(rays.size()) / 500);
        EXPECT_GT(hits, int(rays.size()) / 5);
    }
}

// The walk written out plainly, one record at a time: slab clipping, start
// and exit voxels, the voxel budget, the three-axis stepping with its tie
// rules, nested levels, each record tested once per ray in list order, and
// the hit taken at a distance not beyond the nearest so far. The grid must
// give every ray exactly this hit, so a change of the walk that changes the
// order of record tests or where the walk stops shows up as a difference.
struct ReferenceWalk {
    explicit ReferenceWalk(const SdMultiGridFaces& f) : faces(f) {}

    const SdMultiGridFaces& faces;
    float o[3] = {}, d[3] = {}, inv[3] = {};
    bool positive[3] = {}, moving[3] = {};
    float minDistance = 0, maxDistance = 0;
    const SdFace* reject0 = nullptr;
    const SdFace* reject1 = nullptr;
    const Xo::SdObject* restrictTo = nullptr;
    bool rejectBack = false;
    std::vector<bool> tested;
    const Xo::GridNS::FaceRecord* hit = nullptr;
    bool back = false;
    float hitU = 0, hitV = 0;

    static int cell(float p, float origin, float invSize, std::int32_t resolution) {
        const float f = (p - origin) * invSize;
        const float clamped = std::min(f > 0.0f ? f : 0.0f, float(resolution));
        return std::min(int(clamped), int(resolution) - 1);
    }

    void testRecord(const Xo::GridNS::FaceRecord& r) {
        const float* n = r.normal;
        const float dn = (d[2] * n[2] + d[1] * n[1]) + d[0] * n[0];
        const bool isBack = dn >= FLT_EPSILON;
        if (!(-dn >= FLT_EPSILON) && !(isBack && !rejectBack)) return;
        const float* a = r.corner0;
        const float wx = o[0] - a[0], wy = o[1] - a[1], wz = o[2] - a[2];
        const double t = (double(wz * n[2]) + double(wy * n[1]) + double(wx * n[0])) / double(-dn);
        const double pi = double(d[r.axisI]) * t + double(o[r.axisI]) - double(a[r.axisI]);
        const double pj = double(d[r.axisJ]) * t + double(o[r.axisJ]) - double(a[r.axisJ]);
        const double alpha = double(r.alphaI) * pi + double(r.alphaJ) * pj;
        const double beta = double(r.betaI) * pi + double(r.betaJ) * pj;
        bool inside = alpha >= 0.0 && beta >= 0.0;
        if (r.kind == Xo::GridNS::FaceRecord::Triangle) inside = inside && beta <= 1.0 && alpha + beta <= 1.0;
        else if (r.kind == Xo::GridNS::FaceRecord::Parallelogram) inside = inside && beta <= 1.0 && alpha <= 1.0;
        else inside = inside && alpha <= double(r.slopeB) * beta + 1.0 && beta <= double(r.slopeD) * alpha + 1.0;
        if (!inside || !(double(minDistance) <= t && t <= double(maxDistance))) return;
        if (r.face == reject0 || r.face == reject1 || (restrictTo && r.face->_object != restrictTo)) return;
        hit = &r;
        back = isBack;
        maxDistance = float(t);
        hitU = float(alpha);
        hitV = float(beta);
    }

    void walk(const Xo::GridNS::LevelWalk& level) {
        float entry = 0, exit = 0;
        for (int a = 0; a < 3; ++a) {
            const float lo = (level.boxLo[a] - o[a]) * inv[a], hi = (level.boxHi[a] - o[a]) * inv[a];
            const float in = positive[a] ? lo : hi, out = positive[a] ? hi : lo;
            if (a == 0 || in > entry) entry = in;
            if (a == 0 || out < exit) exit = out;
        }
        if (exit < entry || exit < minDistance) return;
        if (entry < 0.0f) entry = 0.0f;
        if (entry > maxDistance) return;
        int i[3], budget = 3;
        float p0[3];
        for (int a = 0; a < 3; ++a) {
            p0[a] = o[a] + d[a] * entry;
            i[a] = cell(p0[a], level.origin[a], level.invVoxelSize[a], level.resolution[a]);
            const int j = cell(o[a] + d[a] * exit, level.origin[a], level.invVoxelSize[a], level.resolution[a]);
            budget += positive[a] ? j - i[a] : i[a] - j;
        }
        const std::int32_t strides[3] = {level.strideX, level.strideY, 1};
        float next[3], delta[3];
        std::int32_t step[3];
        for (int a = 0; a < 3; ++a) {
            const float size = level.voxelSize[a];
            if (positive[a]) {
                next[a] = (float(i[a] + 1) * size + (level.origin[a] - p0[a])) * inv[a];
                delta[a] = size * inv[a];
                step[a] = strides[a];
            } else if (moving[a]) {
                next[a] = (float(i[a]) * size + (level.origin[a] - p0[a])) * inv[a];
                delta[a] = -size * inv[a];
                step[a] = -strides[a];
            } else {
                next[a] = delta[a] = INFINITY;
                step[a] = 0;
            }
        }
        float t = entry;
        std::int32_t v = (i[0] * level.resolution[1] + i[1]) * level.resolution[2] + i[2];
        for (;;) {
            const int axis = next[0] <= next[1] && next[0] <= next[2] ? 0 : (next[2] < next[1] ? 2 : 1);
            const float dt = next[axis];
            for (float& n : next) n -= dt;
            t += dt;
            next[axis] = delta[axis];
            const std::int32_t following = v + step[axis];
            for (std::uint32_t k = level.voxels[v]; k < level.voxels[v + 1]; ++k) {
                const std::int32_t item = level.items[k];
                if (item < 0) {
                    walk(*faces._levelWalks[std::size_t(-item)]);
                    break;
                }
                if (tested[std::size_t(item)]) continue;
                tested[std::size_t(item)] = true;
                testRecord(faces.getRecord(std::uint32_t(item)));
            }
            v = following;
            if (!(t < maxDistance) || --budget <= 0 || std::uint32_t(v) >= level.nbVoxels) break;
        }
    }
};

struct WalkHit {
    const SdFace* face = nullptr;
    float t = 0, u = 0, v = 0;
    bool back = false;
    bool operator==(const WalkHit& h) const {
        return face == h.face && t == h.t && u == h.u && v == h.v && back == h.back;
    }
};

WalkHit referenceCast(const SdMultiGridFaces& faces, const TestRay& ray, float minDistance) {
    ReferenceWalk w(faces);
    bool finite = true, anyMoving = false;
    for (int a = 0; a < 3; ++a) {
        w.o[a] = ray.origin[a];
        w.d[a] = ray.direction[a];
        const float inv = 1.0f / w.d[a];
        w.moving[a] = w.d[a] == w.d[a] && w.d[a] != 0.0f && std::isfinite(inv);
        w.inv[a] = w.moving[a] ? inv : -FLT_MAX;
        w.positive[a] = w.moving[a] && w.d[a] > 0.0f;
        anyMoving = anyMoving || w.moving[a];
        finite = finite && std::isfinite(w.d[a]) && std::isfinite(w.o[a]);
    }
    w.minDistance = minDistance;
    w.maxDistance = ray.maxDistance;
    w.reject0 = ray.reject;
    w.reject1 = nullptr;
    w.restrictTo = ray.restrict;
    w.rejectBack = ray.rejectBack;
    w.tested.assign(faces.getNbRecords(), false);
    WalkHit h;
    if (!finite || !anyMoving || !faces._levelWalks.back()) return h;
    w.walk(*faces._levelWalks.back());
    if (w.hit) h = WalkHit{w.hit->face, w.maxDistance, w.hitU, w.hitV, w.back};
    return h;
}

// The benchmark scenes, with rays as the solver shoots them (from a point of
// a face, rejecting it, cosine-distributed), rays that meet the walls on an
// edge or a corner shared by coplanar quadrilaterals (one or two direction
// components 0: the hit lies on the shared line, where the faces' distances
// tie or differ in the last bit and voxel boundaries fall), and rays from
// anywhere with finite ranges and filters: the grid's hit is the plain
// walk's, bit for bit.
TEST(GridTraversal, BenchmarkScenesHitWhatThePlainWalkHits) {
    struct Case {
        int scene;
        int solverRays, edgeRays, freeRays;
    };
    const Case cases[] = {{0, 4000, 3000, 2000}, {1, 4000, 3000, 2000}, {2, 3000, 2000, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scene " << c.scene);
        const Xo::RCShdPtr<Xo::SdScene> scene = makeBenchmarkScene(c.scene);
        auto prototype = Xo::SdGridIntersectorFactory().createIntersector(scene);
        SdGridIntersector& grid = static_cast<SdGridIntersector&>(*prototype);
        const SdMultiGridFaces& faces = *grid.getFaceGrids();
        grid._minDistance = scene->getRayEpsilon();
        if (c.scene == 2) {
            EXPECT_GT(faces._grids.size(), 2u) << "the cluster should nest";
        }

        std::vector<SdFace*> all, walls;
        for (std::uint32_t o = 0; o < scene->getNbObjects(); ++o)
            for (std::uint32_t f = 0; f < scene->getObject(o)->getNbFaces(); ++f) {
                all.push_back(faceOf(*scene, o, f));
                if (o == 0) walls.push_back(all.back());
            }
        std::mt19937 rng(std::uint32_t(90 + c.scene));
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        std::vector<TestRay> rays;
        for (int i = 0; i < c.solverRays; ++i) {
            TestRay r;
            r.reject = all[std::size_t(u(rng) * float(all.size())) % all.size()];
            float a = u(rng), b = u(rng);
            if (r.reject->isTriangle() && a + b > 1.0f) {
                a = 1.0f - a;
                b = 1.0f - b;
            }
            r.origin = SdFace::evalPosition(r.reject, a, b);
            r.direction = cosineDirection(rng, SdFace::getPlaneNormal(r.reject));
            rays.push_back(r);
        }
        const Xo::GeAlignedBox3<float>& box = scene->_bounds;
        auto inside = [&](int k, float margin) { return box[k].min + (box[k].max - box[k].min) * (margin + (1.0f - 2.0f * margin) * u(rng)); };
        for (int i = 0; i < c.edgeRays; ++i) {
            // A corner of a wall quadrilateral and the axes of its wall.
            SdFace* wall = walls[std::size_t(u(rng) * float(walls.size())) % walls.size()];
            const P3 corner = SdFace::getCornerPosition(wall, int(u(rng) * 4.0f) % 4);
            const V3 n = SdFace::getPlaneNormal(wall);
            int axis = 0;
            for (int k = 1; k < 3; ++k)
                if (std::fabs(n[k]) > std::fabs(n[axis])) axis = k;
            const int e = (axis + 1 + int(u(rng) * 2.0f) % 2) % 3, m = 3 - axis - e;
            TestRay r;
            // From a point inside the room on the corner's line (an edge)
            // or on its normal (the corner).
            for (int k = 0; k < 3; ++k) r.origin[k] = inside(k, 0.05f);
            V3 d = randomDirection(rng);
            d[axis] = n[axis] > 0.0f ? -std::fabs(d[axis]) - 0.2f : std::fabs(d[axis]) + 0.2f;
            r.origin[m] = corner[m];
            d[m] = 0.0f;
            if (i % 4 == 0) {
                r.origin[e] = corner[e];
                d[e] = 0.0f;
            }
            r.direction = normalized(d);
            rays.push_back(r);
        }
        for (int i = 0; i < c.freeRays; ++i) {
            TestRay r;
            for (int k = 0; k < 3; ++k) r.origin[k] = inside(k, i % 3 == 0 ? -0.2f : 0.0f);
            r.direction = randomDirection(rng);
            if (i % 5 == 0) r.direction[i % 3] = 0.0f;
            r.direction = normalized(r.direction);
            if (i % 4 == 0) r.maxDistance = u(rng) * (box[0].max - box[0].min);
            r.rejectBack = i % 6 == 1;
            if (i % 7 == 2) r.restrict = scene->getObject(std::uint32_t(i % 2));
            rays.push_back(r);
        }

        int hits = 0, mismatches = 0;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            const Hit a = cast(grid, rays[i]);
            WalkHit g;
            if (a.face) g = WalkHit{a.face, a.t, grid._hitU, grid._hitV, a.back};
            const WalkHit w = referenceCast(faces, rays[i], grid._minDistance);
            hits += a.face != nullptr;
            if (!(g == w) && ++mismatches <= 5)
                ADD_FAILURE() << "ray " << i << " from " << rays[i].origin << " along " << rays[i].direction
                              << ": grid " << g.face << " at " << g.t << " (" << g.u << ", " << g.v
                              << "), plain walk " << w.face << " at " << w.t << " (" << w.u << ", " << w.v << ")";
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(hits, int(rays.size()) * 3 / 4);
    }
}

// Testing four records at once with vector instructions gives every ray the
// hit the one-record test gives, bit for bit: face, distance, side and face
// parameters, with and without back-face rejection and filters.
TEST(GridTraversal, VectorRecordTestsGiveTheScalarHits) {
    if (!SdGridIntersector::vectorRecordTestsAvailable()) GTEST_SKIP() << "no vector record tests here";
    RandomScene s = makeRandomScene(5, false, 800, 400, 400, 0.05f);
    auto grid = Xo::SdGridIntersectorFactory().createIntersector(s.scene);
    grid->_minDistance = s.scene->getRayEpsilon();
    const auto rays = makeRays(s, 55, 6000, true);
    struct Outcome {
        Hit hit;
        float u = 0, v = 0;
    };
    auto castAll = [&](bool vector) {
        const bool was = SdGridIntersector::useVectorRecordTests(vector);
        std::vector<Outcome> out;
        for (const TestRay& ray : rays) {
            Outcome o;
            o.hit = cast(*grid, ray);
            if (o.hit.face) grid->getHitParams(o.u, o.v);
            out.push_back(o);
        }
        SdGridIntersector::useVectorRecordTests(was);
        return out;
    };
    const auto scalar = castAll(false), vector = castAll(true);
    int hits = 0, differences = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        hits += scalar[i].hit.face != nullptr;
        const bool same = scalar[i].hit.face == vector[i].hit.face && scalar[i].hit.t == vector[i].hit.t &&
                          scalar[i].hit.back == vector[i].hit.back && scalar[i].u == vector[i].u &&
                          scalar[i].v == vector[i].v;
        if (!same && ++differences <= 5) ADD_FAILURE() << "ray " << i << " differs";
    }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(hits, int(rays.size()) / 5);
}

// The record tests in the faces' own frames agree with the exact triangle and
// quadrilateral tests of the intersector base, up to rounding at edges.
TEST(GridTraversal, AgreesWithTheExactFaceTests) {
    RandomScene s = makeRandomScene(7, true, 500, 300, 200, 0.05f);
    auto grid = Xo::SdGridIntersectorFactory().createIntersector(s.scene);
    auto exact = grid->clone();
    const auto rays = makeRays(s, 77, 4000, false);
    int hits = 0, mismatches = 0;
    for (const TestRay& ray : rays) {
        const Hit a = cast(*grid, ray);
        // Exact tests of every face, nearest kept.
        exact->_rejectFace0 = ray.reject;
        exact->intersectFace(ray.origin, ray.direction, ray.maxDistance, nullptr);
        for (SdFace* f : s.faces) exact->testFace(f);
        hits += a.face != nullptr;
        const bool same = a.face == exact->_hitFace &&
                          (!a.face || (std::fabs(a.t - exact->_maxDistance) <= 1e-5f * (1.0f + a.t) &&
                                       a.back == exact->_hitBackFacing));
        mismatches += !same;
    }
    EXPECT_GT(hits, 1000);
    // Only rays grazing an edge may be decided differently.
    EXPECT_LE(mismatches, 2);
}

// A closed room with spheres inside: no ray leaves it, a ray that misses the
// spheres stops at the wall the ray-box slab distance names, and a ray from a
// sphere's centre stops between its inscribed and circumscribed radii.
TEST(GridTraversal, NoRayLeavesAClosedRoom) {
    SceneMaker maker;
    MeshSpec room, spheres;
    const P3 lo(-4, -3, 0), hi(5, 3, 2.5f);
    addRoom(room, lo, hi, 12);
    const P3 centres[] = {P3(0, 0, 1), P3(2.5f, 1.5f, 0.8f)};
    const float radius = 0.6f;
    for (const P3& c : centres) addSphere(spheres, c, radius, 12, 16);
    maker.add(room);
    maker.add(spheres);
    auto scene = maker.finish();
    auto ray = Xo::SdGridIntersectorFactory().createIntersector(scene);
    const float inscribed = radius * std::cos(3.14159265f / 12) * std::cos(3.14159265f / 16);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 3000; ++i) {
        const P3 o(lo.x + 0.01f + (hi.x - lo.x - 0.02f) * u(rng), lo.y + 0.01f + (hi.y - lo.y - 0.02f) * u(rng),
                   lo.z + 0.01f + (hi.z - lo.z - 0.02f) * u(rng));
        V3 d = randomDirection(rng);
        if (i % 5 == 0) d[i % 3] = 0.0f;
        if (i % 7 == 0) d = V3(i % 2 ? 1.0f : -1.0f, 0, 0);
        d = normalized(d);
        bool insideSphere = false, nearSphere = false;
        for (const P3& c : centres) {
            const V3 w = c - o;
            const float along = w.x * d.x + w.y * d.y + w.z * d.z;
            const float dist2 = w.x * w.x + w.y * w.y + w.z * w.z - along * along;
            insideSphere = insideSphere || (w.x * w.x + w.y * w.y + w.z * w.z < radius * radius);
            nearSphere = nearSphere || (along > -radius && dist2 < (radius + 1e-3f) * (radius + 1e-3f));
        }
        ASSERT_TRUE(ray->intersect(o, d, FLT_MAX, nullptr)) << "ray " << i << " left the room";
        if (insideSphere) continue;
        if (!nearSphere) {
            float exit = FLT_MAX;
            for (int a = 0; a < 3; ++a) {
                if (d[a] > 0) exit = std::min(exit, (hi[a] - o[a]) / d[a]);
                if (d[a] < 0) exit = std::min(exit, (lo[a] - o[a]) / d[a]);
            }
            EXPECT_NEAR(ray->_maxDistance, exit, 1e-4f * exit) << "ray " << i;
            EXPECT_EQ(ray->_hitFace->_object, scene->getObject(0));
            EXPECT_FALSE(ray->_hitBackFacing);
        }
    }
    for (const P3& c : centres) {
        for (int i = 0; i < 500; ++i) {
            ASSERT_TRUE(ray->intersect(c, randomDirection(rng), FLT_MAX, nullptr));
            EXPECT_EQ(ray->_hitFace->_object, scene->getObject(1));
            EXPECT_TRUE(ray->_hitBackFacing);
            EXPECT_GE(ray->_maxDistance, inscribed * 0.999f);
            EXPECT_LE(ray->_maxDistance, radius * 1.0001f);
        }
    }
}

TEST(GridTraversal, AFarHitInAnEarlyVoxelDoesNotHideANearerOne) {
    SceneMaker maker;
    MeshSpec m;
    // G: small triangle across the ray at x = 5.
    m.addTriangle(P3(5, 0.4f, 0.4f), P3(5, 0.6f, 0.4f), P3(5, 0.5f, 0.6f));
    // F: long slanted quad the ray meets at x = 9, listed in the first voxels.
    m.addQuad(P3(0, 0, 0.05f), P3(10, 0, 0.55f), P3(10, 1, 0.55f), P3(0, 1, 0.05f));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 300; ++i) {
        const P3 c(10 * u(rng), 2 + u(rng), u(rng));
        m.addTriangle(c, c + V3(0.05f, 0, 0), c + V3(0, 0.05f, 0.02f));
    }
    maker.add(m);
    auto scene = maker.finish();
    auto ray = Xo::SdGridIntersectorFactory().createIntersector(scene);
    ASSERT_GT(asGrid(ray).getFaceGrids()->getTopGrid()._gridResolution[0], 5u);
    ASSERT_TRUE(ray->intersect(P3(-0.5f, 0.5f, 0.5f), V3(1, 0, 0), FLT_MAX, nullptr));
    EXPECT_EQ(ray->_hitFace, faceOf(*scene, 0, 0));
    EXPECT_FLOAT_EQ(ray->_maxDistance, 5.5f);
    // Behind G the far hit on F is found.
    ray->_rejectFace0 = faceOf(*scene, 0, 0);
    ASSERT_TRUE(ray->intersect(P3(-0.5f, 0.5f, 0.5f), V3(1, 0, 0), FLT_MAX, nullptr));
    EXPECT_EQ(ray->_hitFace, faceOf(*scene, 0, 300 + 1));
    EXPECT_NEAR(ray->_maxDistance, 9.5f, 1e-4f);
}

TEST(GridTraversal, RaysThatCannotReachTheBoxVisitNothing) {
    auto s = makeRandomScene(5, true, 200, 50, 0, 0.0f);
    auto ray = Xo::SdGridIntersectorFactory().createIntersector(s.scene);
    const Xo::GeAlignedBox3<float>& b = s.scene->getBounds();
    // Pointing away, axis-parallel beside the box, and a minimum distance
    // beyond the box exit.
    EXPECT_FALSE(ray->intersect(P3(b[0].max + 1, 0, 0), V3(1, 0, 0), FLT_MAX, nullptr));
    EXPECT_FALSE(ray->intersect(P3(b[0].max + 1, 0, 0), V3(0, 1, 0), FLT_MAX, nullptr));
    EXPECT_FALSE(ray->intersect(P3(0, b[1].min - 1, 0), V3(0, 0, -1), FLT_MAX, nullptr));
    EXPECT_FALSE(ray->intersect(P3(b[0].min - 1, b[1].max + 1, 0), normalized(V3(1, 1, 0)), FLT_MAX, nullptr));
    ray->_minDistance = 1000.0f;
    EXPECT_FALSE(ray->intersect(P3(0, 0, 0), normalized(V3(1, 2, 3)), FLT_MAX, nullptr));
    // A direction that is not a number, or zero, hits nothing.
    ray->_minDistance = FLT_MIN;
    EXPECT_FALSE(ray->intersect(P3(0, 0, 0), V3(NAN, 0, 1), FLT_MAX, nullptr));
    EXPECT_FALSE(ray->intersect(P3(0, 0, 0), V3(0, 0, 0), FLT_MAX, nullptr));
}

TEST(GridTraversal, TiedFacesGoToTheLowerRecord) {
    SceneMaker maker;
    MeshSpec m;
    for (int i = 0; i < 3; ++i) m.addTriangle(P3(0, 0, 0), P3(1, 0, 0), P3(0, 1, 0));
    maker.add(m);
    auto scene = maker.finish();
    auto ray = Xo::SdGridIntersectorFactory().createIntersector(scene);
    ASSERT_TRUE(ray->intersect(P3(0.2f, 0.2f, 1), V3(0, 0, -1), FLT_MAX, nullptr));
    EXPECT_EQ(ray->_hitFace, faceOf(*scene, 0, 0));
    ray->_rejectFace0 = faceOf(*scene, 0, 0);
    ASSERT_TRUE(ray->intersect(P3(0.2f, 0.2f, 1), V3(0, 0, -1), FLT_MAX, nullptr));
    EXPECT_EQ(ray->_hitFace, faceOf(*scene, 0, 1));
}

TEST(GridTraversal, GeneralQuadrilateralParameters) {
    SceneMaker maker;
    MeshSpec m;
    // A planar trapezoid-like quadrilateral (kind 1) and a tilted one.
    m.addQuad(P3(0, 0, 0), P3(2, 0, 0), P3(2.6f, 1.4f, 0), P3(0, 1, 0));
    m.addQuad(P3(0, 0, 3), P3(1, 0.2f, 3.5f), P3(1.18f, 1.46f, 4.25f), P3(-0.1f, 1, 3.5f));
    maker.add(m);
    auto scene = maker.finish();
    auto ray = Xo::SdGridIntersectorFactory().createIntersector(scene);
    ASSERT_EQ(asGrid(ray).getFaceGrids()->getRecord(0).kind, Xo::GridNS::FaceRecord::Quadrilateral);
    float u, v;
    // Just inside corner 2, and the middle of the edge c0 c3.
    ASSERT_TRUE(ray->intersect(P3(2.599f, 1.399f, 1), V3(0, 0, -1), FLT_MAX, nullptr));
    ray->getHitParams(u, v);
    EXPECT_NEAR(u, 1.0f, 1e-3f);
    EXPECT_NEAR(v, 1.0f, 1e-3f);
    ASSERT_TRUE(ray->intersect(P3(0, 0.5f, 1), V3(0, 0, -1), FLT_MAX, nullptr));
    ray->getHitParams(u, v);
    EXPECT_NEAR(u, 0.0f, 1e-6f);
    EXPECT_NEAR(v, 0.5f, 1e-6f);
    // Round trip: the bilinear point of the parameters is the hit point.
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> r01(0.02f, 0.98f);
    for (std::uint32_t f = 0; f < 2; ++f) {
        SdFace* face = faceOf(*scene, 0, f);
        for (int i = 0; i < 200; ++i) {
            const float s = r01(rng), t = r01(rng);
            const P3 p = SdFace::evalPosition(face, s, t);
            const V3 n = SdFace::getPlaneNormal(face);
            ASSERT_TRUE(ray->intersect(p + n * 2.0f, n * -1.0f, FLT_MAX, nullptr));
            ASSERT_EQ(ray->_hitFace, face);
            ray->getHitParams(u, v);
            EXPECT_NEAR(u, s, 1e-4f);
            EXPECT_NEAR(v, t, 1e-4f);
        }
    }
}

TEST(GridTraversal, HintHitsReportFaceParametersToo) {
    SceneMaker maker;
    MeshSpec m;
    m.addQuad(P3(0, 0, 0), P3(2, 0, 0), P3(2.6f, 1.4f, 0), P3(0, 1, 0));
    maker.add(m);
    auto scene = maker.finish();
    auto ray = Xo::SdGridIntersectorFactory().createIntersector(scene);
    SdFace* face = faceOf(*scene, 0, 0);
    const P3 p = SdFace::evalPosition(face, 0.3f, 0.6f);
    // intersectFace: found by the exact test alone.
    ASSERT_TRUE(ray->intersectFace(p + V3(0, 0, 1), V3(0, 0, -1), FLT_MAX, face));
    float u, v;
    ray->getHitParams(u, v);
    EXPECT_NEAR(u, 0.3f, 1e-4f);
    EXPECT_NEAR(v, 0.6f, 1e-4f);
    ASSERT_TRUE(ray->intersect(p + V3(0, 0, 1), V3(0, 0, -1), FLT_MAX, face));
    ray->getHitParams(u, v);
    EXPECT_NEAR(u, 0.3f, 1e-4f);
    EXPECT_NEAR(v, 0.6f, 1e-4f);
}

// A record listed in many voxels is tested once per ray. Q, a long quad in
// z = 0, is met by a grazing ray from its first voxel on; T, a triangle of a
// later object in the same plane, lies only around the hit. Their distances
// tie exactly, so the last record tested wins: T, tested before Q in the
// hit's voxels (lists run in descending record order), keeps the hit only
// when Q is not tested again there. With 300 parallel faces listed along
// the whole path (never hit), one ray meets more records than a clone's own
// mailbox holds, and the shared stamps must carry the rest.
TEST(GridTraversal, ARecordListedInManyVoxelsIsTestedOncePerRay) {
    struct Case {
        int fillers;
        std::uint32_t maxDepth;
    };
    static_assert(300 > SdGridIntersector::kMailboxLimit, "the fillers overflow the mailbox");
    for (const Case& c : {Case{0, 1}, Case{300, 0}}) {
        SCOPED_TRACE(c.fillers);
        SceneMaker maker;
        MeshSpec q, fillers, t;
        q.addQuad(P3(0, 0, 0), P3(10, 0, 0), P3(10, 1, 0), P3(0, 1, 0));
        for (int i = 0; i < c.fillers; ++i) {
            const float y = 0.45f + 0.1f * float(i) / float(c.fillers);
            fillers.addQuad(P3(0, y, -0.04f), P3(10, y, -0.04f), P3(10, y, 0.04f), P3(0, y, 0.04f));
        }
        // Corners on binary fractions: the normals of Q and T are exactly (0, 0, 1).
        t.addTriangle(P3(7, 0.25f, 0), P3(8, 0.25f, 0), P3(7.5f, 0.75f, 0));
        maker.add(q);
        if (c.fillers > 0) maker.add(fillers);
        const std::uint32_t tObject = maker.add(t);
        auto scene = maker.finish();
        GridParams params;
        params.maxDepth = c.maxDepth;
        auto faces = SdMultiGridFaces::create(*scene, params);
        SdGridIntersector ray(scene, faces, params.density, params.maxItems, params.maxDepth, params.planeTest);
        const std::uint32_t last = faces->getNbRecords() - 1;
        ASSERT_TRUE(faces->getRecord(0).flags & Xo::GridNS::FaceRecord::MultiListed);
        for (int a = 0; a < 3; ++a) ASSERT_EQ(faces->getRecord(0).normal[a], faces->getRecord(last).normal[a]);
        ASSERT_GT(faces->getTopGrid()._gridResolution[0], 5u);

        // Dz = -1/256 and a height of 7/256: both hits lie at the distance 7
        // exactly, and so tie.
        const P3 origin(0.5f, 0.5f, 7.0f / 256.0f);
        const V3 direction(std::sqrt(1.0f - 1.0f / 65536.0f), 0.0f, -1.0f / 256.0f);
        ASSERT_TRUE(ray.intersect(origin, direction, FLT_MAX, nullptr));
        EXPECT_EQ(ray._hitFace, faceOf(*scene, tObject, 0));
        EXPECT_EQ(ray._maxDistance, 7.0f);
        // Without T the grazing ray finds Q at the same point.
        ray._rejectFace0 = faceOf(*scene, tObject, 0);
        const std::uint64_t first = ray._rayNumber;
        ASSERT_TRUE(ray.intersect(origin, direction, FLT_MAX, nullptr));
        EXPECT_EQ(ray._hitFace, faceOf(*scene, 0, 0));
        EXPECT_EQ(ray._maxDistance, 7.0f);
        EXPECT_GT(ray._rayNumber, first);
    }
}

} // namespace

namespace {

// Rays that run exactly in a voxel boundary plane of the top level (the
// origin's coordinate on one axis is a boundary as the walk computes it,
// the direction's component on that axis is 0), rays through the whole box
// along its diagonals (long stretches of empty voxels in a room), and rays
// whose segment ends inside a voxel.
std::vector<TestRay> boundaryRays(const SdMultiGridFaces& faces, std::uint32_t seed, int n) {
    const Xo::GridNS::LevelWalk& top = *faces._levelWalks.back();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<TestRay> rays;
    for (int i = 0; i < n; ++i) {
        TestRay r;
        for (int a = 0; a < 3; ++a) r.origin[a] = top.boxLo[a] + (top.boxHi[a] - top.boxLo[a]) * u(rng);
        r.direction = randomDirection(rng);
        switch (i % 3) {
        case 0: {
            const int a = i / 3 % 3;
            const int cell = int(u(rng) * float(top.resolution[a]));
            r.origin[a] = float(cell) * top.voxelSize[a] + top.origin[a];
            r.direction[a] = 0.0f;
            if (i % 4 == 0) {
                // Along a voxel edge: on a boundary of a second axis too.
                const int b = (a + 1) % 3;
                r.origin[b] = float(int(u(rng) * float(top.resolution[b]))) * top.voxelSize[b] + top.origin[b];
                r.direction[b] = 0.0f;
            }
            break;
        }
        case 1:
            // From one corner region of the box to the opposite one.
            for (int a = 0; a < 3; ++a) {
                const bool low = ((i / 3) >> a) & 1;
                const float span = top.boxHi[a] - top.boxLo[a];
                r.origin[a] = low ? top.boxLo[a] + 0.05f * span * u(rng) : top.boxHi[a] - 0.05f * span * u(rng);
                r.direction[a] = low ? 0.2f + u(rng) : -0.2f - u(rng);
            }
            break;
        default:
            r.maxDistance = (top.boxHi[0] - top.boxLo[0]) * u(rng);
            break;
        }
        r.direction = normalized(r.direction);
        rays.push_back(r);
    }
    return rays;
}

} // namespace

// The walk ahead of the searches (which notes the next occupied voxels and
// decides afterwards whether the plain walk would have reached them) and the
// plain walk give every ray the reference walk's hit, bit for bit, whatever
// the structure's size would choose: on random soups with nested clusters,
// excluded faces and filters, and on the benchmark rooms with rays along
// voxel boundaries, across the empty room and ending inside voxels.
TEST(GridTraversal, WalkingAheadOrNotHitsWhatThePlainWalkHits) {
    struct Case {
        int scene;  // a benchmark scene, or -1 for a random soup
        std::uint32_t seed;
    };
    for (const Case& c : {Case{-1, 11}, Case{-1, 12}, Case{0, 13}, Case{1, 14}}) {
        SCOPED_TRACE(testing::Message() << "scene " << c.scene << " seed " << c.seed);
        RandomScene s;
        if (c.scene < 0) {
            s = makeRandomScene(c.seed, false, 600, 300, 600, 0.05f);
        } else {
            s.scene = makeBenchmarkScene(c.scene);
            for (std::uint32_t o = 0; o < s.scene->getNbObjects(); ++o)
                for (std::uint32_t f = 0; f < s.scene->getObject(o)->getNbFaces(); ++f)
                    s.faces.push_back(faceOf(*s.scene, o, f));
        }
        auto prototype = Xo::SdGridIntersectorFactory().createIntersector(s.scene);
        SdGridIntersector& grid = static_cast<SdGridIntersector&>(*prototype);
        const SdMultiGridFaces& faces = *grid.getFaceGrids();
        grid._minDistance = s.scene->getRayEpsilon();
        EXPECT_GT(faces._grids.size(), 2u) << "nested levels are walked too";
        std::vector<TestRay> rays = makeRays(s, c.seed + 1, 3000, true);
        const std::vector<TestRay> more = boundaryRays(faces, c.seed + 2, 3000);
        rays.insert(rays.end(), more.begin(), more.end());

        int hits = 0, mismatches = 0;
        for (const auto mode : {SdGridIntersector::WalkAhead::Always, SdGridIntersector::WalkAhead::Never}) {
            const auto was = SdGridIntersector::useWalkAhead(mode);
            for (std::size_t i = 0; i < rays.size(); ++i) {
                const Hit a = cast(grid, rays[i]);
                WalkHit g;
                if (a.face) g = WalkHit{a.face, a.t, grid._hitU, grid._hitV, a.back};
                const WalkHit w = referenceCast(faces, rays[i], grid._minDistance);
                hits += a.face != nullptr;
                if (!(g == w) && ++mismatches <= 5)
                    ADD_FAILURE() << (mode == SdGridIntersector::WalkAhead::Always ? "ahead" : "plain") << " ray "
                                  << i << " from " << rays[i].origin << " along " << rays[i].direction << ": grid "
                                  << g.face << " at " << g.t << ", plain walk " << w.face << " at " << w.t;
            }
            SdGridIntersector::useWalkAhead(was);
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(hits, int(rays.size()) / 2);
    }
}

// The walk ends at the first voxel whose exit lies beyond the nearest hit so
// far, also when it runs ahead: a face listed only further on is not tested,
// even where it would be nearer. Q is a bent quadrilateral whose record
// plane (through corners 0, 1, 2) rises to z = 0.45 above the point
// (0.05, 0.95), above Q's box (z <= 0); F, a small triangle at z = 0.35,
// lies between. A ray straight down meets Q's plane first, but reaches F's
// voxel first: the walk stops there with F, although the walk ahead has
// already noted Q's voxels a few empty voxels further down. Tiny fillers far
// above make the voxels about 0.1 high.
TEST(GridTraversal, AWalkAheadStopsWhereThePlainWalkStops) {
    SceneMaker maker;
    MeshSpec q, f, fillers;
    q.addQuad(P3(0, 0, 0), P3(1, 0, -0.5f), P3(1, 1, 0), P3(0, 1, 0));
    f.addTriangle(P3(0.0f, 0.9f, 0.35f), P3(0.1f, 0.9f, 0.35f), P3(0.05f, 1.0f, 0.35f));
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
            for (int k = 0; k < 20; ++k) {
                const P3 c(float(i) / 20.0f, float(j) / 20.0f, 5.0f + float(k) / 20.0f);
                fillers.addTriangle(c, c + V3(0.01f, 0, 0), c + V3(0, 0.01f, 0));
            }
    const std::uint32_t qObject = maker.add(q), fObject = maker.add(f);
    maker.add(fillers);
    auto scene = maker.finish();
    auto prototype = Xo::SdGridIntersectorFactory().createIntersector(scene);
    SdGridIntersector& grid = static_cast<SdGridIntersector&>(*prototype);
    const Xo::GridNS::LevelWalk& top = *grid.getFaceGrids()->_levelWalks.back();
    ASSERT_LT(top.voxelSize[2], 0.11f) << "F's voxel lies apart from Q's";

    TestRay down;
    down.origin = P3(0.05f, 0.95f, 3.0f);
    down.direction = V3(0, 0, -1);
    // Alone, Q is hit in its record plane above its box, once the walk is down there.
    TestRay qOnly = down;
    qOnly.restrict = scene->getObject(qObject);
    for (const auto mode : {SdGridIntersector::WalkAhead::Always, SdGridIntersector::WalkAhead::Never}) {
        SCOPED_TRACE(mode == SdGridIntersector::WalkAhead::Always ? "ahead" : "plain");
        const auto was = SdGridIntersector::useWalkAhead(mode);
        const Hit alone = cast(grid, qOnly);
        EXPECT_EQ(alone.face, faceOf(*scene, qObject, 0));
        EXPECT_NEAR(alone.t, 3.0f - 0.45f, 1e-5f);
        const Hit h = cast(grid, down);
        EXPECT_EQ(h.face, faceOf(*scene, fObject, 0));
        EXPECT_NEAR(h.t, 3.0f - 0.35f, 1e-5f);
        SdGridIntersector::useWalkAhead(was);
    }
}
