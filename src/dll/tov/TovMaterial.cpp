/*
 * Wraps a base material and scales what it returns. Five factors live in a parameter block; Update
 * copies them into members, and shading reads only those members. Shade and the channel evaluators
 * call the base first, then apply the factors that the shade context's override info asks for;
 * with no such info the base's result passes through unchanged. The base is held both as a block
 * parameter and as reference 1, and the block's accessor keeps the reference in step. The class
 * and block descriptors are built together on first use.
 */
#include "dll/tov/TovMaterial.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dll/tov/support/ModuleInstance.h"
#include "dll/tov/support/StringTable.h"
#include "platform/host/AppId.h"
#include "platform/host/ILoad.h"
#include "platform/host/ISave.h"
#include "platform/host/NewDefaultStdMat.h"
#include "platform/host/RadiosityMtlOverrideInfo.h"
#include "platform/host/ShadeContext.h"
#include "platform/host/ui/AutoParamDlg.h"
#include "platform/win/Dialogs.h"

namespace {

constexpr USHORT kBaseDataChunk = 1;
// Ids the material answers as itself.
constexpr std::uint32_t kSelfInterfaceA = 0x66b073ea;
constexpr std::uint32_t kSelfInterfaceB = 0x2f96f73;

// Null when the shade context carries no override info. The interface comes back untyped, so the
// id and the type in the cast must stay matched.
RadiosityMtlOverrideInfo* overrideInfo(ShadeContext& sc) {
    return static_cast<RadiosityMtlOverrideInfo*>(sc.GetInterface(RADIOSITY_MTL_OVERRIDE_INFO_INTERFACE));
}

// Setting "baseMaterial" makes it the material's reference 1.
class BaseMaterialAccessor : public PBAccessor {
public:
    // Runs when a value is stored in the block, which is why SetSubMtl can write the block alone
    // and still have _base follow. Other parameters, and a block without an owner, are left alone.
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue) override {
        if (id != kTovBaseMaterial || !owner) return;
        owner->ReplaceReference(1, v.r);
    }
};

// The block description keeps the addresses of these two objects, so they need static lifetime.
MainPB_Validator gValidator;
BaseMaterialAccessor gBaseAccessor;

// The bump scale passes ranged as false, so its hi of 0 is a filler and not a ceiling.
ParamDef scaleParam(ParamID id, const char* name, int local, float def, bool ranged, float hi) {
    ParamDef p;
    p.id = id;
    p.internalName = name;
    p.type = TYPE_FLOAT;
    p.flags = P_ANIMATABLE;
    p.localNameId = local;
    p.hasDefault = true;
    p.defaultValue.f = def;
    p.defaultValue.i = int(def);
    p.hasRange = ranged;
    p.rangeMin = 0.0f;
    p.rangeMax = hi;
    p.validator = &gValidator;
    return p;
}

// The rollout of block "main": its dialog template, and which controls
// show which parameter.
void registerDialog() {
    // CreateParamDlg calls this for every dialog it makes, so a template that is already
    // registered ends the work here.
    if (FindDialogTemplate(kTovMaterialDialog)) return;
    using K = ControlKind;
    // A small bitmap beside a spinner: a static showing bitmap resource id.
    auto bitmap = [](int resource) { return DialogControlSpec{-1, K::Static, "#" + std::to_string(resource)}; };
    DialogTemplate t;
    t.id = kTovMaterialDialog;
    t.width = 217;
    t.height = 196;
    // Controls with id -1 are bound to no parameter. The numbered ones are bound by id in
    // mainBlockControls, so an id changed here must change there too.
    t.controls = {{-1, K::Group, "Override Material Physical Properties"},
                  {-1, K::Static, "Reflectance Scale:"},
                  {1124, K::Edit, ""},
                  {1125, K::Spinner, ""},
                  bitmap(127),
                  {-1, K::Static, "Color Bleed:"},
                  {1112, K::Edit, ""},
                  {1113, K::Spinner, ""},
                  bitmap(126),
                  {-1, K::Static, "Transmittance Scale:"},
                  {1120, K::Edit, ""},
                  {1121, K::Spinner, ""},
                  bitmap(129),
                  {-1, K::Group, "Special Effects"},
                  {-1, K::Static, "Luminance Scale:"},
                  {1126, K::Edit, ""},
                  {1127, K::Spinner, ""},
                  bitmap(128),
                  {-1, K::Static, "Indirect Light Bump Scale:"},
                  {1128, K::Edit, ""},
                  {1129, K::Spinner, ""},
                  {-1, K::Static, "Base Material:"},
                  {1114, K::CustomButton, ""},
                  {-1, K::Group, ""},
                  {-1, K::Static,
                   "This material is not mandatory for radiosity calculations.\nUse it to override the physical "
                   "properties\nof the Base Material when required."}};
    RegisterDialogTemplate(std::move(t));
}

