// Flattening: the conformal map and 10 as-rigid-as-possible iterations on one hemisphere chart of
// 10k, 100k and 1M triangles, the two sparse Cholesky solvers on that chart's conformal system, every
// UV island of spot re-flattened with the L2 stretch of the result beside that of the input layout,
// and the unwrapper on the shared meshes with and without the as-rigid-as-possible iterations.
//
// Counters: peak_rss_MB is the process's peak resident size so far (run one case per process to read
// it for that case); l2_in / l2_out are the area-weighted L2 stretch of the input and the result, each
// chart scaled to its own 3D area (1 = no stretch); flipped_in / flipped_out count the triangles laid
// against their chart's orientation.

#include <benchmark/benchmark.h>

#include <Eigen/SparseCholesky>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/parametrization/ARAPParametrization.h"
#include "orbuv/parametrization/LSCMParametrization.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/Unwrapper.h"
#include "tests/parametrization/lscm_oracle.h"
#include "tests/parametrization/param_test_meshes.h"

#if defined(ORBUV_BENCH_CHOLMOD)
#include <Eigen/CholmodSupport>
#endif

namespace {

using orb::uv::Chart;
using orb::uv::LSCMParametrization;
using orb::uv::UVMesh;

using orb::test::peakRssMB;

// Grid sizes of the hemisphere: 2 n^2 triangles.
unsigned gridFor(std::int64_t triangles) { return unsigned(std::lround(std::sqrt(double(triangles) / 2.0))); }

void BM_ConformalHemisphereChart(benchmark::State& state) {
  const unsigned n = gridFor(state.range(0));
  paramtest::OneChart c = paramtest::oneChart(paramtest::hemisphere(n));
  unsigned result = 0;
  for (auto _ : state) {
    // A fresh strategy each time, so that the symbolic analysis is part of the measure.
    auto lscm = std::make_shared<LSCMParametrization>();
    lscm->setRawMesh(c.mesh);
    lscm->setTextureUnit(0);
    result |= lscm->apply(c.chart, nullptr);
  }
  state.counters["triangles"] = double(c.chart->triangles.size());
  state.counters["result"] = result;
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_ConformalHemisphereChart)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Ten as-rigid-as-possible iterations on the same chart, each run from its conformal layout.
void BM_ArapHemisphereChart(benchmark::State& state) {
  const unsigned n = gridFor(state.range(0));
  auto raw = paramtest::hemisphere(n);
  paramtest::OneChart c = paramtest::oneChart(raw);
  auto lscm = std::make_shared<LSCMParametrization>();
  lscm->setRawMesh(c.mesh);
  lscm->setTextureUnit(0);
  lscm->apply(c.chart, nullptr);
  const std::vector<orb::math::Vec2<float>> conformal(raw->meshData().texCoords[0].coords);
  unsigned result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t id = 0; id < conformal.size(); ++id) raw->setTexCoord(unsigned(id), conformal[id], 0);
    state.ResumeTiming();
    auto arap = std::make_shared<orb::uv::ARAPParametrization>();
    arap->setRawMesh(c.mesh);
    arap->setTextureUnit(0);
    arap->setMaximumIterations(10);
    arap->setConvergenceEpsilon(0.0);
    result |= arap->apply(c.chart, nullptr);
  }
  state.counters["triangles"] = double(c.chart->triangles.size());
  state.counters["result"] = result;
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_ArapHemisphereChart)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same chart's normal equations (pins at two opposite corners), factorised and solved.
template <class Solver>
void BM_CholeskyHemisphereSystem(benchmark::State& state) {
  const unsigned n = gridFor(state.range(0));
  paramtest::OneChart c = paramtest::oneChart(paramtest::hemisphere(n));
  std::map<unsigned, orb::math::Vec2<double>> pins;
  for (unsigned uv : c.chart->uvPoints) {
    const unsigned p = c.mesh->getPointOfUVPoint(uv);
    if (p == paramtest::gridPoint(n, 0, 0)) pins[uv] = {0.0, 0.0};
    if (p == paramtest::gridPoint(n, n, n)) pins[uv] = {1.0, 1.0};
  }
  const paramtest::ConformalSystem s = paramtest::conformalSystem(*c.mesh, *c.chart, 0, pins);
  bool ok = true;
  for (auto _ : state) {
    Solver solver;
    solver.compute(s.normal);
    Eigen::VectorXd x = solver.solve(s.rhs);
    ok = ok && solver.info() == Eigen::Success;
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["unknowns"] = double(s.normal.rows());
  state.counters["ok"] = ok;
  state.counters["peak_rss_MB"] = peakRssMB();
}
using Simplicial = Eigen::SimplicialLLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>>;
BENCHMARK_TEMPLATE(BM_CholeskyHemisphereSystem, Simplicial)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
#if defined(ORBUV_BENCH_CHOLMOD)
using Supernodal = Eigen::CholmodSupernodalLLT<Eigen::SparseMatrix<double>, Eigen::Lower>;
BENCHMARK_TEMPLATE(BM_CholeskyHemisphereSystem, Supernodal)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
#endif

// ---- spot: every UV island re-flattened -------------------------------------------------------------

// Area-weighted L2 stretch of the unit's layout over the charts (chart index > 0), each chart's UVs
// scaled so that its UV area equals its 3D area (Sander's measure, 1 = no stretch). A chart laid out
// mirrored counts like its mirror image; flipped receives the triangles that lie against the
// orientation of most of their chart's UV area. A triangle with 3D area but no UV area makes the
// result infinite.
struct Stretch {
  double l2 = 0.0;
  unsigned flipped = 0;
};

Stretch l2Stretch(const UVMesh& mesh, unsigned unit) {
  struct Sums {
    double area3D = 0.0, areaUV = 0.0, signedUV = 0.0;
    double weighted = 0.0;  // sum A3D (|Ss|^2 + |St|^2) / 2 at the layout's own scale
    bool broken = false;
  };
  std::map<unsigned, Sums> charts;
  std::vector<double> signedAreas(mesh.triangleSlots(), 0.0);
  for (unsigned t : mesh.triangles()) {
    const unsigned chart = mesh.getChartIdx(t, unit);
    if (chart == 0) continue;
    Sums& s = charts[chart];
    const auto& tri = mesh.triangle(t);
    const orb::math::Vec3<double> q1(mesh.point(tri.x)), q2(mesh.point(tri.y)), q3(mesh.point(tri.z));
    const orb::math::Vec2<double> t1(mesh.edgeStartTexCoord(3 * t, unit)),
        t2(mesh.edgeStartTexCoord(3 * t + 1, unit)), t3(mesh.edgeStartTexCoord(3 * t + 2, unit));
    const double a3 = 0.5 * (q2 - q1).cross(q3 - q1).length();
    const double auv = 0.5 * ((t2.x - t1.x) * (t3.y - t1.y) - (t3.x - t1.x) * (t2.y - t1.y));
    signedAreas[t] = auv;
    s.area3D += a3;
    s.areaUV += std::fabs(auv);
    s.signedUV += auv;
    if (!(std::fabs(auv) > 0.0)) {
      if (a3 > 0.0) s.broken = true;
      continue;
    }
    const orb::math::Vec3<double> Ss =
        (q1 * (t2.y - t3.y) + q2 * (t3.y - t1.y) + q3 * (t1.y - t2.y)) / (2.0 * auv);
    const orb::math::Vec3<double> St =
        (q1 * (t3.x - t2.x) + q2 * (t1.x - t3.x) + q3 * (t2.x - t1.x)) / (2.0 * auv);
    s.weighted += a3 * (Ss.dot(Ss) + St.dot(St)) / 2.0;
  }
  Stretch result;
  for (unsigned t : mesh.triangles()) {
    const unsigned chart = mesh.getChartIdx(t, unit);
    if (chart != 0 && signedAreas[t] * charts[chart].signedUV < 0.0) ++result.flipped;
  }
  double total = 0.0, area = 0.0;
  for (const auto& entry : charts) {
    const Sums& s = entry.second;
    if (s.broken) {
      result.l2 = INFINITY;
      return result;
    }
    if (s.area3D <= 0.0) continue;
    // Scaling the UVs by k divides |Ss|^2 + |St|^2 by k^2; k^2 = area3D / areaUV.
    total += s.weighted * s.areaUV / s.area3D;
    area += s.area3D;
  }
  result.l2 = area > 0.0 ? std::sqrt(total / area) : 0.0;
  return result;
}

void BM_ConformalSpotIslands(benchmark::State& state) {
  orb::geometry::RawMesh source;
  if (!orb::test::loadMesh("spot.obj", source)) {
    state.SkipWithError("spot.obj is missing");
    return;
  }
  Stretch before, after;
  unsigned result = 0;
  std::size_t numCharts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto raw = std::make_shared<orb::geometry::RawMesh>(source);
    auto mesh = std::make_shared<UVMesh>(std::static_pointer_cast<orb::geometry::IRawMesh>(raw));
    mesh->buildNeighborInfo(false, true);
    mesh->createUVTriangles(0, false);
    mesh->createChartIdxArray(0);
    mesh->createUVPointFeatures(0);
    std::vector<std::shared_ptr<Chart>> charts;
    orb::uv::utils::createCharts(mesh, charts, 0);
    numCharts = charts.size() - 1;
    before = l2Stretch(*mesh, 0);
    state.ResumeTiming();
    auto lscm = std::make_shared<LSCMParametrization>();
    lscm->setRawMesh(mesh);
    lscm->setTextureUnit(0);
    result = lscm->apply(charts, nullptr);
    state.PauseTiming();
    after = l2Stretch(*mesh, 0);
    charts.clear();
    state.ResumeTiming();
  }
  state.counters["charts"] = double(numCharts);
  state.counters["result"] = result;
  state.counters["l2_in"] = before.l2;
  state.counters["l2_out"] = after.l2;
  state.counters["flipped_in"] = before.flipped;
  state.counters["flipped_out"] = after.flipped;
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_ConformalSpotIslands)->Unit(benchmark::kMillisecond);

