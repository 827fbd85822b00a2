// The override material: a plain renderer context sees its base material
// unchanged, the module's own shade context sees the overrides; colour
// bleed and saturation; the validator; failed base channels; sub-material,
// reset, clone and update.
#include <gtest/gtest.h>

#include "dll/tov/TovMaterial.h"
#include "dll/tov/support/ModuleInstance.h"
#include "dll/tov/support/RadiosityShadeContext.h"
#include "platform/host/AppId.h"
#include "platform/host/ChunkStream.h"
#include "platform/host/ShadeContext.h"
#include "platform/host/ui/AutoParamDlg.h"
#include "platform/win/Dialogs.h"

namespace {

int gModuleToken;

class OverrideMaterial : public ::testing::Test {
protected:
    void SetUp() override {
        SetModuleInstance(&gModuleToken);
        base.SetDiffuse(Color(0.8f, 0.2f, 0.1f));
        base.SetSelfIllumColorOn(true);
        base.SetSelfIllumColor(Color(1.0f, 0.5f, 0.0f));
        base.SetTransparency(0.3f);
        base.SetFilterColor(Color(0.5f, 1.0f, 1.0f));
        material.SetSubMtl(0, &base);
    }
    void TearDown() override { SetModuleInstance(nullptr); }
    void update() {
        Interval valid = FOREVER;
        material.Update(0, valid);
    }

