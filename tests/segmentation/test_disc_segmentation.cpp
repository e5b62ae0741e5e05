// Disc segmentation: every chart it leaves is a topological disc, every triangle in exactly one chart.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/HandleShapes.h"
#include "common/TestSupport.h"
#include "common/TopologyChecks.h"
#include "orbuv/segmentation/DiscSegmentation.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "segmentation/segmentation_fixtures.h"

namespace {

using namespace segtest;
using orb::uv::DiscSegmentation;
using orb::uv::Restriction;
using orb::uv::UnwrapProgressReporter;
const std::set<unsigned> kNoFixedCharts;

std::shared_ptr<DiscSegmentation> disc(const std::shared_ptr<UVMesh>& mesh, bool cutBoundaries,
                                       bool parameterize = true) {
  auto s = std::make_shared<DiscSegmentation>(cutBoundaries, parameterize, 0.1f, 1.0f);
  s->setRestriction(std::make_shared<Restriction>());
  s->setRawMesh(mesh);
  s->setTextureUnit(0);
  return s;
}

// The charts that are not topological discs (one piece, Euler characteristic 1 in UV), as text.
std::string nonDiscs(const UVMesh& mesh, const ChartList& charts) {
  std::string out;
  for (std::size_t i = 1; i < charts.size(); ++i) {
    const auto top = orb::test::uvTopology(mesh, 0, charts[i]->triangles);
    if (top.components != 1 || top.euler != 1)
      out += "chart " + std::to_string(i) + ": " + std::to_string(top.components) + " pieces, chi " +
             std::to_string(top.euler) + "; ";
  }
  return out;
}

// Every UV of the unit is finite.
bool finiteUVs(const UVMesh& mesh) {
  for (auto it = mesh.texCoordStart(0); it.valid(); ++it) {
    const auto& uv = mesh.texCoord(*it, 0);
    if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) return false;
  }
  return true;
}

std::shared_ptr<UVMesh> wrap(const std::shared_ptr<RawMesh>& raw) { return orb::test::wrap(raw); }

struct Shape {
  const char* name;
  std::function<std::shared_ptr<RawMesh>()> make;
};

const std::vector<Shape>& closedShapes() {
  static const std::vector<Shape> shapes = {
      {"torus", [] { return orb::test::torus(24, 12); }},
      {"double torus", [] { return orb::test::holedPlate(2, 2); }},
      {"genus 3", [] { return orb::test::holedPlate(3, 2); }},
      {"sphere", [] { return orb::test::octahedronSphere(6); }},
      {"cube", [] { return orb::test::subdividedCube(4); }},
  };
  return shapes;
}

TEST(DiscSegmentation, ClosedShapesBecomeDiscs) {
  for (const Shape& shape : closedShapes())
    for (bool cutBoundaries : {false, true}) {
      SCOPED_TRACE(std::string(shape.name) + (cutBoundaries ? " with borders joined" : ""));
      auto mesh = wrap(shape.make());
      auto s = disc(mesh, cutBoundaries);
      EXPECT_EQ(s->apply(kNoFixedCharts, nullptr), 0u);
      const ChartList& charts = s->getSegmentation();
      EXPECT_EQ(segmentationFault(*mesh, 0, charts), "");
      EXPECT_EQ(nonDiscs(*mesh, charts), "");
      EXPECT_GE(charts.size(), 2u);
      EXPECT_TRUE(finiteUVs(*mesh));
    }
}

TEST(DiscSegmentation, GenusIsMeasuredFromTheUVStructure) {
  const struct {
    std::function<std::shared_ptr<RawMesh>()> make;
    int measure;
  } cases[] = {{[] { return orb::test::torus(12, 6); }, 2},
               {[] { return orb::test::holedPlate(2, 2); }, 4},
               {[] { return orb::test::octahedronSphere(3); }, 0}};
  for (const auto& c : cases) {
    auto mesh = wrap(c.make());
    auto s = disc(mesh, false, false);
    s->apply(kNoFixedCharts, nullptr);
    EXPECT_EQ(s->getGenusMeasure(), c.measure);
  }
}

