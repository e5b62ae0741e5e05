/*
 * Pins down the state of a freshly constructed Chart: the id, mesh and texture unit come from the
 * constructor, and everything else starts at a fixed default.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"

using orb::uv::Chart;

TEST(ChartRecord, Defaults) {
  auto mesh = std::make_shared<orb::uv::UVMesh>();
  // The id and the unit differ, so arguments stored in each other's place would fail the checks.
  Chart c(4, mesh, 2);
  EXPECT_EQ(c.mesh, mesh);
  EXPECT_EQ(c.id, 4u);
  EXPECT_EQ(c.textureUnit, 2u);
  EXPECT_EQ(c.sortKey, 0u);
  EXPECT_EQ(c.group, 0u);
  EXPECT_FALSE(c.fixed);
  EXPECT_TRUE(c.uvPoints.empty() && c.pinnedUVPoints.empty() && c.triangles.empty() &&
              c.segmentationEdges.empty() && c.auxSetsA.empty() && c.auxSetsB.empty());
  EXPECT_EQ(c.featureAngleThreshold, 0.0f);
  // Sizes and areas start at FLT_MAX, not 0, so a reader must not take them for measured values.
  EXPECT_EQ(c.width, FLT_MAX);
  EXPECT_EQ(c.height, FLT_MAX);
  EXPECT_EQ(c.uvArea, FLT_MAX);
  EXPECT_EQ(c.area3D, FLT_MAX);
  EXPECT_EQ(c.atlasIndex, 0u);
  for (unsigned i = 0; i < Chart::kMaxRotationSteps; ++i) {
    EXPECT_TRUE(c.topHorizons[i].empty());
    EXPECT_TRUE(c.bottomHorizons[i].empty());
    EXPECT_EQ(c.rotationBias[i], 0);
  }
  EXPECT_EQ(c.principalDirection, orb::math::Vec3<float>(0, 0, 0));
}
