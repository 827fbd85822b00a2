// Saved scene lights (chunks 0x3AFE to 0x3B04 with their geometry and
// distribution records): what loads is sampled, scaled, turned into a
// light instance as the preshoot does, and saved again.
#include "FuzzSupport.h"
#include "dll/tov/TovPersistenceContext.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtLight.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Xo::TovPersistenceContext context;
    ChunkLoader loader(XoFuzz::bytesOf(data, size));
    XoFuzz::refusedOrDone([&] {
        std::unique_ptr<Xo::SdLight> light = Xo::SdLight::load(context, &loader);
        if (!light) return;
        light->getType();
        for (int i = 0; i < 8; ++i) {
            const float u = (float(i) + 0.5f) / 8.0f, v = float((i * 3) % 8) / 7.0f;
            light->getPosition(u, v);
            float weight = 0;
            light->sampleEmission(u, v, weight);
        }
        Xo::LtCastablePtr<Xo::LtLightInstance> instance(light->createLightInstance());
        ChunkSaver saver;
        light->save(context, &saver);
        light->scale(2.5f);
    });
    loader.finish();
    return 0;
}
