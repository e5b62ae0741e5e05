// Chart tool benchmarks: chart indices from UVs, boundary-loop collection and face-border search on
// the bunny (UVs cut into spatial cells) and on a ~1M-triangle grid with many block charts; and
// the high-valence and long-border cases: chart indices and chart size around one point shared by
// 2k-100k triangles with many seams through it, boundary loops through a pinch point of 2k-100k
// triangles, and face borders on a face with a trimming loop of 2k-10k self-bordering segments.

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "common/TestSupport.h"
#include "orbuv/tools/BoundaryLoops.h"
#include "orbuv/tools/ChartIndices.h"
#include "polykit/NURBS.h"

using namespace orb::test;

namespace {

const ArrayContainer::ArrayID kNoSplit;

struct Fixture {
  std::shared_ptr<RawMesh> mesh;
  orb::geometry::Body body;  // one face per chart, each with a self-bordering pair of trim segments
  unsigned charts = 0;
  ArrayContainer::ArrayID split;  // pole fan: split index 1 at the pole, 0 at the rim
};

// Gives every triangle the cell of its centroid in a cells^3 grid over the bounding box as face and
// chart: texture coordinates are per (point, cell), a planar projection shifted per cell, so the
// cell borders are UV seams. Faces get a square trimming loop in a parameter space away from the UVs.
void cutIntoCells(Fixture& f, unsigned cells) {
  RawMesh& m = *f.mesh;
  orb::math::BoundingBox<Vec3f> box;
  for (unsigned p : m.points()) box.extend(m.point(p));
  const Vec3f size = box.size();
  auto cellOf = [&](const Vec3f& c) {
    unsigned k[3];
    for (unsigned i = 0; i < 3; ++i) {
      const float r = size[i] > 0 ? (c[i] - box.min[i]) / size[i] : 0.0f;
      k[i] = std::min(cells - 1, unsigned(r * float(cells)));
    }
    return (k[2] * cells + k[1]) * cells + k[0];
  };
  m.createTexCoords(0);
  m.createTriangleFaceIdxArray();
  m.createChartIdxArray(0);
  std::map<std::pair<unsigned, unsigned>, unsigned> ids;
  std::map<unsigned, unsigned> faceOfCell;
  for (unsigned t : m.triangles()) {
    const Vec3u& tr = m.triangle(t);
    const Vec3f c = (m.point(tr.x) + m.point(tr.y) + m.point(tr.z)) / 3.0f;
    const unsigned cell = cellOf(c);
    const unsigned face = faceOfCell.emplace(cell, unsigned(faceOfCell.size())).first->second;
    m.setTriangleFaceIdx(t, face);
    Vec3u corner;
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned p = tr[k];
      auto it = ids.find({p, cell});
      if (it == ids.end()) {
        const Vec3f& q = m.point(p);
        const unsigned id = m.addTexCoord(Vec2f(q.x + 10.0f * float(cell), q.y), 0);
        it = ids.emplace(std::make_pair(p, cell), id).first;
      }
      corner[k] = it->second;
    }
    m.setTexCoordIndices(t, corner, 0);
  }
  for (std::size_t i = 0; i < faceOfCell.size(); ++i) {
    auto* loop = f.body.addFace()->addTrimmingLoop();
    auto* a = loop->addSegment({{-100, -100}, {-99, -100}});
    loop->addSegment({{-99, -100}, {-99, -99}});
    auto* b = loop->addSegment({{-99, -99}, {-100, -99}});
    loop->addSegment({{-100, -99}, {-100, -100}});
    a->setNeighbor(b);
    b->setNeighbor(a);
  }
  f.charts = unsigned(faceOfCell.size());
}

Fixture* bunny() {
  static Fixture* f = [] {
    auto* fx = new Fixture;
    fx->mesh = std::make_shared<RawMesh>(3);
    std::string err;
    if (!orb::test::loadMesh("stanford-bunny.obj", *fx->mesh, &err)) {
      std::fprintf(stderr, "bunny: %s\n", err.c_str());
      fx->mesh.reset();
      return fx;
    }
    fx->mesh->buildNeighborInfo(true, true);
    cutIntoCells(*fx, 8);
    return fx;
  }();
  return f->mesh ? f : nullptr;
}

