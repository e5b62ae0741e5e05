#pragma once

// Small meshes for the packing, scaling and normalisation tests.

#include <memory>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/ChartsFromUV.h"

namespace packing_test {

using orb::uv::ChartList;
using orb::uv::UVMesh;
using Vec2f = orb::math::Vec2<float>;

// One square per entry: 3D side `side`, UV square of side `uvSide` with its lower-left corner at
// `uvMin`. Each square is its own chart (ids 1, 2, ... in entry order).
struct Square {
  float side;
  Vec2f uvMin;
  float uvSide;
};

struct Squares {
  std::shared_ptr<UVMesh> mesh;
  ChartList charts;
};

inline Squares makeSquares(const std::vector<Square>& squares, unsigned unit = 0) {
  Squares s;
  s.mesh = std::make_shared<UVMesh>(3);
  UVMesh& m = *s.mesh;
  m.createTexCoords(unit);
  m.createChartIdxArray(unit);
  float x0 = 0.0f;
  for (unsigned i = 0; i < squares.size(); ++i) {
    const Square& q = squares[i];
    const unsigned p[4] = {m.addPoint({x0, 0, 0}), m.addPoint({x0 + q.side, 0, 0}),
                           m.addPoint({x0 + q.side, q.side, 0}), m.addPoint({x0, q.side, 0})};
    const Vec2f c[4] = {q.uvMin, q.uvMin + Vec2f(q.uvSide, 0), q.uvMin + Vec2f(q.uvSide, q.uvSide),
                        q.uvMin + Vec2f(0, q.uvSide)};
    unsigned tc[4];
    for (unsigned k = 0; k < 4; ++k) tc[k] = m.addTexCoord(c[k], unit);
    const unsigned t0 = m.addTriangle(p[0], p[1], p[2]);
    const unsigned t1 = m.addTriangle(p[0], p[2], p[3]);
    m.setTexCoordIndices(t0, {tc[0], tc[1], tc[2]}, unit);
    m.setTexCoordIndices(t1, {tc[0], tc[2], tc[3]}, unit);
    m.setChartIdx(t0, unit, i + 1);
    m.setChartIdx(t1, unit, i + 1);
    x0 += q.side + 1.0f;
  }
  m.buildNeighborInfo();
  m.createUVTriangles(unit, false);
  orb::uv::utils::createCharts(s.mesh, s.charts, unit);
  return s;
}

}  // namespace packing_test