    StdMtl base{"base"};
    TovMaterial_Imp material{false};
};

void expectColor(const Color& a, const Color& b, float tol = 1e-6f) {
    EXPECT_NEAR(a.r, b.r, tol);
    EXPECT_NEAR(a.g, b.g, tol);
    EXPECT_NEAR(a.b, b.b, tol);
}

TEST(ColorBleed, Table) {
    struct Case {
        Color in;
        float bleed;
        Color out;
    } cases[] = {
        {Color(1, 0, 0), 0.5f, Color(0.6666667f, 0.1666667f, 0.1666667f)},
        {Color(0.5f, 0.25f, 0.25f), 2.0f, Color(0.5f, 0.0f, 0.0f)},  // saturation doubled, clamped to 1
        {Color(0.3f, 0.6f, 0.9f), 1.0f, Color(0.3f, 0.6f, 0.9f)},
        {Color(0.3f, 0.6f, 0.9f), 0.0f, Color(0.6f, 0.6f, 0.6f)},
        {Color(0, 0, 0), 3.0f, Color(0, 0, 0)},
        {Color(0.2f, 0.2f, 0.2f), 5.0f, Color(0.2f, 0.2f, 0.2f)},  // grey has no hue to saturate
        {Color(0.25f, 0.5f, 0.5f), 1.5f, Color(0.125f, 0.5f, 0.5f)},
    };
    for (const Case& c : cases) {
        Color x = c.in;
        ApplyColorBleed(x, c.bleed);
        expectColor(x, c.out, 1e-6f);
    }
    const struct {
        float h;
        Color rgb;
    } hues[] = {{0, Color(1, 0, 0)},   {60, Color(1, 1, 0)},  {120, Color(0, 1, 0)}, {180, Color(0, 1, 1)},
                {240, Color(0, 0, 1)}, {300, Color(1, 0, 1)}, {360, Color(1, 0, 0)}};
    for (const auto& h : hues) {
        Color out;
        HSVtoRGB(h.h, 1.0f, 1.0f, out);
        expectColor(out, h.rgb);
    }
}

TEST(MainBlockValidator, Table) {
    MainPB_Validator v;
    struct Case {
        ParamID id;
        float value;
        bool accepted;
    } cases[] = {{kTovColorBleed, 1.5f, false},       {kTovColorBleed, -0.1f, false},
                 {kTovColorBleed, 0.0f, true},        {kTovColorBleed, 1.0f, true},
                 {kTovReflectanceScale, -0.1f, false}, {kTovReflectanceScale, 1000.0f, true},
                 {kTovTransmittanceScale, -1.0f, false}, {kTovLuminanceScale, 1e9f, true},
                 {kTovBumpScale, -0.5f, false},        {kTovBumpScale, 50.0f, true},
                 {kTovBaseMaterial, -1.0f, true}};
    for (const Case& c : cases) {
        PB2Value value;
        value.f = c.value;
        EXPECT_EQ(v.Validate(value, c.id), c.accepted) << c.id << " " << c.value;
    }
}

TEST_F(OverrideMaterial, BlockDefaultsAndRefusedValues) {
    EXPECT_EQ(material.GetReflectanceScale(0), 1.0f);
    EXPECT_EQ(material.GetColorBleed(0), 1.0f);
    EXPECT_EQ(material.GetTransmittanceScale(0), 1.0f);
    EXPECT_EQ(material.GetLuminanceScale(0), 0.0f);
    EXPECT_EQ(material.GetBumpScale(0), 1.0f);
    material.SetColorBleed(1.5f, 0);
    EXPECT_EQ(material.GetColorBleed(0), 1.0f);
    material.SetColorBleed(0.25f, 0);
    EXPECT_EQ(material.GetColorBleed(0), 0.25f);
    EXPECT_STREQ(material.GetClassName(), "Advanced Lighting Override");
    EXPECT_STREQ(material.SubAnimName(0), "main");
    EXPECT_STREQ(material.SubAnimName(1), "baseMaterial");
    EXPECT_STREQ(material.SubAnimName(2), "");
    EXPECT_STREQ(material.GetSubMtlSlotName(4), "Advanced Lighting Override");
    EXPECT_EQ(material.GetParamBlockByID(0), material.GetParamBlock(0));
    EXPECT_EQ(material.GetParamBlock(1), nullptr);
    EXPECT_EQ(material.GetInterface(IID_IRESHADING), static_cast<IReshading*>(&material));
    EXPECT_EQ(material.GetInterface(ISUBMAP_INTERFACE), static_cast<ISubMap*>(&material));
    EXPECT_EQ(material.GetInterface(0x66b073eau), static_cast<Mtl*>(&material));
}

// Through a renderer's context (no override interface) every channel and
// the shading call give exactly the base material's answers, whatever the
// scales.
TEST_F(OverrideMaterial, PlainContextSeesTheBaseUnchanged) {
    material.SetReflectanceScale(0.3f, 0);
    material.SetColorBleed(0.0f, 0);
    material.SetTransmittanceScale(4.0f, 0);
    material.SetLuminanceScale(9.0f, 0);
    material.SetBumpScale(0.0f, 0);
    update();
    ShadeContext sc;
    for (int ch = 0; ch < MTL_NUM_CHANNELS; ++ch) {
        Color a, b;
        const bool okA = material.EvalChannelColor(sc, ch, a), okB = base.EvalChannelColor(sc, ch, b);
        EXPECT_EQ(okA, okB) << ch;
        if (okA) expectColor(a, b, 0.0f);
        float ma = -1, mb = -2;
        EXPECT_EQ(material.EvalChannelMono(sc, ch, ma), base.EvalChannelMono(sc, ch, mb)) << ch;
    }
    ShadeContext s1, s2;
    material.Shade(s1);
    base.Shade(s2);
    expectColor(s1.out.c, s2.out.c, 0.0f);
    expectColor(material.GetDiffuse(), base.GetDiffuse(), 0.0f);
    EXPECT_EQ(material.GetTransparency(), 0.3f);
}

// The module's context with the defaults: the diffuse channel is the
// base's, self-illumination is black (luminance scale 0) although the base
// glows; then each scale acts on its channels and marks the override used.
TEST_F(OverrideMaterial, ModuleContextSeesTheOverrides) {
    update();
    RadiosityShadeContext sc(0, 1);
    Color c, b;
    ASSERT_TRUE(material.EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, c));
    ShadeContext plain;
    base.EvalChannelColor(plain, MTL_CHANNEL_DIFFUSE, b);
    expectColor(c, b, 0.0f);
    EXPECT_TRUE(sc.GetOverrideInfo().overrideUsed);
    ASSERT_TRUE(material.EvalChannelColor(sc, MTL_CHANNEL_SELF_ILLUM, c));
    expectColor(c, Color(0, 0, 0), 0.0f);

