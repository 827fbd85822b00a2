// Material conversion: which faces share an engine material, and what the
// converted reflection, transmission and opacity are.
#include <gtest/gtest.h>

#include <memory>

#include "dll/tov/SdObjectBuilder.h"
#include "dll/tov/core/radiosity/distributions/CombinedBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiSimpleSpecularBtdf.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/support/RadiosityShadeContext.h"
#include "dll/tov/core/radiosity/scene/builder/SceneFixtures.h"

using namespace Xo;
using namespace SceneFixtures;
using Spectrum = CoSpectrumT<float>;

namespace {

// Declaration order matters: members are initialised from top to bottom, and objects is built from
// builder. A converter also bounds sharing, since materials are reused only within its builder's
// scene.
struct Converter {
    SdSceneBuilder builder{false};
    SdObjectBuilder objects{makeObjectBuilder(builder, false)};
    Interval validity = FOREVER;

    // The returned pointer belongs to the builder's scene, so it must not be used after the
    // Converter is gone. The defaults stand for face id 0, a fixed wire colour and full
    // visibility.
    SdMaterial* convert(Mtl* m, std::uint16_t id = 0, std::uint32_t wire = 0x00406080, float v = 1.0f)
    {
        return objects.convertMaterial(0, m, id, wire, v, validity);
    }
};

// What a material gives at a point without maps.
struct Evaluated {
    Spectrum reflectance, specularTransmittance, diffuseTransmittance, limit;
};

// Reads the material through its distributions, as a user of it would. With no transmission
// distribution the two transmittances keep their default value, which is what the empty braces in
// the expected tables compare with. The limit is the opacity, and comes out as 1 where the
// material stores none.
Evaluated evaluate(const SdMaterial& m)
{
    RadiosityShadeContext sc(0, 1);
    DiSurfPoint point;
    Evaluated e;
    e.reflectance = m.getBrdf()->diffuseReflectance(point, &sc);
    if (const DiBtdf* btdf = m.getBtdf()) {
        e.specularTransmittance = btdf->specularReflectance(point, &sc);
        e.diffuseTransmittance = btdf->diffuseReflectance(point, &sc);
    }
    e.limit = m.evaluateLimit(point, &sc);
    return e;
}

// Compares channel by channel; the margin of 1e-5 only absorbs float rounding, so a missing factor
// such as an extra pi would be caught.
void expectSpectrum(const Spectrum& got, const Spectrum& want, const char* what)
{
    EXPECT_NEAR(got.r, want.r, 1e-5f) << what;
    EXPECT_NEAR(got.g, want.g, 1e-5f) << what;
    EXPECT_NEAR(got.b, want.b, 1e-5f) << what;
}

} // namespace

