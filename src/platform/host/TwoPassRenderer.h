#pragma once
// The host renderer's private two-pass interface (a pre-pass that records
// shade points, then the final pass), which render-time lighting asks for
// to learn how the renderer runs.

#include "platform/host/HostIds.h"

constexpr Interface_ID TWO_PASS_RENDERER_INTERFACE_ID(0x13243546, 0);

// Renderer kinds that shade through their own ray engine (7, 8, 9) take
// one gather origin per point and push it off along the normal.
struct TwoPassRenderData {
    int multithreaded = 0;   // non-zero: threadCount threads shade at once
    int threadCount = 1;
    int pass = 0;            // non-zero in the pre-pass, 0 in the final pass
    int fieldRender = 0;
    int rendererKind = 0;
    int singleOrigin = 0;    // non-zero: primary points gather from one origin
};

class ITwoPassRenderer : public BaseInterface {
public:
    Interface_ID GetID() const override { return TWO_PASS_RENDERER_INTERFACE_ID; }
    virtual const TwoPassRenderData& GetData() const = 0;
    // The row the calling thread is shading.
    virtual int GetCurrentRow() const = 0;
};
