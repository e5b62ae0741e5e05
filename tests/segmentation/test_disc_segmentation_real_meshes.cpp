// The disc segmentation on every shared mesh and on the faulty set, as the driver hands them over
// (neighbour information built, the unit reset): every chart is a disc, every triangle in exactly
// one chart, the UVs finite; a second run of the same object gives the same charts (on the meshes
// of up to 10k triangles).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/RealMeshes.h"
#include "common/TopologyChecks.h"
#include "orbuv/segmentation/DiscSegmentation.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "segmentation/segmentation_fixtures.h"

namespace {

using namespace segtest;
using orb::uv::DiscSegmentation;
using orb::uv::Restriction;
const std::set<unsigned> kNoFixedCharts;

std::shared_ptr<UVMesh> load(const std::string& name) {
  auto raw = orb::test::loadRawMesh(name, 0, true);
  if (!raw) return nullptr;
  auto mesh = orb::test::wrap(raw);
  orb::uv::utils::resetUVs(mesh, 0);
  return mesh;
}

std::shared_ptr<DiscSegmentation> disc(const std::shared_ptr<UVMesh>& mesh, bool cutBoundaries) {
  auto s = std::make_shared<DiscSegmentation>(cutBoundaries, true, 0.1f, 1.0f);
  s->setRestriction(std::make_shared<Restriction>());
  s->setRawMesh(mesh);
  s->setTextureUnit(0);
  return s;
}

class DiscSegmentationRealMesh : public ::testing::TestWithParam<std::string> {};

TEST_P(DiscSegmentationRealMesh, EveryChartIsADisc) {
  // The bunny is the slow one (every distortion cut re-flattens 69k triangles): it runs with the
  // borders joined only.
  const bool large = GetParam() == "stanford-bunny.obj";
  for (bool cutBoundaries : {true, false}) {
    if (large && !cutBoundaries) continue;
    SCOPED_TRACE(cutBoundaries ? "borders joined" : "borders apart");
    auto mesh = load(GetParam());
    if (!mesh) ORBUV_MESH_MISSING(GetParam());
    auto s = disc(mesh, cutBoundaries);
    EXPECT_EQ(s->apply(kNoFixedCharts, nullptr), 0u);
    const ChartList& charts = s->getSegmentation();
    EXPECT_EQ(segmentationFault(*mesh, 0, charts), "");
    for (std::size_t i = 1; i < charts.size(); ++i) {
      const auto top = orb::test::uvTopology(*mesh, 0, charts[i]->triangles);
      EXPECT_EQ(top.components, 1u) << "chart " << i;
      EXPECT_EQ(top.euler, 1) << "chart " << i;
    }
    for (auto it = mesh->texCoordStart(0); it.valid(); ++it) {
      const auto& uv = mesh->texCoord(*it, 0);
      ASSERT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y));
    }
    if (mesh->numTriangles() > 10000) continue;
    // The same object on a fresh copy gives the same charts.
    auto again = load(GetParam());
    ASSERT_TRUE(again);
    const auto first = triangleLists(charts);
    s->setRawMesh(again);
    EXPECT_EQ(s->apply(kNoFixedCharts, nullptr), 0u);
    EXPECT_EQ(triangleLists(s->getSegmentation()), first);
  }
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(SharedMeshes, DiscSegmentationRealMesh, ::testing::ValuesIn(orb::test::listMeshes()),
                         testName);

}  // namespace
