// Reflectance and transmittance clamps, and the light luminous faces emit.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dll/tov/core/radiosity/scene/objects/ObjectFixture.h"
#include "platform/host/Mtl.h"

namespace Xo::test {
namespace {

using Spectrum = CoSpectrumT<float>;

// True when no channel is NaN or infinite, the trace a division by a zero channel would leave.
bool finite(const Spectrum& s) { return std::isfinite(s.r) && std::isfinite(s.g) && std::isfinite(s.b); }

TEST(SdSurfaceTerms, ReflectanceClampTable) {
    // Brings the brightest channel, 1.2, down to 0.999. The other two shrink by the same k =
    // 0.8325, so 0.5 becomes 0.41625.
    const float k = 0.999f / 1.2f;
    // Empty braces stand for black. A channel over its limit scales R as a whole: 0.8 against 0.4
    // halves R to 0.4, 0.2, 0.1. T then has to fit the room R leaves under the limit: 1 - 0.2 =
    // 0.8, so a T of 0.9, 0.1, 0.1 is multiplied by 8/9. Where R already fills the limit, T goes
    // to black.
    const struct {
        const char* name;
        Spectrum r, t, limit, expectR, expectT;
    } cases[] = {
        {"within limits", {0.5f, 0.4f, 0.3f}, {0.1f, 0.1f, 0.1f}, {1, 1, 1}, {0.5f, 0.4f, 0.3f}, {0.1f, 0.1f, 0.1f}},
        {"R above one scaled to 0.999", {0.5f, 1.2f, 0.3f}, {}, {1, 1, 1}, {0.5f * k, 0.999f, 0.3f * k}, {}},
        {"R above a channel limit", {0.8f, 0.4f, 0.2f}, {}, {0.4f, 1, 1}, {0.4f, 0.2f, 0.1f}, {}},
        {"T scaled as a whole", {0.2f, 0.2f, 0.2f}, {0.9f, 0.1f, 0.1f}, {1, 1, 1}, {0.2f, 0.2f, 0.2f},
         {0.8f, 0.8f / 9.0f, 0.8f / 9.0f}},
        {"excluded: zero limit", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {}, {}},
        // Zero channels against limits they cannot meet: no division by them.
        {"zero R channel, negative limit", {0.5f, 0.0f, 0.5f}, {}, {1, -0.2f, 1}, {0.5f, 0.0f, 0.5f}, {}},
        {"zero T channel, no room", {0.6f, 0.6f, 0.6f}, {0.0f, 0.3f, 0.0f}, {0.6f, 0.6f, 0.6f},
         {0.6f, 0.6f, 0.6f}, {}},
        {"all zero", {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // The clamp edits both arguments in place, so it is given copies and the table row keeps
        // its inputs.
        Spectrum r = c.r, t = c.t;
        sdClampReflectance(r, t, c.limit);
        SCOPED_TRACE(c.name);
        // A failed ASSERT leaves the test body, so a row with a non-finite result also stops the
        // rows after it.
        ASSERT_TRUE(finite(r) && finite(t));
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(r[ch], c.expectR[ch], 1e-6f);
            EXPECT_NEAR(t[ch], c.expectT[ch], 1e-6f);
        }
    }
}

TEST(SdSurfaceTerms, ClampedTermsStayWithinTheLimitAndFinite) {
    std::mt19937 rng(42);
    // Going up to 1.6 produces reflectances above the 0.999 cap as well as limits above one.
    std::uniform_real_distribution<float> value(0.0f, 1.6f);
    // Both bounds are inclusive, so about one channel in four is zero and zero inputs regularly
    // meet zero limits.
    std::uniform_int_distribution<int> zero(0, 3);
    for (int i = 0; i < 5000; ++i) {
        Spectrum r, t, x;
        for (int c = 0; c < 3; ++c) {
            r[c] = zero(rng) == 0 ? 0.0f : value(rng);
            t[c] = zero(rng) == 0 ? 0.0f : value(rng);
            x[c] = zero(rng) == 0 ? 0.0f : value(rng);
        }
        // The clamp overwrites its arguments; the hue checks below need the colours from before
        // it.
        const Spectrum r0 = r, t0 = t;
        sdClampReflectance(r, t, x);
        ASSERT_TRUE(finite(r) && finite(t));
        // The cap holds whatever the limit is: with a limit of 1.6 in each channel, R still stops
        // at 0.999.
        EXPECT_LE(r.maxChannel(), 0.999f + 1e-6f);
        for (int c = 0; c < 3; ++c) {
            // The limits drawn here are never negative, so scaling down to black can always meet
            // them. With the negative limit in the table above, this check would fail on a zero
            // channel.
            EXPECT_LE(r[c], x[c] + 1e-5f);
            EXPECT_LE(r[c] + t[c], x[c] + 1e-5f);
        }
        // Both are scaled as a whole: colours keep their hue.
        for (int c = 1; c < 3; ++c) {
            // Hue is compared as the ratio to channel 0. The guards skip zero divisors and colours
            // that were scaled to black, which have no ratio left. The tolerance is relative
            // because a small channel 0 makes the ratio large.
            if (r0[0] > 0 && r0[c] > 0 && r[0] > 0) {
                EXPECT_NEAR(r[c] / r[0], r0[c] / r0[0], 1e-3f * (r0[c] / r0[0]));
            }
            if (t0[0] > 0 && t0[c] > 0 && t[0] > 0) {
                EXPECT_NEAR(t[c] / t[0], t0[c] / t0[0], 1e-3f * (t0[c] / t0[0]));
            }
        }
    }
}

TEST(SdSurfaceTerms, SpecularTermsClampedAgainstTheLeafTerms) {
    SdFlatNode leaf;
    leaf._reflectance = Spectrum(0.5f, 0.2f, 0.0f);
    leaf._transmittance = Spectrum(0.3f, 0.0f, 0.0f);
    Spectrum specR(0.5f, 0.3f, 0.2f), specT(0.4f, 0.4f, 0.0f);
    // Reads the diffuse terms from the leaf and clamps the two specular colours in place. Unlike
    // sdClampReflectance it treats channels separately: specR loses its red entirely while green
    // and blue keep their values, so the hue may change.
    clampSurfaceTerms(&leaf, specR, specT, Spectrum(0.7f, 0.9f, 1.0f));
    EXPECT_FLOAT_EQ(specT.r, 0.3f);         // 1 - 0.7
    EXPECT_NEAR(specT.g, 0.1f, 1e-6f);      // 1 - 0.9
    EXPECT_FLOAT_EQ(specT.b, 0.0f);
    EXPECT_FLOAT_EQ(specR.r, 0.0f);         // 0.7 - 0.8 is negative
    EXPECT_NEAR(specR.g, 0.3f, 1e-6f);      // 0.3 + 0.2 within 0.9
    EXPECT_FLOAT_EQ(specR.b, 0.2f);
}

// ---------------------------------------------------------------- emission

std::shared_ptr<StdMtl> emitter(const Color& c) {
    auto m = std::make_shared<StdMtl>();
    // Selects the colour as the source of self-illumination; a plain StdMtl without this switch is
    // expected to emit nothing.
    m->SetSelfIllumColorOn(true);
    m->SetSelfIllumColor(c);
    return m;
}

// Owns the node and the mesh data that makeObject is given. The node is passed as a raw pointer,
// so a test declares its scene before the object and the object is destroyed first.
struct EmissionScene {
    std::unique_ptr<INode> node = std::make_unique<INode>("lamp");
    std::vector<Point3> verts;
    std::vector<FixtureFace> faces;

    // n triangles in a row, face i with material id ids[i].
    explicit EmissionScene(const std::vector<MtlID>& ids) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const float x = float(i);
            verts.push_back({x, 0, 0});
            verts.push_back({x + 1, 0, 0});
            verts.push_back({x, 1, 0});
            // Triangles share no vertices, even where their corners touch: face 2 uses vertices 6,
            // 7 and 8.
            const std::uint32_t b = std::uint32_t(3 * i);
            faces.push_back({{b, b + 1, b + 2}, 0, ids[i]});
        }
    }
};

TEST(SdFaceEmission, RunsMergeConsecutiveEqualColours) {
    // Sub-materials: 0 dark, 1 and 2 emit colours that differ in blue by
    // one ulp, 3 emits another colour.
    auto multi = std::make_shared<MultiMtl>(4);
    multi->SetSubMtl(0, std::make_shared<StdMtl>());
    const float blue = 0.25f;
    multi->SetSubMtl(1, emitter(Color(1.0f, 0.5f, blue)));
    // The next float above 0.25. Faces 1 and 2 land in separate runs only if colours are compared
    // exactly; a tolerance would merge them.
    multi->SetSubMtl(2, emitter(Color(1.0f, 0.5f, std::nextafter(blue, 1.0f))));
    multi->SetSubMtl(3, emitter(Color(0.1f, 0.2f, 0.3f)));
    // faces:           0  1  2  3  4  5  6  7
    EmissionScene scene({1, 1, 2, 3, 0, 3, 1, 5});
    scene.node->SetMtl(multi);
    auto object = makeObject(scene.verts, scene.faces, false, scene.node.get());
    object->computeAreaAndEmission(0);

    // Face 7: material id 5 -> sub-material 5 mod 4 = 1.
    const struct { std::uint32_t first, last; Color c; } expected[] = {
        {0, 1, Color(1.0f, 0.5f, blue)},
        {2, 2, Color(1.0f, 0.5f, std::nextafter(blue, 1.0f))},
        {3, 3, Color(0.1f, 0.2f, 0.3f)},
        {5, 5, Color(0.1f, 0.2f, 0.3f)},
        {6, 7, Color(1.0f, 0.5f, blue)},
    };
    ASSERT_EQ(object->_nbEmissionRuns, std::size(expected));
    ASSERT_EQ(object->_emissionRuns.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const SdEmissionRun& run = object->_emissionRuns[i];
        EXPECT_EQ(run.first, expected[i].first);
        EXPECT_EQ(run.last, expected[i].last);
        // A run stores the material colour times pi, so green 0.5 becomes about 1.5708.
        // EXPECT_FLOAT_EQ accepts 4 ulps and cannot tell the two nearly equal blues apart; the run
        // bounds above do that.
        EXPECT_FLOAT_EQ(run.r, expected[i].c.r * 3.1415927f);
        EXPECT_FLOAT_EQ(run.g, expected[i].c.g * 3.1415927f);
        EXPECT_FLOAT_EQ(run.b, expected[i].c.b * 3.1415927f);
    }
    // Face 4 lies in the gap between runs 3..3 and 5..5, so the lookup must return black rather
    // than a neighbouring run.
    for (std::uint32_t f = 0; f < 8; ++f) {
        const Spectrum e = object->getFaceEmission(&object->_faces[f]);
        EXPECT_EQ(object->_faces[f].isEmitting(), f != 4) << f;
        EXPECT_EQ(e.isZero(), f == 4) << f;
    }
    // Unit right triangles.
    EXPECT_FLOAT_EQ(object->_area, 8 * 0.5f);
}

TEST(SdFaceEmission, NothingEmitsWithoutAUsableMaterial) {
    // The excluded face has a material that would emit, so the flag alone has to keep it dark. The
    // black emitter has its colour switched on but nothing to give.
    const struct { const char* name; std::shared_ptr<Mtl> mtl; std::uint16_t faceFlags; } cases[] = {
        {"no material", nullptr, 0},
        {"multi-material without sub-materials", std::make_shared<MultiMtl>(0), 0},
        {"excluded face", emitter(Color(1, 1, 1)), SdFace::Excluded},
        {"self-illumination amount, not colour", std::make_shared<StdMtl>(), 0},
        {"black emitter", emitter(Color(0, 0, 0)), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmissionScene scene({0, 0});
        scene.faces[0].flags = scene.faces[1].flags = c.faceFlags;
        scene.node->SetMtl(c.mtl);
        auto object = makeObject(scene.verts, scene.faces, false, scene.node.get());
        // A stale mark from an earlier evaluation does not survive.
        object->_faces[1]._flags |= SdFace::Luminous;
        object->computeAreaAndEmission(0);
        EXPECT_EQ(object->_nbEmissionRuns, 0u);
        EXPECT_TRUE(object->_emissionRuns.empty());
        for (int f = 0; f < 2; ++f)
            EXPECT_FALSE(object->_faces[f]._flags & SdFace::Luminous);
    }
}

TEST(SdFaceEmission, TwoSidedFacesCountTwiceAndNoFacesCountsNothing) {
    EmissionScene scene({0, 0, 0});
    scene.faces[1].flags = SdFace::TwoSided;
    scene.node->SetMtl(emitter(Color(1, 1, 1)));
    auto object = makeObject(scene.verts, scene.faces, false, scene.node.get());
    object->computeAreaAndEmission(0);
    // Half a unit for faces 0 and 2 and twice that for the two-sided face 1: four halves, 2.0.
    EXPECT_FLOAT_EQ(object->_area, 4 * 0.5f);
    EXPECT_TRUE(object->hasTwoSidedFaces());
    EXPECT_EQ(object->_nbEmissionRuns, 1u);

    // Set after a full evaluation, so the next call has to replace an area of 2.0 and one run with
    // zeros.
    object->_flags |= SdObject::NoFaces;
    object->computeAreaAndEmission(0);
    EXPECT_EQ(object->_area, 0.0f);
    EXPECT_EQ(object->_nbEmissionRuns, 0u);
    EXPECT_TRUE(object->getFaceEmission(&object->_faces[0]).isZero());
}

} // namespace
} // namespace Xo::test
