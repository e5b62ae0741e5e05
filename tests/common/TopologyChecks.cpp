/*
 * Counts connected pieces and the Euler characteristic V - E + F of a triangle set in two ways.
 * One starts with all corners separate and merges them across uncut mesh edges found through
 * neighbour information; the other ignores neighbours and compares UV point ids. Both use
 * UnionFind for the pieces.
 */
#include "common/TopologyChecks.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <utility>

namespace orb::test {

Topology cutTopology(const orb::geometry::IRawMesh& mesh, const std::vector<unsigned>& triangles,
                     const std::vector<unsigned>& cut) {
  using orb::geometry::IRawMesh;
  std::vector<unsigned> tris;
  for (unsigned t : triangles)
    if (mesh.isValidTriangle(t)) tris.push_back(t);
  // Sorting and removing repeats gives each triangle one dense index, which the union-find arrays
  // need.
  std::sort(tris.begin(), tris.end());
  tris.erase(std::unique(tris.begin(), tris.end()), tris.end());
  std::map<unsigned, unsigned> local;
  for (unsigned i = 0; i < tris.size(); ++i) local[tris[i]] = i;
  const std::set<unsigned> cutSet(cut.begin(), cut.end());

  // Each triangle corner starts as its own point, 3 * i + k. The classes left after joining are
  // the points of the cut surface.
  UnionFind corners(3 * tris.size()), pieces(tris.size());
  long edges = 0;
  for (unsigned i = 0; i < tris.size(); ++i)
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned e = 3 * tris[i] + k;
      const unsigned g = mesh.neighbor(e);
      const bool inner =
          IRawMesh::regularNeighbor(g) && local.count(g / 3) && !cutSet.count(e) && !cutSet.count(g);
      // A border side, a side towards an unlisted triangle and each half of a cut edge count as
      // one edge here. Two triangles sharing a side give 4 - 5 + 2 = 1; cut apart they give 6 - 6
      // + 2 = 2.
      if (!inner) {
        ++edges;
        continue;
      }
      if (e > g) continue;  // the pair is counted once, from its smaller half
      ++edges;
      const unsigned j = local[g / 3];
      // e runs a -> b in triangle i, g runs b -> a in triangle j.
      corners.join(3 * i + k, 3 * j + IRawMesh::nextEdge(g) % 3);
      corners.join(3 * i + IRawMesh::nextEdge(e) % 3, 3 * j + g % 3);
      pieces.join(i, j);
    }
  Topology top;
  top.components = pieces.classes();
  top.euler = long(corners.classes()) - edges + long(tris.size());
  return top;
}

// The list is taken as given, so a repeated triangle counts again in F.
Topology uvTopology(const orb::uv::IUVMesh& mesh, unsigned unit, const std::vector<unsigned>& triangles) {
  std::set<unsigned> points;
  std::map<std::pair<unsigned, unsigned>, unsigned> sides;  // UV side -> first triangle index
  UnionFind pieces(triangles.size());
  for (unsigned i = 0; i < triangles.size(); ++i)
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned e = 3 * triangles[i] + k;
      const unsigned a = mesh.edgeUVPoint(e, unit);
      const unsigned b = mesh.edgeUVPoint(orb::geometry::IRawMesh::nextEdge(e), unit);
      points.insert(a);
      // Neighbours run along a shared side in opposite directions, so the smaller id goes first to
      // give both the same key.
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto it = sides.find(key);
      if (it == sides.end())
        sides.emplace(key, i);
      else
        pieces.join(i, it->second);
    }
  Topology top;
  top.components = pieces.classes();
  top.euler = long(points.size()) - long(sides.size()) + long(triangles.size());
  return top;
}

}  // namespace orb::test
