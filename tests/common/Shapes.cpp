/*
 * Builds triangle meshes whose point counts, topology and edge angles follow from a few
 * parameters. Each builder fills a list of points and a list of triangles that index into it, then
 * hands both to makeMesh. The cube and the sphere find points through a map with integer keys, so
 * that neighbouring faces share them; the cylinder, sheet and loop compute a point's index from
 * its row and column, so their index lambdas must match the order in which the points were added.
 */
#include "common/Shapes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace orb::test {

// For n >= 1 this gives 6 * n * n + 2 points and 12 * n * n triangles: 26 and 48 for n = 2.
std::shared_ptr<RawMesh> subdividedCube(unsigned n) {
  std::map<std::tuple<unsigned, unsigned, unsigned>, unsigned> ids;
  std::vector<Vec3f> points;
  // Returns the id of grid point (a, b, c), each in 0..n, adding the point on first use. The key
  // is the integer position and not the float coordinates, so faces that meet at an edge or corner
  // get the same id. For n = 2 the step f is 1, and 0, 1, 2 become -1, 0, 1.
  auto point = [&](unsigned a, unsigned b, unsigned c) {
    const auto key = std::make_tuple(a, b, c);
    auto it = ids.find(key);
    if (it != ids.end()) return it->second;
    const float f = 2.0f / float(n);
    points.emplace_back(float(a) * f - 1.0f, float(b) * f - 1.0f, float(c) * f - 1.0f);
    return ids[key] = unsigned(points.size() - 1);
  };
  std::vector<Vec3u> triangles;
  for (unsigned axis = 0; axis < 3; ++axis)
    for (unsigned side = 0; side < 2; ++side) {
      const unsigned b = (axis + 1) % 3, c = (axis + 2) % 3;  // b x c points along +axis
      auto at = [&](unsigned u, unsigned v) {
        unsigned coord[3];
        coord[axis] = side * n;
        coord[b] = u;
        coord[c] = v;
        return point(coord[0], coord[1], coord[2]);
      };
      for (unsigned u = 0; u < n; ++u)
        for (unsigned v = 0; v < n; ++v) {
          const unsigned p00 = at(u, v), p10 = at(u + 1, v), p11 = at(u + 1, v + 1), p01 = at(u, v + 1);
          // Going p00, p10, p11 turns from b towards c, which faces +axis; the side at coordinate
          // 0 needs the reverse order to face outwards. Both sides split the cell along p00-p11.
          if (side == 1) {
            triangles.emplace_back(p00, p10, p11);
            triangles.emplace_back(p00, p11, p01);
          } else {
            triangles.emplace_back(p00, p11, p10);
            triangles.emplace_back(p00, p01, p11);
          }
        }
    }
  return makeMesh(points, triangles);
}

std::shared_ptr<RawMesh> octahedronSphere(unsigned n) {
  const int axes[6][3] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  // Corners index into axes. The four faces around -z list their first two corners swapped
  // compared with those around +z, which keeps all eight facing outwards.
  const unsigned faces[8][3] = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4},
                                {1, 0, 5}, {2, 1, 5}, {3, 2, 5}, {0, 3, 5}};
  std::map<std::tuple<int, int, int>, unsigned> ids;
  std::vector<Vec3f> points;
  std::vector<Vec3u> triangles;
  for (const auto& face : faces) {
    // Point (i, j) of the face, i steps towards its second corner and j towards its third. The key
    // is taken before scaling to the sphere, so two faces reach the same integers on their common
    // edge. For n = 2, (1, 0) on the first face is key (1, 1, 0), which lands near (0.707, 0.707,
    // 0).
    auto at = [&](unsigned i, unsigned j) {
      int key[3];
      for (int d = 0; d < 3; ++d)
        key[d] = axes[face[0]][d] * int(n - i - j) + axes[face[1]][d] * int(i) + axes[face[2]][d] * int(j);
      const auto k = std::make_tuple(key[0], key[1], key[2]);
      auto it = ids.find(k);
      if (it != ids.end()) return it->second;
      const Vec3f p(static_cast<float>(key[0]), static_cast<float>(key[1]), static_cast<float>(key[2]));
      // The absolute values of the key add up to n, so the length is not zero for n >= 1.
      points.push_back(p / p.length());
      return ids[k] = unsigned(points.size() - 1);
    };
    for (unsigned i = 0; i < n; ++i)
      for (unsigned j = 0; i + j < n; ++j) {
        // C++ does not fix the order in which these arguments are evaluated, so the id a new point
        // gets can differ between compilers; shape and connectivity do not.
        triangles.emplace_back(at(i, j), at(i + 1, j), at(i, j + 1));
        // The inverted triangle exists only where i + j + 2 <= n. Without the test, n - i - j in
        // the lambda would wrap around below zero.
        if (i + j + 1 < n) triangles.emplace_back(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
      }
  }
  return makeMesh(points, triangles);
}

