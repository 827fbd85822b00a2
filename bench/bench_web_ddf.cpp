// Photometric web distribution: building the sector sampler of a web (once
// per file) and drawing emission directions from it (per shot ray).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dll/tov/core/radiosity/distributions/WebDdf.h"
#include "platform/lights/ComponentManager.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtPhotometricData.h"
#include "platform/lights/LtWeb.h"

namespace {

using Xo::WebDdf;

// A web without symmetry measured every 5 degrees vertically and every 15
// degrees horizontally: 36 x 4 bands times 24 x 4 sectors at the default
// splits.
Xo::RCShdPtr<WebDdf::WebData> makeWeb(double verticalStep = 5, double horizontalStep = 15) {
    constexpr double kPi = 3.141592653589793;
    std::vector<float> vertical, horizontal, candelas;
    for (int i = 0; i * verticalStep <= 180; ++i) vertical.push_back(float(i * verticalStep * kPi / 180.0));
    for (int i = 0; i * horizontalStep <= 360; ++i) horizontal.push_back(float(i * horizontalStep * kPi / 180.0));
    for (float h : horizontal)
        for (float v : vertical) candelas.push_back(float(100.0 + 40.0 * (1.0 + std::cos(v)) * (1.0 + 0.6 * std::cos(h))));
    Xo::LtCastablePtr<Xo::LtPhotometricDataImp> data(new Xo::LtPhotometricDataImp());
    data->setGrid(0, vertical, horizontal, candelas);
    data->setFileName("bench.ies", "bench.ies");
    Xo::LtCastablePtr<> component(Xo::ComponentManager::create(Xo::kLtWebObjectId));
    Xo::LtCastablePtr<Xo::LtWeb> web(Xo::LtCastTo<Xo::LtWeb>(component.get(), Xo::kLtWebInterfaceId));
    web->setPhotometricData(data.get());
    return WebDdf::WebData::create(web.detach());
}

void BM_WebSamplerBuild(benchmark::State& state) {
    const Xo::RCShdPtr<WebDdf::WebData> data = makeWeb();
    for (auto _ : state) {
        data->buildSampler();
        benchmark::DoNotOptimize(data->getIntegratedIntensity());
    }
    state.counters["cells"] =
        double(data->getSampler()->getNbBands()) * double(data->getSampler()->getNbSectors());
}
BENCHMARK(BM_WebSamplerBuild)->Unit(benchmark::kMillisecond);

// A web measured every degree on both axes (361 x 361 angles): the sampler
// works at its own bounded resolution, so this costs about what a coarse
// web does.
void BM_WebSamplerBuildFine(benchmark::State& state) {
    const Xo::RCShdPtr<WebDdf::WebData> data = makeWeb(0.5, 1.0);
    for (auto _ : state) {
        data->buildSampler();
        benchmark::DoNotOptimize(data->getIntegratedIntensity());
    }
    state.counters["cells"] =
        double(data->getSampler()->getNbBands()) * double(data->getSampler()->getNbSectors());
}
BENCHMARK(BM_WebSamplerBuildFine)->Unit(benchmark::kMillisecond);

void BM_WebSample(benchmark::State& state) {
    const Xo::RCShdPtr<WebDdf::WebData> data = makeWeb();
    Xo::GeQuaternion3<float> local;
    local.setAxisAngle(Xo::GeVector3<float>(1, 0, 0), 0.5f);
    const WebDdf ddf(data, local, Xo::GeQuaternion3<float>());
    const Xo::GeVector3<float> axis(0, 0, 1);
    unsigned i = 0;
    for (auto _ : state) {
        const float u1 = float(i % 1021) / 1021.0f;
        const float u2 = float(i % 997) / 997.0f;
        ++i;
        float value = 0.0f, density = 0.0f;
        benchmark::DoNotOptimize(ddf.sample(u1, u2, axis, value, density));
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(density);
    }
}
BENCHMARK(BM_WebSample);

} // namespace
