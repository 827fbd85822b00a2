/*
 * Keeps one mutex-guarded set of the links that exist, filled and emptied by constructor and
 * destructor, so an address can be checked without being dereferenced.
 */
#include "dll/tov/RadiosityEffectLink.h"

#include <mutex>
#include <unordered_set>

namespace Xo {

namespace {

struct LiveLinks {
    std::mutex mutex;
    std::unordered_set<const RadiosityEffectLink*> links;
};

LiveLinks& liveLinks() {
    // Built on first use, so it exists before the first link registers, even during static
    // initialisation.
    static LiveLinks l;
    return l;
}

} // namespace

RadiosityEffectLink::RadiosityEffectLink() {
    LiveLinks& l = liveLinks();
    std::lock_guard<std::mutex> guard(l.mutex);
    l.links.insert(this);
}

RadiosityEffectLink::~RadiosityEffectLink() {
    LiveLinks& l = liveLinks();
    std::lock_guard<std::mutex> guard(l.mutex);
    l.links.erase(this);
}

bool RadiosityEffectLink::IsAlive(const RadiosityEffectLink* link) {
    if (!link) return false;
    LiveLinks& l = liveLinks();
    std::lock_guard<std::mutex> guard(l.mutex);
    return l.links.count(link) != 0;
}

} // namespace Xo
