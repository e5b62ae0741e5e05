#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/TriangleOverlap.h"

using namespace orb::test;
using orb::uv::UVMesh;
using orb::uv::utils::ccwTriangleOverlap2D;
using orb::uv::utils::triangleTriangleOverlap2D;

namespace {

using Tri = std::array<Vec2f, 3>;

// Two triangles as one mesh of two UV triangles (their 3D points are the UVs lifted to z = 0).
std::shared_ptr<UVMesh> pairMesh(const Tri& a, const Tri& b, unsigned unit = 0) {
  std::vector<Vec3f> pts;
  std::vector<Vec2f> uvs;
  for (const Tri* t : {&a, &b})
    for (const Vec2f& p : *t) {
      pts.push_back(Vec3f(p.x, p.y, 0.0f));
      uvs.push_back(p);
    }
  auto raw = makeMesh(pts, {{0, 1, 2}, {3, 4, 5}});
  setCornerUVs(*raw, unit, uvs);
  return wrap(raw);
}

// Exact interior-overlap oracle for integer triangles: two convex polygons have disjoint interiors
// exactly when the projections onto the normal of some edge of either meet in at most one point.
using I2 = std::array<std::int64_t, 2>;
using ITri = std::array<I2, 3>;

std::int64_t iorient(const I2& a, const I2& b, const I2& c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

bool separatedByAxisOf(const ITri& s, const ITri& a, const ITri& b) {
  for (unsigned k = 0; k < 3; ++k) {
    const I2& p = s[k];
    const I2& q = s[(k + 1) % 3];
    const std::int64_t nx = q[1] - p[1], ny = p[0] - q[0];
    std::int64_t minA = INT64_MAX, maxA = INT64_MIN, minB = INT64_MAX, maxB = INT64_MIN;
    for (const I2& v : a) {
      const std::int64_t d = nx * v[0] + ny * v[1];
      minA = std::min(minA, d);
      maxA = std::max(maxA, d);
    }
    for (const I2& v : b) {
      const std::int64_t d = nx * v[0] + ny * v[1];
      minB = std::min(minB, d);
      maxB = std::max(maxB, d);
    }
    if (maxA <= minB || maxB <= minA) return true;
  }
  return false;
}

bool interiorsOverlap(const ITri& a, const ITri& b) {
  return !separatedByAxisOf(a, a, b) && !separatedByAxisOf(b, a, b);
}

Tri toFloat(const ITri& t) {
  return {Vec2f(float(t[0][0]), float(t[0][1])), Vec2f(float(t[1][0]), float(t[1][1])),
          Vec2f(float(t[2][0]), float(t[2][1]))};
}

std::string describe(const ITri& a, const ITri& b) {
  std::string s;
  for (const ITri* t : {&a, &b}) {
    s += "(";
    for (const I2& p : *t) s += " " + std::to_string(p[0]) + "," + std::to_string(p[1]);
    s += " )";
  }
  return s;
}

}  // namespace

// The listed configurations, each given as two triangles in arbitrary orientation; the mesh form
// turns clockwise triangles around itself.
TEST(TriangleOverlap2D, CaseTable) {
  struct Case {
    const char* name;
    Tri a, b;
    bool overlap;
  };
  const Case cases[] = {
      {"identical", {{{0, 0}, {2, 0}, {0, 2}}}, {{{0, 0}, {2, 0}, {0, 2}}}, true},
      {"identical, rotated corners", {{{0, 0}, {2, 0}, {0, 2}}}, {{{2, 0}, {0, 2}, {0, 0}}}, true},
      {"shared edge, opposite sides", {{{0, 0}, {2, 0}, {0, 2}}}, {{{2, 0}, {2, 2}, {0, 2}}}, false},
      {"shared edge, same side", {{{0, 0}, {2, 0}, {0, 2}}}, {{{0, 0}, {2, 0}, {1, 1}}}, true},
      {"one shared vertex", {{{0, 0}, {2, 0}, {0, 2}}}, {{{2, 0}, {4, 0}, {3, 2}}}, false},
      {"vertex on an edge from outside", {{{0, 0}, {2, 0}, {0, 2}}}, {{{1, 1}, {3, 1}, {3, 3}}}, false},
      {"strictly inside", {{{0, 0}, {8, 0}, {0, 8}}}, {{{1, 1}, {2, 1}, {1, 2}}}, true},
      {"strictly containing", {{{1, 1}, {2, 1}, {1, 2}}}, {{{0, 0}, {8, 0}, {0, 8}}}, true},
      {"star of crossing edges", {{{0, 0}, {6, 0}, {3, 6}}}, {{{0, 4}, {3, -2}, {6, 4}}}, true},
      {"disjoint", {{{0, 0}, {1, 0}, {0, 1}}}, {{{5, 5}, {6, 5}, {5, 6}}}, false},
      {"disjoint across a gap on a line", {{{0, 0}, {2, 0}, {0, 2}}}, {{{3, 0}, {5, 0}, {3, 2}}}, false},
      {"clockwise copy", {{{0, 0}, {0, 2}, {2, 0}}}, {{{0, 0}, {2, 0}, {0, 2}}}, true},
      {"both clockwise, overlapping", {{{0, 0}, {0, 4}, {4, 0}}}, {{{1, 1}, {1, 5}, {5, 1}}}, true},
      {"both clockwise, shared edge", {{{0, 0}, {0, 2}, {2, 0}}}, {{{2, 0}, {0, 2}, {2, 2}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = pairMesh(c.a, c.b);
    EXPECT_EQ(triangleTriangleOverlap2D(mesh, 0, 1, 0, false), c.overlap);
    EXPECT_EQ(triangleTriangleOverlap2D(mesh, 1, 0, 0, false), c.overlap);
    EXPECT_EQ(triangleTriangleOverlap2D(mesh, 0, 1, 0, true), c.overlap);
  }
}

TEST(TriangleOverlap2D, DegenerateTrianglesWithAndWithoutTheFlag) {
  // Three collinear corners across the middle of a large triangle.
  const Tri big{{{0, 0}, {8, 0}, {0, 8}}};
  const Tri line{{{-1, 2}, {2, 2}, {9, 2}}};
  auto mesh = pairMesh(big, line);
  EXPECT_FALSE(triangleTriangleOverlap2D(mesh, 0, 1, 0, true));
  EXPECT_FALSE(triangleTriangleOverlap2D(mesh, 1, 0, 0, true));
  // Without the flag the collinear triangle goes through the case analysis like any other.
  EXPECT_EQ(triangleTriangleOverlap2D(mesh, 0, 1, 0, false),
            ccwTriangleOverlap2D(big[0], big[1], big[2], line[0], line[1], line[2]));
  EXPECT_EQ(triangleTriangleOverlap2D(mesh, 1, 0, 0, false),
            ccwTriangleOverlap2D(line[0], line[1], line[2], big[0], big[1], big[2]));
  // A triangle collapsed onto one point.
  auto point = pairMesh(big, Tri{{{1, 1}, {1, 1}, {1, 1}}});
  EXPECT_FALSE(triangleTriangleOverlap2D(point, 0, 1, 0, true));
}

TEST(TriangleOverlap2D, BadInputGivesNoOverlap) {
  const Tri a{{{0, 0}, {2, 0}, {0, 2}}};
  auto mesh = pairMesh(a, a);
  ASSERT_TRUE(triangleTriangleOverlap2D(mesh, 0, 1, 0, false));
  EXPECT_FALSE(triangleTriangleOverlap2D(mesh, 0, 1, 1, false));  // unit without coordinates
  EXPECT_FALSE(triangleTriangleOverlap2D(mesh, 0, 1, 8, false));
  EXPECT_FALSE(triangleTriangleOverlap2D(mesh, 0, 7, 0, false));
  EXPECT_FALSE(triangleTriangleOverlap2D(mesh, kInvalidId, 1, 0, false));
  EXPECT_FALSE(triangleTriangleOverlap2D(nullptr, 0, 1, 0, false));
  // A corner without texture coordinate.
  mesh->setTexCoordIndices(1, Vec3u(3, 4, kInvalidId), 0);
  EXPECT_FALSE(triangleTriangleOverlap2D(mesh, 0, 1, 0, false));
}

// Every pair of non-degenerate triangles on small integer grids, dense in shared edges and
// vertices, against the exact separating-axis oracle (touching is not overlapping). Each pair is
// tried with every rotation of both corner lists.
TEST(TriangleOverlap2D, AgreesWithExactOracleOnSmallGrids) {
  std::mt19937 rng(20240611u);
  for (int g = 3; g <= 7; ++g) {
    std::uniform_int_distribution<int> coord(0, g - 1);
    auto randomCcw = [&]() {
      while (true) {
        ITri t;
        for (I2& p : t) p = {coord(rng), coord(rng)};
        const std::int64_t o = iorient(t[0], t[1], t[2]);
        if (o == 0) continue;
        if (o < 0) std::swap(t[1], t[2]);
        return t;
      }
    };
    unsigned overlapping = 0, mismatches = 0;
    const unsigned pairs = 20000;
    for (unsigned i = 0; i < pairs; ++i) {
      const ITri a = randomCcw(), b = randomCcw();
      const bool expected = interiorsOverlap(a, b);
      overlapping += expected;
      for (unsigned ra = 0; ra < 3; ++ra)
        for (unsigned rb = 0; rb < 3; ++rb) {
          const Tri fa = toFloat({a[ra], a[(ra + 1) % 3], a[(ra + 2) % 3]});
          const Tri fb = toFloat({b[rb], b[(rb + 1) % 3], b[(rb + 2) % 3]});
          const bool got = ccwTriangleOverlap2D(fa[0], fa[1], fa[2], fb[0], fb[1], fb[2]);
          if (got != expected && mismatches++ < 10)
            ADD_FAILURE() << "grid " << g << ": " << describe(a, b) << " rotations " << ra << "," << rb
                          << " expected " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "grid " << g;
    // The grids produce both outcomes in quantity, so the comparison means something.
    EXPECT_GT(overlapping, pairs / 10) << "grid " << g;
    EXPECT_LT(overlapping, pairs - pairs / 10) << "grid " << g;
  }
}