// 708 x 707 quads = 1,001,112 triangles, charts of 16 x 16 quads (2,025 charts); face index = chart.
Fixture* grid() {
  static Fixture* f = [] {
    auto* fx = new Fixture;
    ChartGrid g = makeChartGrid(708, 707, 16);
    fx->mesh = g.mesh;
    RawMesh& m = *fx->mesh;
    m.createChartIdxArray(0);
    m.createTriangleFaceIdxArray();
    for (unsigned t : m.triangles()) m.setTriangleFaceIdx(t, g.blockOfTriangle(t));
    fx->charts = g.numBlocks();
    for (unsigned b = 0; b < fx->charts; ++b) {
      auto* loop = fx->body.addFace()->addTrimmingLoop();
      auto* s0 = loop->addSegment({{-100, -100}, {-99, -100}});
      auto* s1 = loop->addSegment({{-99, -100}, {-100, -100}});
      s0->setNeighbor(s1);
      s1->setNeighbor(s0);
    }
    return fx;
  }();
  return f;
}

// A disc of n triangles around one point, like the pole of a latitude-longitude sphere: every
// triangle has a UV of its own at the pole, neighbours share their UVs at the rim and the rim UVs
// jump every 64 triangles, so n / 64 seams run through the pole (n / 64 charts).
Fixture* poleFan(unsigned n) {
  static std::map<unsigned, Fixture*> fans;
  Fixture*& f = fans[n];
  if (f) return f;
  f = new Fixture;
  f->mesh = std::make_shared<RawMesh>(3);
  RawMesh& m = *f->mesh;
  m.reservePoints(n + 1);
  m.reserveTriangles(n);
  m.addPoint(Vec3f(0, 0, 1));
  for (unsigned i = 0; i < n; ++i) {
    const float a = 6.2831853f * float(i) / float(n);
    m.addPoint(Vec3f(std::cos(a), std::sin(a), 0));
  }
  for (unsigned i = 0; i < n; ++i) m.addTriangle(0, 1 + i, 1 + (i + 1) % n);
  m.buildNeighborInfo(true, true);
  m.createTexCoords(0);
  for (unsigned i = 0; i < n; ++i) {
    const float block = float(i / 64) * 3.0f;
    const unsigned pole = m.addTexCoord(Vec2f(float(i) + 0.5f, block + 2.0f), 0);
    const unsigned a = m.addTexCoord(Vec2f(float(i), block), 0);
    const unsigned b = m.addTexCoord(Vec2f(float(i + 1), block), 0);
    m.setTexCoordIndices(i, Vec3u(pole, a, b), 0);
  }
  m.createChartIdxArray(0);
  f->charts = (n + 63) / 64;
  f->split = ArrayContainer::ArrayID(orb::geometry::WydUuid::createUuid(), QVXString("PoleSplit"), 1);
  const unsigned def[3] = {0, 0, 0};
  orb::geometry::RawDataArray* a = m.createArray(ArrayMemBase::UnsignedId, 3, def, f->split);
  m.connectToTriangles(a);
  for (unsigned i = 0; i < n; ++i) a->at<unsigned>(i, 0) = 1;
  return f;
}

void runChartIndices(benchmark::State& state, Fixture* f) {
  if (!f) {
    state.SkipWithError("mesh missing");
    return;
  }
  unsigned n = 0;
  for (auto _ : state) {
    n = orbRawMeshTools::computeChartIndices(f->mesh, 0, kNoSplit);
    benchmark::DoNotOptimize(n);
  }
  state.counters["charts"] = n;
  state.counters["triangles"] = f->mesh->numTriangles();
  state.SetItemsProcessed(state.iterations() * f->mesh->numTriangles());
}

void runBoundaryLoops(benchmark::State& state, Fixture* f) {
  if (!f) {
    state.SkipWithError("mesh missing");
    return;
  }
  int total = 0;
  for (auto _ : state) {
    std::vector<std::vector<unsigned>> loops;
    total = orbRawMeshTools::collectAllBoundaryLoops(f->mesh, loops);
    benchmark::DoNotOptimize(loops.data());
  }
  state.counters["boundaryHalfEdges"] = total;
  state.SetItemsProcessed(state.iterations() * f->mesh->numTriangles());
}

void runChartSeams(benchmark::State& state, Fixture* f) {
  if (!f) {
    state.SkipWithError("mesh missing");
    return;
  }
  std::size_t n = 0;
  for (auto _ : state) {
    auto seams = std::make_shared<orbRawMeshTools::SeamMap>();
    orbRawMeshTools::collectChartBoundaryEdges(f->mesh, 0, seams, kNoSplit, true);
    n = seams->size();
  }
  state.counters["entries"] = double(n);
  state.SetItemsProcessed(state.iterations() * f->mesh->numTriangles());
}