// The unwrapper on a shared mesh, flattened by the conformal map alone (arg 1) or followed by 10
// as-rigid-as-possible iterations (arg 3): time, L2 stretch and turned-over triangles side by side.
// The charts are the kept UV islands (the connected parts of a mesh without UVs), or, with
// segmentationFlags, those of the segmentation.
void BM_FlattenSharedMesh(benchmark::State& state, const char* name, unsigned segmentationFlags) {
  orb::geometry::RawMesh source;
  if (!orb::test::loadMesh(name, source)) {
    state.SkipWithError("mesh is missing");
    return;
  }
  orb::uv::UnwrapSettings settings;
  settings.keepExistingUVs = segmentationFlags == 0;
  settings.segmentationFlags = segmentationFlags;
  settings.parametrizationFlags = unsigned(state.range(0));
  settings.arapMaxIterations = 10;
  Stretch after;
  unsigned result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto raw = std::make_shared<orb::geometry::RawMesh>(source);
    auto mesh = std::make_shared<UVMesh>(std::static_pointer_cast<orb::geometry::IRawMesh>(raw));
    mesh->createChartIdxArray(0);  // kept after the run, for the measure
    state.ResumeTiming();
    result = orb::uv::Unwrapper::unwrap(mesh, 0, settings, {}, nullptr);
    state.PauseTiming();
    after = l2Stretch(*mesh, 0);
    state.ResumeTiming();
  }
  state.counters["result"] = result;
  state.counters["l2"] = after.l2;
  state.counters["flipped"] = after.flipped;
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK_CAPTURE(BM_FlattenSharedMesh, spot_islands, "spot.obj", 0u)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlattenSharedMesh, spot_segmented, "spot.obj", 1u)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlattenSharedMesh, woody_segmented, "woody.obj", 1u)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlattenSharedMesh, teapot_segmented, "teapot.obj", 1u)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlattenSharedMesh, suzanne_segmented, "suzanne.obj", 1u)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlattenSharedMesh, fandisk_segmented, "fandisk.obj", 1u)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlattenSharedMesh, cow_segmented, "cow.obj", 1u)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FlattenSharedMesh, bunny_segmented, "stanford-bunny.obj", 1u)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
