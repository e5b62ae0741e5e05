#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/segmentation/LSCMSegmentation.h"
#include "orbuv/segmentation/NURBSFaceRestriction.h"
#include "orbuv/segmentation/Restriction.h"
#include "segmentation/segmentation_fixtures.h"

namespace {

using namespace segtest;
const std::set<unsigned> kNoFixedCharts;
using orb::uv::LSCMSegmentation;
using orb::uv::NURBSFaceRestriction;
using orb::uv::Restriction;
using orb::uv::TriangleGroupRestriction;

constexpr float kTwentyDegrees = 0.34906587f;

std::shared_ptr<LSCMSegmentation> lscm(
    unsigned mode, const std::shared_ptr<UVMesh>& mesh,
    std::shared_ptr<Restriction> restriction = std::make_shared<Restriction>()) {
  auto s = std::make_shared<LSCMSegmentation>();
  s->setSegmentationMode(mode);
  s->setRestriction(std::move(restriction));
  s->setRawMesh(mesh);
  s->setTextureUnit(0);
  return s;
}

// Runs the segmentation with the mode on the mesh and checks the result's invariants.
ChartList segment(unsigned mode, const std::shared_ptr<UVMesh>& mesh,
                  std::shared_ptr<Restriction> restriction = std::make_shared<Restriction>()) {
  auto s = lscm(mode, mesh, std::move(restriction));
  EXPECT_EQ(s->apply(kNoFixedCharts, nullptr), 0u);
  EXPECT_EQ(segmentationFault(*mesh, 0, s->getSegmentation()), "");
  return s->getSegmentation();
}

std::vector<int> eulerCharacteristics(const UVMesh& mesh, const ChartList& charts) {
  std::vector<int> out;
  for (std::size_t i = 1; i < charts.size(); ++i) out.push_back(eulerCharacteristic(mesh, *charts[i]));
  return out;
}

// The dihedral angle (radians) across a regular half-edge.
double dihedral(const UVMesh& mesh, unsigned h) {
  const auto a = mesh.triangleNormal(h / 3, true), b = mesh.triangleNormal(mesh.neighbor(h) / 3, true);
  return std::acos(std::max(-1.0, std::min(1.0, double(a.dot(b)))));
}

// For every regular edge: whether its two triangles lie in different charts.
void expectSeamsExactlyOnCreases(const UVMesh& mesh, double crease) {
  for (unsigned t : mesh.triangles())
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned h = 3 * t + k;
      if (!mesh.regularEdge(h)) continue;
      const bool seam = mesh.getChartIdx(t, 0) != mesh.getChartIdx(mesh.neighbor(h) / 3, 0);
      EXPECT_EQ(seam, std::fabs(dihedral(mesh, h) - crease) < 1e-3) << h;
    }
}

TEST(LSCMSegmentation, CubeGivesSixDiscsWithSeamsOnTheCreases) {
  for (unsigned mode : {1u, 3u}) {
    SCOPED_TRACE(mode);
    auto mesh = makeSubdividedCube(8);
    const ChartList charts = segment(mode, mesh);
    ASSERT_EQ(charts.size(), 7u);
    for (int chi : eulerCharacteristics(*mesh, charts)) EXPECT_EQ(chi, 1);
    for (std::size_t i = 1; i < charts.size(); ++i) {
      EXPECT_EQ(charts[i]->triangles.size(), 128u);
      EXPECT_EQ(charts[i]->uvPoints.size(), 81u);  // no seam inside a face
    }
    expectSeamsExactlyOnCreases(*mesh, 3.14159265358979 / 2);
  }
}

TEST(LSCMSegmentation, SphereGivesTwoHemisphericalDiscs) {
  for (unsigned mode : {0u, 1u, 3u}) {
    SCOPED_TRACE(mode);
    auto mesh = makeSphere(8);
    const ChartList charts = segment(mode, mesh);
    ASSERT_EQ(charts.size(), 3u);
    for (int chi : eulerCharacteristics(*mesh, charts)) EXPECT_EQ(chi, 1);
    for (std::size_t i = 1; i < charts.size(); ++i)
      EXPECT_GT(charts[i]->triangles.size(), mesh->numTriangles() / 4) << "not a hemisphere";
  }
}

