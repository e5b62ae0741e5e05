#pragma once

// Chart meshes for the packing, scaling and normalisation tests, on the shared builders.

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/ChartsFromUV.h"

namespace packing_test {

using orb::uv::ChartList;
using orb::uv::UVMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;

struct Charts {
  std::shared_ptr<UVMesh> mesh;
  ChartList charts;  // chart k at position k, chart 0 empty
};

// Separate pieces, each its own chart (ids 1, 2, ... in piece order): a piece is a polygon fanned
// from its first corner, with 3D corners `shape` (z = 0) and UV corners `uv`.
struct Piece {
  std::vector<Vec2f> shape;
  std::vector<Vec2f> uv;
};

inline Charts makePieces(const std::vector<Piece>& pieces, unsigned unit = 0) {
  std::vector<Vec3f> points;
  std::vector<Vec3u> triangles;
  std::vector<Vec2f> coords;
  std::vector<unsigned> chartOf;
  for (unsigned i = 0; i < pieces.size(); ++i) {
    const unsigned base = static_cast<unsigned>(points.size());
    for (const Vec2f& p : pieces[i].shape) points.push_back({p.x, p.y, 0.0f});
    for (const Vec2f& c : pieces[i].uv) coords.push_back(c);
    for (unsigned k = 1; k + 1 < pieces[i].shape.size(); ++k) {
      triangles.push_back({base, base + k, base + k + 1});
      chartOf.push_back(i + 1);
    }
  }
  auto raw = orb::test::makeMesh(points, triangles);
  // Texture coordinate id = point id.
  orb::test::setUVs(*raw, unit, coords, triangles);
  Charts c;
  c.mesh = orb::test::wrap(raw);
  c.mesh->createChartIdxArray(unit);
  for (unsigned t = 0; t < triangles.size(); ++t) c.mesh->setChartIdx(t, unit, chartOf[t]);
  c.mesh->createUVTriangles(unit, false);
  orb::uv::utils::createCharts(c.mesh, c.charts, unit);
  return c;
}

// A square of 3D side `side` whose UV square has side `uvSide` and its lower-left corner at `uvMin`.
struct Square {
  float side;
  Vec2f uvMin;
  float uvSide;
};

inline Piece squarePiece(const Square& q, Vec2f at = Vec2f(0.0f, 0.0f)) {
  Piece p;
  p.shape = {at, at + Vec2f(q.side, 0), at + Vec2f(q.side, q.side), at + Vec2f(0, q.side)};
  p.uv = {q.uvMin, q.uvMin + Vec2f(q.uvSide, 0), q.uvMin + Vec2f(q.uvSide, q.uvSide),
          q.uvMin + Vec2f(0, q.uvSide)};
  return p;
}

using Squares = Charts;

inline Squares makeSquares(const std::vector<Square>& squares, unsigned unit = 0) {
  std::vector<Piece> pieces;
  float x = 0.0f;
  for (const Square& q : squares) {
    pieces.push_back(squarePiece(q, Vec2f(x, 0.0f)));
    x += q.side + 1.0f;
  }
  return makePieces(pieces, unit);
}

// n random convex pieces (4 to 7 corners on a jittered ellipse, sizes spread over a factor of
// `spread`), each with UVs equal to its 3D shape turned by a random angle and moved to a random
// place, so that every chart has 3D : UV ratio 1 and the input layout overlaps freely.
inline Charts makeRandomCharts(unsigned n, unsigned seed, float spread = 4.0f, unsigned unit = 0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unitDist(0.0f, 1.0f);
  std::vector<Piece> pieces;
  float x = 0.0f;
  for (unsigned i = 0; i < n; ++i) {
    const unsigned corners = 4 + rng() % 4;
    const float size = 1.0f + (spread - 1.0f) * unitDist(rng) * unitDist(rng);
    const float aspect = 0.3f + 0.7f * unitDist(rng);
    const float phase = 6.2831853f * unitDist(rng);
    Piece p;
    for (unsigned k = 0; k < corners; ++k) {
      const float a = phase + 6.2831853f * (float(k) + 0.6f * unitDist(rng)) / float(corners);
      p.shape.push_back(Vec2f(x + size * std::cos(a), size * aspect * std::sin(a)));
    }
    const float turn = 6.2831853f * unitDist(rng);
    const Vec2f to(40.0f * unitDist(rng), 40.0f * unitDist(rng));
    for (const Vec2f& s : p.shape) {
      const Vec2f d = s - Vec2f(x, 0.0f);
      p.uv.push_back(to + Vec2f(d.x * std::cos(turn) - d.y * std::sin(turn),
                                d.x * std::sin(turn) + d.y * std::cos(turn)));
    }
    pieces.push_back(p);
    x += 2.0f * size + 1.0f;
  }
  return makePieces(pieces, unit);
}

}  // namespace packing_test
