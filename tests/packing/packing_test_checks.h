#pragma once

// Checks of finished layouts, written apart from the layouter: UV triangle overlap between charts
// (separating axes over a uniform grid), pixel gaps between charts (a rasteriser of its own),
// texture coordinates outside the unit square, atlas utilisation and area-weighted L2 stretch.
// Used by the packing tests and the unwrap benchmark.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "polykit/Math.h"
#include "polykit/RawMesh.h"

namespace packing_check {

using orb::geometry::IRawMesh;
using Vec2d = orb::math::Vec2<double>;

// The UV corners of a triangle in the unit, or false when a corner has no coordinate.
inline bool uvTriangle(const IRawMesh& m, unsigned t, unsigned unit, std::array<Vec2d, 3>& out) {
  if (!m.hasTexCoords(unit)) return false;
  for (unsigned k = 0; k < 3; ++k) {
    const unsigned id = m.edgeStartTexCoordId(3 * t + k, unit);
    if (id >= m.texCoordSlots(unit)) return false;
    const auto& p = m.texCoord(id, unit);
    out[k] = Vec2d(p.x, p.y);
  }
  return true;
}

inline double signedArea(const std::array<Vec2d, 3>& p) {
  return 0.5 * ((p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y));
}

// True when the interiors of the two triangles intersect by more than `tolerance` along every
// separating direction (edge normals of both).
inline bool interiorsOverlap(const std::array<Vec2d, 3>& a, const std::array<Vec2d, 3>& b, double tolerance) {
  const std::array<Vec2d, 3>* tris[2] = {&a, &b};
  for (const auto* tri : tris) {
    for (unsigned k = 0; k < 3; ++k) {
      const Vec2d e = (*tri)[(k + 1) % 3] - (*tri)[k];
      const Vec2d n(-e.y, e.x);
      const double len = std::sqrt(n.x * n.x + n.y * n.y);
      if (len == 0.0) continue;
      double aMin = INFINITY, aMax = -INFINITY, bMin = INFINITY, bMax = -INFINITY;
      for (const Vec2d& p : a) {
        const double d = (p.x * n.x + p.y * n.y) / len;
        aMin = std::min(aMin, d);
        aMax = std::max(aMax, d);
      }
      for (const Vec2d& p : b) {
        const double d = (p.x * n.x + p.y * n.y) / len;
        bMin = std::min(bMin, d);
        bMax = std::max(bMax, d);
      }
      if (aMax <= bMin + tolerance || bMax <= aMin + tolerance) return false;
    }
  }
  return true;
}

// Pairs of UV triangles of different charts (chart index of the unit) whose interiors overlap.
// Triangles without UV area take no part.
inline std::uint64_t countOverlappingPairs(const IRawMesh& m, unsigned unit) {
  struct Tri {
    unsigned chart;
    std::array<Vec2d, 3> p;
    double minX, minY, maxX, maxY;
  };
  std::vector<Tri> tris;
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  double sumSize = 0.0;
  for (unsigned t : m.triangles()) {
    Tri tri;
    if (!uvTriangle(m, t, unit, tri.p)) continue;
    if (!(std::fabs(signedArea(tri.p)) > 0.0)) continue;
    bool finite = true;
    for (const Vec2d& p : tri.p) finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
    if (!finite) continue;
    tri.chart = m.getChartIdx(t, unit);
    tri.minX = std::min({tri.p[0].x, tri.p[1].x, tri.p[2].x});
    tri.maxX = std::max({tri.p[0].x, tri.p[1].x, tri.p[2].x});
    tri.minY = std::min({tri.p[0].y, tri.p[1].y, tri.p[2].y});
    tri.maxY = std::max({tri.p[0].y, tri.p[1].y, tri.p[2].y});
    lo[0] = std::min(lo[0], tri.minX);
    lo[1] = std::min(lo[1], tri.minY);
    hi[0] = std::max(hi[0], tri.maxX);
    hi[1] = std::max(hi[1], tri.maxY);
    sumSize += std::max(tri.maxX - tri.minX, tri.maxY - tri.minY);
    tris.push_back(tri);
  }
  if (tris.empty()) return 0;
  const double extent = std::max(hi[0] - lo[0], hi[1] - lo[1]);
  const double tolerance = 1e-9 * std::max(extent, 1e-30);
  double cell = 2.0 * sumSize / double(tris.size());
  const double minCell = extent / 4096.0;
  if (!(cell > minCell)) cell = minCell;
  if (!(cell > 0.0)) cell = 1.0;
  const auto cellOf = [&](double v, int axis) {
    return static_cast<std::int64_t>(std::floor((v - lo[axis]) / cell));
  };
  std::unordered_map<std::int64_t, std::vector<unsigned>> grid;
  const std::int64_t stride = 1 << 21;
  for (unsigned i = 0; i < tris.size(); ++i)
    for (std::int64_t y = cellOf(tris[i].minY, 1); y <= cellOf(tris[i].maxY, 1); ++y)
      for (std::int64_t x = cellOf(tris[i].minX, 0); x <= cellOf(tris[i].maxX, 0); ++x)
        grid[y * stride + x].push_back(i);
  std::set<std::pair<unsigned, unsigned>> found;
  for (const auto& entry : grid) {
    const std::vector<unsigned>& ids = entry.second;
    for (std::size_t a = 0; a < ids.size(); ++a)
      for (std::size_t b = a + 1; b < ids.size(); ++b) {
        const Tri& ta = tris[ids[a]];
        const Tri& tb = tris[ids[b]];
        if (ta.chart == tb.chart) continue;
        if (ta.maxX <= tb.minX || tb.maxX <= ta.minX || ta.maxY <= tb.minY || tb.maxY <= ta.minY) continue;
        if (interiorsOverlap(ta.p, tb.p, tolerance))
          found.insert({std::min(ids[a], ids[b]), std::max(ids[a], ids[b])});
      }
  }
  return found.size();
}

// Texture coordinates of the unit, used by valid triangles, outside [0, 1]^2 (or not finite).
inline std::uint64_t countUVsOutsideUnitSquare(const IRawMesh& m, unsigned unit) {
  if (!m.hasTexCoords(unit)) return 0;
  std::vector<char> seen(m.texCoordSlots(unit), 0);
  std::uint64_t outside = 0;
  for (unsigned t : m.triangles())
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned id = m.edgeStartTexCoordId(3 * t + k, unit);
      if (id >= seen.size() || seen[id]) continue;
      seen[id] = 1;
      const auto& p = m.texCoord(id, unit);
      if (!(p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f)) ++outside;
    }
  return outside;
}