std::vector<ParamControlBinding> mainBlockControls() {
    using B = ParamControlBinding;
    // Each scale is shown by a pair of controls, an edit field and a spinner, tied to one
    // parameter: 1124 and 1125 both serve the reflectance scale.
    auto spinner = [](ParamID id, int edit, int control) {
        B b;
        b.kind = B::Spinner;
        b.control = control;
        b.param = id;
        b.edit = edit;
        b.autoScale = true;
        return b;
    };
    B button;
    button.kind = B::MtlButton;
    button.control = 1114;
    button.param = kTovBaseMaterial;
    return {spinner(kTovReflectanceScale, 1124, 1125), spinner(kTovColorBleed, 1112, 1113),
            spinner(kTovTransmittanceScale, 1120, 1121), spinner(kTovLuminanceScale, 1126, 1127),
            spinner(kTovBumpScale, 1128, 1129), button};
}

// classDesc must stay declared before block: members are built in declaration order, and block's
// constructor is given the address of classDesc.
struct Descriptors {
    TovMaterial_ClassDesc classDesc;
    ParamBlockDesc2 block{0, "main", 95, &classDesc, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, ParamBlockRollout{121, 96, true}};
    Descriptors() {
        block.AddParam(scaleParam(kTovReflectanceScale, "reflectanceScale", 97, 1.0f, true, 1000.0f));
        block.AddParam(scaleParam(kTovColorBleed, "colorBleed", 98, 1.0f, true, 1000.0f));
        block.AddParam(scaleParam(kTovTransmittanceScale, "transmittanceScale", 99, 1.0f, true, 1000.0f));
        // The default is 0 where the other scales start at 1. With applyLuminanceScale set, Shade
        // then adds nothing, and the self-illumination channel evaluates to black.
        block.AddParam(scaleParam(kTovLuminanceScale, "luminanceScale", 100, 0.0f, true, 1000000000.0f));
        block.AddParam(scaleParam(kTovBumpScale, "bumpScale", 101, 1.0f, false, 0.0f));
        ParamDef base;
        base.id = kTovBaseMaterial;
        base.internalName = "baseMaterial";
        base.type = TYPE_MTL;
        base.localNameId = 102;
        base.accessor = &gBaseAccessor;
        block.AddParam(base);
        DeclareAutoParamControls(&block, mainBlockControls());
    }
};

Descriptors& descriptors() {
    // A function-local static is built on the first call, so code that runs during static
    // initialization also gets finished descriptors.
    static Descriptors d;
    return d;
}

} // namespace

namespace Xo {
TovMaterial_ClassDesc* GetTovMaterialClassDesc() { return &descriptors().classDesc; }
const ParamBlockDesc2* GetTovMaterialBlockDesc() { return &descriptors().block; }
} // namespace Xo

// ---- colour operations

void HSVtoRGB(float h, float s, float v, Color& out) {
    // Without saturation the hue has no effect, so the result is a grey of value v.
    if (s == 0.0f) {
        out = Color(v, v, v);
        return;
    }
    const float hh = (h >= 360.0f ? h - 360.0f : h) * 0.016666668f;
    // The hue, in degrees, is split into one of six 60-degree sectors (i) and the position inside
    // it (f). For h = 90, s = 1, v = 1: hh is 1.5, i is 1, f is 0.5, so p = 0, q = 0.5 and the
    // colour is (0.5, 1, 0).
    const int i = int(hh);
    const float f = hh - float(i);
    const float p = (1.0f - s) * v, q = (1.0f - f * s) * v, t = (1.0f - (1.0f - f) * s) * v;
    switch (i) {
    case 0: out = Color(v, t, p); break;
    case 1: out = Color(q, v, p); break;
    case 2: out = Color(p, v, t); break;
    case 3: out = Color(p, q, v); break;
    case 4: out = Color(t, p, v); break;
    default: out = Color(v, p, q); break;
    }
}

