#pragma once
// Host materials: the material interface, a standard material and a
// multi-material.
//
// Channel ids used by the channel evaluation (a material answers those it
// knows): 0 ambient, 1 diffuse, 2 specular, 3 shininess, 4 shininess
// strength, 5 self-illumination, 6 opacity, 7 filter colour, 8 bump,
// 9 reflection, 10 refraction, 11 displacement, 15 translucency.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host/Color.h"
#include "platform/host/MtlBase.h"

class ShadeContext;

constexpr int MTL_CHANNEL_AMBIENT = 0;
constexpr int MTL_CHANNEL_DIFFUSE = 1;
constexpr int MTL_CHANNEL_SPECULAR = 2;
constexpr int MTL_CHANNEL_SHININESS = 3;
constexpr int MTL_CHANNEL_SHIN_STRENGTH = 4;
constexpr int MTL_CHANNEL_SELF_ILLUM = 5;
constexpr int MTL_CHANNEL_OPACITY = 6;
constexpr int MTL_CHANNEL_FILTER = 7;
constexpr int MTL_CHANNEL_BUMP = 8;
constexpr int MTL_CHANNEL_REFLECTION = 9;
constexpr int MTL_CHANNEL_REFRACTION = 10;
constexpr int MTL_CHANNEL_DISPLACEMENT = 11;
constexpr int MTL_CHANNEL_TRANSLUCENCY = 15;
constexpr int MTL_NUM_CHANNELS = 16;

// Requirement bits (Mtl::Requirements).
constexpr std::uint32_t MTL_REQ_TWO_SIDED = 0x1;
constexpr std::uint32_t MTL_REQ_UV = 0x10;
constexpr std::uint32_t MTL_REQ_FACE_MAP = 0x20;

// Material flags: a map of the material is shown in viewports.
constexpr std::uint32_t MTL_FLAG_SHOW_MAP = 0x8;
constexpr std::uint32_t MTL_FLAG_SHOW_MAP_HW = 0x100000;

// Map states of a material's sub-map (Mtl::GetMapState).
constexpr int MTL_MAP_NONE = 0;
constexpr int MTL_MAP_OFF = 1;
constexpr int MTL_MAP_ON = 2;

constexpr Class_ID STANDARD_MTL_CLASS_ID(2, 0);
constexpr Class_ID STANDARD_MTL_BASE_CLASS_ID(3, 0);
constexpr Class_ID MULTI_MTL_CLASS_ID(0x200, 0);

// Numeric interface id of the sub-map switches some materials answer.
constexpr std::uint32_t MTL_SUBMAP_ENABLE_INTERFACE = 0xC000;
class IMtlSubMapEnable {
public:
    virtual ~IMtlSubMapEnable() = default;
    virtual bool IsSubMapEnabled(int i) const = 0;
};

class Mtl : public MtlBase {
public:
    using MtlBase::MtlBase;
    ~Mtl() override { NotifyTargetDeleted(); }

    SClass_ID SuperClassID() const override { return MATERIAL_CLASS_ID; }

    // Sub-materials.
    virtual bool IsMultiMtl() const { return false; }
    virtual int NumSubMtls() const { return 0; }
    // Null outside [0, NumSubMtls()).
    virtual Mtl* GetSubMtl(int i) const;
    // The material that faces of material id mtlId show: for a multi-material
    // its sub-material (mtlId mod count; null without sub-materials), one
    // level only; any other material is itself.
    Mtl* GetSubMtlForId(int mtlId);

    // Requirement bits for a sub-material number (-1: all of them).
    virtual std::uint32_t Requirements(int subMtlNum) const;

    // Own property values, for a material number and side.
    virtual Color GetAmbient(int mtlNum = 0, bool backFace = false) const;
    virtual Color GetDiffuse(int mtlNum = 0, bool backFace = false) const;
    virtual Color GetSpecular(int mtlNum = 0, bool backFace = false) const;
    virtual float GetShininess(int mtlNum = 0, bool backFace = false) const;
    virtual float GetShinStr(int mtlNum = 0, bool backFace = false) const;
    virtual float GetTransparency(int mtlNum = 0, bool backFace = false) const;
    virtual bool GetSelfIllumColorOn(int mtlNum = 0, bool backFace = false) const;
    virtual float GetSelfIllum(int mtlNum = 0, bool backFace = false) const;
    virtual Color GetSelfIllumColor(int mtlNum = 0, bool backFace = false) const;

    // Shades the context's point into sc.out.
    virtual void Shade(ShadeContext& sc);
    // The value of one channel at the context's point; false when the
    // material has no value for that channel there.
    virtual bool EvalChannelColor(ShadeContext& sc, int channel, Color& out);
    virtual bool EvalChannelMono(ShadeContext& sc, int channel, float& out);
    // Whether the channel gives the same value everywhere around the
    // context's point (no map, or only constant maps, feed it).
    virtual bool IsChannelConstant(ShadeContext& sc, int channel);

    // Channel ids to sub-map slots, for materials whose sub-maps are laid
    // out by channel.
    virtual bool TranslatesChannelIds() const { return false; }
    // -1 when the channel has no slot.
    virtual int ChannelToSubTexmap(int channel) const;
    // MTL_MAP_NONE, MTL_MAP_OFF or MTL_MAP_ON for a sub-map slot.
    virtual int GetMapState(int subMap) const;
};