std::shared_ptr<RawMesh> cappedCylinder(unsigned segments, unsigned rings, float radius, float height) {
  std::vector<Vec3f> points;
  for (unsigned j = 0; j <= rings; ++j)
    for (unsigned k = 0; k < segments; ++k) {
      const float a = 2.0f * 3.14159265f * float(k) / float(segments);
      points.emplace_back(radius * std::cos(a), radius * std::sin(a), height * float(j) / float(rings));
    }
  // The two cap centres follow the (rings + 1) * segments ring points: with 4 segments and 2 rings
  // they are 12 and 13.
  const unsigned bottom = unsigned(points.size());
  points.emplace_back(0.0f, 0.0f, 0.0f);
  const unsigned top = unsigned(points.size());
  points.emplace_back(0.0f, 0.0f, height);
  // The modulo closes the ring: with 4 segments, at(4, 1) is at(0, 1) = 4, so no seam of doubled
  // points arises.
  auto at = [&](unsigned k, unsigned j) { return j * segments + k % segments; };
  std::vector<Vec3u> triangles;
  for (unsigned j = 0; j < rings; ++j)
    for (unsigned k = 0; k < segments; ++k) {
      triangles.emplace_back(at(k, j), at(k + 1, j), at(k + 1, j + 1));
      triangles.emplace_back(at(k, j), at(k + 1, j + 1), at(k, j + 1));
    }
  for (unsigned k = 0; k < segments; ++k) {
    // Ring points run counterclockwise seen from above, so the bottom fan takes them backwards to
    // face down and the top fan forwards to face up.
    triangles.emplace_back(bottom, at(k + 1, 0), at(k, 0));
    triangles.emplace_back(top, at(k, rings), at(k + 1, rings));
  }
  return makeMesh(points, triangles);
}

std::shared_ptr<RawMesh> creaseSheet(unsigned n, unsigned m) {
  // An odd m puts the extra row above the fold: m = 5 gives crease 2, with 2 flat rows of cells
  // and 3 upright ones. The fold needs m >= 2 to have cells on both sides.
  const unsigned crease = m / 2;
  std::vector<Vec3f> points;
  // Up to the crease y grows and z is 0; after it y stays and z grows. With m = 4, row 3 lies at y
  // = 2, z = 1.
  for (unsigned j = 0; j <= m; ++j)
    for (unsigned i = 0; i <= n; ++i)
      points.emplace_back(float(i), float(std::min(j, crease)), float(j > crease ? j - crease : 0));
  auto id = [n](unsigned i, unsigned j) { return j * (n + 1) + i; };
  std::vector<Vec3u> triangles;
  for (unsigned j = 0; j < m; ++j)
    for (unsigned i = 0; i < n; ++i) {
      const unsigned p00 = id(i, j), p10 = id(i + 1, j), p11 = id(i + 1, j + 1), p01 = id(i, j + 1);
      // The other diagonal in the cell above the chain's left end and below its right end.
      const bool anti = (i == 0 && j == crease) || (i + 1 == n && j + 1 == crease);
      // The usual diagonal p00-p11 would touch the chain's left end as p00 of the one cell and its
      // right end as p11 of the other. The diagonal p10-p01 avoids both.
      if (anti) {
        triangles.emplace_back(p00, p10, p01);
        triangles.emplace_back(p10, p11, p01);
      } else {
        triangles.emplace_back(p00, p10, p11);
        triangles.emplace_back(p00, p11, p01);
      }
    }
  return makeMesh(points, triangles);
}

std::shared_ptr<RawMesh> creaseLoop(unsigned segments, unsigned rings) {
  const float height = 0.2f, inner = 0.4f;
  std::vector<Vec3f> points;
  points.emplace_back(0.0f, 0.0f, height);
  // Ring r = 1..rings of the cone (ring `rings` is the rim), then rings + 1..2 * rings of the annulus.
  for (unsigned r = 1; r <= 2 * rings; ++r) {
    // t runs to 1 at the rim and 2 at the inner border. With 2 rings the radii are 0.5, 1, 0.7,
    // 0.4 and the heights 0.1, 0, 0, 0.
    const float t = float(r) / float(rings);
    const float radius = r <= rings ? t : 1.0f - (1.0f - inner) * (t - 1.0f);
    const float z = r <= rings ? height * (1.0f - t) : 0.0f;
    for (unsigned k = 0; k < segments; ++k) {
      const float a = 2.0f * 3.14159265f * float(k) / float(segments);
      points.emplace_back(radius * std::cos(a), radius * std::sin(a), z);
    }
  }
  // Index 0 is the apex, so r starts at 1; r = 0 would wrap around.
  auto at = [&](unsigned k, unsigned r) { return 1 + (r - 1) * segments + k % segments; };
  std::vector<Vec3u> triangles;
  for (unsigned k = 0; k < segments; ++k) triangles.emplace_back(0, at(k, 1), at(k + 1, 1));
  // The strip at r joins rings r and r + 1. Nothing closes the last ring, which leaves it as the
  // border.
  for (unsigned r = 1; r < 2 * rings; ++r)
    for (unsigned k = 0; k < segments; ++k) {
      // Facing up on the cone, down on the annulus (which turns back inwards below it).
      triangles.emplace_back(at(k, r), at(k, r + 1), at(k + 1, r + 1));
      triangles.emplace_back(at(k, r), at(k + 1, r + 1), at(k + 1, r));
    }
  return makeMesh(points, triangles);
}

}  // namespace orb::test