TEST(LSCMSegmentation, CappedCylinderSideIsAnAnnulusOrCutToADisc) {
  {
    auto mesh = makeCappedCylinder(24, 16, 1.0f, 4.0f);
    const ChartList charts = segment(1, mesh);
    ASSERT_EQ(charts.size(), 4u);
    std::multiset<int> chi;
    for (int c : eulerCharacteristics(*mesh, charts)) chi.insert(c);
    EXPECT_EQ(chi, (std::multiset<int>{0, 1, 1}));  // the side an annulus, the caps discs
  }
  {
    auto mesh = makeCappedCylinder(24, 16, 1.0f, 4.0f);
    const ChartList charts = segment(3, mesh);
    ASSERT_EQ(charts.size(), 4u);
    for (int chi : eulerCharacteristics(*mesh, charts)) EXPECT_EQ(chi, 1);
  }
}

// A closed chain of sharp edges is cut from 16 edges on: 15 leave the mesh whole, 16 cut it in two.
TEST(LSCMSegmentation, FeatureCurvesNeedMoreThanFifteenEdges) {
  for (unsigned length : {15u, 16u}) {
    SCOPED_TRACE(length);
    auto mesh = makeCreaseLoop(length, 6);
    const ChartList charts = segment(1, mesh);
    EXPECT_EQ(charts.size(), length == 16 ? 3u : 2u);
    EXPECT_NEAR(charts[1]->featureAngleThreshold, kTwentyDegrees, 1e-7);
  }
}

// The marking step on its own, on a prepared unit.
struct Marking {
  std::shared_ptr<UVMesh> mesh;
  ChartList charts;
  std::shared_ptr<Restriction> restriction;
  std::shared_ptr<LSCMSegmentation> segmentation;

  Marking(std::shared_ptr<UVMesh> m, std::shared_ptr<Restriction> r, unsigned mode) : mesh(std::move(m)) {
    charts = prepareUnit(mesh);
    restriction = std::move(r);
    restriction->setRawMesh(mesh);
    restriction->setTextureUnit(0);
    restriction->setChart(charts.at(1));
    segmentation = lscm(mode, mesh, restriction);
  }
  void run() { segmentation->segmentChart(charts.at(1)); }
};

TEST(LSCMSegmentation, ThresholdIsTwentyDegreesForFewEdgesEvenWhenFaceBased) {
  auto mesh = makeUVMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0.2f}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
  markEdge(*mesh, 0, 2);
  markMeshBorder(*mesh);
  Marking m(mesh, std::make_shared<NURBSFaceRestriction>(), 1);
  ASSERT_LT(mesh->numSegmentationEdges(0), 20u);
  m.run();
  EXPECT_EQ(m.charts[1]->featureAngleThreshold, kTwentyDegrees);
}

// Two nearly flat faces (a 5 degree fold along x = 2) of a 4 x 4 grid: the face-based restriction
// takes the fold's angle as threshold, the plain triangle-group one keeps 20 degrees.
TEST(LSCMSegmentation, FaceBasedThresholdMayFallBelowTwentyDegrees) {
  const float tilt = std::tan(5.0f * 3.14159265f / 180.0f);
  for (bool faceBased : {true, false}) {
    auto raw = std::make_shared<RawMesh>(3);
    orb::test::addGrid(*raw, 4, 4, [tilt](unsigned i, unsigned j) {
      return Vec3f(float(i), float(j), i > 2 ? float(i - 2) * tilt : 0.0f);
    });
    raw->buildNeighborInfo(true, true);
    auto mesh = orb::test::wrap(raw);
    for (unsigned j = 0; j < 4; ++j)
      markEdge(*mesh, orb::test::gridPoint(4, 2, j), orb::test::gridPoint(4, 2, j + 1));
    std::shared_ptr<Restriction> r =
        faceBased ? std::make_shared<NURBSFaceRestriction>() : std::make_shared<TriangleGroupRestriction>();
    Marking m(mesh, r, 1);
    m.run();
    if (faceBased) {
      EXPECT_NEAR(m.charts[1]->featureAngleThreshold, 5.0 * 3.14159265 / 180.0, 1e-4);
    } else {
      EXPECT_EQ(m.charts[1]->featureAngleThreshold, kTwentyDegrees);
    }
  }
}

