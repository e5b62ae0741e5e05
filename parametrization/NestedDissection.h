#pragma once

// A fill-reducing elimination order for the systems of the parametrizations, whose unknowns are the
// points of a surface chart: recursive coordinate bisection (nested dissection). Private to the
// library.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace orb::uv::detail {

// The undirected graph of a chart's unknowns in compressed rows: the neighbours of vertex v are
// adjacency[offsets[v]] .. adjacency[offsets[v + 1] - 1].
struct PointGraph {
  std::vector<std::array<double, 3>> positions;
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> adjacency;
};

// The graph of the unknowns that share a triangle: cornerUnknowns holds, per triangle, the unknown of
// each of its three corners (negative: the corner has none); positions holds one entry per unknown.
inline PointGraph graphOfTriangles(const std::vector<int>& cornerUnknowns,
                                   std::vector<std::array<double, 3>> positions) {
  PointGraph g;
  const std::size_t n = positions.size();
  g.positions = std::move(positions);
  std::vector<std::uint32_t> count(n + 1, 0);
  const std::size_t corners = cornerUnknowns.size() / 3 * 3;
  for (std::size_t t = 0; t < corners; t += 3)
    for (int k = 0; k < 3; ++k) {
      const int a = cornerUnknowns[t + std::size_t(k)], b = cornerUnknowns[t + std::size_t((k + 1) % 3)];
      if (a < 0 || b < 0 || a == b) continue;
      ++count[std::size_t(a) + 1];
      ++count[std::size_t(b) + 1];
    }
  for (std::size_t v = 0; v < n; ++v) count[v + 1] += count[v];
  std::vector<std::uint32_t> fill(count.begin(), count.end() - 1);
  std::vector<std::uint32_t> adjacency(count[n]);
  for (std::size_t t = 0; t < corners; t += 3)
    for (int k = 0; k < 3; ++k) {
      const int a = cornerUnknowns[t + std::size_t(k)], b = cornerUnknowns[t + std::size_t((k + 1) % 3)];
      if (a < 0 || b < 0 || a == b) continue;
      adjacency[fill[std::size_t(a)]++] = std::uint32_t(b);
      adjacency[fill[std::size_t(b)]++] = std::uint32_t(a);
    }
  // Each neighbour once, ascending.
  g.offsets.assign(1, 0);
  g.offsets.reserve(n + 1);
  for (std::size_t v = 0; v < n; ++v) {
    auto first = adjacency.begin() + std::ptrdiff_t(count[v]),
         last = adjacency.begin() + std::ptrdiff_t(count[v + 1]);
    std::sort(first, last);
    last = std::unique(first, last);
    g.adjacency.insert(g.adjacency.end(), first, last);
    g.offsets.push_back(std::uint32_t(g.adjacency.size()));
  }
  return g;
}

// An elimination order of the graph's vertices (order[k] = the vertex eliminated k-th): every part
// is cut in two across the longest side of its box at the median; the vertices of the first half
// that touch the second form the separator, which is eliminated after both halves. Parts of at most
// leafSize vertices keep their vertices in ascending order. The result depends only on the graph
// and the positions.
inline std::vector<std::uint32_t> nestedDissectionOrder(const PointGraph& g, std::size_t leafSize = 32) {
  const std::size_t n = g.positions.size();
  std::vector<std::uint32_t> order;
  order.reserve(n);
  // Per vertex: the part it currently belongs to (a running number), so that a part's vertices can
  // tell their neighbours inside the part from the others.
  std::vector<std::uint32_t> part(n, 0);
  std::uint32_t nextPart = 1;

  struct Task {
    std::vector<std::uint32_t> vertices;
    std::uint32_t id;
    std::vector<std::uint32_t> separator;  // set when the task was split: emitted after its halves
    bool split = false;
  };
  std::vector<Task> stack;
  {
    Task root;
    root.vertices.resize(n);
    for (std::size_t v = 0; v < n; ++v) root.vertices[v] = std::uint32_t(v);
    root.id = 0;
    stack.push_back(std::move(root));
  }
  while (!stack.empty()) {
    Task& task = stack.back();
    if (task.split) {
      order.insert(order.end(), task.separator.begin(), task.separator.end());
      stack.pop_back();
      continue;
    }
    std::vector<std::uint32_t>& vs = task.vertices;
    if (vs.size() <= leafSize) {
      std::sort(vs.begin(), vs.end());
      order.insert(order.end(), vs.begin(), vs.end());
      stack.pop_back();
      continue;
    }
    // The longest side of the part's box.
    std::array<double, 3> lo = g.positions[vs[0]], hi = lo;
    for (std::uint32_t v : vs)
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], g.positions[v][a]);
        hi[a] = std::max(hi[a], g.positions[v][a]);
      }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
    // Median split, ties broken by id so that the order is reproducible.
    const std::size_t half = vs.size() / 2;
    std::nth_element(vs.begin(), vs.begin() + std::ptrdiff_t(half), vs.end(),
                     [&](std::uint32_t a, std::uint32_t b) {
                       const double pa = g.positions[a][axis], pb = g.positions[b][axis];
                       return pa < pb || (pa == pb && a < b);
                     });
    const std::uint32_t first = nextPart++, second = nextPart++;
    for (std::size_t i = 0; i < vs.size(); ++i) part[vs[i]] = i < half ? first : second;
    Task left, right;
    left.id = first;
    right.id = second;
    std::vector<std::uint32_t> separator;
    for (std::size_t i = 0; i < half; ++i) {
      const std::uint32_t v = vs[i];
      bool touches = false;
      for (std::uint32_t k = g.offsets[v]; k < g.offsets[v + 1] && !touches; ++k)
        touches = part[g.adjacency[k]] == second;
      (touches ? separator : left.vertices).push_back(v);
    }
    right.vertices.assign(vs.begin() + std::ptrdiff_t(half), vs.end());
    std::sort(separator.begin(), separator.end());
    // The separator's vertices leave every later part.
    for (std::uint32_t v : separator) part[v] = 0;
    task.separator = std::move(separator);
    task.split = true;
    std::vector<std::uint32_t>().swap(task.vertices);
    // Halves are processed first-half first: push the second below it.
    stack.push_back(std::move(right));
    stack.push_back(std::move(left));
  }
  return order;
}

// The position of each unknown in the nested-dissection order of the graph of the unknowns that share a
// triangle (see graphOfTriangles): rank[u] is the new number of unknown u.
inline std::vector<int> eliminationRanks(const std::vector<int>& cornerUnknowns,
                                         std::vector<std::array<double, 3>> positions) {
  const std::vector<std::uint32_t> order =
      nestedDissectionOrder(graphOfTriangles(cornerUnknowns, std::move(positions)));
  std::vector<int> rank(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) rank[order[k]] = int(k);
  return rank;
}

}  // namespace orb::uv::detail
