// What the fuzz targets share: the refusals a reader may answer bad input
// with, the process-wide task work group, and the small lit scene and the
// engine that loaded engine state is attached to and solved on.
//
// A target catches only the documented refusals of its reader. Anything
// else (an assertion, a bad cast, a null pointer, std::bad_alloc, a signal)
// escapes to libFuzzer, which reports it as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/InSingleton.h"
#include "dll/tov/core/radiosity/GridIntersectorFactory.h"
#include "dll/tov/core/radiosity/distributions/DiEx.h"
#include "dll/tov/core/radiosity/distributions/HistogramSphericalSectorDst.h"
#include "dll/tov/core/radiosity/rf/RfReconstruction.h"
#include "dll/tov/core/radiosity/scene/SdEx.h"
#include "dll/tov/core/radiosity/tov/EngineFixtures.h"
#include "dll/tov/core/radiosity/tov/TovEngine.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/ChunkStream.h"
#include "platform/lights/LtWeb.h"
#include "resmgt/TsWorkGroup.h"
#include "resmgt/XmlError.h"

namespace XoFuzz {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const std::uint8_t* data, std::size_t size) { return Bytes(data, data + size); }

// Runs f; true when it returned, false when the reader refused the input
// in one of the ways its callers handle.
template <typename F> bool refusedOrDone(F&& f) {
    try {
        f();
        return true;
    } catch (const Xo::IOErrorEx&) {
    } catch (const Xo::SdEx::ExXmlError&) {
    } catch (const Xo::SdEx::ExDuplicateMaterial&) {
    } catch (const Xo::DiEx::ExXmlError&) {
    } catch (const Xo::XmlEx::ExXmlError&) {
    } catch (const Xo::ExHistogramNotSamplable&) {
    } catch (const Xo::LtWebReadEx&) {
    }
    return false;
}

inline void ensureWorkGroup() {
    if (!Xo::InSingleton<Xo::TsWorkGroup>::isAlive()) Xo::InSingleton<Xo::TsWorkGroup>::create(2);
}

// A 2 x 2 floor, a two-sided transmitting panel over it and a point light:
// the scene the engine targets attach loaded engines to. Attaching changes
// the scene (object ids, flags, values), so each input gets a new one: a
// finding must not depend on the inputs run before it.
inline Xo::RCShdPtr<Xo::SdScene> makeFuzzScene() { return EngineTest::tinyScene(); }

// The same scene built once, for targets that only read it.
inline const Xo::RCShdPtr<Xo::SdScene>& fuzzScene() {
    static const Xo::RCShdPtr<Xo::SdScene> scene = makeFuzzScene();
    return scene;
}

// Per-vertex values from the engine's patches, as the solution shows them.
inline void reconstructValues(Xo::TovEngine& engine) {
    Xo::RfSimpleReconstructor reconstructor(Xo::RCShdPtr<Xo::RfEngine>(&engine), 1, 1, false, nullptr);
    reconstructor.reconstructAll();
}

// The one place a fuzz target makes an engine, as the solution's loader
// does: a fresh engine that the saved state is read into.
inline Xo::RCShdPtr<Xo::TovEngine> createFuzzEngine() {
    ensureWorkGroup();
    return Xo::TovEngine::create();
}

// The same over a scene and its intersector, as the solution makes an engine
// for a converted scene.
inline Xo::RCShdPtr<Xo::TovEngine> createFuzzEngine(const Xo::RCShdPtr<Xo::SdIntersector>& intersector) {
    ensureWorkGroup();
    return Xo::TovEngine::create(intersector);
}

// Uses a loaded engine as the solution would: attaches the scene and, when
// that succeeds, runs every operation its state allows. The ray budgets are
// the user's settings, not the file's, so they are set small here: a file
// may ask for billions of rays per step, which is a long solve, not a fault.
inline void exerciseEngine(Xo::TovEngine& engine) {
    Xo::SdGridIntersectorFactory factory;
    if (!engine.attachScene(makeFuzzScene(), nullptr, factory, nullptr)) return;
    Xo::Engine& imp = static_cast<Xo::Engine&>(engine);
    imp.setNbWorkers(1);
    imp.setShootingWeightSource([] { return 0.5f; });
    engine.setNbRaysPerFirstIncrementalStep(200);
    engine.setNbRaysPerRefinementStep(200);
    engine.setNbRaysPerPatchPerGather(4);
    std::uint32_t done = 0;
    float convergence = 1.0f;
    if (engine.needsShooting() && engine.shoot()) engine.solve(1, done);
    engine.refine(1, done, convergence, 0.0f);
    engine.gather();
    for (std::uint32_t i = 0; i < engine.getNbPatches(); ++i) {
        Xo::CoSpectrumT<float> total, indirect, last;
        engine.getPatchRadiance(i, &total, &indirect, &last, false);
        if (engine.hasTwinPatch(i)) engine.getPatchRadiance(i, &total, &indirect, &last, true);
    }
    reconstructValues(engine);
    engine.getMeanReflectance();
    engine.getProgress();
    engine.getConvergence();
}

} // namespace XoFuzz
