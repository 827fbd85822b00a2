/*
 * Answers shading, channel and property queries for materials. The base class supplies neutral
 * defaults, the standard material mixes its own channel values with its sub-maps, and the
 * multi-material hands a query to the sub-material picked by material number. The standard Shade
 * is built on EvalChannelColor, which, like EvalChannelMono, starts from ownValue. The shade
 * context carries inputs such as mtlNum and doMaps and receives the shaded result in sc.out.
 */
#include "platform/host/Mtl.h"

#include <algorithm>

#include "platform/host/ShadeContext.h"
#include "platform/host/Texmap.h"

// ---------------------------------------------------------------- Mtl

Mtl* Mtl::GetSubMtl(int) const { return nullptr; }

Mtl* Mtl::GetSubMtlForId(int mtlId) {
    if (!IsMultiMtl())
        return this;
    int n = NumSubMtls();
    if (n <= 0)
        return nullptr;
    // The % operator keeps the sign of the dividend, so a negative remainder is shifted up: with 3
    // sub-materials, id 7 gives 1, and id -1 gives -1, then 2. An empty slot still yields null.
    int i = mtlId % n;
    return GetSubMtl(i < 0 ? i + n : i);
}

std::uint32_t Mtl::Requirements(int) const { return 0; }

Color Mtl::GetAmbient(int, bool) const { return Color(); }
Color Mtl::GetDiffuse(int, bool) const { return Color(); }
Color Mtl::GetSpecular(int, bool) const { return Color(); }
float Mtl::GetShininess(int, bool) const { return 0.0f; }
float Mtl::GetShinStr(int, bool) const { return 0.0f; }
float Mtl::GetTransparency(int, bool) const { return 0.0f; }
bool Mtl::GetSelfIllumColorOn(int, bool) const { return false; }
float Mtl::GetSelfIllum(int, bool) const { return 0.0f; }
Color Mtl::GetSelfIllumColor(int, bool) const { return Color(); }

void Mtl::Shade(ShadeContext& sc) { sc.out.c = Color(); }

bool Mtl::EvalChannelColor(ShadeContext&, int, Color&) { return false; }

// Derives the value from the colour evaluation, so a subclass that overrides only EvalChannelColor
// gets mono values too. On failure out is left untouched.
bool Mtl::EvalChannelMono(ShadeContext& sc, int channel, float& out) {
    Color c;
    if (!EvalChannelColor(sc, channel, c))
        return false;
    out = c.Intensity();
    return true;
}

bool Mtl::IsChannelConstant(ShadeContext&, int) { return true; }

int Mtl::ChannelToSubTexmap(int) const { return -1; }

int Mtl::GetMapState(int) const { return MTL_MAP_NONE; }

// ---------------------------------------------------------------- StdMtl

StdMtl::StdMtl(std::string name) : Mtl(std::move(name)) { SetNumSubTexmapSlots(MTL_NUM_CHANNELS); }

// Answers to both ids, so a test for the base id accepts this material as well.
bool StdMtl::IsSubClassOf(Class_ID id) const {
    return id == STANDARD_MTL_CLASS_ID || id == STANDARD_MTL_BASE_CLASS_ID;
}

std::uint32_t StdMtl::Requirements(int) const {
    std::uint32_t req = 0;
    if (_twoSided)
        req |= MTL_REQ_TWO_SIDED;
    if (_faceMap)
        req |= MTL_REQ_FACE_MAP;
    for (int i = 0; i < NumSubTexmaps(); ++i)
        if (SubTexmapActive(i))
            req |= MTL_REQ_UV;
    return req;
}

void StdMtl::Update(TimeValue t, Interval& valid) {
    // The same interval goes through the active maps and then the base class, so each of them can
    // narrow it.
    for (int i = 0; i < NumSubTexmaps(); ++i)
        if (SubTexmapActive(i))
            GetSubTexmap(i)->Update(t, valid);
    Mtl::Update(t, valid);
}

Color StdMtl::GetAmbient(int, bool) const { return _ambient; }
Color StdMtl::GetDiffuse(int, bool) const { return _diffuse; }
Color StdMtl::GetSpecular(int, bool) const { return _specular; }
float StdMtl::GetShininess(int, bool) const { return _shininess; }
float StdMtl::GetShinStr(int, bool) const { return _shinStr; }
float StdMtl::GetTransparency(int, bool) const { return _transparency; }
bool StdMtl::GetSelfIllumColorOn(int, bool) const { return _selfIllumColorOn; }
float StdMtl::GetSelfIllum(int, bool) const { return _selfIllum; }
Color StdMtl::GetSelfIllumColor(int, bool) const { return _selfIllumColor; }