// Sum of the absolute UV areas of the unit's valid triangles.
inline double totalUVArea(const IRawMesh& m, unsigned unit) {
  double sum = 0.0;
  std::array<Vec2d, 3> p;
  for (unsigned t : m.triangles())
    if (uvTriangle(m, t, unit, p)) {
      const double a = std::fabs(signedArea(p));
      if (std::isfinite(a)) sum += a;
    }
  return sum;
}

// Area-weighted L2 stretch of the map from UV to the surface, normalised so that a layout that is
// isometric up to one common scale gives 1. Triangles without UV area are left out.
inline double l2Stretch(const IRawMesh& m, unsigned unit) {
  double sumA3 = 0.0, sumUV = 0.0, sum = 0.0;
  std::array<Vec2d, 3> s;
  for (unsigned t : m.triangles()) {
    if (!uvTriangle(m, t, unit, s)) continue;
    const double a = signedArea(s);
    const auto& tr = m.triangle(t);
    const auto q1 = m.point(tr.x), q2 = m.point(tr.y), q3 = m.point(tr.z);
    const auto cr = (q2 - q1).cross(q3 - q1);
    const double a3 = 0.5 * std::sqrt(double(cr.x) * cr.x + double(cr.y) * cr.y + double(cr.z) * cr.z);
    if (!(std::fabs(a) > 0.0) || !std::isfinite(a) || !(a3 > 0.0)) continue;
    double ss[3], st[3];
    for (int i = 0; i < 3; ++i) {
      const double c1 = q1[i], c2 = q2[i], c3 = q3[i];
      ss[i] = (c1 * (s[1].y - s[2].y) + c2 * (s[2].y - s[0].y) + c3 * (s[0].y - s[1].y)) / (2.0 * a);
      st[i] = (c1 * (s[2].x - s[1].x) + c2 * (s[0].x - s[2].x) + c3 * (s[1].x - s[0].x)) / (2.0 * a);
    }
    const double e = ss[0] * ss[0] + ss[1] * ss[1] + ss[2] * ss[2];
    const double g = st[0] * st[0] + st[1] * st[1] + st[2] * st[2];
    sum += a3 * (e + g) / 2.0;
    sumA3 += a3;
    sumUV += std::fabs(a);
  }
  if (!(sumA3 > 0.0)) return 0.0;
  return std::sqrt(sum / sumA3) * std::sqrt(sumUV / sumA3);
}

