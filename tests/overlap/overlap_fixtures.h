#pragma once

// Folded layouts for the overlap resolutions (a fan with excess angle, a helicoid strip at its true
// angles, a mushroom projected onto its base plane, strips of face groups), the unit prepared as the
// driver leaves it before the overlap step, and stand-in parametrizations. Shared by the tests and
// the overlap benchmark.

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "common/MeshBuilders.h"
#include "common/ToolSettings.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/overlap/UVAtlasNormalizer.h"
#include "orbuv/packing/LayoutSettings.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/ChartParametrizationStrategy.h"
#include "orbuv/unwrap/UnwrapSettings.h"

namespace orb::test::overlap {

using orb::uv::Chart;
using orb::uv::ChartList;
using Vec2d = orb::math::Vec2<double>;
using Vec3d = orb::math::Vec3<double>;

constexpr double kPi = 3.14159265358979323846;

// A mesh of the given points and triangles with one texture coordinate per point in the unit (and,
// when given, in unit 4).
inline std::shared_ptr<RawMesh> meshWithUVs(const std::vector<Vec3f>& points,
                                            const std::vector<Vec3u>& triangles,
                                            const std::vector<Vec2f>& uvs, unsigned unit = 0,
                                            const std::vector<Vec2f>& unit4 = {}) {
  auto raw = makeMesh(points, triangles);
  setUVs(*raw, unit, uvs, triangles);
  if (!unit4.empty()) setUVs(*raw, 4, unit4, triangles);
  return raw;
}

// An open fan of n triangles around point 0, ring point i (point i + 1) at UV angle 60 degrees * i:
// every triangle is equilateral in UV and the fan turns n * 60 degrees. In 3D the ring rises along
// a helix, so it is a surface without folds.
inline std::shared_ptr<RawMesh> fanMesh(unsigned n) {
  std::vector<Vec3f> pts = {Vec3f(0, 0, 0)};
  std::vector<Vec2f> uvs = {Vec2f(0, 0)};
  std::vector<Vec3u> tris;
  for (unsigned i = 0; i <= n; ++i) {
    const double a = double(i) * kPi / 3.0;
    pts.push_back(Vec3f(float(std::cos(a)), float(std::sin(a)), 0.15f * float(i)));
    uvs.push_back(Vec2f(float(std::cos(a)), float(std::sin(a))));
  }
  for (unsigned i = 0; i < n; ++i) tris.push_back(Vec3u(0, i + 1, i + 2));
  return meshWithUVs(pts, tris, uvs);
}

// A grid of nu x nv quads with point (i, j) at position(i, j) and UV uv(i, j).
inline std::shared_ptr<RawMesh> gridMesh(unsigned nu, unsigned nv,
                                         const std::function<Vec3f(unsigned, unsigned)>& position,
                                         const std::function<Vec2f(unsigned, unsigned)>& uv) {
  std::vector<Vec3f> pts;
  std::vector<Vec2f> uvs;
  for (unsigned j = 0; j <= nv; ++j)
    for (unsigned i = 0; i <= nu; ++i) {
      pts.push_back(position(i, j));
      uvs.push_back(uv(i, j));
    }
  std::vector<Vec3u> tris;
  auto id = [nu](unsigned i, unsigned j) { return j * (nu + 1) + i; };
  for (unsigned j = 0; j < nv; ++j)
    for (unsigned i = 0; i < nu; ++i) {
      tris.push_back(Vec3u(id(i, j), id(i + 1, j), id(i + 1, j + 1)));
      tris.push_back(Vec3u(id(i, j), id(i + 1, j + 1), id(i, j + 1)));
    }
  return meshWithUVs(pts, tris, uvs);
}

// A helicoid strip of `turns` turns (nu quads along the turns, nv across), radius 1 to 2, laid out
// at its true angles: UV (r cos a, r sin a), so every turn after the first covers the first.
inline std::shared_ptr<RawMesh> helicoid(unsigned nu, unsigned nv, double turns) {
  auto angle = [=](unsigned i) { return 2.0 * kPi * turns * double(i) / double(nu); };
  auto radius = [=](unsigned j) { return 1.0 + double(j) / double(nv); };
  return gridMesh(
      nu, nv,
      [&](unsigned i, unsigned j) {
        return Vec3f(float(radius(j) * std::cos(angle(i))), float(radius(j) * std::sin(angle(i))),
                     float(0.5 * angle(i)));
      },
      [&](unsigned i, unsigned j) {
        return Vec2f(float(radius(j) * std::cos(angle(i))), float(radius(j) * std::sin(angle(i))));
      });
}

// A mushroom: a surface of revolution up a tapering stem, out under the cap, over the cap to its
// top; UV is the projection onto the base plane, so the cap folds over the stem and over itself.
inline std::shared_ptr<RawMesh> mushroom(unsigned segments) {
  const std::vector<std::pair<float, float>> profile = {
      {0.5f, 0.0f}, {0.4f, 0.5f}, {0.3f, 0.9f},  {0.45f, 1.0f}, {0.7f, 1.05f},
      {1.0f, 1.1f}, {0.9f, 1.3f}, {0.6f, 1.45f}, {0.3f, 1.55f}, {0.0f, 1.6f}};
  std::vector<Vec3f> pts;
  std::vector<Vec2f> uvs;
  const unsigned rings = unsigned(profile.size()) - 1;
  for (unsigned j = 0; j < rings; ++j)
    for (unsigned i = 0; i < segments; ++i) {
      const double a = 2.0 * kPi * double(i) / double(segments) + 0.37 * double(j);
      const float x = profile[j].first * float(std::cos(a)), y = profile[j].first * float(std::sin(a));
      pts.push_back(Vec3f(x, y, profile[j].second));
      uvs.push_back(Vec2f(x, y));
    }
  const unsigned pole = rings * segments;
  pts.push_back(Vec3f(0, 0, profile.back().second));
  uvs.push_back(Vec2f(0.0f, 0.0f));
  std::vector<Vec3u> tris;
  for (unsigned j = 0; j + 1 < rings; ++j)
    for (unsigned i = 0; i < segments; ++i) {
      const unsigned a = j * segments + i, b = j * segments + (i + 1) % segments;
      const unsigned c = (j + 1) * segments + (i + 1) % segments, d = (j + 1) * segments + i;
      tris.push_back(Vec3u(a, b, c));
      tris.push_back(Vec3u(a, c, d));
    }
  for (unsigned i = 0; i < segments; ++i)
    tris.push_back(Vec3u((rings - 1) * segments + i, (rings - 1) * segments + (i + 1) % segments, pole));
  return meshWithUVs(pts, tris, uvs);
}

// A strip of quads (one row) whose column boundary k lies at UV u[k] (y 0 and 1) and at 3D x = k;
// column k belongs to face faces[k]. Unit 4 holds the flat 3D layout (x, y).
inline std::shared_ptr<RawMesh> faceStrip(const std::vector<float>& u, const std::vector<unsigned>& faces) {
  const unsigned n = unsigned(u.size()) - 1;
  auto raw = gridMesh(
      n, 1, [](unsigned i, unsigned j) { return Vec3f(float(i), float(j), 0.0f); },
      [&](unsigned i, unsigned j) { return Vec2f(u[i], float(j)); });
  std::vector<Vec2f> flat;
  for (unsigned j = 0; j <= 1; ++j)
    for (unsigned i = 0; i <= n; ++i) flat.push_back(Vec2f(float(i), float(j)));
  std::vector<Vec3u> tris;
  for (unsigned t : raw->triangles()) tris.push_back(raw->triangle(t));
  setUVs(*raw, 4, flat, tris);
  raw->createTriangleFaceIdxArray();
  for (unsigned t : raw->triangles()) raw->setTriangleFaceIdx(t, faces[(t / 2) % n]);
  return raw;
}

// The unit prepared as the driver leaves it before the overlap step, with the charts of its UV
// islands: [empty chart 0, chart 1, ...].
struct Prepared {
  std::shared_ptr<orb::uv::UVMesh> mesh;
  ChartList charts;
};

inline Prepared prepare(const std::shared_ptr<RawMesh>& raw, unsigned unit = 0) {
  Prepared p;
  p.mesh = wrap(raw);
  orb::uv::utils::initUVs(p.mesh, unit);
  orb::uv::utils::computeChartIndices(p.mesh, unit);
  orb::uv::utils::createCharts(p.mesh, p.charts, unit);
  return p;
}

// The example tool's default run, with overlap resolution on or off (as --resolve-overlaps).
inline orb::uv::UnwrapSettings toolDefaultSettings(bool resolveOverlaps) {
  orb::uv::UnwrapSettings s = orb::test::toolDefaultSettings();
  s.overlapFlags = resolveOverlaps ? 1u : 0u;
  return s;
}

// ---- stand-in parametrizations ------------------------------------------------------------------

// Leaves every chart as it is.
class KeepUVs : public orb::uv::ChartParametrizationStrategy {
 public:
  using ChartParametrizationStrategy::apply;
  std::shared_ptr<ChartParametrizationStrategy> clone() const override {
    return std::make_shared<KeepUVs>(*this);
  }
  unsigned apply(std::shared_ptr<Chart>, std::shared_ptr<orb::uv::UnwrapProgressReporter>) override {
    ++calls;
    return 0;
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<orb::uv::IUVMesh>) override { return 1; }
  int calls = 0;
};

// Unfolds a chart into the plane triangle by triangle, across shared UV point pairs in breadth-first
// order, keeping every triangle's 3D side lengths: a developable piece comes out isometric, and a
// piece that turns more than 360 degrees around a point comes out folded.
class Unfold : public orb::uv::ChartParametrizationStrategy {
 public:
  using ChartParametrizationStrategy::apply;
  std::shared_ptr<ChartParametrizationStrategy> clone() const override {
    return std::make_shared<Unfold>(*this);
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<orb::uv::IUVMesh>) override { return 1; }