// Amounts are widened to grey so that they mix with maps like colours do. Channels such as bump or
// reflection reach the default case and leave out untouched.
bool StdMtl::ownValue(int channel, Color& out) const {
    auto grey = [](float v) { return Color(v, v, v); };
    switch (channel) {
    case MTL_CHANNEL_AMBIENT: out = _ambient; return true;
    case MTL_CHANNEL_DIFFUSE: out = _diffuse; return true;
    case MTL_CHANNEL_SPECULAR: out = _specular; return true;
    case MTL_CHANNEL_SHININESS: out = grey(_shininess); return true;
    case MTL_CHANNEL_SHIN_STRENGTH: out = grey(_shinStr); return true;
    case MTL_CHANNEL_SELF_ILLUM: out = _selfIllumColorOn ? _selfIllumColor : grey(_selfIllum); return true;
    // Transparency 0.25 gives opacity 0.75.
    case MTL_CHANNEL_OPACITY: out = grey(1.0f - _transparency); return true;
    case MTL_CHANNEL_FILTER: out = _filter * _transparency; return true;
    case MTL_CHANNEL_TRANSLUCENCY: out = _translucency; return true;
    default: return false;
    }
}

bool StdMtl::EvalChannelColor(ShadeContext& sc, int channel, Color& out) {
    Color own;
    bool hasOwn = ownValue(channel, own);
    // Slots are numbered like channels, so the channel id serves directly as the sub-map index.
    bool mapped = sc.doMaps && SubTexmapActive(channel);
    if (!hasOwn && !mapped)
        return false;
    Color c = own;
    if (mapped) {
        float amount = GetSubTexmapAmount(channel);
        Color m = GetSubTexmap(channel)->EvalColor(sc).ToColor();
        // With own 0.2, map 1.0 and amount 0.25, the result is 0.2 x 0.75 + 1.0 x 0.25 = 0.4.
        c = own * (1.0f - amount) + m * amount;
    }
    // Depends on the switch alone, so the mark is set with or without a map.
    if (channel == MTL_CHANNEL_SELF_ILLUM && _selfIllumColorOn)
        sc.SetEmittedLight(true);
    out = c;
    return true;
}

bool StdMtl::EvalChannelMono(ShadeContext& sc, int channel, float& out) {
    Color own;
    bool hasOwn = ownValue(channel, own);
    bool mapped = sc.doMaps && SubTexmapActive(channel);
    if (!hasOwn && !mapped)
        return false;
    // Mixes intensities rather than taking the intensity of the mixed colour, because the map is
    // asked through its own EvalMono.
    float v = own.Intensity();
    if (mapped) {
        float amount = GetSubTexmapAmount(channel);
        v = v * (1.0f - amount) + GetSubTexmap(channel)->EvalMono(sc) * amount;
    }
    out = v;
    return true;
}

bool StdMtl::IsChannelConstant(ShadeContext& sc, int channel) {
    // Own values do not depend on the point, so only an active map can make the channel vary.
    if (!sc.doMaps || !SubTexmapActive(channel))
        return true;
    return GetSubTexmap(channel)->IsOutputConstant(sc);
}

int StdMtl::ChannelToSubTexmap(int channel) const {
    // With the 16 slots set up by the constructor, channel 8 maps to slot 8, while 16 gives -1.
    return channel >= 0 && channel < NumSubTexmaps() ? channel : -1;
}

int StdMtl::GetMapState(int subMap) const {
    // Presence is tested first, so an empty slot reports none whatever its switch says.
    if (!GetSubTexmap(subMap))
        return MTL_MAP_NONE;
    return SubTexmapOn(subMap) ? MTL_MAP_ON : MTL_MAP_OFF;
}

void StdMtl::Shade(ShadeContext& sc) {
    Color diffuse, selfIllum, filter;
    // ownValue answers these three channels, so the calls cannot return false and their results
    // need no check.
    EvalChannelColor(sc, MTL_CHANNEL_DIFFUSE, diffuse);
    EvalChannelColor(sc, MTL_CHANNEL_SELF_ILLUM, selfIllum);
    EvalChannelColor(sc, MTL_CHANNEL_FILTER, filter);
    // Ambient light scales only the diffuse part; self-illumination is added in full and so shows
    // without any light.
    sc.out.c = diffuse * sc.ambientLight + selfIllum;
    sc.out.t = filter;
}

void StdMtl::SetChannelMap(int channel, std::shared_ptr<Texmap> map, float amount) {
    SetSubTexmap(channel, std::move(map));
    SetSubTexmapOn(channel, true);
    SetSubTexmapAmount(channel, amount);
}

