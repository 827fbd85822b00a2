// The meshing library on one core: construction from a host mesh (welding,
// clustering, projection, edge rings, constraints) followed by the Delaunay
// restoration, for planar meshes of 10k, 100k and 1M triangles. The input is
// a jittered grid whose cells are cut by random diagonals, so about half the
// diagonals are swapped. Reported per input triangle; the 1M run should stay
// within 1.5x of the 10k run per triangle (O(n log n)).
#include <benchmark/benchmark.h>

#include <cmath>

#include "dll/tov/meshing/MeshingFixtures.h"

namespace {

using namespace XoTest;

void BM_BuildAndDelaunay(benchmark::State& state)
{
    const int triangles = int(state.range(0));
    const int n = int(std::lround(std::sqrt(triangles / 2.0)));
    const Mesh source = gridMesh(n, 0.3, 17);
    FixedQuality q;
    std::size_t swaps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Mesh mesh = source;
        state.ResumeTiming();
        TestCDT::Options o;
        o.debugFlags = 0;
        TestCDT cdt(mesh, q, o);
        cdt.BuildFromMesh();
        cdt.QueueAllForCheck();
        cdt.RestoreDelaunay();
        swaps = cdt.swaps.size();
        benchmark::DoNotOptimize(cdt.faceCount());
    }
    const double tri = double(source.getNumFaces());
    state.SetItemsProcessed(std::int64_t(state.iterations() * tri));
    state.counters["triangles"] = tri;
    state.counters["swaps"] = double(swaps);
    state.counters["nsPerTriangle"] =
        benchmark::Counter(tri * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_BuildAndDelaunay)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