void runFaceBorders(benchmark::State& state, Fixture* f, bool withBody) {
  if (!f) {
    state.SkipWithError("mesh missing");
    return;
  }
  std::size_t n = 0;
  for (auto _ : state) {
    auto seams = std::make_shared<orbRawMeshTools::SeamMap>();
    orbRawMeshTools::collectFaceBoundaryEdges(f->mesh, 0, seams, true, withBody ? &f->body : nullptr);
    n = seams->size();
  }
  state.counters["entries"] = double(n);
  state.SetItemsProcessed(state.iterations() * f->mesh->numTriangles());
}

}  // namespace

BENCHMARK_CAPTURE(runChartIndices, bunny, bunny())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runChartIndices, grid1M, grid())->Unit(benchmark::kMillisecond);
// The split region around a rim point of the pole fan: the walk meets the pole from every rim point.
void runChartSizePole(benchmark::State& state) {
  Fixture* f = poleFan(unsigned(state.range(0)));
  unsigned n = 0;
  for (auto _ : state) {
    n = orbRawMeshTools::computeChartSize(f->mesh, 1, 0, f->split);
    benchmark::DoNotOptimize(n);
  }
  state.counters["points"] = n;
  state.SetItemsProcessed(state.iterations() * f->mesh->numTriangles());
}
BENCHMARK(runChartSizePole)->Arg(2000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void runChartIndicesPole(benchmark::State& state) {
  runChartIndices(state, poleFan(unsigned(state.range(0))));
}
BENCHMARK(runChartIndicesPole)->Arg(2000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
// n separate triangles that share one point: every boundary walk passes the pinch point.
Fixture* pinchFan(unsigned n) {
  static std::map<unsigned, Fixture*> fans;
  Fixture*& f = fans[n];
  if (f) return f;
  f = new Fixture;
  f->mesh = std::make_shared<RawMesh>(3);
  RawMesh& m = *f->mesh;
  m.reservePoints(2 * n + 1);
  m.reserveTriangles(n);
  m.addPoint(Vec3f(0, 0, 1));
  for (unsigned i = 0; i < n; ++i) {
    const float a = 6.2831853f * float(i) / float(n), b = 6.2831853f * (float(i) + 0.5f) / float(n);
    const unsigned p = m.addPoint(Vec3f(std::cos(a), std::sin(a), 0));
    const unsigned q = m.addPoint(Vec3f(std::cos(b), std::sin(b), 0));
    m.addTriangle(0, p, q);
  }
  m.buildNeighborInfo(true, true);
  return f;
}
void runBoundaryLoopsPinch(benchmark::State& state) {
  runBoundaryLoops(state, pinchFan(unsigned(state.range(0))));
}
BENCHMARK(runBoundaryLoopsPinch)->Arg(2000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A sheet of n x n quads over [0, 1]^2 in one face whose trimming loop closes onto itself along
// x = 0 and x = 1 in k segments per side (a cylinder band with a finely cut seam).
Fixture* trimSheet(unsigned n, unsigned k) {
  static std::map<std::pair<unsigned, unsigned>, Fixture*> sheets;
  Fixture*& f = sheets[{n, k}];
  if (f) return f;
  f = new Fixture;
  ChartGrid g = makeChartGrid(n, n, n);
  f->mesh = g.mesh;
  RawMesh& m = *f->mesh;
  for (unsigned id = 0; id < m.texCoordSlots(0); ++id) m.texCoord(id, 0) /= float(n);
  m.createTriangleFaceIdxArray();
  for (unsigned t : m.triangles()) m.setTriangleFaceIdx(t, 0);
  auto* loop = f->body.addFace()->addTrimmingLoop();
  std::vector<orb::geometry::Face::TrimLoopSegment*> left, right;
  for (unsigned i = 0; i < k; ++i) {
    const double y0 = double(i) / k, y1 = double(i + 1) / k;
    left.push_back(loop->addSegment({{0, y0}, {0, y1}}));
    right.push_back(loop->addSegment({{1, y1}, {1, y0}}));
  }
  for (unsigned i = 0; i < k; ++i) {
    left[i]->setNeighbor(right[i]);
    right[i]->setNeighbor(left[i]);
  }
  return f;
}
void runFaceBordersLongTrim(benchmark::State& state) {
  runFaceBorders(state, trimSheet(unsigned(state.range(0)), unsigned(state.range(1))), true);
}
BENCHMARK(runFaceBordersLongTrim)->Args({200, 1000})->Args({708, 5000})->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(runBoundaryLoops, bunny, bunny())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runBoundaryLoops, grid1M, grid())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runChartSeams, bunny, bunny())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runChartSeams, grid1M, grid())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFaceBorders, bunny, bunny(), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFaceBorders, bunnyWithBody, bunny(), true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFaceBorders, grid1M, grid(), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFaceBorders, grid1MWithBody, grid(), true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