// Changes the saturation but keeps the hue and the largest component. With a factor of 1.5, (1,
// 0.5, 0.5) goes from saturation 0.5 to 0.75 and becomes (1, 0.25, 0.25).
void ScaleSaturation(Color& c, float factor) {
    const float mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
    // Black has no largest component to divide by, so it counts as unsaturated and stays black.
    float s = mx == 0.0f ? 0.0f : (mx - mn) / mx;
    float hue = 0.0f;
    // A grey has no spread between its components; skipping the hue avoids dividing by zero.
    if (s != 0.0f) {
        const float d = mx - mn;
        if (c.r == mx)
            hue = (c.g - c.b) / d;
        else if (c.g == mx)
            hue = (c.b - c.r) / d + 2.0f;
        else
            hue = (c.r - c.g) / d + 4.0f;
        hue *= 60.0f;
        // When red is largest and blue exceeds green the angle is negative: (1, 0, 0.5) gives -30,
        // which becomes 330.
        if (hue < 0.0f) hue += 360.0f;
        if (hue >= 360.0f) hue -= 360.0f;
    }
    // Without the cap a saturation above 1 would make the smallest component negative in HSVtoRGB.
    s = std::min(s * factor, 1.0f);
    HSVtoRGB(hue, s, mx, c);
}

// Below 1 the colour moves towards its own mean, reaching grey at 0; above 1 its saturation grows;
// at exactly 1 it is untouched. With bleed 0.5, (0.9, 0.3, 0.3) has mean 0.5 and k = 0.5, giving
// (0.7, 0.4, 0.4).
void ApplyColorBleed(Color& c, float bleed) {
    if (bleed < 1.0f) {
        const float mean = (c.r + c.g + c.b) * 0.33333334f;
        const float k = 1.0f - bleed;
        c.r += (mean - c.r) * k;
        c.g += (mean - c.g) * k;
        c.b += (mean - c.b) * k;
    } else if (bleed > 1.0f) {
        ScaleSaturation(c, bleed);
    }
}

// ---- validator and class descriptor

bool MainPB_Validator::Validate(PB2Value&) { return true; }

// Parameters other than the five scales, such as the base material, are accepted without a look at
// the value.
bool MainPB_Validator::Validate(PB2Value& v, ParamID id) {
    if (id == kTovColorBleed) return v.f >= 0.0f && v.f <= 1.0f;
    if (id == kTovReflectanceScale || id == kTovTransmittanceScale || id == kTovLuminanceScale || id == kTovBumpScale)
        return !(v.f < 0.0f);
    return true;
}

int TovMaterial_ClassDesc::IsPublic() { return GetAppID() != 5 ? 1 : 0; }

// The cast to Mtl* must come before the conversion to void*. The class has several bases, and
// whoever receives the untyped pointer can only cast it back correctly if it points at the Mtl
// part.
void* TovMaterial_ClassDesc::Create(bool loading) { return static_cast<Mtl*>(new TovMaterial_Imp(loading)); }

const char* TovMaterial_ClassDesc::ClassName() { return LoadResourceString(94); }

void* TovMaterial_ClassDesc::HInstance() { return GetModuleInstance(); }

// ---- the material

TovMaterial_Imp::TovMaterial_Imp(bool loading) {
    // A material made for loading starts without creating a block or a base here, hence the null
    // tests in the methods below.
    if (loading) return;
    // The block has to be made first, because Reset writes its defaults into it.
    Xo::GetTovMaterialClassDesc()->MakeAutoParamBlocks(this);
    Reset();
}

TovMaterial_Imp::~TovMaterial_Imp() {
    // Dependents are told while this material's own references are still in place.
    NotifyTargetDeleted();
    DeleteAllRefsFromMe();
}

const char* TovMaterial_Imp::GetClassName() const { return LoadResourceString(94); }

void* TovMaterial_Imp::GetInterface(std::uint32_t id) {
    // Each interface is cast to its own base class before it becomes untyped, since the bases lie
    // at different addresses within the object.
    if (id == IID_IRESHADING) return static_cast<IReshading*>(this);
    if (id == ISUBMAP_INTERFACE) return static_cast<ISubMap*>(this);
    if (id == kSelfInterfaceA || id == kSelfInterfaceB) return static_cast<Mtl*>(this);
    return MtlBase::GetInterface(id);
}

ReferenceTarget* TovMaterial_Imp::GetReference(int i) {
    if (i == 0) return _block;
    if (i == 1) return _base;
    return nullptr;
}

