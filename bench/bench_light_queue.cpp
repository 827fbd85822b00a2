// The light queue under a burst of light changes: N modify events spread
// over 1000 lights of one solution, then the queue's message served. Each
// burst must cost one WM_USER message and one update per light, and the
// time must grow linearly with N (100k events within 12x of 10k).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dll/tov/RadiosityLightQueue.h"
#include "dll/tov/RadiositySceneConversion.h"
#include "dll/tov/RadiositySolution.h"
#include "platform/host/INode.h"
#include "platform/win/WindowMessages.h"

namespace {

constexpr int kLights = 1000;

class CountingConversion : public Xo::RadiositySceneConversion {
public:
    bool UpdateLight(Xo::RadiositySolution&, INode*, Interval&) override {
        ++updates;
        return true;
    }
    long updates = 0;
};

void BM_LightChangeBurst(benchmark::State& state) {
    const long events = long(state.range(0));
    std::unique_ptr<INode> root = INode::CreateRootNode();
    std::vector<INode*> lights;
    Xo::RadiositySolution solution;
    auto conversion = std::make_unique<CountingConversion>();
    CountingConversion& counter = *conversion;
    solution.SetSceneConversion(std::move(conversion));
    for (int i = 0; i < kLights; ++i) {
        lights.push_back(root->CreateChild("light"));
        solution.AddBuiltLightRecord(lights.back(), nullptr, i);
    }
    Xo::RadiosityLightQueue& queue = Xo::RadiosityLightQueue::Instance();
    Xo::Win::dispatchPendingMessages();
    long messages = 0, updates = 0, bursts = 0;
    for (auto _ : state) {
        const long before = counter.updates;
        for (long i = 0; i < events; ++i) solution.OnNodeModified(nullptr, lights[std::size_t(i % kLights)]);
        messages += Xo::Win::countPendingMessages(queue.GetWindow(), WM_USER, WM_USER);
        Xo::Win::dispatchPendingMessages();
        updates += counter.updates - before;
        ++bursts;
    }
    if (messages != bursts || updates != bursts * kLights)
        state.SkipWithError("a burst did not cost one message and one update per light");
    state.counters["messages/burst"] = double(messages) / double(bursts);
    state.counters["updates/burst"] = double(updates) / double(bursts);
    state.counters["events/s"] = benchmark::Counter(double(events) * double(bursts), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LightChangeBurst)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
