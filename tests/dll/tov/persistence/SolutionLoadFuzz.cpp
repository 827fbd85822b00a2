// Fuzz entry of the solution's chunk reader: the input is the solution's
// chunk tree as a host stream holds it. Load, the host's end of the load and
// the rebuild run on a solution of a small room, whose nodes take the
// reference ids 0 to 3, then a reset of the lighting and a reconstruction;
// any input must end without a crash, a leak or a hang. Built into the test
// executable too, where a test feeds it a saved file and its damaged forms.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "PersistenceFixtures.h"

namespace {

struct FuzzRoom {
    FuzzRoom() {
        if (!Xo::InSingleton<Xo::TsWorkGroup>::isAlive()) Xo::InSingleton<Xo::TsWorkGroup>::create(1);
    }
    PersistenceTest::Room room{true};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzRoom* fuzz = new FuzzRoom;  // one solution for the whole run
    PersistenceTest::Room& r = fuzz->room;
    ChunkLoader loader(std::vector<std::uint8_t>(data, data + size));
    loader.setRefTable(PersistenceTest::refTable(r.room));
    r.solution().Load(&r.effect, &loader);
    loader.finish();
    if (!r.solution().RebuildAfterLoad(&r.effect) || !r.solution().HasScene()) return 0;
    // What a user may do next without a new scene: reset the lighting, then
    // have every object reconstructed (as a new filtering setting does).
    r.solution().Reset(&r.effect, false, true);
    r.solution().SetFilteringOption(r.solution().GetFilteringOption(0), 0, true);
    return 0;
}