// A null target, or one of the wrong type, leaves the slot null, because the cast then yields
// null.
void TovMaterial_Imp::SetReference(int i, ReferenceTarget* target) {
    if (i == 0) _block = dynamic_cast<IParamBlock2*>(target);
    if (i == 1) _base = dynamic_cast<Mtl*>(target);
}

RefResult TovMaterial_Imp::NotifyRefChanged(const Interval&, ReferenceTarget* target, PartID&, RefMessage message,
                                            bool) {
    // An open rollout of the block shows the block's new values.
    if (message == REFMSG_CHANGE && target && target == _block)
        if (IParamMap2* map = FindParamMap(_block)) map->Invalidate();
    return message == REFMSG_CHANGE ? REF_SUCCEED : 2;
}

IParamMap2* TovMaterial_Imp::CreateParamDlg() {
    // The template must be registered before a dialog can be built from it.
    registerDialog();
    return CreateAutoParamDlg(_block, &LoadResourceString);
}

const char* TovMaterial_Imp::SubAnimName(int i) const {
    if (i == 0) return LoadResourceString(95);
    if (i == 1) return LoadResourceString(102);
    return "";
}

// The index is ignored, as there is a single base material. With no block the call does nothing
// and _base stays as it was.
void TovMaterial_Imp::SetSubMtl(int, Mtl* m) {
    if (_block) _block->SetValue(kTovBaseMaterial, 0, m);
}

const char* TovMaterial_Imp::GetSubMtlSlotName(int) const { return LoadResourceString(94); }

void TovMaterial_Imp::installDefaultBase() {
    Mtl* m = NewDefaultStdMat();
    if (_block) _block->SetValue(kTovBaseMaterial, 0, m);
    // With a block, the accessor has normally moved reference 1 to m during SetValue, and the test
    // avoids replacing it twice. Without a block, this line is what installs the base.
    if (_base != m) ReplaceReference(1, m);
}

// Restores the block's declared defaults at time 0 and also replaces the base material with a new
// default one, so a base chosen earlier is dropped.
void TovMaterial_Imp::Reset() {
    if (_block) {
        _block->SetValue(kTovReflectanceScale, 0, 1.0f);
        _block->SetValue(kTovColorBleed, 0, 1.0f);
        _block->SetValue(kTovTransmittanceScale, 0, 1.0f);
        _block->SetValue(kTovLuminanceScale, 0, 0.0f);
        _block->SetValue(kTovBumpScale, 0, 1.0f);
    }
    installDefaultBase();
}

// Must run for the time being shaded before the shading methods, since they read only the cached
// factors. The base and each parameter in turn narrow valid, which ends as the span over which all
// of them hold.
void TovMaterial_Imp::Update(TimeValue t, Interval& valid) {
    if (_base) _base->Update(t, valid);
    NoteUpdate(t);
    if (!_block) return;
    // Indexed by parameter id, so the order here must match ids 0 to 4. Validity and BaseClone
    // walk the same five ids.
    float* cached[5] = {&_reflectanceScale, &_colorBleed, &_transmittanceScale, &_luminanceScale, &_bumpScale};
    for (ParamID id = 0; id < 5; ++id) _block->GetValue(id, t, *cached[id], valid);
}

// Reads the parameters as Update does, but only for their effect on the interval: the values go
// into a throwaway variable and the cached factors stay as they are.
Interval TovMaterial_Imp::Validity(TimeValue t) {
    Interval valid = _base ? _base->Validity(t) : FOREVER;
    if (_block) {
        float v;
        for (ParamID id = 0; id < 5; ++id) _block->GetValue(id, t, v, valid);
    }
    return valid;
}

TovMaterial_Imp* TovMaterial_Imp::Clone() const {
    // Passing false gives the copy its own block and a default base, which BaseClone then
    // overwrites.
    auto* copy = new TovMaterial_Imp(false);
    BaseClone(this, copy);
    return copy;
}

void TovMaterial_Imp::BaseClone(const TovMaterial_Imp* from, TovMaterial_Imp* to) const {
    if (!from || !to || from == to) return;
    to->SetName(from->GetName());
    if (from->_block && to->_block) {
        // The copy's own block takes the values (keys at time 0 are enough
        // for what a clone is used for: a new material with the same look).
        for (ParamID id = 0; id < 5; ++id) to->_block->SetValue(id, 0, from->_block->GetFloat(id, 0));
    }
    // The base is shared with the copy, not cloned, so later edits to it show in both materials.
    // If the source has no base, the copy keeps its default one.
    if (from->_base) to->SetSubMtl(0, from->_base);
}

