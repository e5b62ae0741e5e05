#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/segmentation/UVEditorEdgeSplitter.h"
#include "orbuv/tools/ChartMeshes.h"
#include "orbuv/tools/SplitIndices.h"
#include "polykit/RawMesh.h"
#include "polykit/WydUuid.h"

namespace {

using orb::geometry::kInvalidId;
using orb::geometry::RawMesh;
using orb::uv::UVMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;

std::shared_ptr<RawMesh> randomMesh(std::mt19937& rng, unsigned points, unsigned triangles) {
  auto m = std::make_shared<RawMesh>(3);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (unsigned i = 0; i < points; ++i) m->addPoint(Vec3f(u(rng), u(rng), u(rng)));
  for (unsigned i = 0; i < points; ++i) m->addTexCoord(Vec2f(u(rng), u(rng)), 0);
  for (unsigned t = 0; t < triangles; ++t) {
    const unsigned a = rng() % points, b = rng() % points, c = rng() % points;
    const unsigned id = m->addTriangle(a, b, c);
    m->setTexCoordIndices(id, Vec3u(rng() % points, rng() % points, rng() % points), 0, false);
  }
  m->buildNeighborInfo(true, rng() % 2 == 0);
  return m;
}

// Random triangle soups over a few points (repeated points, edges shared by three or more
// triangles, both neighbour rules) and random cut lists with ids out of range: cutting and merging
// the UV layout, the split-index cut, the per-chart split and merge and the restriction's queries
// neither crash nor give a corner a UV point of another mesh point, and the compare operator orders
// every half-edge apart.
TEST(SplitFuzz, HostileMeshes) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    auto raw = randomMesh(rng, 4 + rng() % 12, 1 + rng() % 30);
    auto mesh = std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(raw));
    ASSERT_TRUE(mesh->createUVTriangles(0));
    std::vector<unsigned> cuts, partners;
    const unsigned n = 3 * mesh->triangleSlots();
    for (unsigned i = 0; i < 1 + rng() % 10; ++i) cuts.push_back(rng() % (n + 2));
    for (unsigned i = 0; i < rng() % 4; ++i) partners.push_back(rng() % (n + 2));
    cuts.push_back(kInvalidId);
    orb::uv::utils::splitEdges(mesh, cuts, partners, 0);
    for (unsigned e = 0; e < n; ++e) {
      ASSERT_EQ(mesh->getPointOfUVPoint(mesh->edgeUVPoint(e, 0)), mesh->edgeStart(e)) << round;
    }
    orb::uv::utils::mergeEdges(mesh, cuts, 0);
    for (unsigned e = 0; e < n; ++e)
      ASSERT_EQ(mesh->getPointOfUVPoint(mesh->edgeUVPoint(e, 0)), mesh->edgeStart(e)) << round;

    {
      const orb::geometry::ArrayContainer::ArrayID id(
          orb::geometry::WydUuid("{5D0C2B7E-61A4-4F0B-9C3E-2A7B8D1E4F60}"), "FuzzSplitIndices", 1);
      raw->connectToTriangles(raw->createArray(orb::geometry::ArrayMemBase::UnsignedId, 3, nullptr, id));
      orbRawMeshTools::splitEdges(raw, cuts, partners, 0, id);
      orbRawMeshTools::splitEdges(raw, cuts, partners, 5, id);
    }
    {
      std::vector<std::shared_ptr<orb::uv::Chart>> charts;
      charts.push_back(std::make_shared<orb::uv::Chart>(0, mesh, 0));
      for (unsigned c = 1; c <= 3; ++c) charts.push_back(std::make_shared<orb::uv::Chart>(c, mesh, 0));
      for (unsigned t = 0; t < mesh->triangleSlots(); ++t) charts[1 + rng() % 3]->triangles.push_back(t);
      mesh->createChartIdxArray(0);
      mesh->createUVPointFeatures(0);
      std::map<unsigned, std::shared_ptr<orb::uv::IUVMesh>> meshes;
      EXPECT_TRUE(orb::uv::utils::splitIntoMeshesPerChart(mesh, charts, meshes, {0}));
      for (auto& [cid, m] : meshes) orb::uv::utils::splitEdges(m, {0, 1, 2, 4}, {}, 0);
      meshes.erase(2);
      EXPECT_TRUE(orb::uv::utils::mergeChartMeshes(meshes, charts, mesh, 0, {3}));
      for (unsigned e = 0; e < n; ++e)
        ASSERT_EQ(mesh->getPointOfUVPoint(mesh->edgeUVPoint(e, 0)), mesh->edgeStart(e)) << round;
    }
    if (round % 2 == 0 && mesh->createSegmentationEdges(0) && mesh->buildSegmentationEdgeBackRefs(0) &&
        mesh->buildSegmentationEdgeToEdgeBackRefs(0) && mesh->createTriangleFeatureDistances(0) &&
        mesh->createGeodesicDistances(0)) {
      const float values[] = {0.0f,
                              1.0f,
                              1.0f + 5e-9f,
                              -1.0f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity()};
      for (unsigned t = 0; t <= mesh->maxTriangleId(); ++t)
        mesh->setTriangleFeatureDistance(t, values[rng() % 6], 0);
      for (unsigned uv = 0; uv <= mesh->maxUVPointId(); ++uv)
        mesh->setGeodesicDistance(uv, values[rng() % 6], 0);
    }
    orb::uv::Restriction r;
    r.setRawMesh(mesh);
    r.setTextureUnit(0);
    auto chart = std::make_shared<orb::uv::Chart>(1, mesh, 0);
    for (unsigned t = 0; t < mesh->triangleSlots(); ++t)
      if (rng() % 2) chart->triangles.push_back(t);
    r.setChart(chart);
    for (unsigned e = 0; e < n + 3; ++e) {
      (void)r.getOppositeEntity(e);
      (void)r.isCutHalfedge(e);
      (void)r.getEdgeLength(e);
    }
    std::set<unsigned, orb::uv::Restriction::InverseSegmentationHalfedgeCompareOperator> ordered(
        r.getInverseSegmentationHalfedgeCompareOperator());
    for (unsigned e = 0; e < n; ++e) ordered.insert(e);
    EXPECT_EQ(ordered.size(), n);
  }
}

}  // namespace
