#include <gtest/gtest.h>

#include <algorithm>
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

// The corners of side 1 of a split point, grouped by index, for the indices side 0 also holds,
// each side walked on its own.
template <class Get>
std::map<unsigned, std::vector<unsigned>> sharedGroups(const std::shared_ptr<const orb::geometry::IRawMesh>& mesh,
                                                       const Vec3u& sp, unsigned unit, const Get& get) {
  std::set<unsigned> sides[2];
  orbRawMeshTools::collectSplitTriEdges(sp.y, sp.z, mesh, sides, unit);
  std::map<unsigned, std::vector<unsigned>> groups[2];
  for (int i = 0; i < 2; ++i)
    for (unsigned e : sides[i]) groups[i][get(e)].push_back(e);
  for (auto it = groups[1].begin(); it != groups[1].end();)
    it = groups[0].count(it->first) ? std::next(it) : groups[1].erase(it);
  return std::move(groups[1]);
}

// The UV cut done split point by split point, each side walked on its own: the plain form of the
// edge splitter's work, to compare against.
void plainUVSplit(const std::shared_ptr<UVMesh>& mesh, const std::vector<unsigned>& cuts,
                  const std::vector<unsigned>& partners, unsigned unit) {
  orbRawMeshTools::SplitPointSet points;
  orbRawMeshTools::collectSplitPointInfo(cuts, partners, mesh, unit, points);
  for (const auto& sp : points) {
    const auto uvOf = [&mesh, unit](unsigned e) { return mesh->edgeUVPoint(e, unit); };
    for (const auto& [uv, edges] : sharedGroups(mesh, sp, unit, uvOf)) {
      if (uv == kInvalidId) continue;
      const unsigned fresh = mesh->addUVPoint(mesh->getPointOfUVPoint(uv));
      for (unsigned e : edges) mesh->setEdgeUVPoint(e, fresh, unit, false);
    }
  }
  const UVMesh* m = mesh.get();
  const auto get = [m, unit](unsigned e) { return m->edgeUVPoint(e, unit); };
  const auto set = [&mesh, unit](unsigned e, unsigned uv) { mesh->setEdgeUVPoint(e, uv, unit, false); };
  orbRawMeshTools::consolidateSplitIndices(mesh, cuts, get, set);
  orbRawMeshTools::consolidateTexCoordIds(mesh, cuts, get, unit);
}

// A closed or open fan around point 0 with seams on some spokes, or a grid with a few UV islands:
// meshes where the corners around a cut point form plain rotations.
std::shared_ptr<RawMesh> orderlyMesh(std::mt19937& rng) {
  auto m = std::make_shared<RawMesh>(3);
  if (rng() % 2 == 0) {
    const unsigned n = 3 + rng() % 40;
    const bool closed = rng() % 3 != 0;
    m->addPoint(Vec3f(0, 0, 0));
    for (unsigned i = 0; i < n; ++i) m->addPoint(Vec3f(float(i), 1.0f, 0.0f));
    std::set<unsigned> seams;
    for (unsigned i = 0; i < n; ++i)
      if (rng() % 4 == 0) seams.insert(i);
    for (unsigned i = 0; i < (closed ? n : n - 1); ++i) {
      const unsigned t = m->addTriangle(0, 1 + i, 1 + (i + 1) % n);
      // The sector of triangle i: the number of seam spokes at or before it.
      const unsigned sector = unsigned(std::distance(seams.begin(), seams.upper_bound(i)));
      const Vec3u ids(m->addTexCoord(Vec2f(float(sector), 0.0f), 0), m->addTexCoord(Vec2f(float(i), 1.0f), 0),
                      m->addTexCoord(Vec2f(float(i + 1), 1.0f), 0));
      m->setTexCoordIndices(t, ids, 0, false);
    }
  } else {
    const unsigned nx = 2 + rng() % 6, ny = 2 + rng() % 6, islands = 1 + rng() % 3;
    for (unsigned j = 0; j <= ny; ++j)
      for (unsigned i = 0; i <= nx; ++i) m->addPoint(Vec3f(float(i), float(j), 0.0f));
    std::map<std::pair<unsigned, unsigned>, unsigned> coords;  // (point, island) -> texture coordinate
    auto coord = [&](unsigned p, unsigned island) {
      auto it = coords.find({p, island});
      if (it == coords.end())
        it = coords.emplace(std::make_pair(p, island), m->addTexCoord(Vec2f(float(p), float(island)), 0))
                 .first;
      return it->second;
    };
    for (unsigned j = 0; j < ny; ++j)
      for (unsigned i = 0; i < nx; ++i) {
        const unsigned a = j * (nx + 1) + i, b = a + 1, c = a + nx + 2, d = a + nx + 1;
        const unsigned island = (i * islands) / nx;
        for (const Vec3u& t : {Vec3u(a, b, c), Vec3u(a, c, d)}) {
          const unsigned id = m->addTriangle(t.x, t.y, t.z);
          m->setTexCoordIndices(id, Vec3u(coord(t.x, island), coord(t.y, island), coord(t.z, island)), 0,
                                false);
        }
      }
  }
  m->buildNeighborInfo(true, true);
  return m;
}

// Two equal meshes, orderly or a random soup, from the same draws.
void twinMeshes(std::mt19937& rng, bool orderly, std::shared_ptr<RawMesh> (&raws)[2]) {
  const std::mt19937 state = rng;
  for (auto& raw : raws) {
    rng = state;
    raw = orderly ? orderlyMesh(rng) : randomMesh(rng, 4 + rng() % 12, 1 + rng() % 30);
  }
}