TEST(LSCMSegmentation, BorderEdgesGetAngleZeroAndTheBoundaryFeature) {
  auto mesh = makeCreaseSheet(4, 2);
  Marking m(mesh, std::make_shared<Restriction>(), 1);
  m.run();
  for (unsigned e : m.charts[1]->segmentationEdges) {
    bool border = false;
    for (unsigned h : mesh->getSegmentationEdgeToEdgeBackRefs(e, 0)) border |= mesh->boundaryEdge(h);
    EXPECT_EQ(mesh->checkSegmentationEdgeFeature(e, 8, 0), border) << e;
    const float angle = mesh->getNormalDeviation(e, 0);
    if (border) {
      // Border edges carry the chart's threshold once the feature marks are reset.
      EXPECT_EQ(angle, m.charts[1]->featureAngleThreshold);
    } else {
      const auto ends = mesh->getSegmentationEdge(e, 0);
      const bool crease = mesh->getPointPositionOfUVPoint(ends.x).y == 1.0f &&
                          mesh->getPointPositionOfUVPoint(ends.y).y == 1.0f &&
                          mesh->getPointPositionOfUVPoint(ends.x).z == 0.0f &&
                          mesh->getPointPositionOfUVPoint(ends.y).z == 0.0f;
      EXPECT_NEAR(angle, crease ? 3.14159265f / 2 : 0.0f, 1e-5) << e;
    }
  }
}

// A chain of cuts from the border into the interior is withdrawn up to the border; a chain from
// border to border stays.
TEST(LSCMSegmentation, DanglingCutsAreWithdrawnAlongTheirChain) {
  auto mesh = makeGridMesh(6, 6);
  Marking m(mesh, std::make_shared<Restriction>(), 0);
  auto cut = [&](unsigned i0, unsigned j0, unsigned i1, unsigned j1) {
    const unsigned e = mesh->findSegmentationEdge(
        mesh->findEdge(orb::test::gridPoint(6, i0, j0), orb::test::gridPoint(6, i1, j1)), 0);
    mesh->addSegmentationEdgeFeature(e, 1, 0);
    return e;
  };
  // The border edges are cuts and boundaries.
  for (unsigned e : m.charts[1]->segmentationEdges) {
    bool border = false;
    for (unsigned h : mesh->getSegmentationEdgeToEdgeBackRefs(e, 0)) border |= mesh->boundaryEdge(h);
    if (border) mesh->addSegmentationEdgeFeature(e, 1 | 8, 0);
  }
  // Row y = 2 from the left border to x = 3 (dangling), row y = 4 from border to border.
  std::vector<unsigned> dangling, through;
  for (unsigned i = 0; i < 3; ++i) dangling.push_back(cut(i, 2, i + 1, 2));
  for (unsigned i = 0; i < 6; ++i) through.push_back(cut(i, 4, i + 1, 4));
  m.segmentation->removeDanglingCuts(m.charts[1], dangling.back());
  for (unsigned e : dangling) EXPECT_FALSE(mesh->checkSegmentationEdgeFeature(e, 1, 0)) << e;
  m.segmentation->removeDanglingCuts(m.charts[1], through[2]);
  for (unsigned e : through) EXPECT_TRUE(mesh->checkSegmentationEdgeFeature(e, 1, 0)) << e;
  // Border edges are never withdrawn.
  for (unsigned e : m.charts[1]->segmentationEdges) {
    if (mesh->checkSegmentationEdgeFeature(e, 8, 0)) {
      EXPECT_TRUE(mesh->checkSegmentationEdgeFeature(e, 1, 0));
    }
  }
}