  unsigned apply(std::shared_ptr<Chart> chart, std::shared_ptr<orb::uv::UnwrapProgressReporter>) override {
    orb::uv::IUVMesh& m = *mesh;
    const unsigned unit = textureUnit;
    std::map<std::pair<unsigned, unsigned>, std::vector<unsigned>> sides;
    auto uvOf = [&](unsigned t, unsigned k) { return m.edgeUVPoint(3 * t + k, unit); };
    for (unsigned t : chart->triangles)
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned a = uvOf(t, k), b = uvOf(t, (k + 1) % 3);
        sides[{std::min(a, b), std::max(a, b)}].push_back(t);
      }
    std::map<unsigned, Vec2d> pos;
    std::set<unsigned> done;
    auto length = [&](unsigned t, unsigned k, unsigned l) {
      return double((m.point(m.triangle(t)[k]) - m.point(m.triangle(t)[l])).length());
    };
    // Third corner of triangle t from two placed corners k0, k1, on the side given by sign.
    auto placeThird = [&](unsigned t, unsigned k0, unsigned k1, unsigned k2, double sign) {
      const Vec2d p0 = pos[uvOf(t, k0)], p1 = pos[uvOf(t, k1)];
      const double d01 = std::max(1e-12, std::hypot(p1.x - p0.x, p1.y - p0.y));
      const double r0 = length(t, k0, k2), r1 = length(t, k1, k2);
      const double a = (r0 * r0 - r1 * r1 + d01 * d01) / (2 * d01);
      const double h = std::sqrt(std::max(0.0, r0 * r0 - a * a));
      const Vec2d e((p1.x - p0.x) / d01, (p1.y - p0.y) / d01);
      pos[uvOf(t, k2)] = Vec2d(p0.x + a * e.x - sign * h * e.y, p0.y + a * e.y + sign * h * e.x);
    };
    double offset = 0.0;
    for (unsigned start : chart->triangles) {
      if (done.count(start)) continue;
      // A new piece: its first triangle counter-clockwise at an offset.
      for (unsigned k = 0; k < 3; ++k)
        if (!pos.count(uvOf(start, k))) {
          pos[uvOf(start, 0)] = Vec2d(offset, 0.0);
          pos[uvOf(start, 1)] = Vec2d(offset + length(start, 0, 1), 0.0);
          placeThird(start, 0, 1, 2, 1.0);
          break;
        }
      offset += 1000.0;
      std::vector<unsigned> queue = {start};
      done.insert(start);
      for (std::size_t q = 0; q < queue.size(); ++q) {
        const unsigned t = queue[q];
        for (unsigned k = 0; k < 3; ++k) {
          const unsigned a = uvOf(t, k), b = uvOf(t, (k + 1) % 3);
          for (unsigned n : sides[{std::min(a, b), std::max(a, b)}]) {
            if (done.count(n)) continue;
            done.insert(n);
            queue.push_back(n);
            unsigned na = 0, nb = 0, nc = 0;
            for (unsigned c = 0; c < 3; ++c) {
              if (uvOf(n, c) == a) na = c;
              if (uvOf(n, c) == b) nb = c;
            }
            nc = 3 - na - nb;
            if (pos.count(uvOf(n, nc))) continue;
            // Opposite the side's third corner in t.
            const Vec2d pa = pos[a], pb = pos[b], pt = pos[uvOf(t, (k + 2) % 3)];
            const double side = (pb.x - pa.x) * (pt.y - pa.y) - (pb.y - pa.y) * (pt.x - pa.x);
            placeThird(n, na, nb, nc, side > 0 ? -1.0 : 1.0);
            // placeThird measured from corner na towards nb: the sign is relative to a -> b.
          }
        }
      }
    }
    for (const auto& [uv, p] : pos) m.setUVPointTexCoord(uv, Vec2f(float(p.x), float(p.y)), unit);
    return 0;
  }
};

}  // namespace orb::test::overlap
