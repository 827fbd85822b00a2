// The saved sky environment (the chunks 0xC146 to 0xC14A after its tag):
// what loads, once the stream has patched in its nodes, is evaluated in a
// few directions, sampled through the scene and saved again.
#include "FuzzSupport.h"
#include "dll/tov/TovPersistenceContext.h"
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "platform/host/INode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Vec = Xo::GeVector3<float>;
    static INode nodes[2] = {INode("sky"), INode("other")};
    ChunkLoader loader(XoFuzz::bytesOf(data, size));
    loader.setRefTable({&nodes[0], &nodes[1]});
    std::unique_ptr<Xo::SkyEnvironment> sky;
    XoFuzz::refusedOrDone([&] { sky = std::make_unique<Xo::SkyEnvironment>(&loader); });
    loader.finish();
    if (!sky) return 0;
    XoFuzz::refusedOrDone([&] {
        for (const Vec& d : {Vec(0, 0, 1), Vec(0.6f, 0, 0.8f), Vec(0, 0, -1)})
            for (std::uint8_t kind : {0, 1}) sky->evalRadiance(Xo::GePoint3<float>(0, 0, 0), d, kind);
        sky->sampleDirections(*XoFuzz::fuzzScene());
        Xo::TovPersistenceContext context;
        ChunkSaver saver;
        sky->save(&context, &saver);
    });
    return 0;
}
