// Corner moves on random fans against a plain model: the corners of a UV point are found by
// walking its mesh point's whole corner list, and setEdgeUVPoint is replayed step by step (texture
// coordinate rewiring, the UV triangle write, then the corners of the triangle that shared the old
// UV point). Raw writes to the UV triangles through the platform array are mixed in: the UV mesh
// must see them at once.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/MeshBuilders.h"

namespace {

using namespace orb::test;
using orb::geometry::IRawMesh;
using orb::uv::UVMesh;

// The plain model: its own copy of the platform mesh (for the texture coordinates), the UV point
// of every corner and the mesh point of every UV point.
struct Model {
  RawMesh mesh;
  std::vector<unsigned> uvOfCorner;
  std::vector<unsigned> pointOfUv;

  unsigned firstCorner(unsigned uv) const {
    if (uv >= pointOfUv.size()) return kInvalidId;
    for (unsigned k : mesh.backRefs(pointOfUv[uv]))
      if (uvOfCorner[k] == uv) return k;
    return kInvalidId;
  }
  unsigned texCoordIdOf(unsigned uv) const {
    const unsigned k = firstCorner(uv);
    return k == kInvalidId ? kInvalidId : mesh.edgeStartTexCoordId(k, 0);
  }
  void setEdgeUVPoint(unsigned edge, unsigned uv, bool keepTexCoords) {
    const unsigned old = uvOfCorner[edge];
    if (old == uv) return;
    const unsigned prev = IRawMesh::prevEdge(edge), next = IRawMesh::nextEdge(edge);
    const unsigned h = uvOfCorner[prev], m = uvOfCorner[next];
    if (!keepTexCoords && uv != kInvalidId) {
      // The id of uv's first corner, none included; a new coordinate (at the corner's position,
      // the origin when the corner has none) only when uv has no corner yet.
      unsigned c = texCoordIdOf(uv);
      if (firstCorner(uv) == kInvalidId) {
        const unsigned current = mesh.edgeStartTexCoordId(edge, 0);
        c = mesh.addTexCoord(current == kInvalidId ? Vec2f(0, 0) : mesh.texCoord(current, 0), 0);
      }
      mesh.texCoordTriIndices(edge / 3, 0)[edge % 3] = c;
    }
    uvOfCorner[edge] = uv;
    if (old == kInvalidId || keepTexCoords) return;
    if (h == old) setEdgeUVPoint(prev, uv, false);
    if (m == old) setEdgeUVPoint(next, uv, false);
  }
};

// A fan of n triangles around point 0 with texture-coordinate seams on random spokes; some
// triangles are degenerate in UV (two corners on one UV point after moves) as the moves go on.
void runRandomFan(unsigned seed) {
  std::mt19937 rng(seed);
  const unsigned n = 3 + rng() % 30;
  const bool closed = rng() % 2 == 0;
  auto raw = fan(n, closed);
  std::set<unsigned> seams;
  for (unsigned i = 0; i < n; ++i)
    if (rng() % 3 == 0) seams.insert(i);
  setFanSeams(*raw, 0, n, seams);
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createUVTriangles(0));

  Model model{*raw, {}, {}};
  const unsigned corners = 3 * raw->triangleSlots();
  for (unsigned k = 0; k < corners; ++k) model.uvOfCorner.push_back(mesh->edgeUVPoint(k, 0));
  for (unsigned uv = 0; uv <= mesh->maxUVPointId(); ++uv)
    model.pointOfUv.push_back(mesh->getPointOfUVPoint(uv));
  orb::geometry::RawDataArray* uvTriangles = raw->getRawDataArray(mesh->getUVTrianglesArrayID(0));
  ASSERT_NE(uvTriangles, nullptr);

  for (unsigned step = 0; step < 200; ++step) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
    const unsigned edge = rng() % corners;
    const unsigned point = raw->edgeStart(edge);
    const unsigned kind = rng() % 11;
    unsigned uv;
    if (kind < 3) {
      uv = mesh->addUVPoint(point);  // a new UV point of the corner's mesh point
      ASSERT_EQ(uv, model.pointOfUv.size());
      model.pointOfUv.push_back(point);
    } else if (kind < 8) {
      // A UV point of the same mesh point, used or not.
      std::vector<unsigned> ofPoint;
      for (unsigned u = 0; u < model.pointOfUv.size(); ++u)
        if (model.pointOfUv[u] == point) ofPoint.push_back(u);
      uv = ofPoint[rng() % ofPoint.size()];
    } else if (kind < 9) {
      uv = kInvalidId;
    } else if (kind == 10) {
      // A corner whose texture coordinate the host cleared.
      raw->texCoordTriIndices(edge / 3, 0)[edge % 3] = kInvalidId;
      model.mesh.texCoordTriIndices(edge / 3, 0)[edge % 3] = kInvalidId;
      continue;
    } else {
      // A raw write behind the UV mesh's back (another holder of the platform mesh).
      const unsigned other = rng() % unsigned(model.pointOfUv.size());
      uvTriangles->data<unsigned>()[edge] = other;
      model.uvOfCorner[edge] = other;
      continue;
    }
    const bool keep = rng() % 4 == 0;
    mesh->setEdgeUVPoint(edge, uv, 0, keep);
    model.setEdgeUVPoint(edge, uv, keep);

    for (unsigned k = 0; k < corners; ++k) {
      ASSERT_EQ(mesh->edgeUVPoint(k, 0), model.uvOfCorner[k]) << "corner " << k;
      ASSERT_EQ(raw->edgeStartTexCoordId(k, 0), model.mesh.edgeStartTexCoordId(k, 0)) << "corner " << k;
    }
    ASSERT_EQ(raw->texCoordSlots(0), model.mesh.texCoordSlots(0));
    for (unsigned t = 0; t < raw->texCoordSlots(0); ++t)
      ASSERT_EQ(raw->texCoord(t, 0), model.mesh.texCoord(t, 0));
    for (unsigned u = 0; u < model.pointOfUv.size(); ++u) {
      ASSERT_EQ(mesh->getUVPointTexCoordId(u, 0), model.texCoordIdOf(u)) << "uv " << u;
      ASSERT_EQ(mesh->isUVPointUsed(u, 0), model.firstCorner(u) != kInvalidId) << "uv " << u;
      auto it = mesh->uvPointIterator(u, 0);
      ASSERT_EQ(it.stop() ? kInvalidId : *it, model.firstCorner(u)) << "uv " << u;
    }
  }
}

TEST(UVMeshCornerMoves, RandomFansAgreeWithTheWholeListWalk) {
  for (unsigned seed = 1; seed <= 60; ++seed) runRandomFan(seed);
}

}  // namespace
