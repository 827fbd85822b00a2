// Photometric files (IES LM-63 text): parsed by the light library's reader,
// wrapped in a web object and web data as the web loader does (which builds
// the sampler), then evaluated and sampled through a web distribution and
// handed to an emitter.
#include <string_view>

#include "FuzzSupport.h"
#include "dll/tov/core/radiosity/distributions/WebDdf.h"
#include "platform/lights/ComponentManager.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtEmitter.h"
#include "platform/lights/LtIesReader.h"
#include "platform/lights/LtPhotometricData.h"
#include "platform/lights/LtWeb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Vec = Xo::GeVector3<float>;
    XoFuzz::refusedOrDone([&] {
        Xo::LtCastablePtr<> parsed(Xo::LtIesReader::parse(
            std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.ies", "/fuzz/fuzz.ies"));
        if (!parsed) return;
        Xo::LtCastablePtr<> component(Xo::ComponentManager::create(Xo::kLtWebObjectId));
        Xo::LtWeb* web = Xo::LtCastTo<Xo::LtWeb>(component.get(), Xo::kLtWebInterfaceId);
        web->setPhotometricData(parsed.get());
        const Xo::RCShdPtr<Xo::WebDdf::WebData> webData = Xo::WebDdf::WebData::create(web);
        Xo::GeQuaternion3<float> local;
        local.setAxisAngle(Vec(1, 2, 3), 0.7f);
        const Xo::WebDdf ddf(webData, local, Xo::GeQuaternion3<float>());
        for (int i = 0; i <= 32; ++i) {
            float value = 0, density = 0;
            const float u1 = float(i) / 32.0f, u2 = float((i * 13) % 33) / 32.0f;
            ddf.sample(u1, u2, Vec(0, 0, 1), value, density);
            ddf.evaluateLocal(Vec(u1 - 0.5f, u2 - 0.5f, 0.25f));
        }
        Xo::LtCastablePtr<Xo::LtEmitter> emitter(ddf.createEmitter());
    });
    return 0;
}
