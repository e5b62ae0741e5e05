// Segmentation and conformal flattening through the unwrapper on the shared meshes: the charts are
// valid, and the figures of the layout (charts, charts that are not discs, flipped UV triangles,
// L2 stretch) are measured by code of this test and printed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/RealMeshes.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/unwrap/SegmentationStrategy.h"
#include "orbuv/unwrap/Unwrapper.h"
#include "segmentation/segmentation_fixtures.h"

namespace {

using orb::geometry::IRawMesh;
using orb::uv::Unwrapper;
using orb::uv::UnwrapSettings;
using orb::uv::UVMesh;

struct Figures {
  unsigned charts = 0;
  unsigned nonDiscs = 0;
  unsigned flipped = 0;     // UV triangles turned against the rest of their chart
  unsigned mirrored = 0;    // charts laid out clockwise
  unsigned degenerate = 0;  // UV triangles without area
  double stretch = 0.0;     // L2 stretch, area weighted, each chart scaled to its 3D area
  bool finite = true;
};

// The figures of unit 0 from the chart indices, the UV triangles and the texture coordinates.
Figures measure(const UVMesh& mesh) {
  const unsigned unit = 0;
  std::map<unsigned, std::vector<unsigned>> charts;
  for (unsigned t : mesh.triangles()) charts[mesh.getChartIdx(t, unit)].push_back(t);
  Figures f;
  double weighted = 0.0, total3D = 0.0;
  for (const auto& [id, triangles] : charts) {
    ++f.charts;
    // Euler characteristic of the chart's UV layout.
    std::set<unsigned> points;
    std::set<std::pair<unsigned, unsigned>> edges;
    double area2D = 0.0, area3D = 0.0, sum = 0.0;
    unsigned positive = 0, negative = 0;
    for (unsigned t : triangles) {
      orb::math::Vec2<double> uv[3];
      orb::math::Vec3<double> q[3];
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned a = mesh.edgeUVPoint(3 * t + k, unit),
                       b = mesh.edgeUVPoint(IRawMesh::nextEdge(3 * t + k), unit);
        points.insert(a);
        if (a != b) edges.insert({std::min(a, b), std::max(a, b)});
        const auto& c = mesh.edgeStartTexCoord(3 * t + k, unit);
        uv[k] = {c.x, c.y};
        const auto& p = mesh.point(mesh.edgeStart(3 * t + k));
        q[k] = {p.x, p.y, p.z};
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) f.finite = false;
      }
      const double a2 =
          ((uv[1].x - uv[0].x) * (uv[2].y - uv[0].y) - (uv[2].x - uv[0].x) * (uv[1].y - uv[0].y)) / 2;
      const double a3 = (q[1] - q[0]).cross(q[2] - q[0]).length() / 2;
      if (a2 < 0) ++negative;
      if (a2 > 0) ++positive;
      if (a2 == 0) ++f.degenerate;
      if (a2 == 0 || a3 <= 0) continue;
      // Sander's L2 stretch of the triangle: the tangents along s and t.
      const auto ss =
          (q[0] * (uv[1].y - uv[2].y) + q[1] * (uv[2].y - uv[0].y) + q[2] * (uv[0].y - uv[1].y)) / (2 * a2);
      const auto st =
          (q[0] * (uv[2].x - uv[1].x) + q[1] * (uv[0].x - uv[2].x) + q[2] * (uv[1].x - uv[0].x)) / (2 * a2);
      sum += (ss.dot(ss) + st.dot(st)) / 2 * a3;
      area2D += std::fabs(a2);
      area3D += a3;
    }
    f.flipped += std::min(positive, negative);
    if (negative > positive) ++f.mirrored;
    const int chi = int(points.size()) - int(edges.size()) + int(triangles.size());
    if (chi != 1) ++f.nonDiscs;
    if (area3D > 0) {
      // Scaled so that the chart's UV area equals its 3D area.
      weighted += sum * area2D / area3D;
      total3D += area3D;
    }
  }
  f.stretch = total3D > 0 ? std::sqrt(weighted / total3D) : 0.0;
  return f;
}

struct Mode {
  const char* name;
  unsigned flags;
};
const Mode kModes[] = {{"grow", 4}, {"features", 1}, {"compact", 2}, {"faces", 8}};

Figures run(const std::string& name, const Mode& mode) {
  auto mesh = orb::test::loadUVMesh(name);
  if (!mesh) return {};
  mesh->createChartIdxArray(0);
  UnwrapSettings s{};
  s.segmentationFlags = mode.flags;
  s.parametrizationFlags = 1;
  auto unwrapper = Unwrapper::createUnwrapper(s, false);
  const unsigned r = unwrapper->apply(mesh, 0, {});
  EXPECT_EQ(r, 0u) << std::hex << r;
  // The charts of the segmentation, as the later steps received them.
  EXPECT_EQ(
      segtest::segmentationFault(*mesh, 0, unwrapper->getSegmentationStrategy()->getSegmentation(), false),
      "");
  const Figures f = measure(*mesh);
  EXPECT_TRUE(f.finite);
  std::printf(
      "%-22s %-9s result=0x%x charts=%u non-discs=%u flipped=%u mirrored-charts=%u zero-area=%u L2=%.4f\n",
      name.c_str(), mode.name, r, f.charts, f.nonDiscs, f.flipped, f.mirrored, f.degenerate, f.stretch);
  return f;
}

class SegmentAndFlatten : public ::testing::TestWithParam<std::string> {};

TEST_P(SegmentAndFlatten, GrowAndFlatten) {
  if (!orb::test::meshExists(GetParam())) ORBUV_MESH_MISSING(GetParam());
  const Figures f = run(GetParam(), kModes[0]);
  EXPECT_GT(f.charts, 0u);
}

INSTANTIATE_TEST_SUITE_P(SharedMeshes, SegmentAndFlatten,
                         ::testing::ValuesIn(std::vector<std::string>(std::begin(orb::test::kRealMeshes),
                                                                      std::end(orb::test::kRealMeshes))),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string s;
                           for (char c : info.param)
                             s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return s;
                         });

TEST(SegmentAndFlattenBunny, EveryModeRunsClean) {
  if (!orb::test::meshExists("stanford-bunny.obj")) ORBUV_MESH_MISSING("stanford-bunny.obj");
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    run("stanford-bunny.obj", mode);
  }
}

}  // namespace