// The edge splitter gives every corner the UV point and texture coordinate of the plain split
// point by split point cut, and adds the same UV points and coordinates, on orderly meshes with
// random cuts and on random triangle soups.
TEST(SplitFuzz, EdgeSplitterMatchesThePlainCut) {
  std::mt19937 rng(29);
  for (int round = 0; round < 400; ++round) {
    std::shared_ptr<RawMesh> raws[2];
    twinMeshes(rng, round % 2 == 0, raws);
    std::shared_ptr<UVMesh> meshes[2];
    for (int k = 0; k < 2; ++k) {
      meshes[k] = std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(raws[k]));
      ASSERT_TRUE(meshes[k]->createUVTriangles(0));
    }
    const unsigned n = 3 * raws[0]->triangleSlots();
    std::vector<unsigned> cuts, partners;
    for (unsigned i = 0; i < 1 + rng() % (n / 2 + 2); ++i) cuts.push_back(rng() % (n + 1));
    for (unsigned i = 0; i < rng() % 4; ++i) partners.push_back(rng() % (n + 1));

    ASSERT_TRUE(orb::uv::orbUVEditorEdgeSplitter(meshes[0], 0).split(cuts, partners));
    plainUVSplit(meshes[1], cuts, partners, 0);
    ASSERT_EQ(meshes[0]->numUVPoints(), meshes[1]->numUVPoints()) << round;
    ASSERT_EQ(meshes[0]->numTexCoords(0), meshes[1]->numTexCoords(0)) << round;
    for (unsigned e = 0; e < n; ++e) {
      ASSERT_EQ(meshes[0]->edgeUVPoint(e, 0), meshes[1]->edgeUVPoint(e, 0)) << round << " " << e;
      ASSERT_EQ(meshes[0]->edgeStartTexCoordId(e, 0), meshes[1]->edgeStartTexCoordId(e, 0))
          << round << " " << e;
    }
  }
}

// The split-index array cut done the plain way: per split point, each index shared by both sides
// gets the largest index at the point plus one on side 1 (with the triangle's other corners at the
// point).
void plainArraySplit(const std::shared_ptr<RawMesh>& mesh, const std::vector<unsigned>& cuts,
                     const std::vector<unsigned>& partners, unsigned unit,
                     const orb::geometry::ArrayContainer::ArrayID& id) {
  orb::geometry::RawDataArray* array = mesh->getRawDataArray(id.uuid);
  const auto get = [array](unsigned e) { return array->at<unsigned>(e / 3, e % 3); };
  const auto set = [&mesh, array](unsigned e, unsigned v) {
    const unsigned p = mesh->edgeStart(e);
    array->at<unsigned>(e / 3, e % 3) = v;
    for (unsigned f : {RawMesh::nextEdge(e), RawMesh::prevEdge(e)})
      if (mesh->edgeStart(f) == p) array->at<unsigned>(f / 3, f % 3) = v;
  };
  orbRawMeshTools::SplitPointSet points;
  orbRawMeshTools::collectSplitPointInfo(cuts, partners, mesh, unit, points);
  for (const auto& sp : points) {
    const auto groups = sharedGroups(mesh, sp, unit, get);
    unsigned top = 0;
    for (unsigned c : mesh->backRefs(sp.x)) top = std::max(top, get(c));
    for (const auto& [index, edges] : groups) {
      ++top;
      for (unsigned e : edges) set(e, top);
    }
  }
  orbRawMeshTools::consolidateSplitIndices(mesh, cuts, get, set);
  orbRawMeshTools::consolidateTexCoordIds(mesh, cuts, get, unit);
}

// The same for the split-index array cut, from random split indices.
TEST(SplitFuzz, SplitIndexCutMatchesThePlainCut) {
  std::mt19937 rng(31);
  const orb::geometry::ArrayContainer::ArrayID id(
      orb::geometry::WydUuid("{9A4C1E2B-7D35-4B8F-A061-3C5E2F8D9B14}"), "PlainSplitIndices", 1);
  for (int round = 0; round < 400; ++round) {
    std::shared_ptr<RawMesh> raws[2];
    twinMeshes(rng, round % 2 == 0, raws);
    for (auto& raw : raws)
      raw->connectToTriangles(raw->createArray(orb::geometry::ArrayMemBase::UnsignedId, 3, nullptr, id));
    const unsigned n = 3 * raws[0]->triangleSlots();
    // Split indices with a few values, equal at a point more often than not.
    for (unsigned e = 0; e < n; ++e) {
      const unsigned v = rng() % 4 == 0 ? rng() % 3 : 0;
      for (auto& raw : raws) raw->getRawDataArray(id.uuid)->at<unsigned>(e / 3, e % 3) = v;
    }
    std::vector<unsigned> cuts, partners;
    for (unsigned i = 0; i < 1 + rng() % (n / 2 + 2); ++i) cuts.push_back(rng() % (n + 1));
    for (unsigned i = 0; i < rng() % 4; ++i) partners.push_back(rng() % (n + 1));

    orbRawMeshTools::splitEdges(raws[0], cuts, partners, 0, id);
    plainArraySplit(raws[1], cuts, partners, 0, id);
    ASSERT_EQ(raws[0]->numTexCoords(0), raws[1]->numTexCoords(0)) << round;
    for (unsigned e = 0; e < n; ++e) {
      ASSERT_EQ(raws[0]->getRawDataArray(id.uuid)->at<unsigned>(e / 3, e % 3),
                raws[1]->getRawDataArray(id.uuid)->at<unsigned>(e / 3, e % 3))
          << round << " " << e;
      ASSERT_EQ(raws[0]->edgeStartTexCoordId(e, 0), raws[1]->edgeStartTexCoordId(e, 0)) << round << " " << e;
    }
  }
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