// ---------------------------------------------------------------- MultiMtl

MultiMtl::MultiMtl(int nbSubMtls, std::string name) : Mtl(std::move(name)) { SetNumSubMtls(nbSubMtls); }

Mtl* MultiMtl::GetSubMtl(int i) const {
    return i >= 0 && i < int(_subMtls.size()) ? _subMtls[i].get() : nullptr;
}

// A negative count becomes 0. Growing adds empty slots, which is why the forwarding methods test
// for null.
void MultiMtl::SetNumSubMtls(int n) { _subMtls.resize(std::size_t(std::max(n, 0))); }

void MultiMtl::SetSubMtl(int i, std::shared_ptr<Mtl> mtl) {
    if (i >= 0 && i < int(_subMtls.size()))
        _subMtls[i] = std::move(mtl);
}

// Wraps numbers that GetSubMtl would reject: with 3 slots, 5 picks slot 2 and -1 also picks slot
// 2.
Mtl* MultiMtl::subFor(int mtlNum) const {
    int n = int(_subMtls.size());
    if (n == 0)
        return nullptr;
    int i = mtlNum % n;
    return _subMtls[i < 0 ? i + n : i].get();
}

std::uint32_t MultiMtl::Requirements(int subMtlNum) const {
    // A negative number asks for the union over all filled slots here, so it must be caught before
    // subFor wraps it to a single one.
    if (subMtlNum < 0) {
        std::uint32_t req = 0;
        for (const auto& m : _subMtls)
            if (m)
                req |= m->Requirements(-1);
        return req;
    }
    Mtl* m = subFor(subMtlNum);
    // The number is passed on unreduced, so a nested multi-material wraps it by its own count: 5
    // picks slot 2 of 3 here, then slot 1 of 2 inside.
    return m ? m->Requirements(subMtlNum) : 0;
}

void MultiMtl::Update(TimeValue t, Interval& valid) {
    for (const auto& m : _subMtls)
        if (m)
            m->Update(t, valid);
    Mtl::Update(t, valid);
}

Interval MultiMtl::Validity(TimeValue t) {
    Interval valid = Mtl::Validity(t);
    // Intersects with the validity of each filled slot, since a change in any of them changes this
    // material.
    for (const auto& m : _subMtls)
        if (m)
            valid &= m->Validity(t);
    return valid;
}

// Generates the property getters, which differ only in type, name and fallback. The fallback for
// an empty slot matches the base class default.
#define XO_MULTI_FORWARD(Type, Name, Fallback)                                 \
    Type MultiMtl::Name(int mtlNum, bool backFace) const {                     \
        Mtl* m = subFor(mtlNum);                                               \
        return m ? m->Name(mtlNum, backFace) : Fallback;                       \
    }
XO_MULTI_FORWARD(Color, GetAmbient, Color())
XO_MULTI_FORWARD(Color, GetDiffuse, Color())
XO_MULTI_FORWARD(Color, GetSpecular, Color())
XO_MULTI_FORWARD(float, GetShininess, 0.0f)
XO_MULTI_FORWARD(float, GetShinStr, 0.0f)
XO_MULTI_FORWARD(float, GetTransparency, 0.0f)
XO_MULTI_FORWARD(bool, GetSelfIllumColorOn, false)
XO_MULTI_FORWARD(float, GetSelfIllum, 0.0f)
XO_MULTI_FORWARD(Color, GetSelfIllumColor, Color())
#undef XO_MULTI_FORWARD

void MultiMtl::Shade(ShadeContext& sc) {
    // The slot comes from the context, whose mtlNum stays unchanged for the sub-material.
    if (Mtl* m = subFor(sc.mtlNum))
        m->Shade(sc);
    else
        sc.out.c = Color();
}

bool MultiMtl::EvalChannelColor(ShadeContext& sc, int channel, Color& out) {
    Mtl* m = subFor(sc.mtlNum);
    return m && m->EvalChannelColor(sc, channel, out);
}

bool MultiMtl::EvalChannelMono(ShadeContext& sc, int channel, float& out) {
    Mtl* m = subFor(sc.mtlNum);
    return m && m->EvalChannelMono(sc, channel, out);
}

bool MultiMtl::IsChannelConstant(ShadeContext& sc, int channel) {
    Mtl* m = subFor(sc.mtlNum);
    // An empty slot has nothing that could vary and counts as constant, although evaluating its
    // channels returns false.
    return !m || m->IsChannelConstant(sc, channel);
}
