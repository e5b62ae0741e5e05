#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/segmentation/BaseSegmentation.h"
#include "orbuv/segmentation/NURBSFaceRestriction.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "segmentation/segmentation_fixtures.h"

namespace {

using namespace segtest;
const std::set<unsigned> kNoFixedCharts;
using orb::uv::BaseSegmentation;
using orb::uv::NURBSFaceRestriction;
using orb::uv::Restriction;
using orb::uv::TriangleGroupRestriction;
using orb::uv::UnwrapProgressReporter;

// Two grids side by side that share no point: 2 x 2 cells and 1 x 1 cell.
std::shared_ptr<UVMesh> twoPieces() {
  auto raw = std::make_shared<RawMesh>(3);
  orb::test::addGrid(*raw, 2, 2);
  orb::test::addGrid(*raw, 1, 1,
                     [](unsigned i, unsigned j) { return Vec3f(float(i) + 5.0f, float(j), 0.0f); });
  raw->buildNeighborInfo(true, true);
  return orb::test::wrap(raw);
}

std::shared_ptr<BaseSegmentation> segmentation(std::shared_ptr<Restriction> restriction,
                                               const std::shared_ptr<UVMesh>& mesh, unsigned unit = 0) {
  auto s = std::make_shared<BaseSegmentation>();
  s->setRestriction(std::move(restriction));
  s->setRawMesh(mesh);
  s->setTextureUnit(unit);
  return s;
}

// A reporter whose cancel check answers true from its n-th call on (never for n = 0), counting
// the calls in *calls.
std::shared_ptr<UnwrapProgressReporter> cancelAfter(int n,
                                                    std::shared_ptr<int> calls = std::make_shared<int>(0)) {
  auto r = std::make_shared<UnwrapProgressReporter>();
  r->cancelCallback = [calls, n] { return ++*calls >= n && n > 0; };
  return r;
}

TEST(BaseSegmentation, PlainRestrictionGivesOneChartPerTriangle) {
  auto mesh = twoPieces();
  mesh->createChartIdxArray(0);
  auto s = segmentation(std::make_shared<Restriction>(), mesh);
  EXPECT_EQ(s->apply(kNoFixedCharts, nullptr), 0u);
  const ChartList& charts = s->getSegmentation();
  EXPECT_EQ(segmentationFault(*mesh, 0, charts), "");
  ASSERT_EQ(charts.size(), mesh->numTriangles() + 1);
  for (unsigned i = 1; i < charts.size(); ++i) EXPECT_EQ(charts[i]->triangles.size(), 1u);
  // The pieces in the order the charts were made: the big grid first.
  for (unsigned i = 1; i <= 8; ++i) EXPECT_LT(charts[i]->triangles[0], 8u);
  EXPECT_TRUE(s->getCutEdgeToMergeIds().empty());
  // The unit got texture coordinates on every corner.
  for (unsigned t : mesh->triangles())
    for (unsigned k = 0; k < 3; ++k)
      EXPECT_TRUE(mesh->isValidTexCoord(mesh->edgeStartTexCoordId(3 * t + k, 0), 0));
}

TEST(BaseSegmentation, FaceRestrictionGivesOneChartPerRegion) {
  auto mesh = makeGridMesh(4, 2);
  for (unsigned column : {1u, 3u})
    for (unsigned j = 0; j < 2; ++j)
      markEdge(*mesh, orb::test::gridPoint(4, column, j), orb::test::gridPoint(4, column, j + 1));
  mesh->createChartIdxArray(0);
  auto s = segmentation(std::make_shared<NURBSFaceRestriction>(), mesh);
  EXPECT_EQ(s->apply(kNoFixedCharts, nullptr), 0u);
  const ChartList& charts = s->getSegmentation();
  EXPECT_EQ(segmentationFault(*mesh, 0, charts), "");
  ASSERT_EQ(charts.size(), 4u);
  const std::size_t sizes[3] = {charts[1]->triangles.size(), charts[2]->triangles.size(),
                                charts[3]->triangles.size()};
  EXPECT_EQ(sizes[0] + sizes[1] + sizes[2], 16u);
  for (unsigned i = 1; i < 4; ++i) {
    // A region: all triangles of a chart lie between the same two marked lines.
    std::set<int> columns;
    for (unsigned t : charts[i]->triangles) {
      const unsigned x = (t / 2) % 4;
      columns.insert(x < 1 ? 0 : x < 3 ? 1 : 2);
    }
    EXPECT_EQ(columns.size(), 1u) << i;
    EXPECT_EQ(eulerCharacteristic(*mesh, *charts[i]), 1);
  }
}

TEST(BaseSegmentation, NothingAllowedLeavesEachPieceWhole) {
  auto mesh = twoPieces();
  mesh->createChartIdxArray(0);
  auto s = segmentation(std::make_shared<TriangleGroupRestriction>(), mesh);  // no edge carries feature 1
  EXPECT_EQ(s->apply(kNoFixedCharts, nullptr), 0u);
  EXPECT_EQ(segmentationFault(*mesh, 0, s->getSegmentation()), "");
  ASSERT_EQ(s->getSegmentation().size(), 3u);
  EXPECT_EQ(s->getSegmentation()[1]->triangles.size(), 8u);
  EXPECT_EQ(s->getSegmentation()[2]->triangles.size(), 2u);
}

TEST(BaseSegmentation, FixedChartsStayWholeAndAreRenumbered) {
  auto mesh = twoPieces();
  mesh->createChartIdxArray(0);
  auto s = segmentation(std::make_shared<Restriction>(), mesh);
  // Without chart indices the pieces get the ids 1 (big grid) and 2 (small grid).
  EXPECT_EQ(s->apply(std::set<unsigned>{1}, nullptr), 0u);
  const ChartList& charts = s->getSegmentation();
  EXPECT_EQ(segmentationFault(*mesh, 0, charts), "");
  ASSERT_EQ(charts.size(), 4u);  // the big grid whole, then the small one's two triangles
  EXPECT_EQ(charts[1]->triangles.size(), 8u);
}

TEST(BaseSegmentation, RunsAgainFromNothingAndGivesTheSameResult) {
  auto first = twoPieces();
  auto s = segmentation(std::make_shared<Restriction>(), first);
  s->apply(kNoFixedCharts, nullptr);
  const auto expected = triangleLists(s->getSegmentation());
  // Same object, a fresh copy of the input: the lists start empty again.
  auto second = twoPieces();
  s->setRawMesh(second);
  s->apply(kNoFixedCharts, nullptr);
  EXPECT_EQ(triangleLists(s->getSegmentation()), expected);
  EXPECT_EQ(segmentationFault(*second, 0, s->getSegmentation()), "");
  // Same object, same mesh after a reset of the unit.
  orb::uv::utils::resetUVs(second, 0);
  s->apply(kNoFixedCharts, nullptr);
  EXPECT_EQ(triangleLists(s->getSegmentation()), expected);
  EXPECT_EQ(segmentationFault(*second, 0, s->getSegmentation()), "");
}

// After a reset the unit has a coordinate table without coordinates: it still gets one per point.
TEST(BaseSegmentation, ResetUnitWithoutCoordinatesGetsThem) {
  auto mesh = twoPieces();
  orb::test::setSeamlessTexCoords(*mesh->rawMesh(), 0);
  orb::uv::utils::resetUVs(mesh, 0);
  ASSERT_TRUE(mesh->hasTexCoords(0));
  ASSERT_EQ(mesh->numTexCoords(0), 0u);
  auto s = segmentation(std::make_shared<Restriction>(), mesh);
  s->apply(kNoFixedCharts, nullptr);
  EXPECT_EQ(segmentationFault(*mesh, 0, s->getSegmentation()), "");
  EXPECT_EQ(s->getSegmentation().size(), mesh->numTriangles() + 1);
  EXPECT_GE(mesh->numTexCoords(0), mesh->numPoints());
}

TEST(BaseSegmentation, CancellationInEveryStepKeepsEveryTriangleInOneChart) {
  auto calls = std::make_shared<int>(0);
  {
    auto mesh = twoPieces();
    segmentation(std::make_shared<Restriction>(), mesh)->apply(kNoFixedCharts, cancelAfter(0, calls));
  }
  ASSERT_GE(*calls, 10);  // five steps per chart
  // Cancelled from each check on (in the first chart's steps, the second chart's, ...).
  for (int n = 1; n <= *calls + 1; ++n) {
    SCOPED_TRACE(n);
    auto mesh = twoPieces();
    auto s = segmentation(std::make_shared<Restriction>(), mesh);
    const unsigned r = s->apply(kNoFixedCharts, cancelAfter(n));
    EXPECT_EQ(segmentationFault(*mesh, 0, s->getSegmentation()), "");
    EXPECT_EQ(r, n <= *calls ? BaseSegmentation::kCancelled : 0u);
  }
}

TEST(BaseSegmentation, ACollapsedTriangleJoinsItsComponent) {
  // A quad and a triangle with all corners on point 0.
  auto mesh = makeUVMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}, {0, 0, 0}});
  auto s = segmentation(std::make_shared<TriangleGroupRestriction>(), mesh);
  s->apply(kNoFixedCharts, nullptr);
  const ChartList& charts = s->getSegmentation();
  EXPECT_EQ(segmentationFault(*mesh, 0, charts), "");
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(charts[1]->triangles.size(), 3u);
}

