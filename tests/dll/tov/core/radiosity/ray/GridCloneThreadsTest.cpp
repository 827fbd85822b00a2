// Clones casting on several threads at once share the records and their
// stamps, and still find exactly the hits of a single thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>
#include <thread>
#include <vector>

#include "RayTestScenes.h"
#include "dll/tov/core/radiosity/GridIntersectorFactory.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"

namespace {

using namespace XoRayTest;
using Xo::SdFace;
using Xo::GridNS::SdGridIntersector;

struct Result {
    SdFace* face;
    float t;
    float u, v;
};

// A room with a few spheres and a dense cluster (nested levels), rays from
// random faces in cosine-distributed directions, as the solver casts them.
TEST(GridCloneThreads, ClonesOnSeveralThreadsFindTheSingleThreadHits) {
    SceneMaker maker;
    MeshSpec room, things;
    addRoom(room, P3(-5, -5, 0), P3(5, 5, 3), 8);
    addSphere(things, P3(-2, 1, 1), 0.8f, 10, 14);
    addSphere(things, P3(2, -1, 1.5f), 0.5f, 8, 10);
    for (int i = 0; i < 20; ++i) addSphere(things, P3(0.05f * float(i % 5), 0.05f * float(i / 5), 1), 0.04f, 4, 6);
    maker.add(room);
    maker.add(things);
    auto scene = maker.finish();
    auto prototype = Xo::SdGridIntersectorFactory().createIntersector(scene);
    prototype->_minDistance = scene->getRayEpsilon();

    std::vector<SdFace*> faces;
    for (std::uint32_t o = 0; o < scene->getNbObjects(); ++o)
        for (std::uint32_t f = 0; f < scene->getObject(o)->getNbFaces(); ++f)
            faces.push_back(&scene->getObject(o)->_faces[f]);
    struct Ray {
        P3 origin;
        V3 direction;
        SdFace* from;
    };
    std::vector<Ray> rays;
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    for (int i = 0; i < 6000; ++i) {
        SdFace* f = faces[std::size_t(u01(rng) * float(faces.size())) % faces.size()];
        const P3 o = SdFace::evalPosition(f, 0.3f * u01(rng) + 0.1f, 0.3f * u01(rng) + 0.1f);
        rays.push_back({o, cosineDirection(rng, SdFace::getPlaneNormal(f)), f});
    }

    auto castAll = [&](Xo::SdIntersector& r, std::vector<Result>& out) {
        out.resize(rays.size());
        for (std::size_t i = 0; i < rays.size(); ++i) {
            r._rejectFace0 = rays[i].from;
            Result& res = out[i];
            res = Result{nullptr, 0, 0, 0};
            if (r.intersect(rays[i].origin, rays[i].direction, FLT_MAX, nullptr)) {
                res.face = r._hitFace;
                res.t = r._maxDistance;
                r.getHitParams(res.u, res.v);
            }
        }
    };
    std::vector<Result> reference;
    {
        auto single = prototype->clone();
        castAll(*single, reference);
    }
    // The room is closed: every ray from its inside hits something.
    for (const Result& r : reference) ASSERT_NE(r.face, nullptr);

    constexpr int kThreads = 4;
    std::vector<std::vector<Result>> results(kThreads);
    std::vector<std::vector<std::uint64_t>> numbers(kThreads);
    std::vector<Xo::RCShdPtr<Xo::SdIntersector>> clones;
    for (int k = 0; k < kThreads; ++k) clones.push_back(prototype->clone());
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            Xo::SdIntersector& r = *clones[std::size_t(k)];
            // Twice, so that the threads overlap on the shared stamps.
            castAll(r, results[std::size_t(k)]);
            castAll(r, results[std::size_t(k)]);
            for (int i = 0; i < 100; ++i) {
                r.intersect(rays[std::size_t(i)].origin, rays[std::size_t(i)].direction, FLT_MAX, nullptr);
                numbers[std::size_t(k)].push_back(static_cast<const SdGridIntersector&>(r)._rayNumber);
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int k = 0; k < kThreads; ++k) {
        SCOPED_TRACE(k);
        int diff = 0;
        for (std::size_t i = 0; i < rays.size(); ++i) {
            const Result& a = results[std::size_t(k)][i];
            const Result& b = reference[i];
            diff += a.face != b.face || a.t != b.t || a.u != b.u || a.v != b.v;
        }
        EXPECT_EQ(diff, 0);
    }
    // Every ray of every clone had a number of its own.
    std::vector<std::uint64_t> all;
    for (const auto& n : numbers) all.insert(all.end(), n.begin(), n.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.front() > 0, true);
}

} // namespace