    material.SetReflectanceScale(0.5f, 0);
    material.SetColorBleed(0.0f, 0);
    material.SetTransmittanceScale(2.0f, 0);
    material.SetLuminanceScale(3.0f, 0);
    update();
    ASSERT_TRUE(material.EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, c));
    const float mean = (0.8f + 0.2f + 0.1f) * 0.33333334f;
    expectColor(c, Color(mean, mean, mean) * 0.5f);
    ASSERT_TRUE(material.EvalChannelColor(sc, MTL_CHANNEL_SELF_ILLUM, c));
    expectColor(c, Color(3.0f, 1.5f, 0.0f));
    ASSERT_TRUE(material.EvalChannelColor(sc, MTL_CHANNEL_FILTER, c));
    Color filter;
    base.EvalChannelColor(plain, MTL_CHANNEL_FILTER, filter);
    expectColor(c, filter * 2.0f);
    float m = 0;
    if (base.EvalChannelMono(plain, MTL_CHANNEL_DIFFUSE, m)) {
        float mo = 0;
        ASSERT_TRUE(material.EvalChannelMono(sc, MTL_CHANNEL_DIFFUSE, mo));
        EXPECT_NEAR(mo, m * 0.5f, 1e-6f);  // no colour bleed on a mono value
    }
    // A switch turned off leaves its channel alone.
    sc.GetOverrideInfo().applyReflectanceScale = false;
    sc.GetOverrideInfo().applyColorBleed = false;
    ASSERT_TRUE(material.EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, c));
    expectColor(c, b, 0.0f);
    // The module's context does not apply the overrides in the full
    // shading call; a context that asks for it gets them.
    ShadeContext s2;
    base.Shade(s2);
    material.Shade(sc);
    expectColor(sc.out.c, s2.out.c, 0.0f);
    sc.GetOverrideInfo().applyInShade = true;
    sc.GetOverrideInfo().applyReflectanceScale = true;
    material.Shade(sc);
    expectColor(sc.out.c, s2.out.c * 0.5f + Color(3.0f, 1.5f, 0.0f), 1e-5f);
}

// A base whose channel evaluation fails everywhere.
class SilentMtl : public Mtl {
public:
    Class_ID ClassID() const override { return Class_ID(77, 0); }
    bool EvalChannelColor(ShadeContext&, int, Color&) override { return false; }
    bool EvalChannelMono(ShadeContext&, int, float&) override { return false; }
    Color GetDiffuse(int, bool) const override { return Color(0.3f, 0.4f, 0.5f); }
    float GetTransparency(int, bool) const override { return 0.25f; }
    float GetSelfIllum(int, bool) const override { return 0.75f; }
};

TEST_F(OverrideMaterial, FailedBaseChannels) {
    SilentMtl silent;
    material.SetSubMtl(2, &silent);
    ASSERT_EQ(material.GetSubMtl(5), &silent);
    material.SetLuminanceScale(2.0f, 0);
    update();
    RadiosityShadeContext sc(0, 1);
    Color c;
    ASSERT_TRUE(material.EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, c));
    expectColor(c, Color(0.3f, 0.4f, 0.5f));
    ASSERT_TRUE(material.EvalChannelColor(sc, MTL_CHANNEL_SELF_ILLUM, c));
    expectColor(c, Color(1.5f, 1.5f, 1.5f));
    ASSERT_TRUE(material.EvalChannelColor(sc, MTL_CHANNEL_FILTER, c));
    expectColor(c, Color(0.25f, 0.25f, 0.25f));
    EXPECT_FALSE(material.EvalChannelColor(sc, MTL_CHANNEL_BUMP, c));
    EXPECT_FALSE(material.EvalChannelColor(sc, MTL_CHANNEL_TRANSLUCENCY, c));
    float m;
    EXPECT_FALSE(material.EvalChannelMono(sc, MTL_CHANNEL_DIFFUSE, m));
    material.SetSubMtl(0, &base);
}