// A snake of cut edges through the inner points of a large grid, withdrawn from one end: a chain of
// tens of thousands of edges, withdrawn without deep recursion.
TEST(LSCMSegmentation, LongDanglingChainsAreWithdrawnWithoutDeepRecursion) {
  const unsigned n = 300;
  auto mesh = makeGridMesh(n, n);
  Marking m(mesh, std::make_shared<Restriction>(), 0);
  auto cut = [&](unsigned i0, unsigned j0, unsigned i1, unsigned j1) {
    const unsigned e = mesh->findSegmentationEdge(
        mesh->findEdge(orb::test::gridPoint(n, i0, j0), orb::test::gridPoint(n, i1, j1)), 0);
    mesh->addSegmentationEdgeFeature(e, 1, 0);
    return e;
  };
  unsigned last = kInvalidId;
  std::size_t length = 0;
  for (unsigned j = 1; j + 1 < n; j += 2) {
    const bool right = (j / 2) % 2 == 0;
    for (unsigned s = 1; s + 1 < n; ++s, ++length)
      last = right ? cut(s, j, s + 1, j) : cut(n - s, j, n - s - 1, j);
    if (j + 3 < n) {
      const unsigned i = right ? n - 1 : 1;
      cut(i, j, i, j + 1);
      cut(i, j + 1, i, j + 2);
      length += 2;
    }
  }
  ASSERT_GT(length, 40000u);
  m.segmentation->removeDanglingCuts(m.charts[1], last);
  for (unsigned e : m.charts[1]->segmentationEdges)
    ASSERT_FALSE(mesh->checkSegmentationEdgeFeature(e, 1, 0)) << e;
}

TEST(LSCMSegmentation, CompactnessTest) {
  // A flat square with its border: long enough border for its area.
  {
    auto mesh = makeGridMesh(4, 4);
    Marking m(mesh, std::make_shared<Restriction>(), 0);
    for (unsigned e : m.charts[1]->segmentationEdges) {
      bool border = false;
      for (unsigned h : mesh->getSegmentationEdgeToEdgeBackRefs(e, 0)) border |= mesh->boundaryEdge(h);
      if (border) mesh->addSegmentationEdgeFeature(e, 8, 0);
    }
    auto piece = std::make_shared<LSCMSegmentation::SegmentationChart>();
    for (auto it = m.restriction->getFaceIterator(); !it.atEnd(); ++it) piece->entities.push_back(*it);
    EXPECT_TRUE(m.segmentation->evaluateSegmentationChart(m.charts[1], piece));
    EXPECT_DOUBLE_EQ(piece->area, 16.0);
    EXPECT_DOUBLE_EQ(piece->cutLength, 16.0);
    // Without border: accepted as well (closed charts are grown instead).
    for (unsigned e : m.charts[1]->segmentationEdges) mesh->removeSegmentationEdgeFeature(e, 8, 0);
    EXPECT_TRUE(m.segmentation->evaluateSegmentationChart(m.charts[1], piece));
    EXPECT_EQ(piece->cutLength, 0.0);
  }
}

// A sphere with a small hole is too compact: mode 0 cuts a path from the point farthest from the
// hole down to the hole, so that point ends up on the chart's border.
TEST(LSCMSegmentation, CompactChartGetsACutPathToItsBorder) {
  auto sphere = makeSphere(8);
  std::vector<Vec3f> points;
  for (unsigned p : sphere->points()) points.push_back(sphere->point(p));
  std::vector<Vec3u> triangles;
  for (unsigned t : sphere->triangles())
    if (t != 0) triangles.push_back(sphere->triangle(t));
  auto mesh = makeUVMesh(points, triangles);
  const ChartList charts = segment(0, mesh);
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(eulerCharacteristic(*mesh, *charts[1]), 1);
  // The seam's points have two UV points; the seam reaches close to the point opposite the hole.
  const auto& hole = sphere->triangle(0);
  const Vec3f centre = (sphere->point(hole.x) + sphere->point(hole.y) + sphere->point(hole.z)) / 3.0f;
  float reach = 0.0f;
  for (unsigned p : mesh->points()) {
    std::set<unsigned> uvs;
    for (unsigned k : mesh->backRefs(p)) uvs.insert(mesh->edgeUVPoint(k, 0));
    if (uvs.size() >= 2) reach = std::max(reach, (mesh->point(p) - centre).length());
  }
  EXPECT_GT(reach, 1.5f);
}

