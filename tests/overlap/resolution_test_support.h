#pragma once

// The checks every result of an overlap resolution must pass.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "overlap/overlap_fixtures.h"
#include "overlap/overlap_test_support.h"

namespace orb::test::overlap {

// ---- checks of a result list ------------------------------------------------------------------

// UVs of every corner of the triangles, by triangle.
inline std::map<unsigned, std::array<Vec2f, 3>> cornerUVs(const orb::uv::IUVMesh& m,
                                                          const std::vector<unsigned>& tris, unsigned unit) {
  std::map<unsigned, std::array<Vec2f, 3>> out;
  for (unsigned t : tris) out[t] = uvTriangle(m, t, unit);
  return out;
}

// The result of an overlap resolution over the charts `before` (the input list): chart 0 empty, ids
// equal positions and the unit's chart indices, every triangle of the input in exactly one chart,
// each chart's UV points exactly its corners' UV points and no UV point in two charts, and no two
// UV triangles of one chart overlap (unless allowOverlaps).
inline void expectValidResult(const orb::uv::IUVMesh& m, unsigned unit,
                              const std::vector<unsigned>& inputTriangles, const ChartList& result,
                              bool allowOverlaps = false) {
  ASSERT_FALSE(result.empty());
  EXPECT_TRUE(result[0]->triangles.empty());
  EXPECT_EQ(result[0]->id, 0u);
  std::map<unsigned, unsigned> chartOf;
  std::map<unsigned, unsigned> uvOwner;
  for (unsigned k = 1; k < result.size(); ++k) {
    const Chart& c = *result[k];
    EXPECT_EQ(c.id, k);
    EXPECT_FALSE(c.triangles.empty()) << "chart " << k;
    std::set<unsigned> corners;
    for (unsigned t : c.triangles) {
      EXPECT_TRUE(chartOf.emplace(t, k).second) << "triangle " << t << " in two charts";
      EXPECT_EQ(m.getChartIdx(t, unit), k) << "triangle " << t;
      for (unsigned i = 0; i < 3; ++i) corners.insert(m.edgeUVPoint(3 * t + i, unit));
    }
    EXPECT_EQ(c.uvPoints, corners) << "chart " << k;
    for (unsigned uv : corners) {
      const auto owner = uvOwner.emplace(uv, k);
      EXPECT_TRUE(owner.second || owner.first->second == k) << "UV point " << uv << " in two charts";
      EXPECT_TRUE(std::isfinite(m.getUVPointTexCoord(uv, unit).x) &&
                  std::isfinite(m.getUVPointTexCoord(uv, unit).y) &&
                  std::fabs(m.getUVPointTexCoord(uv, unit).x) < 1e30f)
          << "UV point " << uv;
    }
    if (!allowOverlaps) {
      EXPECT_EQ(countOverlaps(m, c.triangles, unit), 0u) << "chart " << k;
    }
  }
  EXPECT_EQ(chartOf.size(), inputTriangles.size());
  for (unsigned t : inputTriangles) EXPECT_TRUE(chartOf.count(t)) << "triangle " << t << " lost";
}

inline std::vector<unsigned> trianglesOf(const ChartList& charts) {
  std::vector<unsigned> out;
  for (const auto& c : charts)
    if (c) out.insert(out.end(), c->triangles.begin(), c->triangles.end());
  return out;
}

}  // namespace orb::test::overlap