// Without a base (made for loading) every query answers its default.
TEST(OverrideMaterialWithoutBase, AnswersDefaults) {
    TovMaterial_Imp m(true);
    EXPECT_EQ(m.GetBaseMaterial(), nullptr);
    ShadeContext sc;
    Color c(9, 9, 9);
    EXPECT_FALSE(m.EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, c));
    expectColor(c, Color(9, 9, 9), 0.0f);
    float v = 4;
    EXPECT_FALSE(m.EvalChannelMono(sc, MTL_CHANNEL_DIFFUSE, v));
    sc.out.c = Color(0.5f, 0.5f, 0.5f);
    m.Shade(sc);
    EXPECT_EQ(sc.out.c.r, 0.5f);
    expectColor(m.GetDiffuse(), Color(0, 0, 0), 0.0f);
    EXPECT_EQ(m.GetShininess(), 0.0f);
    EXPECT_FALSE(m.GetSelfIllumColorOn());
    EXPECT_EQ(m.Validity(0).Start(), FOREVER.Start());
    EXPECT_EQ(m.GetReshadeRequirements(), IReshading::RR_None);
}

// Reset puts the defaults back and a fresh default standard material in;
// a clone has the same values and base.
TEST_F(OverrideMaterial, ResetAndClone) {
    material.SetReflectanceScale(0.4f, 0);
    TovMaterial_Imp* copy = material.Clone();
    EXPECT_EQ(copy->GetReflectanceScale(0), 0.4f);
    EXPECT_EQ(copy->GetBaseMaterial(), &base);
    delete copy;
    material.Reset();
    EXPECT_EQ(material.GetReflectanceScale(0), 1.0f);
    ASSERT_NE(material.GetBaseMaterial(), nullptr);
    EXPECT_NE(material.GetBaseMaterial(), &base);
    EXPECT_EQ(material.GetBaseMaterial()->ClassID(), STANDARD_MTL_CLASS_ID);
    material.Reset();  // the first default material goes with its last reference
    EXPECT_EQ(material.GetBaseMaterial()->ClassID(), STANDARD_MTL_CLASS_ID);
}

// Update caches the block's values at the time and narrows the validity by
// their keys; the class is hidden from edition 5's creation lists.
TEST_F(OverrideMaterial, UpdateAndValidity) {
    material.SetReflectanceScale(0.5f, 0);
    material.SetReflectanceScale(0.25f, 100);
    Interval valid = FOREVER;
    material.Update(50, valid);
    EXPECT_LT(valid.End(), 100);
    RadiosityShadeContext sc(50, 1);
    Color c;
    material.EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, c);
    EXPECT_NEAR(c.r, 0.8f * 0.5f, 1e-6f);
    EXPECT_LT(material.Validity(50).End(), 100);
    TovMaterial_ClassDesc& cd = *Xo::GetTovMaterialClassDesc();
    EXPECT_EQ(cd.IsPublic(), 1);
    SetAppIDForTesting(5);
    EXPECT_EQ(cd.IsPublic(), 0);
    SetAppIDForTesting(0);
    auto* made = static_cast<Mtl*>(cd.Create(false));
    EXPECT_EQ(made->ClassID(), TOV_MATERIAL_CLASS_ID);
    delete made;
}

// The material saves its own data in chunk 1 (the block and the base are
// saved as references by the host); a load skips other chunks and returns
// the first failure.
TEST_F(OverrideMaterial, SaveAndLoad) {
    material.SetName("muted");
    ChunkSaver saver;
    ASSERT_EQ(material.Save(&saver), IO_OK);
    saver.BeginChunk(7);
    saver.WriteCString("later chunk");
    saver.EndChunk();
    ASSERT_EQ(saver.finish(), IO_OK);
    {
        TovMaterial_Imp loaded(true);
        ChunkLoader loader(saver.bytes());
        EXPECT_EQ(loaded.Load(&loader), IO_OK);
        EXPECT_EQ(loaded.GetName(), "muted");
        EXPECT_TRUE(loader.isBalanced());
    }
    TovMaterial_Imp failed(true);
    ChunkLoader faulty(saver.bytes());
    faulty.injectFault({ChunkStreamOp::Transfer, 1, IO_ERROR, 0});
    EXPECT_EQ(failed.Load(&faulty), IO_ERROR);
}