TEST(DiscSegmentation, WithoutParametrizationHandlesAreOpenedButSpheresStayClosed) {
  auto torus = wrap(orb::test::torus(20, 10));
  auto s = disc(torus, false, false);
  EXPECT_EQ(s->apply(kNoFixedCharts, nullptr), 0u);
  EXPECT_EQ(segmentationFault(*torus, 0, s->getSegmentation()), "");
  EXPECT_EQ(nonDiscs(*torus, s->getSegmentation()), "");
  // No flattening: every UV stays where the run put it.
  for (auto it = torus->texCoordStart(0); it.valid(); ++it) EXPECT_EQ(torus->texCoord(*it, 0), Vec2f(0, 0));

  auto sphere = wrap(orb::test::octahedronSphere(4));
  auto t = disc(sphere, false, false);
  EXPECT_EQ(t->apply(kNoFixedCharts, nullptr), 0u);
  ASSERT_EQ(t->getSegmentation().size(), 2u);
  const auto top = orb::test::uvTopology(*sphere, 0, t->getSegmentation()[1]->triangles);
  EXPECT_EQ(top.euler, 2) << "a closed sphere is only opened when it is flattened";
}

TEST(DiscSegmentation, JoinedBordersOpenAPlateWithHoles) {
  // A grid with two square holes: a disc with two holes. Joining the borders makes it a disc and
  // lists the joining paths as cut edges to merge.
  auto raw = std::make_shared<RawMesh>(3);
  orb::test::addGrid(*raw, 12, 6);
  for (unsigned t = 0; t < raw->triangleSlots(); ++t) {
    const unsigned cell = t / 2, i = cell % 12, j = cell / 12;
    if (j >= 2 && j < 4 && ((i >= 2 && i < 4) || (i >= 8 && i < 10))) raw->removeTriangle(t);
  }
  raw->buildNeighborInfo(true, true);
  auto mesh = wrap(raw);
  auto s = disc(mesh, true);
  EXPECT_EQ(s->apply(kNoFixedCharts, nullptr), 0u);
  EXPECT_EQ(segmentationFault(*mesh, 0, s->getSegmentation()), "");
  EXPECT_EQ(nonDiscs(*mesh, s->getSegmentation()), "");
  EXPECT_FALSE(s->getCutEdgeToMergeIds().empty());
  for (unsigned h : s->getCutEdgeToMergeIds()) EXPECT_TRUE(mesh->checkEdgeFeature(h, IRawMesh::CutEdge));
}

TEST(DiscSegmentation, SmallAndFixedChartsAreKeptWhole) {
  // A torus (with texture coordinates of its own, one chart) and a piece of 3 triangles.
  auto make = [] {
    auto raw = orb::test::disjointUnion(*orb::test::torus(16, 8), *orb::test::fan(4, false));
    orb::test::setSeamlessTexCoords(*raw, 0);
    return wrap(raw);
  };
  ChartList before;
  {
    auto mesh = make();
    mesh->createUVTriangles(0);
    mesh->createChartIdxArray(0);
    orb::uv::utils::createCharts(mesh, before, 0);
  }
  ASSERT_EQ(before.size(), 3u);
  const unsigned torusId = before[1]->triangles.size() > 3 ? 1u : 2u;
  const std::vector<unsigned> torusTriangles = before[torusId]->triangles;

  for (bool fixTorus : {false, true}) {
    auto mesh = make();
    auto s = disc(mesh, false);
    const std::set<unsigned> fixed = fixTorus ? std::set<unsigned>{torusId} : kNoFixedCharts;
    EXPECT_EQ(s->apply(fixed, nullptr), 0u);
    const ChartList& charts = s->getSegmentation();
    EXPECT_EQ(segmentationFault(*mesh, 0, charts), "");
    bool smallKept = false, torusFound = false;
    for (std::size_t i = 1; i < charts.size(); ++i) {
      smallKept |= charts[i]->triangles.size() == 3;
      torusFound |= charts[i]->triangles == torusTriangles;
    }
    EXPECT_TRUE(smallKept);
    EXPECT_TRUE(torusFound);
    // A fixed torus is not cut; otherwise it is opened into a disc.
    EXPECT_EQ(orb::test::uvTopology(*mesh, 0, torusTriangles).euler, fixTorus ? 0 : 1);
    if (!fixTorus) {
      EXPECT_EQ(nonDiscs(*mesh, charts), "");
    }
  }
}

