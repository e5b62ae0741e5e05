// Every segmentation on every shared mesh and on the faulty set: the result's invariants hold, a
// second run of the same object gives the same charts, and a cancelled run still leaves every
// triangle in exactly one chart.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/RealMeshes.h"
#include "orbuv/segmentation/BaseSegmentation.h"
#include "orbuv/segmentation/LSCMSegmentation.h"
#include "orbuv/segmentation/NURBSFaceRestriction.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "segmentation/segmentation_fixtures.h"

namespace {

using namespace segtest;
using orb::uv::BaseSegmentation;
using orb::uv::LSCMSegmentation;
using orb::uv::Restriction;
using orb::uv::SegmentationStrategy;
using orb::uv::UnwrapProgressReporter;

// The mesh as the driver hands it to a segmentation: neighbour information built, the unit reset
// (existing UVs deleted) or kept.
std::shared_ptr<UVMesh> load(const std::string& name, bool keepUVs = false) {
  auto raw = orb::test::loadRawMesh(name, 0, true);
  if (!raw) return nullptr;
  auto mesh = orb::test::wrap(raw);
  if (!keepUVs) orb::uv::utils::resetUVs(mesh, 0);
  mesh->createChartIdxArray(0);
  mesh->createUVTriangles(0);
  mesh->createUVPointFeatures(0);
  return mesh;
}

struct Config {
  const char* name;
  // 0xFFFFFFFF: the base segmentation; else the LSCM mode.
  unsigned mode;
};
const Config kConfigs[] = {{"base", kInvalidId}, {"compact", 0}, {"features", 1}, {"grow", 3}};

std::shared_ptr<SegmentationStrategy> make(const Config& c) {
  std::shared_ptr<SegmentationStrategy> s;
  if (c.mode == kInvalidId) {
    s = std::make_shared<BaseSegmentation>();
  } else {
    auto lscm = std::make_shared<LSCMSegmentation>();
    lscm->setSegmentationMode(c.mode);
    s = lscm;
  }
  s->setRestriction(std::make_shared<Restriction>());
  s->setTextureUnit(0);
  return s;
}

class SegmentationOnRealMeshes : public ::testing::TestWithParam<std::string> {};

TEST_P(SegmentationOnRealMeshes, InvariantsHoldAndRunsRepeat) {
  const std::string name = GetParam();
  for (const Config& c : kConfigs) {
    SCOPED_TRACE(c.name);
    auto mesh = load(name);
    if (!mesh) ORBUV_MESH_MISSING(name);
    auto s = make(c);
    s->setRawMesh(mesh);
    EXPECT_EQ(s->apply({}, nullptr), 0u);
    EXPECT_EQ(segmentationFault(*mesh, 0, s->getSegmentation()), "");
    const auto first = triangleLists(s->getSegmentation());
    // The same object on a fresh copy of the input.
    auto again = load(name);
    s->setRawMesh(again);
    EXPECT_EQ(s->apply({}, nullptr), 0u);
    EXPECT_EQ(triangleLists(s->getSegmentation()), first);
    EXPECT_EQ(segmentationFault(*again, 0, s->getSegmentation()), "");
  }
}

std::vector<std::string> meshNames() {
  std::vector<std::string> names;
  for (const std::string& n : orb::test::listMeshes())
    if (n != "stanford-bunny.obj") names.push_back(n);  // the large mesh has a case of its own
  return names;
}

std::string paramName(const ::testing::TestParamInfo<std::string>& info) {
  std::string s;
  for (char ch : info.param) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(SharedMeshes, SegmentationOnRealMeshes, ::testing::ValuesIn(meshNames()), paramName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SegmentationOnRealMeshes);

TEST(SegmentationOnRealMeshesLarge, BunnyGrowsIntoValidCharts) {
  auto mesh = load("stanford-bunny.obj");
  if (!mesh) ORBUV_MESH_MISSING("stanford-bunny.obj");
  auto s = make({"grow", 3});
  s->setRawMesh(mesh);
  EXPECT_EQ(s->apply({}, nullptr), 0u);
  EXPECT_EQ(segmentationFault(*mesh, 0, s->getSegmentation()), "");
  EXPECT_GT(s->getSegmentation().size(), 2u);
}

// Existing UVs kept: the charts of the layout are segmented further.
TEST(SegmentationOnRealMeshesLarge, SpotWithItsUVsKept) {
  for (const Config& c : kConfigs) {
    SCOPED_TRACE(c.name);
    auto mesh = load("spot.obj", true);
    if (!mesh) ORBUV_MESH_MISSING("spot.obj");
    ASSERT_GT(mesh->numTexCoords(0), 0u);
    auto s = make(c);
    s->setRawMesh(mesh);
    EXPECT_EQ(s->apply({}, nullptr), 0u);
    EXPECT_EQ(segmentationFault(*mesh, 0, s->getSegmentation()), "");
  }
}

TEST(SegmentationOnRealMeshesLarge, CancelledRunsKeepEveryTriangle) {
  for (int n : {1, 2, 3, 4, 5, 7, 12}) {
    SCOPED_TRACE(n);
    auto mesh = load("teapot.obj");
    if (!mesh) ORBUV_MESH_MISSING("teapot.obj");
    auto s = make({"grow", 3});
    s->setRawMesh(mesh);
    auto reporter = std::make_shared<UnwrapProgressReporter>();
    auto calls = std::make_shared<int>(0);
    reporter->cancelCallback = [calls, n] { return ++*calls >= n; };
    EXPECT_EQ(s->apply({}, reporter), SegmentationStrategy::kCancelled);
    EXPECT_EQ(segmentationFault(*mesh, 0, s->getSegmentation()), "");
  }
}

}  // namespace

namespace {

// Hostile geometry: a point at NaN, coordinates near the float range, a fin of three triangles on
// one edge, repeated triangles and collapsed ones. Every segmentation keeps its invariants.
TEST(SegmentationOnHostileMeshes, InvariantsHold) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<UVMesh>()> make;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"nan point",
       [nan] {
         auto m = makeSubdividedCube(3);
         m->setPoint(5, Vec3f(nan, 0, 0));
         return m;
       }},
      {"huge",
       [] {
         auto m = makeSphere(4);
         for (unsigned p : m->points()) m->setPoint(p, m->point(p) * 1e37f);
         return m;
       }},
      {"fin and duplicates",
       [] {
         return makeUVMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}, {2, 2, 2}},
                           {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {0, 1, 2}, {2, 1, 0}, {5, 5, 5}, {0, 1, 1}});
       }},
  };
  for (const Case& c : cases)
    for (const Config& config : kConfigs)
      for (bool faces : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " " + config.name + (faces ? " faces" : ""));
        auto mesh = c.make();
        orb::uv::utils::resetUVs(mesh, 0);
        if (faces) markMeshBorder(*mesh);
        auto s = make(config);
        if (faces) s->setRestriction(std::make_shared<orb::uv::NURBSFaceRestriction>());
        s->setRawMesh(mesh);
        EXPECT_EQ(s->apply({}, nullptr), 0u);
        EXPECT_EQ(segmentationFault(*mesh, 0, s->getSegmentation()), "");
      }
}

}  // namespace
