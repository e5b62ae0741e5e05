// Chart merging on the charts of the unwrap pipeline: stanford-bunny, teapot and a generated mesh of
// about 1.1M triangles (the bunny with every triangle split into 16). The charts come once per mesh
// from the unwrapper with the segmentation along feature curves and the tool's default flattening
// (conformal map and 10 as-rigid-as-possible iterations). Each iteration merges a fresh copy of that
// layout with the merger as the factory configures it (mode 2 plus the flags of --merge: seams 10,
// interior 6, all 14; re-flattening with the same flattening); the copy is not timed.
//
// Counters: charts_before / charts_after (charts holding triangles), seam_before / seam_after (3D
// length of the cut edges: edges whose two sides lie in different charts or at different UV points),
// result (the merger's result bits).

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "common/TestSupport.h"
#include "orbuv/packing/ChartMerger.h"
#include "orbuv/parametrization/ARAPParametrization.h"
#include "orbuv/parametrization/ChartParametrizationStrategyCollection.h"
#include "orbuv/parametrization/LSCMParametrization.h"
#include "orbuv/unwrap/Unwrapper.h"

using namespace orb::test;

namespace {

// Settings of the pipeline that makes the charts.
constexpr unsigned kSegmentation = 1;     // along feature curves
constexpr unsigned kParametrization = 3;  // conformal map, then as-rigid-as-possible iterations
constexpr unsigned kArapIterations = 10;

// Every triangle split into four at its edge midpoints (midpoints shared between neighbours).
std::shared_ptr<RawMesh> subdivided(const RawMesh& in) {
  auto out = std::make_shared<RawMesh>(3);
  std::map<unsigned, unsigned> pointOf;
  for (unsigned p : in.points()) pointOf[p] = out->addPoint(in.point(p));
  std::map<std::pair<unsigned, unsigned>, unsigned> midpoints;
  const auto midpoint = [&](unsigned a, unsigned b) {
    const auto key = std::make_pair(std::min(a, b), std::max(a, b));
    auto it = midpoints.find(key);
    if (it == midpoints.end())
      it = midpoints.emplace(key, out->addPoint((in.point(a) + in.point(b)) * 0.5f)).first;
    return it->second;
  };
  for (unsigned t : in.triangles()) {
    const Vec3u& tr = in.triangle(t);
    const unsigned a = pointOf[tr.x], b = pointOf[tr.y], c = pointOf[tr.z];
    const unsigned ab = midpoint(tr.x, tr.y), bc = midpoint(tr.y, tr.z), ca = midpoint(tr.z, tr.x);
    out->addTriangle(a, ab, ca);
    out->addTriangle(ab, b, bc);
    out->addTriangle(ca, bc, c);
    out->addTriangle(ab, bc, ca);
  }
  return out;
}

// The mesh with the pipeline's charts in unit 0 (texture coordinates and chart indices), made once.
std::shared_ptr<RawMesh> charted(const std::string& name) {
  static std::map<std::string, std::shared_ptr<RawMesh>> meshes;
  auto it = meshes.find(name);
  if (it != meshes.end()) return it->second;
  std::shared_ptr<RawMesh> raw;
  if (name == "bunny1M") {
    auto bunny = loadRawMesh("stanford-bunny.obj");
    if (bunny) raw = subdivided(*subdivided(*bunny));
  } else {
    raw = loadRawMesh(name);
  }
  if (raw) {
    raw->buildNeighborInfo(false, true);
    auto mesh = wrap(raw);
    mesh->createChartIdxArray(0);
    orb::uv::UnwrapSettings s{};
    s.segmentationFlags = kSegmentation;
    s.parametrizationFlags = kParametrization;
    s.arapMaxIterations = kArapIterations;
    orb::uv::Unwrapper::unwrap(mesh, 0, s, {}, nullptr);
  }
  return meshes[name] = raw;
}

unsigned countCharts(const IRawMesh& m) {
  std::set<unsigned> ids;
  for (unsigned t : m.triangles()) ids.insert(m.getChartIdx(t, 0));
  return unsigned(ids.size());
}

// 3D length of the edges along which the layout is cut (each edge once).
double seamLength(const orb::uv::IUVMesh& m) {
  double length = 0.0;
  for (unsigned t : m.triangles())
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned h = 3 * t + k, g = m.neighbor(h);
      if (!m.regularEdge(h) || g < h) continue;
      const bool cut = m.getChartIdx(t, 0) != m.getChartIdx(g / 3, 0) ||
                       m.edgeUVPoint(h, 0) != m.edgeUVPoint(IRawMesh::nextEdge(g), 0) ||
                       m.edgeUVPoint(IRawMesh::nextEdge(h), 0) != m.edgeUVPoint(g, 0);
      if (cut) length += double(m.edgeVector(h).length());
    }
  return length;
}

