#pragma once

// Chart meshes for the packing, scaling and normalisation tests, on the shared builders.

#include <algorithm>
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

// Pieces whose corners share texture coordinate ids across mesh points, as exporters that merge
// equal coordinates write them. Chart 1: a unit square; chart 2: a square of side `sideB` apart in
// 3D whose corners use chart 1's four coordinate ids (its UVs an isometry of its shape for side 1);
// chart 3: two triangles joined along a side whose two points are separate mesh points at the same
// places, the corners on either side using the same two coordinate ids (a seam that is not one in
// UV). The UVs of charts 1 and 3 are isometries of their 3D shapes.
inline Charts makeSharedCoordinateCharts(float sideB = 1.0f, unsigned unit = 0) {
  const float b = sideB;
  const std::vector<Vec3f> points = {
      {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},                    // chart 1
      {5, 0, 0}, {5 + b, 0, 0}, {5 + b, b, 0}, {5, b, 0},            // chart 2
      {10, 0, 0}, {11, 0, 0}, {10, 1, 0}, {10, 1, 0}, {11, 0, 0}, {11, 1, 0}};  // chart 3
  const std::vector<Vec3u> triangles = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {8, 9, 10}, {11, 12, 13}};
  const std::vector<Vec2f> coords = {{0, 0}, {1, 0}, {1, 1}, {0, 1},  // charts 1 and 2 (scaled)
                                     {20, 0}, {21, 0}, {20, 1}, {21, 1}};
  // Chart 3's corners at points 11 and 12 reuse the ids of points 10 and 9.
  const std::vector<Vec3u> corners = {{0, 1, 2}, {0, 2, 3}, {0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {6, 5, 7}};
  auto raw = orb::test::makeMesh(points, triangles);
  orb::test::setUVs(*raw, unit, coords, corners);
  Charts c;
  c.mesh = orb::test::wrap(raw);
  c.mesh->createChartIdxArray(unit);
  const unsigned chartOf[] = {1, 1, 2, 2, 3, 3};
  for (unsigned t = 0; t < triangles.size(); ++t) c.mesh->setChartIdx(t, unit, chartOf[t]);
  c.mesh->createUVTriangles(unit, false);
  orb::uv::utils::createCharts(c.mesh, c.charts, unit);
  return c;
}

// The texture coordinate of every corner of the chart's triangles, in triangle order.
inline std::vector<Vec2f> cornerUVs(const orb::uv::UVMesh& m, const orb::uv::Chart& chart, unsigned unit = 0) {
  std::vector<Vec2f> out;
  for (unsigned t : chart.triangles)
    for (unsigned k = 0; k < 3; ++k) out.push_back(m.edgeStartTexCoord(3 * t + k, unit));
  return out;
}

// How far the chart's UVs are from a similar copy of its 3D shape: over every pair of its corners,
// the largest deviation of UV distance / 3D distance from the chart's mean ratio, relative to that
// ratio (pairs at one 3D place must share their UV: their UV distance counts against the largest 3D
// distance). 0 for a perfect similarity.
inline double similarityError(const orb::uv::UVMesh& m, const orb::uv::Chart& chart, unsigned unit = 0) {
  std::vector<Vec3f> p;
  std::vector<Vec2f> q;
  for (unsigned t : chart.triangles)
    for (unsigned k = 0; k < 3; ++k) {
      p.push_back(m.point(m.triangle(t)[k]));
      q.push_back(m.edgeStartTexCoord(3 * t + k, unit));
    }
  auto d3 = [&](std::size_t i, std::size_t j) {
    const Vec3f d = p[i] - p[j];
    return std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
  };
  auto d2 = [&](std::size_t i, std::size_t j) {
    const Vec2f d = q[i] - q[j];
    return std::sqrt(double(d.x) * d.x + double(d.y) * d.y);
  };
  double sum = 0.0, longest = 0.0;
  unsigned n = 0;
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = i + 1; j < p.size(); ++j)
      if (d3(i, j) > 1e-6) {
        sum += d2(i, j) / d3(i, j);
        longest = std::max(longest, d3(i, j));
        ++n;
      }
  if (n == 0) return 0.0;
  const double s = sum / n;
  if (!(s > 0.0)) return INFINITY;
  double worst = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = i + 1; j < p.size(); ++j) {
      const double e = d3(i, j) > 1e-6 ? std::fabs(d2(i, j) / d3(i, j) - s) / s : d2(i, j) / (s * longest);
      worst = std::max(worst, e);
    }
  return worst;
}

}  // namespace packing_test
