#pragma once

// Meshes and oracles of the parametrization tests: grids laid on planes, cylinders and hemispheres,
// one chart over a whole mesh, and measures computed apart from the strategies (best similarity fit,
// signed UV areas).

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "common/TestSupport.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "polykit/RawMesh.h"

namespace paramtest {

using orb::geometry::RawMesh;
using orb::uv::Chart;
using orb::uv::UVMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec2d = orb::math::Vec2<double>;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;

constexpr double kPi = 3.14159265358979323846;

using orb::test::gridPoint;
using orb::test::GridPosition;
using orb::test::makeMesh;

// The shared grid topology (counter-clockwise seen from +z in the parameter plane) at the given
// positions, with neighbour information built.
inline std::shared_ptr<RawMesh> gridMesh(unsigned nx, unsigned ny, const GridPosition& position) {
  auto m = std::make_shared<RawMesh>(3);
  orb::test::addGrid(*m, nx, ny, position);
  m->buildNeighborInfo(true, true);
  return m;
}

// A flat n x n grid of the square [0, 1]^2 in z = 0 whose inner points are moved at random by up to
// jitter cells in x and in y (the border stays straight). Below 0.25 no triangle turns over.
inline std::shared_ptr<RawMesh> jitteredPlane(unsigned n, float jitter, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> offset(-jitter, jitter);
  const float h = 1.0f / float(n);
  return gridMesh(n, n, [&](unsigned i, unsigned j) {
    float x = float(i) * h, y = float(j) * h;
    if (i > 0 && i < n && j > 0 && j < n) {
      x += offset(rng) * h;
      y += offset(rng) * h;
    }
    return Vec3f(x, y, 0.0f);
  });
}

// An open strip of a cylinder of radius r around the z axis: nx rectangles over the angle span,
// ny rows over the height.
inline std::shared_ptr<RawMesh> cylinderStrip(unsigned nx, unsigned ny, float radius, float span,
                                              float height) {
  return gridMesh(nx, ny, [=](unsigned i, unsigned j) {
    const double a = double(span) * i / nx;
    return Vec3f(float(radius * std::cos(a)), float(radius * std::sin(a)), height * float(j) / float(ny));
  });
}

// The exact development of cylinderStrip: every rectangle keeps its chord width.
inline Vec2d cylinderDevelopment(unsigned nx, unsigned ny, float radius, float span, float height, unsigned i,
                                 unsigned j) {
  const double chord = 2.0 * radius * std::sin(double(span) / nx / 2.0);
  return Vec2d(chord * i, double(height) * j / ny);
}

// A hemisphere of the unit sphere (z >= 0), outside up: an n x n grid of the square mapped onto the
// disk and lifted so that the disk's radius becomes the polar angle.
inline std::shared_ptr<RawMesh> hemisphere(unsigned n) {
  return gridMesh(n, n, [=](unsigned i, unsigned j) {
    const double x = 2.0 * i / n - 1.0, y = 2.0 * j / n - 1.0;
    const double dx = x * std::sqrt(1.0 - y * y / 2.0), dy = y * std::sqrt(1.0 - x * x / 2.0);
    const double r = std::sqrt(dx * dx + dy * dy);
    const double phi = r * kPi / 2.0 * 0.999;  // just short of the equator
    const double s = r > 0.0 ? std::sin(phi) / r : 0.0;
    return Vec3f(float(dx * s), float(dy * s), float(std::cos(phi)));
  });
}

// The UV mesh over m with unit `unit` ready for flattening (UV triangles, chart indices, UV point
// features) and one chart holding every triangle.
struct OneChart {
  std::shared_ptr<UVMesh> mesh;
  std::shared_ptr<Chart> chart;
};

inline OneChart oneChart(const std::shared_ptr<RawMesh>& raw, unsigned unit = 0) {
  OneChart c;
  c.mesh = orb::test::wrap(raw);
  c.mesh->buildNeighborInfo(false, true);
  c.mesh->createUVTriangles(unit, false);
  c.mesh->createChartIdxArray(unit);
  c.mesh->createUVPointFeatures(unit);
  std::vector<std::shared_ptr<Chart>> charts;
  orb::uv::utils::createCharts(c.mesh, charts, unit, [](unsigned) { return 0u; });
  if (charts.size() > 1) c.chart = charts[1];
  return c;
}

// Gives every point of the grid the texture coordinate uv(point) in the unit (one per point).
inline void setPointUVs(RawMesh& m, unsigned unit, const std::function<Vec2f(unsigned point)>& uv) {
  m.deleteTexCoords(unit);
  m.createTexCoords(unit);
  for (unsigned p = 0; p < m.pointSlots(); ++p) m.addTexCoord(uv(p), unit);
  for (unsigned t : m.triangles()) m.setTexCoordIndices(t, m.triangle(t), unit, false);
}

// Two separate n x n grids whose corners use the same texture coordinate ids (as exporters that
// merge equal coordinates write them): piece A at (i, j, 0) with the coordinates (i, j), an
// isometry of it, and piece B at second(i, j). Charts 1 (A) and 2 (B) follow the empty chart 0.
struct SharedCoordinatePieces {
  std::shared_ptr<RawMesh> raw;
  std::shared_ptr<UVMesh> mesh;
  std::vector<std::shared_ptr<Chart>> charts;
};

inline SharedCoordinatePieces sharedCoordinatePieces(unsigned n, const GridPosition& second, unsigned unit = 0) {
  SharedCoordinatePieces s;
  s.raw = std::make_shared<RawMesh>(3);
  orb::test::addGrid(*s.raw, n, n, [](unsigned i, unsigned j) { return Vec3f(float(i), float(j), 0.0f); });
  const unsigned firstOfB = s.raw->numTriangles();
  orb::test::addGrid(*s.raw, n, n, second);
  s.raw->buildNeighborInfo(true, true);
  s.raw->createTexCoords(unit);
  const unsigned perGrid = (n + 1) * (n + 1);
  for (unsigned p = 0; p < perGrid; ++p) s.raw->addTexCoord(Vec2f(float(p % (n + 1)), float(p / (n + 1))), unit);
  for (unsigned t : s.raw->triangles()) {
    const Vec3u& tri = s.raw->triangle(t);
    s.raw->setTexCoordIndices(t, Vec3u(tri.x % perGrid, tri.y % perGrid, tri.z % perGrid), unit, false);
  }
  s.mesh = orb::test::wrap(s.raw);
  s.mesh->createUVTriangles(unit, false);
  s.mesh->createChartIdxArray(unit);
  s.mesh->createUVPointFeatures(unit);
  orb::uv::utils::createCharts(s.mesh, s.charts, unit, [&](unsigned t) { return t < firstOfB ? 0u : 1u; });
  return s;
}

// ---- oracles --------------------------------------------------------------------------------

// UV of a UV point, read through its first corner.
inline Vec2f uvOf(const UVMesh& mesh, unsigned uv, unsigned unit) {
  return mesh.getUVPointTexCoord(uv, unit);
}

// Signed UV area of each triangle of the chart, from the corners' texture coordinates.
inline std::vector<double> signedUVAreas(const UVMesh& mesh, const Chart& chart, unsigned unit) {
  std::vector<double> areas;
  for (unsigned t : chart.triangles) {
    const Vec2f a = mesh.edgeStartTexCoord(3 * t, unit), b = mesh.edgeStartTexCoord(3 * t + 1, unit),
                c = mesh.edgeStartTexCoord(3 * t + 2, unit);
    areas.push_back(0.5 *
                    ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y)));
  }
  return areas;
}