// The standard material. Its sub-map slots are its channels (slot i feeds
// channel i). A channel's value is its own value mixed with its map, when
// the map is present and on and the context evaluates maps:
//   own x (1 - amount) + map x amount.
// Own values: ambient, diffuse, specular; shininess and its strength;
// self-illumination: its colour when the colour switch is on, else its
// amount in all three channels; opacity 1 - transparency; filter colour
// x transparency; translucency. Channels without an own value answer only
// through a map. Channel 5 marks the context's colour as emitted light when
// the self-illumination colour switch is on.
class StdMtl : public Mtl {
public:
    explicit StdMtl(std::string name = {});

    Class_ID ClassID() const override { return STANDARD_MTL_CLASS_ID; }
    bool IsSubClassOf(Class_ID id) const override;

    std::uint32_t Requirements(int subMtlNum) const override;
    void Update(TimeValue t, Interval& valid) override;

    Color GetAmbient(int mtlNum = 0, bool backFace = false) const override;
    Color GetDiffuse(int mtlNum = 0, bool backFace = false) const override;
    Color GetSpecular(int mtlNum = 0, bool backFace = false) const override;
    float GetShininess(int mtlNum = 0, bool backFace = false) const override;
    float GetShinStr(int mtlNum = 0, bool backFace = false) const override;
    float GetTransparency(int mtlNum = 0, bool backFace = false) const override;
    bool GetSelfIllumColorOn(int mtlNum = 0, bool backFace = false) const override;
    float GetSelfIllum(int mtlNum = 0, bool backFace = false) const override;
    Color GetSelfIllumColor(int mtlNum = 0, bool backFace = false) const override;

    void Shade(ShadeContext& sc) override;
    bool EvalChannelColor(ShadeContext& sc, int channel, Color& out) override;
    bool EvalChannelMono(ShadeContext& sc, int channel, float& out) override;
    bool IsChannelConstant(ShadeContext& sc, int channel) override;

    bool TranslatesChannelIds() const override { return true; }
    int ChannelToSubTexmap(int channel) const override;
    int GetMapState(int subMap) const override;

    void SetAmbient(const Color& c) { _ambient = c; }
    void SetDiffuse(const Color& c) { _diffuse = c; }
    void SetSpecular(const Color& c) { _specular = c; }
    void SetShininess(float v) { _shininess = v; }
    void SetShinStr(float v) { _shinStr = v; }
    void SetTransparency(float v) { _transparency = v; }
    void SetFilterColor(const Color& c) { _filter = c; }
    Color GetFilterColor() const { return _filter; }
    void SetSelfIllumColorOn(bool on) { _selfIllumColorOn = on; }
    void SetSelfIllum(float v) { _selfIllum = v; }
    void SetSelfIllumColor(const Color& c) { _selfIllumColor = c; }
    void SetTranslucency(const Color& c) { _translucency = c; }
    Color GetTranslucency() const { return _translucency; }
    void SetTwoSided(bool on) { _twoSided = on; }
    void SetFaceMap(bool on) { _faceMap = on; }

    // A map on a channel, with its amount; switched on.
    void SetChannelMap(int channel, std::shared_ptr<Texmap> map, float amount = 1.0f);

private:
    // The material's own value of a channel; false when it has none.
    bool ownValue(int channel, Color& out) const;

    Color _ambient = Color(0.588f, 0.588f, 0.588f);
    Color _diffuse = Color(0.588f, 0.588f, 0.588f);
    Color _specular = Color(0.9f, 0.9f, 0.9f);
    float _shininess = 0.1f;
    float _shinStr = 0.0f;
    float _transparency = 0.0f;
    Color _filter = Color(1.0f, 1.0f, 1.0f);
    bool _selfIllumColorOn = false;
    float _selfIllum = 0.0f;
    Color _selfIllumColor;
    Color _translucency;
    bool _twoSided = false;
    bool _faceMap = false;
};

// A material that holds sub-materials chosen by the faces' material ids.
// Shading, channel and property queries go to the sub-material of the
// material number asked for (the context's mtlNum for shading).
class MultiMtl : public Mtl {
public:
    explicit MultiMtl(int nbSubMtls = 0, std::string name = {});

    Class_ID ClassID() const override { return MULTI_MTL_CLASS_ID; }

    bool IsMultiMtl() const override { return true; }
    int NumSubMtls() const override { return int(_subMtls.size()); }
    Mtl* GetSubMtl(int i) const override;
    void SetNumSubMtls(int n);
    // Ignored for an index outside the slots; a null material empties the slot.
    void SetSubMtl(int i, std::shared_ptr<Mtl> mtl);

    std::uint32_t Requirements(int subMtlNum) const override;
    void Update(TimeValue t, Interval& valid) override;
    Interval Validity(TimeValue t) override;

    Color GetAmbient(int mtlNum = 0, bool backFace = false) const override;
    Color GetDiffuse(int mtlNum = 0, bool backFace = false) const override;
    Color GetSpecular(int mtlNum = 0, bool backFace = false) const override;
    float GetShininess(int mtlNum = 0, bool backFace = false) const override;
    float GetShinStr(int mtlNum = 0, bool backFace = false) const override;
    float GetTransparency(int mtlNum = 0, bool backFace = false) const override;
    bool GetSelfIllumColorOn(int mtlNum = 0, bool backFace = false) const override;
    float GetSelfIllum(int mtlNum = 0, bool backFace = false) const override;
    Color GetSelfIllumColor(int mtlNum = 0, bool backFace = false) const override;

    void Shade(ShadeContext& sc) override;
    bool EvalChannelColor(ShadeContext& sc, int channel, Color& out) override;
    bool EvalChannelMono(ShadeContext& sc, int channel, float& out) override;
    bool IsChannelConstant(ShadeContext& sc, int channel) override;

private:
    // Sub-material for a material number (any sign), or null.
    Mtl* subFor(int mtlNum) const;

    std::vector<std::shared_ptr<Mtl>> _subMtls;
};