// The reflectance is the albedo: the diffuse colour (or the wire colour)
// itself, times opacity and visibility; what is not opaque is transmitted.
TEST(MaterialConversion, ReflectanceTransmissionAndOpacity)
{
    // Four looks that differ in what passes through. For glass, transparency 0.4 leaves an opacity
    // of 0.6, so the reflectance is 0.5 x 0.6 = 0.3, and the filter colour gives 0.4, 0.2 and 0.1
    // straight through. Frosted adds translucency, weighted by the same opacity: 0.5 x 0.6 = 0.3.
    // Paper has no transparency, so its reflectance stays 0.5.
    auto opaque = makeMaterial("opaque", Color(0.6f, 0.4f, 0.2f));
    auto glass = makeMaterial("glass", Color(0.5f, 0.5f, 0.5f));
    glass->SetTransparency(0.4f);
    glass->SetFilterColor(Color(1.0f, 0.5f, 0.25f));
    auto frosted = makeMaterial("frosted", Color(0.5f, 0.5f, 0.5f));
    frosted->SetTransparency(0.4f);
    frosted->SetTranslucency(Color(0.5f, 0.5f, 0.5f));
    auto paper = makeMaterial("paper", Color(0.5f, 0.5f, 0.5f));
    paper->SetTranslucency(Color(0.2f, 0.4f, 0.6f));
    const Color wire = Color::FromRGBWord(0x00406080);
    const Spectrum wireAlbedo(wire.r, wire.g, wire.b);

    enum class Btdf { None, Specular, Diffuse, Combined };
    // The visibility acts like one more opacity factor: at 0.5, the opaque 0.6 red reflects 0.3,
    // and the hidden half goes straight through unfiltered as 0.5. That is why even a plain wire
    // colour gains a specular transmission once it is partly visible.
    struct Case {
        const char* what;
        Mtl* material;
        float visibility;
        Spectrum reflectance, specular, diffuse, limit;
        Btdf btdf;
    } cases[] = {
        {"wire colour", nullptr, 1.0f, wireAlbedo, {}, {}, Spectrum(1.0f), Btdf::None},
        {"wire colour, half visible", nullptr, 0.5f, wireAlbedo * 0.5f, Spectrum(0.5f), {}, Spectrum(0.5f),
         Btdf::Specular},
        {"opaque", opaque.get(), 1.0f, Spectrum(0.6f, 0.4f, 0.2f), {}, {}, Spectrum(1.0f), Btdf::None},
        {"opaque, half visible", opaque.get(), 0.5f, Spectrum(0.3f, 0.2f, 0.1f), Spectrum(0.5f), {},
         Spectrum(0.5f), Btdf::Specular},
        // Filter colour x transparency goes through; the rest is opaque.
        {"transparent", glass.get(), 1.0f, Spectrum(0.3f), Spectrum(0.4f, 0.2f, 0.1f), {}, Spectrum(0.6f),
         Btdf::Specular},
        {"transparent and translucent", frosted.get(), 1.0f, Spectrum(0.3f), Spectrum(0.4f), Spectrum(0.3f),
         Spectrum(0.6f), Btdf::Combined},
        {"translucent only", paper.get(), 1.0f, Spectrum(0.5f), {}, Spectrum(0.2f, 0.4f, 0.6f), Spectrum(1.0f),
         Btdf::Diffuse},
    };
    for (const Case& c : cases) {
        // A new converter for each case, so no result can come from a material shared with an
        // earlier one.
        Converter conv;
        SdMaterial* m = conv.convert(c.material, 0, 0x00406080, c.visibility);
        ASSERT_TRUE(m) << c.what;
        // For a wire colour the expected host material is null, so code that reads it back has to
        // allow for that.
        EXPECT_EQ(m->getHostMaterial(), c.material) << c.what;
        const Evaluated e = evaluate(*m);
        expectSpectrum(e.reflectance, c.reflectance, c.what);
        expectSpectrum(e.specularTransmittance, c.specular, c.what);
        expectSpectrum(e.diffuseTransmittance, c.diffuse, c.what);
        expectSpectrum(e.limit, c.limit, c.what);
        const DiBtdf* btdf = m->getBtdf();
        // The values alone would not tell one class from another, so the type is checked as well.
        // The combined kind must hold a specular and a diffuse part, each of the same class that
        // is used when it stands alone.
        switch (c.btdf) {
        case Btdf::None: EXPECT_EQ(btdf, nullptr) << c.what; break;
        case Btdf::Specular: EXPECT_TRUE(dynamic_cast<const DiSimpleSpecularBtdf*>(btdf)) << c.what; break;
        case Btdf::Diffuse: EXPECT_TRUE(dynamic_cast<const DiLambertianBtdf*>(btdf)) << c.what; break;
        case Btdf::Combined: {
            auto* combined = dynamic_cast<const CombinedBtdf*>(btdf);
            ASSERT_TRUE(combined) << c.what;
            EXPECT_TRUE(dynamic_cast<const DiSimpleSpecularBtdf*>(&combined->getSpecularPart())) << c.what;
            EXPECT_TRUE(dynamic_cast<const DiLambertianBtdf*>(&combined->getDiffusePart())) << c.what;
            break;
        }
        }
        // Only what lets light through keeps an opacity.
        EXPECT_EQ(m->_limit != nullptr, c.limit.r < 1.0f) << c.what;
    }
}