// The rollout of block "main", built by the host from the block's
// descriptor: it shows the block's values, a spinner the user turns sets
// the block (through the validator), a change made elsewhere shows in the
// open rollout, and the material button shows and replaces the base.
TEST_F(OverrideMaterial, ParameterDialogShowsAndEditsTheBlock) {
    material.SetReflectanceScale(2.0f, 0);
    material.SetColorBleed(0.25f, 0);
    IParamMap2* map = material.CreateParamDlg();
    ASSERT_NE(map, nullptr);
    HWND dialog = map->GetHWnd();
    EXPECT_EQ(GetDialogTemplateId(dialog), kTovMaterialDialog);
    EXPECT_EQ(map->GetTitle(), "Advanced Lighting Override Material");
    auto control = [&](int id) {
        DialogControl* c = GetDialogControl(dialog, id);
        EXPECT_NE(c, nullptr) << id;
        return c ? *c : DialogControl();
    };
    struct Shown {
        int spinner, edit;
        float value;
        const char* text;
    } shown[] = {{1125, 1124, 2.0f, "2.000"}, {1113, 1112, 0.25f, "0.250"}, {1121, 1120, 1.0f, "1.000"},
                 {1127, 1126, 0.0f, "0.000"}, {1129, 1128, 1.0f, "1.000"}};
    for (const Shown& s : shown) {
        EXPECT_EQ(control(s.spinner).value, s.value) << s.spinner;
        EXPECT_EQ(control(s.edit).text, s.text) << s.edit;
    }
    EXPECT_EQ(control(1114).text, "base");

    map->SetSpinner(1125, 3.5f);
    EXPECT_EQ(material.GetReflectanceScale(0), 3.5f);
    EXPECT_EQ(control(1124).text, "3.500");
    map->SetSpinner(1113, 1.5f);  // refused: colour bleed stays within 0 to 1
    EXPECT_EQ(material.GetColorBleed(0), 0.25f);
    EXPECT_EQ(control(1113).value, 0.25f);
    material.SetBumpScale(4.0f, 0);
    EXPECT_EQ(control(1129).value, 4.0f);
    // The solution's evaluation sees the rollout's values after the next
    // update: diffuse (0.8, 0.2, 0.1) bled to a quarter, times 3.5.
    update();
    RadiosityShadeContext sc(0, 1);
    Color c;
    ASSERT_TRUE(material.EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, c));
    const float mean = (0.8f + 0.2f + 0.1f) * 0.33333334f;
    expectColor(c, Color(0.8f + (mean - 0.8f) * 0.75f, 0.2f + (mean - 0.2f) * 0.75f, 0.1f + (mean - 0.1f) * 0.75f) *
                       3.5f,
                1e-5f);

    StdMtl other("other");
    map->PickMaterial(1114, &other);
    EXPECT_EQ(material.GetSubMtl(0), &other);
    EXPECT_EQ(control(1114).text, "other");
    DestroyRParamMap2(map);
    EXPECT_EQ(FindParamMap(material.GetParamBlock(0)), nullptr);
}

// Dialog 121 from top to bottom: the two groups with their labels, each of
// the first four spinners with its bitmap beside it, the material button
// and the note.
TEST_F(OverrideMaterial, ParameterDialogLayout) {
    IParamMap2* map = material.CreateParamDlg();
    ASSERT_NE(map, nullptr);
    DestroyRParamMap2(map);
    const DialogTemplate* t = FindDialogTemplate(kTovMaterialDialog);
    ASSERT_NE(t, nullptr);
    std::vector<std::string> order;
    for (const DialogControlSpec& c : t->controls)
        order.push_back(c.id > 0 ? std::to_string(c.id) : c.text);
    const std::vector<std::string> expected = {
        "Override Material Physical Properties", "Reflectance Scale:", "1124", "1125", "#127",
        "Color Bleed:", "1112", "1113", "#126", "Transmittance Scale:", "1120", "1121", "#129",
        "Special Effects", "Luminance Scale:", "1126", "1127", "#128", "Indirect Light Bump Scale:", "1128",
        "1129", "Base Material:", "1114", "",
        "This material is not mandatory for radiosity calculations.\nUse it to override the physical "
        "properties\nof the Base Material when required."};
    EXPECT_EQ(order, expected);
}

} // namespace
