// Saved light paint (0x332 records): what loads is looked up, painted over
// and saved again.
#include "FuzzSupport.h"
#include "dll/tov/core/radiosity/scene/SdLightPaint.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Xo::SdLightPaintMap records;
    ChunkLoader loader(XoFuzz::bytesOf(data, size));
    XoFuzz::refusedOrDone([&] { Xo::SdLightPaint::load(records, &loader); });
    // Runs even when the load was refused, on whatever records it had put in the map by then.
    XoFuzz::refusedOrDone([&] {
        Xo::SdLightPaint paint(records, 64);
        // Keys go 0, 7 and so on to 133, so lookups also pass the 64 given above.
        for (std::uint32_t key = 0; key < 140; key += 7) paint.lookup(key);
        const float amounts[5] = {1, 2, 3, 4, 5};
        // Five amounts match 10 to 14 counted with both ends; 12 is the middle.
        paint.paint(10, 14, amounts);
        paint.lookup(12);
        ChunkSaver saver;
        paint.save(&saver);
        Xo::SdLightPaintMap copy;
        Xo::SdLightPaint::assign(copy, records);
    });
    return 0;
}