TEST(BaseSegmentation, CloneCopiesTheUnitAndAFreshRestriction) {
  auto mesh = twoPieces();
  auto restriction = std::make_shared<NURBSFaceRestriction>();
  auto s = segmentation(restriction, mesh, 3);
  EXPECT_EQ(s->getNumStepsEstimate(mesh), 5u);
  s->setTextureUnit(0);
  s->apply(kNoFixedCharts, nullptr);
  s->setTextureUnit(3);
  auto copy = std::dynamic_pointer_cast<BaseSegmentation>(s->clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getTextureUnit(), 3u);
  EXPECT_EQ(copy->getRawMesh(), nullptr);
  EXPECT_TRUE(copy->getSegmentation().empty());
  ASSERT_NE(copy->getRestriction(), nullptr);
  EXPECT_NE(copy->getRestriction(), s->getRestriction());
  EXPECT_TRUE(copy->getRestriction()->isFaceBased());
}

TEST(BaseSegmentation, BadInputIsRefusedCleanly) {
  BaseSegmentation s;
  EXPECT_EQ(s.apply(kNoFixedCharts, nullptr), 0u);  // no mesh
  auto mesh = twoPieces();
  s.setRawMesh(mesh);
  s.setTextureUnit(8);
  EXPECT_EQ(s.apply(kNoFixedCharts, nullptr), 0u);
  EXPECT_TRUE(s.getSegmentation().empty());
  // No restriction set: a plain one is used.
  s.setTextureUnit(0);
  EXPECT_EQ(s.apply(kNoFixedCharts, nullptr), 0u);
  EXPECT_EQ(segmentationFault(*mesh, 0, s.getSegmentation()), "");
  // An empty mesh.
  auto empty = makeUVMesh({}, {});
  s.setRawMesh(empty);
  EXPECT_EQ(s.apply(kNoFixedCharts, nullptr), 0u);
  ASSERT_EQ(s.getSegmentation().size(), 1u);
  EXPECT_TRUE(s.getSegmentation()[0]->triangles.empty());
}

}  // namespace