TEST(DiscSegmentation, CancellationKeepsEveryTriangleInOneChart) {
  // Cancel at the n-th question: the result is 2, the charts are still numbered 1..n after an empty
  // chart 0 with every triangle in one of them, and the run's arrays are gone.
  auto calls = std::make_shared<int>(0);
  {
    auto mesh = wrap(orb::test::disjointUnion(*orb::test::torus(12, 6), *orb::test::holedPlate(2, 2)));
    auto r = std::make_shared<UnwrapProgressReporter>();
    r->cancelCallback = [calls] { return ++*calls < 0; };
    EXPECT_EQ(disc(mesh, true)->apply(kNoFixedCharts, r), 0u);
  }
  ASSERT_GT(*calls, 4);
  for (int n : {1, 2, 3, *calls / 3, *calls / 2, *calls - 1}) {
    SCOPED_TRACE(n);
    auto mesh = wrap(orb::test::disjointUnion(*orb::test::torus(12, 6), *orb::test::holedPlate(2, 2)));
    auto r = std::make_shared<UnwrapProgressReporter>();
    auto count = std::make_shared<int>(0);
    r->cancelCallback = [count, n] { return ++*count >= n; };
    auto s = disc(mesh, true);
    EXPECT_EQ(s->apply(kNoFixedCharts, r), 2u);
    EXPECT_EQ(segmentationFault(*mesh, 0, s->getSegmentation()), "");
  }
}

}  // namespace

