// The engine's host chunks (0x3856 base tables, 0x3857 ray calculator,
// 0x3858/0x385B/0x385C fields, 0x3859 sources, 0x385A patches): loaded into
// a fresh engine, the stream finished as the host does (back-patches
// filled after the load returned, also when the load failed and the engine
// is gone), then attached and solved.
#include "FuzzSupport.h"
#include "platform/host/INode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static INode nodes[3] = {INode("floor"), INode("panel"), INode("other")};
    ChunkLoader loader(XoFuzz::bytesOf(data, size));
    loader.setRefTable({&nodes[0], &nodes[1], &nodes[2]});
    Xo::RCShdPtr<Xo::TovEngine> engine = XoFuzz::createFuzzEngine();
    const bool loaded = XoFuzz::refusedOrDone([&] { engine->load(&loader, false); });
    if (!loaded) engine = Xo::RCShdPtr<Xo::TovEngine>();  // gone before the stream ends
    loader.finish();
    if (!loaded) return 0;
    // The node cells now hold the fuzz nodes, which the scene does not know.
    XoFuzz::refusedOrDone([&] { XoFuzz::exerciseEngine(*engine); });
    return 0;
}
