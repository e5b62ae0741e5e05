#pragma once

// Small meshes and unit preparation for the restriction and segmentation tests.

#include <memory>
#include <vector>

#include "common/MeshBuilders.h"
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

}  // namespace segtest