// A copy of the charted mesh as the merger finds it in a run: UV triangles from the texture
// coordinates, UV point features and neighbour information.
std::shared_ptr<orb::uv::UVMesh> freshCopy(const std::shared_ptr<RawMesh>& raw) {
  auto mesh = wrap(std::make_shared<RawMesh>(*raw));
  mesh->buildNeighborInfo(false, true);
  mesh->createUVTriangles(0, false);
  mesh->createUVPointFeatures(0);
  return mesh;
}

void runMerge(benchmark::State& state, const std::string& name, unsigned mergeFlags) {
  const std::shared_ptr<RawMesh> raw = charted(name);
  if (!raw) {
    state.SkipWithError("mesh missing");
    return;
  }
  // The merger as the factory makes it, with the unwrapper's flattening.
  auto flattening = std::make_shared<orb::uv::ChartParametrizationStrategyCollection>();
  flattening->appendStrategy(std::make_shared<orb::uv::LSCMParametrization>());
  auto arap = std::make_shared<orb::uv::ARAPParametrization>();
  arap->setMaximumIterations(kArapIterations);
  arap->setConvergenceEpsilon(1e-8);
  flattening->appendStrategy(arap);

  unsigned chartsBefore = 0, chartsAfter = 0, result = 0;
  double seamBefore = 0.0, seamAfter = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = freshCopy(raw);
    chartsBefore = countCharts(*mesh);
    seamBefore = seamLength(*mesh);
    auto merger = std::make_shared<orb::uv::orbChartMerger>();
    merger->setMergeMode(2u + 4u * ((mergeFlags >> 1) & 3u));
    merger->setChartParametrizationStrategy(flattening);
    state.ResumeTiming();
    merger->setRawMeshAndTexUnit(mesh, 0);
    result = merger->merge();
    state.PauseTiming();
    chartsAfter = countCharts(*mesh);
    seamAfter = seamLength(*mesh);
    flattening->setRawMesh(nullptr);
    state.ResumeTiming();
  }
  state.counters["triangles"] = double(raw->numTriangles());
  state.counters["charts_before"] = chartsBefore;
  state.counters["charts_after"] = chartsAfter;
  state.counters["seam_before"] = seamBefore;
  state.counters["seam_after"] = seamAfter;
  state.counters["result"] = result;
}

}  // namespace

BENCHMARK_CAPTURE(runMerge, bunny_seams, std::string("stanford-bunny.obj"), 4u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runMerge, bunny_interior, std::string("stanford-bunny.obj"), 2u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runMerge, bunny_all, std::string("stanford-bunny.obj"), 6u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runMerge, teapot_seams, std::string("teapot.obj"), 4u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runMerge, teapot_interior, std::string("teapot.obj"), 2u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runMerge, teapot_all, std::string("teapot.obj"), 6u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runMerge, bunny1M_seams, std::string("bunny1M"), 4u)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(runMerge, bunny1M_interior, std::string("bunny1M"), 2u)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(runMerge, bunny1M_all, std::string("bunny1M"), 6u)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