namespace {

TEST(DiscSegmentation, EulerCharacteristicAndStepEstimate) {
  struct Case {
    std::shared_ptr<RawMesh> mesh;
    int chi;
  };
  const Case cases[] = {{orb::test::torus(10, 6), 0},
                        {orb::test::octahedron(), 2},
                        {orb::test::makeGrid(4, 3).mesh, 1},
                        {orb::test::holedPlate(2, 2), -2},
                        {orb::test::holedPlate(3, 2), -4}};
  DiscSegmentation s;
  for (const Case& c : cases) {
    EXPECT_EQ(orb::uv::eulerCharacteristic(c.mesh), c.chi);
    // |chi| = 2 has no logarithm; small meshes round down to the base of 10.
    EXPECT_EQ(s.getNumStepsEstimate(wrap(c.mesh)), 10u);
  }
  // chi = -4: 15 * 5 * ln 2 * triangles / 10^6 more, about 3 for these 60k triangles.
  auto plate = orb::test::holedPlate(3, 24);
  ASSERT_EQ(orb::uv::eulerCharacteristic(plate), -4);
  const double value = 75.0 * std::log(2.0) * plate->numTriangles() / 1e6;
  EXPECT_EQ(s.getNumStepsEstimate(wrap(plate)), std::uint64_t(value) + 10);
  EXPECT_GT(s.getNumStepsEstimate(wrap(plate)), 10u);
  EXPECT_EQ(s.getNumStepsEstimate(nullptr), 10u);
  EXPECT_EQ(orb::uv::eulerCharacteristic(nullptr), 0);
}

TEST(DiscSegmentation, BadInputGivesACleanResult) {
  EXPECT_EQ(DiscSegmentation().apply(kNoFixedCharts, nullptr), 0u);  // no mesh
  {
    auto mesh = wrap(orb::test::torus(8, 6));
    auto s = disc(mesh, true);
    s->setTextureUnit(8);
    EXPECT_EQ(s->apply(kNoFixedCharts, nullptr), 0u);
    EXPECT_TRUE(s->getSegmentation().empty());
  }
  // An empty mesh gives chart 0 alone.
  {
    auto mesh = wrap(std::make_shared<RawMesh>(3));
    auto s = disc(mesh, true);
    EXPECT_EQ(s->apply(kNoFixedCharts, nullptr), 0u);
    EXPECT_EQ(segmentationFault(*mesh, 0, s->getSegmentation()), "");
  }
  // A torus with a fin (a third triangle on one edge) to a point far off and a collapsed triangle;
  // a torus with a point at NaN.
  std::vector<std::shared_ptr<RawMesh>> hostile{orb::test::finnedTorus(12, 6, 1e30f)};
  {
    auto raw = orb::test::torus(12, 6);
    raw->setPoint(5, Vec3f(std::nanf(""), 0.0f, 0.0f));
    hostile.push_back(raw);
  }
  for (const auto& raw : hostile)
    for (bool cutBoundaries : {false, true}) {
      auto mesh = wrap(raw);
      auto s = disc(mesh, cutBoundaries);
      const unsigned r = s->apply(kNoFixedCharts, nullptr);
      EXPECT_TRUE(r == 0u || r == 2u) << r;
      EXPECT_EQ(segmentationFault(*mesh, 0, s->getSegmentation()), "");
    }
}

TEST(DiscSegmentation, ARunStartsFromNothing) {
  // The same object twice on two meshes: the second list holds only the second mesh's charts, and
  // the cut edges to merge are those of the second run.
  auto first = wrap(orb::test::holedPlate(2, 2));
  auto s = disc(first, true);
  EXPECT_EQ(s->apply(kNoFixedCharts, nullptr), 0u);
  const auto charts = triangleLists(s->getSegmentation());
  const auto merged = s->getCutEdgeToMergeIds();
  auto second = wrap(orb::test::holedPlate(2, 2));
  s->setRawMesh(second);
  EXPECT_EQ(s->apply(kNoFixedCharts, nullptr), 0u);
  EXPECT_EQ(triangleLists(s->getSegmentation()), charts);
  EXPECT_EQ(s->getCutEdgeToMergeIds(), merged);
  EXPECT_EQ(segmentationFault(*second, 0, s->getSegmentation()), "");
  // The flattening followed the object to the second mesh: the second mesh has the first one's UVs.
  ASSERT_EQ(first->texCoordSlots(0), second->texCoordSlots(0));
  bool flat = true;
  for (auto it = second->texCoordStart(0); it.valid(); ++it) {
    EXPECT_EQ(second->texCoord(*it, 0), first->texCoord(*it, 0));
    flat &= second->texCoord(*it, 0) == Vec2f(0, 0);
  }
  EXPECT_FALSE(flat);
}

TEST(DiscSegmentation, FaceBordersKeepTheirOtherEdgeFeatures) {
  // A torus in two faces: the face borders get 0x800000 added; the bit 1 the driver's preparation
  // puts on them stays.
  auto raw = orb::test::torus(12, 6);
  raw->createTriangleFaceIdxArray();
  for (unsigned t : raw->triangles()) raw->setTriangleFaceIdx(t, t < 72 ? 0 : 1);
  raw->createEdgeFeatures();
  std::vector<unsigned> borders;
  for (unsigned t : raw->triangles())
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned e = 3 * t + k, g = raw->neighbor(e);
      if (raw->getTriangleFaceIdx(g / 3) != raw->getTriangleFaceIdx(t)) {
        raw->addEdgeFeature(e, IRawMesh::FaceBoundary);
        borders.push_back(e);
      }
    }
  ASSERT_FALSE(borders.empty());
  auto mesh = wrap(raw);
  EXPECT_EQ(disc(mesh, false, false)->apply(kNoFixedCharts, nullptr), 0u);
  for (unsigned e : borders) {
    EXPECT_TRUE(mesh->checkEdgeFeature(e, IRawMesh::FaceBoundary)) << e;
    EXPECT_TRUE(mesh->checkEdgeFeature(e, IRawMesh::FaceAndMeshBorder)) << e;
  }
}

}  // namespace
