// The unwrapper with the example tool's default settings (features and growing, the conformal map
// then ARAP, overlap resolution, packing, normalisation) on every shared mesh: no two UV triangles
// overlap, inside a chart or between charts, and every UV lies in the unit square.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "common/RealMeshes.h"
#include "orbuv/unwrap/Unwrapper.h"
#include "overlap/overlap_fixtures.h"
#include "overlap/overlap_test_support.h"

using namespace orb::test;
using namespace orb::test::overlap;

namespace {

class RealMeshOverlaps : public testing::TestWithParam<const char*> {};

TEST_P(RealMeshOverlaps, DefaultRunLeavesNoOverlappingUVTriangles) {
  auto mesh = loadUVMesh(GetParam());
  if (!mesh) ORBUV_MESH_MISSING(GetParam());
  const unsigned result = orb::uv::Unwrapper::unwrap(mesh, 0, toolDefaultSettings(), {}, nullptr);
  EXPECT_EQ(result & ~unsigned(orb::uv::UnwrapResolutionChanged), 0u);
  std::vector<Tri> tris;
  std::vector<unsigned> chart;
  for (unsigned t : mesh->triangles()) {
    tris.push_back(uvTriangle(*mesh, t, 0));
    chart.push_back(mesh->getChartIdx(t, 0));
    for (const Vec2f& p : tris.back()) {
      ASSERT_TRUE(p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f) << "triangle " << t;
    }
  }
  std::size_t inside = 0, between = 0;
  forOverlappingPairs(tris,
                      [&](std::size_t i, std::size_t j) { ++(chart[i] == chart[j] ? inside : between); });
  EXPECT_EQ(inside, 0u);
  EXPECT_EQ(between, 0u);
}

INSTANTIATE_TEST_SUITE_P(SharedMeshes, RealMeshOverlaps, testing::ValuesIn(kRealMeshes),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
