#pragma once

// Small meshes and unit preparation for the restriction and segmentation tests.

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/MeshBuilders.h"
#include "common/Shapes.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "polykit/Math.h"
#include "polykit/RawMesh.h"

namespace segtest {

using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::geometry::RawMesh;
using orb::uv::Chart;
using orb::uv::ChartList;
using orb::uv::UVMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;

// A UV mesh over a new platform mesh with the points and triangles, neighbour information built.
inline std::shared_ptr<UVMesh> makeUVMesh(const std::vector<Vec3f>& points,
                                          const std::vector<Vec3u>& triangles) {
  return orb::test::wrap(orb::test::makeMesh(points, triangles));
}

// A grid of nx x ny unit cells in z = 0, point (i, j) = j * (nx + 1) + i; cell (i, j) holds the
// triangles (p00, p10, p11) and (p00, p11, p01) with ids 2 * (j * nx + i) and that + 1.
inline std::shared_ptr<UVMesh> makeGridMesh(unsigned nx, unsigned ny) {
  auto raw = std::make_shared<RawMesh>(3);
  orb::test::addGrid(*raw, nx, ny);
  raw->buildNeighborInfo(true, true);
  return orb::test::wrap(raw);
}

// Gives both half-edges between points a and b the edge feature (creating the feature array).
inline void markEdge(IRawMesh& mesh, unsigned a, unsigned b, unsigned feature = 1) {
  mesh.createEdgeFeatures();
  std::vector<unsigned> halfedges;
  mesh.findEdges(a, b, halfedges);
  mesh.findEdges(b, a, halfedges);
  for (unsigned h : halfedges) mesh.addEdgeFeature(h, feature);
}

// Marks every mesh boundary half-edge with the edge feature.
inline void markMeshBorder(IRawMesh& mesh, unsigned feature = 1) {
  mesh.createEdgeFeatures();
  for (unsigned t : mesh.triangles())
    for (unsigned k = 0; k < 3; ++k)
      if (mesh.boundaryEdge(3 * t + k)) mesh.addEdgeFeature(3 * t + k, feature);
}

// Prepares the unit as a segmentation run does before it cuts: UV triangles (one UV point per
// mesh point when the unit has no texture coordinates), chart indices from the mesh's pieces,
// charts, segmentation edges and the per-run distance arrays. Returns the chart list (chart 0
// empty).
inline ChartList prepareUnit(const std::shared_ptr<UVMesh>& mesh, unsigned unit = 0) {
  if (mesh->numTexCoords(unit) == 0) {
    // One texture coordinate per point, as the segmentations give a unit without coordinates.
    mesh->createTexCoords(unit);
    std::vector<unsigned> ids(mesh->pointSlots(), kInvalidId);
    for (unsigned p : mesh->points()) ids[p] = mesh->addTexCoord(Vec2f(0.0f, 0.0f), unit);
    for (unsigned t : mesh->triangles()) {
      const Vec3u& tr = mesh->triangle(t);
      mesh->setTexCoordIndices(t, Vec3u(ids[tr.x], ids[tr.y], ids[tr.z]), unit, false);
    }
  }
  mesh->createUVTriangles(unit);
  mesh->createChartIdxArray(unit);
  mesh->createUVPointFeatures(unit);
  ChartList charts;
  orb::uv::utils::createCharts(mesh, charts, unit);
  mesh->createGeodesicDistances(unit);
  mesh->createTriangleFeatureDistances(unit);
  orb::uv::utils::createSegmentationEdges(mesh, unit, charts);
  return charts;
}

// A chart holding every valid triangle and every segmentation edge of the unit.
inline std::shared_ptr<Chart> wholeMeshChart(const std::shared_ptr<UVMesh>& mesh, unsigned unit = 0) {
  auto chart = std::make_shared<Chart>(1, mesh, unit);
  for (unsigned t : mesh->triangles()) {
    chart->triangles.push_back(t);
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned uv = mesh->edgeUVPoint(3 * t + k, unit);
      if (uv != kInvalidId) chart->uvPoints.insert(uv);
    }
  }
  for (auto it = mesh->segmentationEdgesBegin(unit); it.valid(); ++it)
    chart->segmentationEdges.push_back(*it);
  return chart;
}

// ---- closed and folded shapes (tests/common/Shapes.h) as UV meshes --------------------------------

