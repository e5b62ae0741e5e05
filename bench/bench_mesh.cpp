// Mesh benchmarks: neighbour information, fan walks and edits on the bunny and a ~1.3M-triangle sphere.

#include <benchmark/benchmark.h>
#include <polykit/RawMesh.h>

#include <cfloat>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/RealMeshes.h"

using orb::geometry::IRawMesh;
using orb::geometry::RawMesh;
using orb::geometry::Vec3f;
using orb::geometry::Vec3u;

namespace {

// Icosahedron subdivided `levels` times (each level splits every triangle into four), on the unit sphere.
std::unique_ptr<RawMesh> makeSphere(unsigned levels) {
  // The golden ratio places the twelve corners below on a regular icosahedron. They are about 1.9
  // from the origin, not 1, and come onto the unit sphere only when the finished points are
  // normalised.
  const float t = 1.6180339887f;
  std::vector<Vec3f> pts = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
  std::vector<Vec3u> tris = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                             {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                             {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                             {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  for (unsigned l = 0; l < levels; ++l) {
    // Holds the midpoints of one level only, since the next level has new edges. A closed mesh has
    // 1.5 edges per triangle, so room for two per triangle avoids rehashing: 20 triangles have 30
    // edges and get room for 40.
    std::unordered_map<unsigned long long, unsigned> mid;
    mid.reserve(tris.size() * 2);
    auto midpoint = [&](unsigned a, unsigned b) {
      // The smaller index goes into the upper half, so edge (5, 9) and edge (9, 5) give one key.
      // Both triangles at an edge then share its midpoint; with two separate points the surface
      // would come apart along every edge.
      const unsigned long long key = a < b ? (static_cast<unsigned long long>(a) << 32 | b)
                                           : (static_cast<unsigned long long>(b) << 32 | a);
      auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      pts.push_back((pts[a] + pts[b]) * 0.5f);
      return mid[key] = static_cast<unsigned>(pts.size() - 1);
    };
    std::vector<Vec3u> next;
    next.reserve(tris.size() * 4);
    for (const Vec3u& f : tris) {
      const unsigned ab = midpoint(f.x, f.y), bc = midpoint(f.y, f.z), ca = midpoint(f.z, f.x);
      // Three corner triangles and the middle one, all wound like f, so neighbouring triangles
      // still run along their shared edge in opposite directions.
      next.push_back({f.x, ab, ca});
      next.push_back({f.y, bc, ab});
      next.push_back({f.z, ca, bc});
      next.push_back({ab, bc, ca});
    }
    tris.swap(next);
  }
  auto m = std::make_unique<RawMesh>(3);
  m->reservePoints(static_cast<unsigned>(pts.size()));
  m->reserveTriangles(static_cast<unsigned>(tris.size()));
  // Points are added in the order of pts, because the triangles added afterwards refer to them by
  // that index.
  for (Vec3f p : pts) {
    p.normalize();
    m->addPoint(p);
  }
  for (const Vec3u& f : tris) m->addTriangle(f);
  return m;
}

// Loaded on the first call and kept. A failed load is kept too, as null: the message is printed
// once, and each benchmark on the bunny has to test for null and skip.
const RawMesh* bunny() {
  static std::unique_ptr<RawMesh> mesh = [] {
    auto m = std::make_unique<RawMesh>(3);
    std::string err;
    if (!orb::test::loadMesh("stanford-bunny.obj", *m, &err)) {
      std::fprintf(stderr, "bunny not loaded: %s\n", err.c_str());
      return std::unique_ptr<RawMesh>();
    }
    return m;
  }();
  return mesh.get();
}

const RawMesh* sphere() {
  // 20 faces times 4 to the power of 8.
  static std::unique_ptr<RawMesh> mesh = makeSphere(8);  // 1,310,720 triangles
  return mesh.get();
}

// Both meshes are shared by all benchmarks and handed out as const, so a benchmark that changes
// its mesh works on a copy.
const RawMesh* meshFor(int which) { return which == 0 ? bunny() : sphere(); }

void setLabel(benchmark::State& state, const RawMesh& m) {
  state.SetLabel((state.range(0) == 0 ? std::string("bunny ") : std::string("sphere ")) +
                 std::to_string(m.numTriangles()) + " triangles");
}

void BM_BuildNeighborInfo(benchmark::State& state) {
  const RawMesh* src = meshFor(static_cast<int>(state.range(0)));
  if (!src) {
    state.SkipWithError("mesh missing");
    return;
  }
  // Copied once, outside the loop: from the second iteration on, the build runs on a mesh that has
  // already been through it.
  RawMesh m(*src);
  for (auto _ : state) {
    m.buildNeighborInfo(true, true);
    benchmark::DoNotOptimize(m.neighbor(0));
  }
  setLabel(state, m);
  state.SetItemsProcessed(state.iterations() * m.numTriangles());
}

// Walks the fan of every point by rotating around it (prev, twin), as the chart and UV algorithms do;
// an open fan is walked from its border in the other direction too.
void BM_WalkAllFans(benchmark::State& state) {
  const RawMesh* src = meshFor(static_cast<int>(state.range(0)));
  if (!src) {
    state.SkipWithError("mesh missing");
    return;
  }
  RawMesh m(*src);
  m.buildNeighborInfo(true, true);
  const IRawMesh& im = m;
  for (auto _ : state) {
    unsigned long long visited = 0;
    for (auto it = im.pointStart(); it.valid(); ++it) {
      const auto refs = im.backRefs(*it);
      if (refs.empty()) continue;
      // Any half-edge leaving the point will do as a start, because an open fan is completed from
      // here in the other direction.
      const unsigned first = refs[0];
      unsigned e = first;
      bool closed = false;
      do {
        ++visited;
        // In a triangle (p, q, r) with e = p to q, the previous edge is r to p. Its twin in the
        // next triangle is p to r, which leaves p again, so e keeps its meaning from step to step.
        const unsigned g = im.neighbor(IRawMesh::prevEdge(e));
        if (!IRawMesh::regularNeighbor(g)) break;
        e = g;
        closed = e == first;
      } while (!closed);
      // The first walk stopped at an edge without a regular neighbour. The start is already
      // counted, so this one counts only after stepping: with two triangles on either side of the
      // start, 3 + 2 = 5 visits. It needs no test for a full turn, as the fan is known to be open.
      if (!closed) {  // the other way round from the start
        e = first;
        while (true) {
          const unsigned g = im.neighbor(e);
          if (!IRawMesh::regularNeighbor(g)) break;
          e = IRawMesh::nextEdge(g);
          ++visited;
        }
      }
      benchmark::DoNotOptimize(visited);
    }
    benchmark::DoNotOptimize(visited);
  }
  setLabel(state, m);
  state.SetItemsProcessed(state.iterations() * m.numTriangles() * 3);
}

// Reads every point's back references and the end of each half-edge (the plain list walk).
void BM_BackRefsScan(benchmark::State& state) {
  const RawMesh* src = meshFor(static_cast<int>(state.range(0)));
  if (!src) {
    state.SkipWithError("mesh missing");
    return;
  }
  // Only reads, so it uses the shared mesh without a copy and without building neighbour
  // information first.
  const IRawMesh& im = *src;
  for (auto _ : state) {
    unsigned long long sum = 0;
    for (unsigned p : im.points())
      for (unsigned e : im.backRefs(p)) sum += im.edgeEnd(e);
    benchmark::DoNotOptimize(sum);
  }
  setLabel(state, *src);
  state.SetItemsProcessed(state.iterations() * src->numTriangles() * 3);
}

void BM_MergePoints(benchmark::State& state) {
  const RawMesh* src = meshFor(static_cast<int>(state.range(0)));
  if (!src) {
    state.SkipWithError("mesh missing");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Merging changes the mesh, so each iteration starts from a fresh copy, prepared while the
    // clock is stopped.
    RawMesh m(*src);
    m.buildNeighborInfo(true, true);
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        m.mergePoints(FLT_EPSILON, 7, false, false, FLT_EPSILON, 0xFFFFFFFFu, true, false));
    state.PauseTiming();
    // Frees the merged mesh while the clock is stopped; left to the end of the scope, that would
    // be timed.
    m = RawMesh();
    state.ResumeTiming();
  }
  setLabel(state, *src);
  state.SetItemsProcessed(state.iterations() * src->numPoints());
}

// Welding where the grid cannot help: 100k points on one position, and a fan of 100k triangles around
// one point (every triangle shares it), each triangle also present in the opposite orientation.
void BM_MergeCoincidentAndFan(benchmark::State& state) {
  const unsigned n = 100000;
  RawMesh src(3);
  if (state.range(0) == 0) {
    for (unsigned i = 0; i < n; ++i) src.addPoint(Vec3f(1.0f, 2.0f, 3.0f));
  } else {
    const unsigned c = src.addPoint(Vec3f(0, 0, 0));
    // n / 2 + 1 rim points, numbered from 1 as the centre is point 0: the last triangle needs rim
    // points 50,000 and 50,001.
    for (unsigned i = 0; i <= n / 2; ++i) src.addPoint(Vec3f(float(i), 1.0f, 0.0f));
    for (unsigned i = 1; i <= n / 2; ++i) {
      src.addTriangle(c, i, i + 1);
      src.addTriangle(i + 1, i, c);
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    RawMesh m(src);
    state.ResumeTiming();
    benchmark::DoNotOptimize(m.mergePoints(1e-3f, 7, false, false, FLT_EPSILON, 0xFFFFFFFFu, true, false));
  }
  state.SetLabel(state.range(0) == 0 ? "100k coincident points" : "fan of 100k triangles");
}

// The dual layout: split every triangle at its centre, then flip every original edge.
void BM_SplitAndFlip(benchmark::State& state) {
  const RawMesh* src = meshFor(static_cast<int>(state.range(0)));
  if (!src) {
    state.SkipWithError("mesh missing");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    RawMesh m(*src);
    m.buildNeighborInfo(true, true);
    std::vector<unsigned> list;
    for (unsigned t : m.triangles()) list.push_back(t);
    // Taken before the split, so that an index below it marks an original point and the centres
    // lie at or above it.
    const unsigned originalPoints = m.pointSlots();
    state.ResumeTiming();
    std::map<unsigned, unsigned> centres;
    m.splitTriangles(list, centres);
    // Gathered before any flip, since flipping changes the back references being walked. Each
    // split triangle has exactly one original edge, so no two flips share a triangle.
    std::vector<unsigned> flips;
    for (unsigned p = 0; p < originalPoints; ++p)
      for (unsigned e : m.backRefs(p)) {
        const unsigned q = m.edgeEnd(e);
        // Both ends original leaves out the edges to the centres, q > p takes an edge from one
        // side only, and borders have no second triangle to flip with.
        if (q < originalPoints && q > p && m.regularEdge(e)) flips.push_back(e);
      }
    unsigned flipped = 0;
    for (unsigned e : flips) flipped += m.flipEdge(e, false);
    benchmark::DoNotOptimize(flipped);
    state.PauseTiming();
    m = RawMesh();
    state.ResumeTiming();
  }
  setLabel(state, *src);
  state.SetItemsProcessed(state.iterations() * src->numTriangles());
}

}  // namespace

BENCHMARK(BM_BuildNeighborInfo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkAllFans)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackRefsScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergePoints)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Here the argument picks the case, coincident points or fan, not the mesh.
BENCHMARK(BM_MergeCoincidentAndFan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitAndFlip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
