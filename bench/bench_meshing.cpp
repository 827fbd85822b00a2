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

#include "dll/tov/meshing/RivaraRefine.h"

namespace {

// Uniform longest-edge refinement of a plane of about 1k triangles to about
// 10k, 100k and 1M triangles (build, Delaunay, refinement and the pairing
// pass, whose weights are all 0 under a uniform policy), per output
// triangle; then the write-back of the refined mesh alone.
Mesh& refinementSource()
{
    static Mesh source = gridMesh(22, 0.3, 5);  // 968 triangles over 22 x 22
    return source;
}

double sizeFor(double triangles) { return std::sqrt(2.0 * 22.0 * 22.0 / triangles); }

void BM_UniformRefinement(benchmark::State& state)
{
    const double s = sizeFor(double(state.range(0)) / 1.3);
    SizeQuality q(s, 0.0f, false);
    std::size_t out = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Mesh mesh = refinementSource();
        state.ResumeTiming();
        Xo::RivaraRefine r(&q, &mesh, true, nullptr, nullptr, 512, -1, true, true, nullptr, 0, true, true);
        r.Run();
        out = r.faceCount() - r.excludedFaceCount();
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * double(out)));
    state.counters["outputTriangles"] = double(out);
    state.counters["nsPerTriangle"] =
        benchmark::Counter(double(out) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_UniformRefinement)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_WriteToMesh(benchmark::State& state)
{
    const double s = sizeFor(double(state.range(0)) / 1.3);
    SizeQuality q(s);
    std::size_t out = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Mesh mesh = refinementSource();
        {
            Xo::RivaraRefine r(&q, &mesh, true, nullptr, nullptr, 512, -1, true, true, nullptr, 0, true, true);
            r.Run();
            state.ResumeTiming();
            r.WriteToMesh();
            state.PauseTiming();
        }
        out = std::size_t(mesh.getNumFaces());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * double(out)));
    state.counters["outputTriangles"] = double(out);
}

BENCHMARK(BM_WriteToMesh)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