IOResult TovMaterial_Imp::Save(ISave* save) const {
    save->BeginChunk(kBaseDataChunk);
    // Only the name is written here. The result is held until the chunk has been closed, so a
    // failed write still leaves BeginChunk and EndChunk paired.
    const IOResult r = save->WriteCString(GetName().c_str());
    save->EndChunk();
    return r;
}

IOResult TovMaterial_Imp::Load(ILoad* load) {
    IOResult r;
    while ((r = load->OpenChunk()) == IO_OK) {
        IOResult res = IO_OK;
        // A chunk with any other id is not read, just closed below, so unknown data does not stop
        // the load.
        if (load->CurChunkID() == kBaseDataChunk) {
            char* name = nullptr;
            res = load->ReadCStringChunk(&name);
            if (res == IO_OK && name) SetName(name);
        }
        // Closed before either result is tested, so a failed read still leaves the chunk closed.
        // The read error is reported ahead of a close error.
        const IOResult closed = load->CloseChunk();
        if (res != IO_OK) return res;
        if (closed != IO_OK) return closed;
    }
    // Running out of chunks is the normal end of the loop and counts as success; any other code is
    // passed on.
    return r == IO_END ? IO_OK : r;
}

// Uses _base unchecked, so callers must test it first. A base without a self-illumination colour
// gives its single amount as a grey.
Color TovMaterial_Imp::selfIllumination(const ShadeContext& sc) const {
    if (_base->GetSelfIllumColorOn(sc.mtlNum, sc.backFace)) return _base->GetSelfIllumColor(sc.mtlNum, sc.backFace);
    const float a = _base->GetSelfIllum(sc.mtlNum, sc.backFace);
    return Color(a, a, a);
}

void TovMaterial_Imp::Shade(ShadeContext& sc) {
    if (!_base) return;
    _base->Shade(sc);
    RadiosityMtlOverrideInfo* info = overrideInfo(sc);
    if (!info || !info->applyInShade) return;
    // The order matters: bleed and reflectance act on the shaded colour, and the self-illumination
    // is added afterwards so that reflectance does not scale it. A shaded 0.4 with reflectance
    // scale 2, self-illumination 0.1 and luminance scale 3 gives 0.8 + 0.3 = 1.1.
    if (info->applyColorBleed) ApplyColorBleed(sc.out.c, _colorBleed);
    if (info->applyReflectanceScale) sc.out.c *= _reflectanceScale;
    if (info->applyLuminanceScale) sc.out.c += selfIllumination(sc) * _luminanceScale;
}

bool TovMaterial_Imp::EvalChannelColor(ShadeContext& sc, int channel, Color& out) {
    if (!_base) return false;
    bool ok = _base->EvalChannelColor(sc, channel, out);
    RadiosityMtlOverrideInfo* info = overrideInfo(sc);
    if (!info) return ok;
    switch (channel) {
    case MTL_CHANNEL_DIFFUSE:
        // When the base does not evaluate this channel, its plain diffuse colour stands in, so the
        // factors have something to act on and the call succeeds. Self-illumination and filter
        // below do likewise.
        if (!ok) {
            out = _base->GetDiffuse(sc.mtlNum, sc.backFace);
            ok = true;
        }
        info->overrideUsed = true;
        if (info->applyColorBleed) ApplyColorBleed(out, _colorBleed);
        if (info->applyReflectanceScale) out *= _reflectanceScale;
        return ok;
    case MTL_CHANNEL_SELF_ILLUM:
        if (!ok) {
            out = selfIllumination(sc);
            ok = true;
        }
        info->overrideUsed = true;
        // Here the factor multiplies the emission itself, whereas Shade adds the scaled emission
        // to the shaded colour. An emission of 0.2 with a scale of 3 gives 0.6.
        if (info->applyLuminanceScale) out *= _luminanceScale;
        return ok;
    case MTL_CHANNEL_FILTER:
        if (!ok) {
            // The filter falls back on the transparency amount as a grey, so 0.25 becomes (0.25,
            // 0.25, 0.25) before scaling.
            const float t = _base->GetTransparency(sc.mtlNum, sc.backFace);
            out = Color(t, t, t);
            ok = true;
        }
        if (info->applyTransmittanceScale) out *= _transmittanceScale;
        return ok;
    case MTL_CHANNEL_BUMP:
        // Bump has no plain colour to fall back on, so a failure of the base is returned as it is;
        // translucency is treated the same way.
        if (!ok) return false;
        info->overrideUsed = true;
        if (info->applyBumpScale) out *= _bumpScale;
        return ok;
    case MTL_CHANNEL_TRANSLUCENCY:
        if (!ok) return false;
        if (info->applyTransmittanceScale) out *= _transmittanceScale;
        return ok;
    default: return ok;
    }
}