// Through the object builder, a face reflects its material's albedo: a
// host diffuse colour and a wire colour reach the element as they are.
TEST(MaterialConversion, FacesReflectTheAlbedo)
{
    auto root = INode::CreateRootNode();
    INode* grey = addNode(*root, "grey", makePlaneMesh(1, 1.0f), makeMaterial("grey", Color(0.7f, 0.5f, 0.3f)));
    INode* bare = addNode(*root, "bare", makePlaneMesh(1, 1.0f), nullptr);
    bare->SetWireColor(0x00336699);
    SdSceneBuilder builder(false);
    // The node without a material takes the wire-colour path, the other the host-material path;
    // both are read from the first element the builder made.
    for (INode* node : {grey, bare}) {
        auto object = buildObject(builder, node, false);
        ASSERT_TRUE(object);
        const Spectrum r = object->_flatNodes[0]._reflectance;
        const Color want = node == grey ? Color(0.7f, 0.5f, 0.3f) : Color::FromRGBWord(0x00336699);
        expectSpectrum(r, Spectrum(want.r, want.g, want.b), node->GetName());
    }
}

// One engine material per host material and visibility; the face's
// material id counts only below a multi-material.
TEST(MaterialConversion, SharingFollowsTheKey)
{
    // Two materials of one name must not be merged, or the second would show the first one's
    // colour.
    auto red = makeMaterial("paint", Color(1.0f, 0.0f, 0.0f));
    auto blue = makeMaterial("paint", Color(0.0f, 0.0f, 1.0f));  // same name, another material
    auto inner = std::make_shared<MultiMtl>(2, "inner");
    inner->SetSubMtl(0, red);
    inner->SetSubMtl(1, blue);
    auto outer = std::make_shared<MultiMtl>(1, "outer");
    outer->SetSubMtl(0, inner);

    Converter conv;
    SdMaterial* base = conv.convert(red.get());
    EXPECT_EQ(conv.convert(red.get()), base);
    // A plain material looks the same whatever id the face has, so putting the id in the key would
    // only produce duplicates.
    EXPECT_EQ(conv.convert(red.get(), 7), base) << "no multi-material below: the id is not in the key";
    EXPECT_NE(conv.convert(red.get(), 0, 0, 0.5f), base) << "another visibility";
    EXPECT_NE(conv.convert(blue.get()), base) << "equal names, different materials";
    // Going through the multi-material also makes entries of its own: id 0 ends at red, but is
    // stored apart from the material converted from red directly.
    EXPECT_NE(conv.convert(inner.get(), 0), conv.convert(inner.get(), 1)) << "a multi-material's look follows the id";
    EXPECT_EQ(conv.convert(inner.get(), 1), conv.convert(inner.get(), 1));

    SdMaterial* wire = conv.convert(nullptr, 0, 0x00112233);
    // The id is ignored for wire colours too, while a single step in the lowest byte or another
    // visibility makes a new material.
    EXPECT_EQ(conv.convert(nullptr, 5, 0x00112233), wire);
    EXPECT_NE(conv.convert(nullptr, 0, 0x00112234), wire);
    EXPECT_NE(conv.convert(nullptr, 0, 0x00112233, 0.25f), wire);
    // The eight are red at full and at half visibility, blue, the multi-material under ids 0 and
    // 1, and the wire colour three times: as given, one step off, and at 0.25 visibility. Repeated
    // requests must add nothing.
    EXPECT_EQ(conv.builder.getScene()._materials.size(), 8u);
}