// A face-indexed cube whose faces have interior points: with the face restriction the distances
// run along the face borders only, and the interior points get their face's largest distance, not
// FLT_MAX.
TEST(LSCMSegmentation, UnreachedPointsGetTheLargestDistanceOfTheirRegion) {
  auto mesh = makeSubdividedCube(4);
  // Face borders: the creases.
  mesh->createEdgeFeatures();
  for (unsigned t : mesh->triangles())
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned h = 3 * t + k;
      if (mesh->regularEdge(h) && dihedral(*mesh, h) > 1.0) mesh->addEdgeFeature(h, 1);
    }
  Marking m(mesh, std::make_shared<NURBSFaceRestriction>(), 3);
  ASSERT_EQ(m.restriction->getMaxEntityId(), 5u);
  // One crease cut, so that distances start there.
  for (unsigned e : m.charts[1]->segmentationEdges)
    if (m.restriction->isSegmentationEdgeAllowed(e)) {
      mesh->addSegmentationEdgeFeature(e, 1, 0);
      break;
    }
  const double measure = m.segmentation->computeChartGeodesicMeasure(m.charts[1]);
  EXPECT_GT(measure, 0.0);
  EXPECT_LT(measure, 10.0);  // the cube's crease network is 24 long
  for (unsigned uv : m.charts[1]->uvPoints) EXPECT_LT(mesh->getGeodesicDistance(uv, 0), 100.0f) << uv;
  for (unsigned t : mesh->triangles()) EXPECT_LT(mesh->getTriangleFeatureDistance(t, 0), 100.0f) << t;
}

TEST(LSCMSegmentation, ModeAndCopies) {
  LSCMSegmentation s;
  EXPECT_EQ(s.getSegmentationMode(), 0u);
  s.setSegmentationMode(3);
  s.setTextureUnit(2);
  s.setRestriction(std::make_shared<NURBSFaceRestriction>());
  auto copy = std::dynamic_pointer_cast<LSCMSegmentation>(s.clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getSegmentationMode(), 3u);
  EXPECT_EQ(copy->getTextureUnit(), 2u);
  EXPECT_NE(copy->getRestriction(), s.getRestriction());
  EXPECT_TRUE(copy->getRestriction()->isFaceBased());
  EXPECT_EQ(copy->getNumStepsEstimate(nullptr), 5u);
}

}  // namespace

namespace {

// With a face restriction every seam lies on a face border: the cube's faces are regions bounded
// by the creases; once the creases are cut, the distances along them are all 0, so growing cuts no
// further.
TEST(LSCMSegmentation, FaceRestrictionCutsOnlyAlongFaceBorders) {
  for (unsigned mode : {1u, 3u}) {
    SCOPED_TRACE(mode);
    auto mesh = makeSubdividedCube(6);
    mesh->createEdgeFeatures();
    for (unsigned t : mesh->triangles())
      for (unsigned k = 0; k < 3; ++k)
        if (mesh->regularEdge(3 * t + k) && dihedral(*mesh, 3 * t + k) > 1.0)
          mesh->addEdgeFeature(3 * t + k, 1);
    const ChartList charts = segment(mode, mesh, std::make_shared<NURBSFaceRestriction>());
    EXPECT_EQ(charts.size(), 7u);  // one chart per face
    for (unsigned t : mesh->triangles())
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned h = 3 * t + k;
        if (!mesh->regularEdge(h)) continue;
        const bool seam =
            mesh->edgeUVPoint(h, 0) != mesh->edgeUVPoint(IRawMesh::nextEdge(mesh->neighbor(h)), 0);
        if (seam) {
          EXPECT_TRUE(mesh->checkEdgeFeature(h, 1)) << h;
        }
      }
    for (int chi : eulerCharacteristics(*mesh, charts)) EXPECT_EQ(chi, 1);
  }
}

}  // namespace
