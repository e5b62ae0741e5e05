// The factory's disc segmentation: which flags make it and with which settings, and a mesh with
// handles unwrapped through the static entry point comes out as charts that are discs.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "common/HandleShapes.h"
#include "common/TestSupport.h"
#include "common/TopologyChecks.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/segmentation/BaseSegmentation.h"
#include "orbuv/segmentation/DiscSegmentation.h"
#include "orbuv/segmentation/LSCMSegmentation.h"
#include "orbuv/segmentation/NURBSFaceRestriction.h"
#include "orbuv/unwrap/Unwrapper.h"

using namespace orb::uv;

namespace {

// Flags & 0x30 give the disc segmentation, joining borders with 0x20; the LSCM and the base
// segmentation go first; the restriction follows the option flag as for the others.
TEST(UnwrapperFactory, DiscSegmentationMapping) {
  struct Case {
    unsigned flags;
    unsigned char optionFlags;
    bool disc;
    bool cutBoundaries;
    bool faceRestriction;
  };
  const std::vector<Case> cases = {{0x10, 0, true, false, false},  {0x30, 0, true, true, false},
                                   {0x20, 1, true, true, true},    {0x18, 0, false, false, false},
                                   {0x11, 0, false, false, false}, {0x40, 0, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    UnwrapSettings s{};
    s.segmentationFlags = c.flags;
    s.optionFlags = c.optionFlags;
    auto w = Unwrapper::createUnwrapper(s, true);
    auto disc = std::dynamic_pointer_cast<DiscSegmentation>(w->getSegmentationStrategy());
    EXPECT_EQ(disc != nullptr, c.disc);
    if (!disc) continue;
    EXPECT_EQ(disc->getCutBoundaries(), c.cutBoundaries);
    EXPECT_TRUE(disc->getParameterize());
    EXPECT_FLOAT_EQ(disc->getBoundaryTolerance(), 0.1f);
    EXPECT_FLOAT_EQ(disc->getDistortionFactor(), 1.0f);
    ASSERT_NE(disc->getRestriction(), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<NURBSFaceRestriction>(disc->getRestriction()) != nullptr,
              c.faceRestriction);
  }
  // A copy keeps the settings.
  DiscSegmentation original(true, false, 0.3f, 2.0f);
  auto copy = std::dynamic_pointer_cast<DiscSegmentation>(original.clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->getCutBoundaries());
  EXPECT_FALSE(copy->getParameterize());
  EXPECT_FLOAT_EQ(copy->getBoundaryTolerance(), 0.3f);
  EXPECT_FLOAT_EQ(copy->getDistortionFactor(), 2.0f);
}

TEST(UnwrapperStatic, DiscSegmentationOpensHandles) {
  for (unsigned flags : {0x10u, 0x30u}) {
    SCOPED_TRACE(flags);
    auto mesh = orb::test::wrap(orb::test::holedPlate(2, 2));
    UnwrapSettings s{};
    s.segmentationFlags = flags;
    s.parametrizationFlags = 1;
    auto w = std::make_shared<Unwrapper>();
    EXPECT_EQ(Unwrapper::unwrap(w, mesh, 0, s, {}), 0u);
    const ChartList& charts = w->getSegmentationStrategy()->getSegmentation();
    ASSERT_GE(charts.size(), 2u);
    EXPECT_TRUE(charts[0]->triangles.empty());
    std::size_t triangles = 0;
    for (std::size_t i = 1; i < charts.size(); ++i) {
      triangles += charts[i]->triangles.size();
      const auto top = orb::test::uvTopology(*mesh, 0, charts[i]->triangles);
      EXPECT_EQ(top.components, 1u);
      EXPECT_EQ(top.euler, 1);
    }
    EXPECT_EQ(triangles, mesh->numTriangles());
  }
}

}  // namespace