// Each number of a wire-colour key keeps its own text, and host keys carry
// the material's address and, on request, the material id.
TEST(MaterialConversion, KeysSpellEveryNumberApart)
{
    // The lowest byte comes first: CC is 204/255 = 0.8, 33 is 51/255 = 0.2 and FF is 1, followed
    // by the visibility. Nine significant digits tell any two floats apart, and the spaces stop
    // neighbouring numbers from running together.
    EXPECT_EQ(SdObjectBuilder::materialKey(nullptr, 0x00FF33CC, 0.5f, false, 0), "0.800000012 0.200000003 1 0.5");
    auto m = makeMaterial("brick", Color(0.5f, 0.5f, 0.5f));
    // Id 3 is passed here as well, but without the request for it, so it must not appear. The two
    // keys then differ by exactly the trailing " 3".
    const std::string plain(SdObjectBuilder::materialKey(m.get(), 0, 1.0f, false, 3).str());
    const std::string withId(SdObjectBuilder::materialKey(m.get(), 0, 1.0f, true, 3).str());
    char address[40];
    // The cast gives %zX the size_t it expects. At 64 bits the text takes 20 characters and the
    // terminator, so it fits the buffer.
    std::snprintf(address, sizeof address, " 0x%zX ", std::size_t(reinterpret_cast<std::uintptr_t>(m.get())));
    // Searching backwards from position 0 finds the text only at the very start, so this tests for
    // a prefix: the name, then the address that keeps equal names apart.
    EXPECT_EQ(plain.rfind("brick" + std::string(address), 0), 0u) << plain;
    EXPECT_EQ(withId, plain + " 3");
}

// Nodes that show one host material at one visibility share it; another
// visibility converts again.
TEST(MaterialConversion, NodesShareByMaterialAndVisibility)
{
    auto root = INode::CreateRootNode();
    auto grey = makeMaterial("grey", Color(0.5f, 0.5f, 0.5f));
    INode* a = addNode(*root, "a", makePlaneMesh(2, 1.0f), grey);
    INode* b = addNode(*root, "b", makePlaneMesh(1, 1.0f), grey);
    INode* faded = addNode(*root, "faded", makePlaneMesh(1, 1.0f), grey);
    // Set before the objects are built, because the visibility goes into the key at that moment.
    faded->SetVisibility(0, 0.5f);
    SdSceneBuilder builder(true);
    auto oa = buildObject(builder, a);
    auto ob = buildObject(builder, b);
    auto of = buildObject(builder, faded);
    ASSERT_TRUE(oa && ob && of);
    // The first plane has several faces, yet they share one entry; materials are listed once per
    // object, not once per face.
    ASSERT_EQ(oa->_nbMaterials, 1u);
    EXPECT_EQ(oa->_materials[0], ob->_materials[0]);
    EXPECT_NE(of->_materials[0], oa->_materials[0]);
    // Three nodes and one host material leave two engine materials: one at full visibility for a
    // and b, one at half for the faded node.
    EXPECT_EQ(builder.getScene()._materials.size(), 2u);
}

// The answer decides whether the face id belongs in the key. It depends on the type of the
// material itself: a multi-material without a single slot still counts, and null, the wire-colour
// case, does not.
TEST(MaterialConversion, ContainsMultiMaterialAtAnyDepth)
{
    auto plain = makeMaterial("plain", Color(0.5f, 0.5f, 0.5f));
    auto flat = std::make_shared<MultiMtl>(1, "flat");
    flat->SetSubMtl(0, plain);
    auto nested = std::make_shared<MultiMtl>(1, "nested");
    nested->SetSubMtl(0, flat);
    EXPECT_FALSE(SdObjectBuilder::containsMultiMaterial(nullptr));
    EXPECT_FALSE(SdObjectBuilder::containsMultiMaterial(plain.get()));
    EXPECT_TRUE(SdObjectBuilder::containsMultiMaterial(flat.get()));
    EXPECT_TRUE(SdObjectBuilder::containsMultiMaterial(nested.get()));
    EXPECT_TRUE(SdObjectBuilder::containsMultiMaterial(std::make_shared<MultiMtl>(0, "empty").get()));
}