bool TovMaterial_Imp::EvalChannelMono(ShadeContext& sc, int channel, float& out) {
    if (!_base) return false;
    const bool ok = _base->EvalChannelMono(sc, channel, out);
    // Unlike the colour version, nothing stands in for a channel the base does not evaluate.
    // Colour bleed is absent too, as a single value has no saturation to change.
    if (!ok) return ok;
    RadiosityMtlOverrideInfo* info = overrideInfo(sc);
    if (!info) return ok;
    switch (channel) {
    case MTL_CHANNEL_DIFFUSE:
        if (info->applyReflectanceScale) out *= _reflectanceScale;
        break;
    case MTL_CHANNEL_SELF_ILLUM:
        if (info->applyLuminanceScale) out *= _luminanceScale;
        break;
    case MTL_CHANNEL_FILTER:
    case MTL_CHANNEL_TRANSLUCENCY:
        if (info->applyTransmittanceScale) out *= _transmittanceScale;
        break;
    case MTL_CHANNEL_BUMP:
        if (info->applyBumpScale) out *= _bumpScale;
        break;
    // Returns at once, so a channel that no factor covers does not set overrideUsed.
    default: return ok;
    }
    info->overrideUsed = true;
    return ok;
}

std::uint32_t TovMaterial_Imp::Requirements(int subMtlNum) const {
    return _base ? _base->Requirements(subMtlNum) : 0u;
}
// The getters from here on give the base's own values, without the factors, and fall back on
// black, zero or false when there is no base.
Color TovMaterial_Imp::GetAmbient(int m, bool b) const { return _base ? _base->GetAmbient(m, b) : Color(0, 0, 0); }
Color TovMaterial_Imp::GetDiffuse(int m, bool b) const { return _base ? _base->GetDiffuse(m, b) : Color(0, 0, 0); }
Color TovMaterial_Imp::GetSpecular(int m, bool b) const { return _base ? _base->GetSpecular(m, b) : Color(0, 0, 0); }
float TovMaterial_Imp::GetShininess(int m, bool b) const { return _base ? _base->GetShininess(m, b) : 0.0f; }
float TovMaterial_Imp::GetShinStr(int m, bool b) const { return _base ? _base->GetShinStr(m, b) : 0.0f; }
float TovMaterial_Imp::GetTransparency(int m, bool b) const { return _base ? _base->GetTransparency(m, b) : 0.0f; }
bool TovMaterial_Imp::GetSelfIllumColorOn(int m, bool b) const {
    return _base ? _base->GetSelfIllumColorOn(m, b) : false;
}
float TovMaterial_Imp::GetSelfIllum(int m, bool b) const { return _base ? _base->GetSelfIllum(m, b) : 0.0f; }
Color TovMaterial_Imp::GetSelfIllumColor(int m, bool b) const {
    return _base ? _base->GetSelfIllumColor(m, b) : Color(0, 0, 0);
}
bool TovMaterial_Imp::IsChannelConstant(ShadeContext& sc, int channel) {
    // With no base the getters return fixed values, so the channel counts as constant.
    return _base ? _base->IsChannelConstant(sc, channel) : true;
}

// Null both when there is no base and when the base does not offer reshading; the three methods
// below rely on this one test.
IReshading* TovMaterial_Imp::baseReshading() const {
    return _base ? static_cast<IReshading*>(_base->GetInterface(IID_IRESHADING)) : nullptr;
}

IReshading::ReshadeRequirements TovMaterial_Imp::GetReshadeRequirements() {
    IReshading* r = baseReshading();
    return r ? r->GetReshadeRequirements() : RR_None;
}

void TovMaterial_Imp::PreShade(ShadeContext* sc, void* store) {
    if (IReshading* r = baseReshading()) r->PreShade(sc, store);
}

void TovMaterial_Imp::PostShade(ShadeContext* sc, void* store, int* channelId, int) {
    if (!_base) return;
    // The output is cleared before the base writes to it. If the base offers no reshading, the
    // output stays cleared.
    if (sc) sc->out.Reset();
    if (IReshading* r = baseReshading()) r->PostShade(sc, store, channelId, 0);
}
