#pragma once
// Host texture maps: a colour (and a mono value) per shaded point, read
// through a ShadeContext. Two kinds are provided: a constant map and a
// checker over a map channel's UVW.

#include "platform/host/Color.h"
#include "platform/host/MtlBase.h"

class ShadeContext;

constexpr SClass_ID TEXMAP_CLASS_ID = 0x0c10;

constexpr Class_ID CONSTANT_TEXMAP_CLASS_ID(0x0c100001u, 0);
constexpr Class_ID CHECKER_TEXMAP_CLASS_ID(0x0c100002u, 0);

class Texmap : public MtlBase {
public:
    using MtlBase::MtlBase;

    SClass_ID SuperClassID() const override { return TEXMAP_CLASS_ID; }

    virtual AColor EvalColor(ShadeContext& sc) = 0;
    // Mean of the colour's channels unless a map knows better.
    virtual float EvalMono(ShadeContext& sc);
    // Whether the map gives the same output everywhere around the context's
    // point, so that a caller may evaluate it once.
    virtual bool IsOutputConstant(ShadeContext& sc);

    // The viewport-display query: non-zero when the map is shown in viewports.
    virtual int ShowInViewport() const { return _showInViewport; }
    void SetShowInViewport(int show) { _showInViewport = show; }

    // Map channel whose UVW the map reads.
    int GetMapChannel() const { return _mapChannel; }
    void SetMapChannel(int channel) { _mapChannel = channel; }

private:
    int _showInViewport = 0;
    int _mapChannel = 1;
};

// The same colour everywhere.
class ConstantTexmap : public Texmap {
public:
    explicit ConstantTexmap(const AColor& color = AColor(0.0f, 0.0f, 0.0f, 1.0f), std::string name = {});

    Class_ID ClassID() const override { return CONSTANT_TEXMAP_CLASS_ID; }
    AColor EvalColor(ShadeContext& sc) override;
    bool IsOutputConstant(ShadeContext& sc) override;

    const AColor& GetColor() const { return _color; }
    void SetColor(const AColor& color) { _color = color; }

private:
    AColor _color;
};

// Squares of two colours over (u, v) of its map channel: the square holding
// (floor(u tilesU), floor(v tilesV)) takes colour 1 when the sum of the two is
// even, colour 2 when odd. Sub-maps 0 and 1, when switched on, stand in for
// colours 1 and 2. A non-finite coordinate reads as square (0, 0).
class CheckerTexmap : public Texmap {
public:
    CheckerTexmap(const AColor& color1, const AColor& color2, float tilesU = 1.0f, float tilesV = 1.0f,
                  std::string name = {});

    Class_ID ClassID() const override { return CHECKER_TEXMAP_CLASS_ID; }
    AColor EvalColor(ShadeContext& sc) override;
    // Constant only when both squares give one and the same constant output.
    bool IsOutputConstant(ShadeContext& sc) override;

    const AColor& GetColor(int i) const { return i == 0 ? _color1 : _color2; }
    void SetColor(int i, const AColor& color) { (i == 0 ? _color1 : _color2) = color; }
    float GetTilesU() const { return _tilesU; }
    float GetTilesV() const { return _tilesV; }
    void SetTiles(float u, float v) { _tilesU = u; _tilesV = v; }

    // 0 or 1: which colour covers the given coordinates.
    int SquareAt(float u, float v) const;

private:
    AColor sideColor(int side, ShadeContext& sc);

    AColor _color1;
    AColor _color2;
    float _tilesU;
    float _tilesV;
};