inline std::shared_ptr<UVMesh> makeSubdividedCube(unsigned n) {
  return orb::test::wrap(orb::test::subdividedCube(n));
}
inline std::shared_ptr<UVMesh> makeSphere(unsigned n) {
  return orb::test::wrap(orb::test::octahedronSphere(n));
}
inline std::shared_ptr<UVMesh> makeCappedCylinder(unsigned segments, unsigned rings, float radius,
                                                  float height) {
  return orb::test::wrap(orb::test::cappedCylinder(segments, rings, radius, height));
}
inline std::shared_ptr<UVMesh> makeCreaseSheet(unsigned n, unsigned m) {
  return orb::test::wrap(orb::test::creaseSheet(n, m));
}
inline std::shared_ptr<UVMesh> makeCreaseLoop(unsigned segments, unsigned rings) {
  return orb::test::wrap(orb::test::creaseLoop(segments, rings));
}

// ---- checks of a segmentation result -------------------------------------------------------------

// Euler characteristic of a chart's UV layout: distinct UV points - distinct UV edges + triangles
// (1 for a disc, 0 for an annulus, 2 for a closed sphere).
inline int eulerCharacteristic(const UVMesh& mesh, const Chart& chart) {
  std::set<unsigned> points;
  std::set<std::pair<unsigned, unsigned>> edges;
  for (unsigned t : chart.triangles)
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned a = mesh.edgeUVPoint(3 * t + k, chart.textureUnit);
      const unsigned b = mesh.edgeUVPoint(IRawMesh::nextEdge(3 * t + k), chart.textureUnit);
      points.insert(a);
      if (a != b) edges.insert({std::min(a, b), std::max(a, b)});
    }
  return int(points.size()) - int(edges.size()) + int(chart.triangles.size());
}

// The charts of a finished segmentation, checked against the mesh: chart 0 empty in front, ids
// 1..n in list order, every valid triangle in exactly one chart, the unit's chart indices equal to
// the ids, every corner with a UV point of its own chart only (no UV point in two charts), each
// chart's UV-point set equal to the UV points of its corners, and (with runArrays) no per-run array
// left behind. Returns an empty text when all holds, else what failed first.
inline std::string segmentationFault(const UVMesh& mesh, unsigned unit, const ChartList& charts,
                                     bool runArrays = true) {
  if (charts.empty() || !charts[0]) return "no chart 0";
  if (charts[0]->id != 0 || !charts[0]->triangles.empty()) return "chart 0 is not empty";
  std::map<unsigned, unsigned> chartOfTriangle;
  std::map<unsigned, unsigned> chartOfUV;
  for (unsigned i = 1; i < charts.size(); ++i) {
    const Chart& c = *charts[i];
    if (c.id != i) return "chart " + std::to_string(i) + " has id " + std::to_string(c.id);
    if (c.triangles.empty()) return "chart " + std::to_string(i) + " is empty";
    std::set<unsigned> uvs;
    for (unsigned t : c.triangles) {
      if (!mesh.isValidTriangle(t)) return "chart lists invalid triangle " + std::to_string(t);
      if (!chartOfTriangle.emplace(t, i).second) return "triangle " + std::to_string(t) + " in two charts";
      if (mesh.getChartIdx(t, unit) != i) return "chart index of triangle " + std::to_string(t);
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned uv = mesh.edgeUVPoint(3 * t + k, unit);
        if (uv == kInvalidId) return "corner without UV point";
        if (mesh.getPointOfUVPoint(uv) != mesh.edgeStart(3 * t + k)) return "UV point of another mesh point";
        uvs.insert(uv);
        auto it = chartOfUV.emplace(uv, i).first;
        if (it->second != i) return "UV point " + std::to_string(uv) + " in two charts";
      }
    }
    if (uvs != c.uvPoints) return "UV-point set of chart " + std::to_string(i);
  }
  for (unsigned t : mesh.triangles())
    if (!chartOfTriangle.count(t)) return "triangle " + std::to_string(t) + " in no chart";
  if (runArrays && (mesh.hasSegmentationEdges(unit) || mesh.hasNormalDeviations(unit) ||
                    mesh.hasGeodesicDistances(unit) || mesh.hasTriangleFeatureDistances(unit)))
    return "per-run arrays left";
  return "";
}

// The charts' triangle lists, for comparing two runs.
inline std::vector<std::vector<unsigned>> triangleLists(const ChartList& charts) {
  std::vector<std::vector<unsigned>> out;
  for (const auto& c : charts) out.push_back(c->triangles);
  return out;
}

}  // namespace segtest