// Pixel labels of a layout: every pixel (size `pixel` in UV units, columns from UV x = 0) that a
// triangle of a chart touches gets that chart, or -2 when two charts touch it.
struct PixelLayout {
  int width = 0, height = 0;
  std::vector<int> labels;  // -1 none
  int at(int x, int y) const { return labels[std::size_t(y) * width + x]; }
};

// True when the closed triangle and the pixel box (shrunk by a hair) intersect.
inline bool touchesPixel(const std::array<Vec2d, 3>& t, double x0, double y0, double x1, double y1) {
  const double e = 1e-6 * (x1 - x0);
  const std::array<Vec2d, 4> box = {Vec2d(x0 + e, y0 + e), Vec2d(x1 - e, y0 + e), Vec2d(x1 - e, y1 - e),
                                    Vec2d(x0 + e, y1 - e)};
  auto separated = [](const Vec2d& n, const std::array<Vec2d, 3>& a, const std::array<Vec2d, 4>& b) {
    double aMin = INFINITY, aMax = -INFINITY, bMin = INFINITY, bMax = -INFINITY;
    for (const Vec2d& p : a) {
      aMin = std::min(aMin, p.x * n.x + p.y * n.y);
      aMax = std::max(aMax, p.x * n.x + p.y * n.y);
    }
    for (const Vec2d& p : b) {
      bMin = std::min(bMin, p.x * n.x + p.y * n.y);
      bMax = std::max(bMax, p.x * n.x + p.y * n.y);
    }
    return aMax < bMin || bMax < aMin;
  };
  if (separated(Vec2d(1, 0), t, box) || separated(Vec2d(0, 1), t, box)) return false;
  for (unsigned k = 0; k < 3; ++k) {
    const Vec2d d = t[(k + 1) % 3] - t[k];
    if (separated(Vec2d(-d.y, d.x), t, box)) return false;
  }
  return true;
}

// Labels the pixels of a width x height atlas; pixels outside are counted in `outside`.
inline PixelLayout labelPixels(const IRawMesh& m, unsigned unit, double pixel, int width, int height,
                               std::uint64_t& outside) {
  PixelLayout l;
  l.width = width;
  l.height = height;
  l.labels.assign(std::size_t(width) * height, -1);
  outside = 0;
  std::array<Vec2d, 3> p;
  for (unsigned t : m.triangles()) {
    if (!uvTriangle(m, t, unit, p)) continue;
    for (Vec2d& v : p) v = v / pixel;
    const int chart = static_cast<int>(m.getChartIdx(t, unit));
    const int x0 = int(std::floor(std::min({p[0].x, p[1].x, p[2].x})));
    const int x1 = int(std::floor(std::max({p[0].x, p[1].x, p[2].x})));
    const int y0 = int(std::floor(std::min({p[0].y, p[1].y, p[2].y})));
    const int y1 = int(std::floor(std::max({p[0].y, p[1].y, p[2].y})));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        if (!touchesPixel(p, x, y, x + 1, y + 1)) continue;
        if (x < 0 || y < 0 || x >= width || y >= height) {
          ++outside;
          continue;
        }
        int& label = l.labels[std::size_t(y) * width + x];
        if (label == -1 || label == chart)
          label = chart;
        else
          label = -2;
      }
  }
  return l;
}

// The smallest number of free pixels between pixels of two different charts along rows, columns
// or diagonals (Chebyshev distance - 1), searched up to `limit`; limit + 1 when no two charts come
// that close, -1 when two charts share a pixel.
inline int smallestPixelGap(const PixelLayout& l, int limit) {
  int best = limit + 1;
  for (int y = 0; y < l.height; ++y)
    for (int x = 0; x < l.width; ++x) {
      const int a = l.at(x, y);
      if (a == -2) return -1;
      if (a < 0) continue;
      for (int dy = -limit - 1; dy <= limit + 1; ++dy)
        for (int dx = -limit - 1; dx <= limit + 1; ++dx) {
          const int qx = x + dx, qy = y + dy;
          if (qx < 0 || qy < 0 || qx >= l.width || qy >= l.height) continue;
          const int b = l.at(qx, qy);
          if (b < 0 || b == a) continue;
          best = std::min(best, std::max(std::abs(dx), std::abs(dy)) - 1);
        }
    }
  return best;
}

}  // namespace packing_check
