// Chart merging. runMerge: the merger alone on the charts that the example tool's default pipeline
// hands it (segmentation that grows charts after cutting along feature curves, the conformal map and
// 10 as-rigid-as-possible iterations, overlap resolution; also the segmentation along feature curves
// only, which leaves many more small charts) on stanford-bunny, teapot and a generated mesh of about
// 1.1M triangles (the bunny with every triangle split into 16). The charts are made once per mesh;
// each iteration merges a fresh copy of them, not timed, with the merger as the factory configures it
// (mode 2 plus the flags of --merge: seams 10, interior 6, all 14; re-flattening with the pipeline's
// flattening). runPipeline: the tool's whole default pipeline (with packing into 1024 x 1024,
// padding 2, and normalisation) without merging and with each --merge choice, on the shared meshes.
//
// Counters: charts_before / charts_after (charts holding triangles), seam_before / seam_after (3D
// length of the cut edges: edges whose two sides lie in different charts or at different UV points),
// result (result bits of the merger, or of the unwrapper); runPipeline also reports L2 (area-weighted
// L2 stretch, 1 = isometric up to scale), util (UV area over the atlas) and overlaps (UV triangle
// pairs of different charts that overlap), measured by the checks of tests/packing.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "common/TestSupport.h"
#include "orbuv/overlap/UVAtlasNormalizer.h"
#include "orbuv/packing/ChartLayouter.h"
#include "orbuv/packing/ChartMerger.h"
#include "orbuv/parametrization/ARAPParametrization.h"
#include "orbuv/parametrization/ChartParametrizationStrategyCollection.h"
#include "orbuv/parametrization/LSCMParametrization.h"
#include "orbuv/unwrap/Unwrapper.h"
#include "packing/packing_test_checks.h"

using namespace orb::test;

namespace {

// The example tool's default settings; segmentation 4 grows charts after cutting along feature
// curves, 1 cuts along the curves only. Without packing: the charts as the merger receives them.
constexpr unsigned kGrow = 4;
constexpr unsigned kFeatures = 1;
constexpr unsigned kArapIterations = 10;
orb::uv::UnwrapSettings pipelineSettings(unsigned segmentation, bool pack, unsigned mergeFlags) {
  orb::uv::UnwrapSettings s = orb::test::toolDefaultSettings();
  s.segmentationFlags = segmentation;
  s.arapMaxIterations = kArapIterations;
  s.mergeFlags = mergeFlags;
  if (!pack) {
    s.layoutSettings = orb::uv::UnwrapSettings{}.layoutSettings;
    s.normalizeMode = orb::uv::UnwrapSettings{}.normalizeMode;
  }
  return s;
}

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

// The input mesh, read or built once.
std::shared_ptr<RawMesh> input(const std::string& name) {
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
  if (raw) raw->buildNeighborInfo(false, true);
  return meshes[name] = raw;
}

// A copy of the mesh with the pipeline's charts in unit 0 (texture coordinates and chart indices),
// made once per mesh and segmentation.
std::shared_ptr<RawMesh> charted(const std::string& name, unsigned segmentation) {
  static std::map<std::pair<std::string, unsigned>, std::shared_ptr<RawMesh>> meshes;
  auto it = meshes.find({name, segmentation});
  if (it != meshes.end()) return it->second;
  std::shared_ptr<RawMesh> raw;
  if (const std::shared_ptr<RawMesh> source = input(name)) {
    raw = std::make_shared<RawMesh>(*source);
    auto mesh = wrap(raw);
    mesh->createChartIdxArray(0);
    orb::uv::Unwrapper::unwrap(mesh, 0, pipelineSettings(segmentation, false, 0), {}, nullptr);
  }
  return meshes[{name, segmentation}] = raw;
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

void runMerge(benchmark::State& state, const std::string& name, unsigned segmentation, unsigned mergeFlags) {
  const std::shared_ptr<RawMesh> raw = charted(name, segmentation);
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

void runPipeline(benchmark::State& state, const std::string& name, unsigned mergeFlags) {
  const std::shared_ptr<RawMesh> source = input(name);
  if (!source) {
    state.SkipWithError("mesh missing");
    return;
  }
  std::shared_ptr<RawMesh> raw;
  std::shared_ptr<orb::uv::UVMesh> mesh;
  unsigned result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    mesh.reset();
    raw = std::make_shared<RawMesh>(*source);
    mesh = wrap(raw);
    mesh->createChartIdxArray(0);
    state.ResumeTiming();
    result = orb::uv::Unwrapper::unwrap(mesh, 0, pipelineSettings(kGrow, true, mergeFlags), {}, nullptr);
  }
  state.counters["triangles"] = double(raw->numTriangles());
  state.counters["charts_after"] = countCharts(*raw);
  state.counters["seam_after"] = seamLength(*mesh);
  state.counters["L2"] = packing_check::l2Stretch(*raw, 0);
  state.counters["util"] = packing_check::totalUVArea(*raw, 0);
  state.counters["overlaps"] = double(packing_check::countOverlappingPairs(*raw, 0));
  state.counters["result"] = result;
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* label;
    const char* mesh;
    unsigned segmentation;
    bool once;
  } inputs[] = {{"bunny", "stanford-bunny.obj", kGrow, false},
                {"teapot", "teapot.obj", kGrow, false},
                {"bunny1M", "bunny1M", kGrow, true},
                {"bunny_features", "stanford-bunny.obj", kFeatures, false},
                {"teapot_features", "teapot.obj", kFeatures, false},
                {"bunny1M_features", "bunny1M", kFeatures, true}};
  const struct {
    const char* label;
    unsigned flags;
  } merges[] = {{"none", 0}, {"seams", 4}, {"interior", 2}, {"all", 6}};
  for (const auto& in : inputs)
    for (const auto& merge : merges) {
      if (merge.flags == 0) continue;
      const std::string name = std::string("runMerge/") + in.label + "_" + merge.label;
      const std::string mesh = in.mesh;
      const unsigned segmentation = in.segmentation, flags = merge.flags;
      auto* b = benchmark::RegisterBenchmark(
          name.c_str(), [=](benchmark::State& state) { runMerge(state, mesh, segmentation, flags); });
      b->Unit(benchmark::kMillisecond);
      if (in.once) b->Iterations(1);
    }
  for (const char* mesh : kRealMeshes)
    for (const auto& merge : merges) {
      const std::string name = std::string("runPipeline/") + mesh + "_" + merge.label;
      const std::string file = mesh;
      const unsigned flags = merge.flags;
      benchmark::RegisterBenchmark(name.c_str(),
                                   [=](benchmark::State& state) { runPipeline(state, file, flags); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