inline bool allFinite(const UVMesh& mesh, const Chart& chart, unsigned unit) {
  for (unsigned t : chart.triangles)
    for (unsigned k = 0; k < 3; ++k) {
      const Vec2f uv = mesh.edgeStartTexCoord(3 * t + k, unit);
      if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) return false;
    }
  return true;
}

// The orientation-preserving similarity S (z -> a z + b) that best maps the reference positions onto
// the UVs in the least-squares sense, and max |uv - S(reference)| over the points divided by the
// diameter (box diagonal) of the UVs.
inline double similarityDeviation(const std::vector<Vec2d>& reference, const std::vector<Vec2d>& uvs) {
  using C = std::complex<double>;
  const std::size_t n = reference.size();
  C mx(0, 0), my(0, 0);
  for (std::size_t i = 0; i < n; ++i) {
    mx += C(reference[i].x, reference[i].y);
    my += C(uvs[i].x, uvs[i].y);
  }
  mx /= double(n);
  my /= double(n);
  C num(0, 0);
  double den = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const C x = C(reference[i].x, reference[i].y) - mx, y = C(uvs[i].x, uvs[i].y) - my;
    num += std::conj(x) * y;
    den += std::norm(x);
  }
  const C a = num / den, b = my - a * mx;
  double worst = 0.0;
  Vec2d lo(DBL_MAX, DBL_MAX), hi(-DBL_MAX, -DBL_MAX);
  for (std::size_t i = 0; i < n; ++i) {
    const C s = a * C(reference[i].x, reference[i].y) + b;
    worst = std::max(worst, std::abs(s - C(uvs[i].x, uvs[i].y)));
    lo = Vec2d(std::min(lo.x, uvs[i].x), std::min(lo.y, uvs[i].y));
    hi = Vec2d(std::max(hi.x, uvs[i].x), std::max(hi.y, uvs[i].y));
  }
  return worst / (hi - lo).length();
}

// The chart's UV points' UVs beside a reference position of their mesh points.
inline double chartSimilarityDeviation(const UVMesh& mesh, const Chart& chart, unsigned unit,
                                       const std::function<Vec2d(unsigned point)>& reference) {
  std::vector<Vec2d> ref, uvs;
  for (unsigned uv : chart.uvPoints) {
    ref.push_back(reference(mesh.getPointOfUVPoint(uv)));
    const Vec2f p = mesh.getUVPointTexCoord(uv, unit);
    uvs.emplace_back(p.x, p.y);
  }
  return similarityDeviation(ref, uvs);
}

}  // namespace paramtest
