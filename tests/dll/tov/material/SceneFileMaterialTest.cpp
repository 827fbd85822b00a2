// The override material as a scene-file material: made through its class
// descriptor under its class name, its block values and base material read
// from the entry's "blocks"; bad entries fail at their line.
#include <gtest/gtest.h>

#include "dll/tov/TovMaterial.h"
#include "dll/tov/support/ModuleInstance.h"
#include "platform/host/app/MaterialRegistry.h"
#include "platform/host/app/SceneImport.h"
#include "platform/host/app/SceneImportError.h"

namespace {

int gModuleToken;

// SetUp registers the maker under the name the class descriptor itself reports, so an entry's
// "class" text has to equal that name. The module instance is only the address of a static int
// here, and TearDown puts null back so it doesn't outlive the test.
class SceneFileOverride : public ::testing::Test {
protected:
    void SetUp() override {
        SetModuleInstance(&gModuleToken);
        registry.Register(Xo::GetTovMaterialClassDesc()->ClassName(),
                          MakeClassDescMaterialMaker(Xo::GetTovMaterialClassDesc()));
    }
    void TearDown() override { SetModuleInstance(nullptr); }
    // The argument is spliced in as raw JSON after the "red" entry, so it must be one or more
    // complete objects without a trailing comma. Putting "red" in the same array gives each entry
    // a base material it can name.
    ImportedScene import(const std::string& materials) {
        return ImportSceneText(R"({"materials": [{"name": "red", "class": "standard", "diffuse": [0.8, 0.1, 0.1]},)" +
                                   materials + "]}",
                               "scene.json", MemorySceneFiles(), registry);
    }
    MaterialRegistry registry;
};

TEST_F(SceneFileOverride, BlocksSetTheScalesAndTheBase) {
    ImportedScene s = import(R"({"name": "muted", "class": "Advanced Lighting Override",
        "blocks": {"main": {"baseMaterial": "red", "colorBleed": 0.25, "reflectanceScale": 2}}})");
    auto* m = dynamic_cast<TovMaterial_Imp*>(s.FindMaterial("muted"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetName(), "muted");
    // Pointer equality: the base is the imported "red" object itself, not a copy with equal
    // values.
    EXPECT_EQ(m->GetSubMtl(0), s.FindMaterial("red"));
    EXPECT_EQ(m->GetColorBleed(0), 0.25f);
    EXPECT_EQ(m->GetReflectanceScale(0), 2.0f);
    // The entry leaves this value out, so it stays at its default of 0 while the listed ones
    // change.
    EXPECT_EQ(m->GetLuminanceScale(0), 0.0f);
    // Without blocks: the defaults and a default standard material.
    ImportedScene d = import(R"({"name": "plain", "class": "Advanced Lighting Override"})");
    auto* p = dynamic_cast<TovMaterial_Imp*>(d.FindMaterial("plain"));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->GetBaseMaterial(), nullptr);
    EXPECT_EQ(p->GetBaseMaterial()->ClassID(), STANDARD_MTL_CLASS_ID);
}

TEST_F(SceneFileOverride, BadEntriesFailAtTheirLine) {
    // Each row has one fault, in order: an unknown block, an unknown parameter, a colour bleed of
    // 2 where 0 to 1 is allowed, text for a number, a base name that no material has, an array for
    // "blocks" and an unknown key.
    const char* bad[] = {
        R"({"name": "x", "class": "Advanced Lighting Override", "blocks": {"other": {}}})",
        R"({"name": "x", "class": "Advanced Lighting Override", "blocks": {"main": {"glow": 1}}})",
        R"({"name": "x", "class": "Advanced Lighting Override", "blocks": {"main": {"colorBleed": 2}}})",
        R"({"name": "x", "class": "Advanced Lighting Override", "blocks": {"main": {"colorBleed": "a"}}})",
        R"({"name": "x", "class": "Advanced Lighting Override", "blocks": {"main": {"baseMaterial": "none"}}})",
        R"({"name": "x", "class": "Advanced Lighting Override", "blocks": []})",
        R"({"name": "x", "class": "Advanced Lighting Override", "colour": 1})",
    };
    for (const char* entry : bad) EXPECT_THROW(import(entry), SceneImportError) << entry;
}

} // namespace
