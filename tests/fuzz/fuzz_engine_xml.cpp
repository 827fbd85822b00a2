// The legacy engine chunk: zlib-compressed XML read through the inflating
// stream buffer into Engine::readXml, then attached and solved. The first
// byte chooses whether the rest is inflated or read as plain text (so that
// the fuzzer can also work on the document itself).
#include <istream>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "dll/tov/support/QORIStreamBuf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Xo::RCShdPtr<Xo::TovEngine> engine = XoFuzz::createFuzzEngine();
    const bool compressed = (data[0] & 1) != 0;
    bool read = false;
    if (compressed) {
        // One host chunk holding the compressed bytes, as the solution stores it.
        ChunkSaver saver;
        saver.BeginChunk(0x2000);
        ULONG moved = 0;
        if (size > 1) saver.Write(data + 1, ULONG(size - 1), &moved);
        saver.EndChunk();
        ChunkLoader loader(saver.bytes());
        if (loader.OpenChunk() != IO_OK) return 0;
        Xo::QORIStreamBuf buffer(&loader, std::uint64_t(64) << 20);
        std::istream in(&buffer);
        read = XoFuzz::refusedOrDone([&] { engine->readXml(in, false); });
    } else {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
        read = XoFuzz::refusedOrDone([&] { engine->readXml(in, false); });
    }
    if (read) XoFuzz::refusedOrDone([&] { XoFuzz::exerciseEngine(*engine); });
    return 0;
}
