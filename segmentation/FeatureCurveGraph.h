#pragma once

// The segmentation edges of one chart as plain arrays for the feature-curve search: local edge and
// UV point numbers, each edge's end points, feature bits, dihedral angle and whether the
// restriction allows it, and per UV point its edges in the order of the mesh's back references.
// The search reads and marks only these arrays; the marks go back to the mesh at the end.

#include <array>
#include <vector>

#include "polykit/Ids.h"

namespace orb::uv {

using orb::geometry::kInvalidId;

struct FeatureCurveGraph {
  // Global id -> local number (kInvalidId when not in the graph), over the id slots seen so far; only
  // the entries of the current chart are set, and clear() resets just those.
  std::vector<unsigned> localEdge, localUV;
  // Local -> global id.
  std::vector<unsigned> edges, uvs;
  // Per local edge.
  std::vector<std::array<unsigned, 2>> ends;  // local UV numbers, the mesh's order
  std::vector<unsigned> feature;
  std::vector<float> deviation;
  std::vector<unsigned char> allowed;
  // Whether the edge may join a curve apart from being on the current path: allowed, no border, and
  // not next to an accepted curve unless cut itself. Kept in step with the feature bits.
  std::vector<unsigned char> open;
  // On the path being searched (the feature 4 mark of the edges).
  std::vector<unsigned char> onPath;
  // Counts the changes of `open`: the search of one step of a curve depends only on its edge, its
  // direction and `open`, so its result is kept per edge and direction while `open` stays the same.
  unsigned openVersion = 1;
  std::vector<unsigned> dirty;  // per UV point: the version in which an edge near it changed
  std::vector<unsigned> changed;
  std::vector<unsigned> visit;
  unsigned visitStamp = 0;
  struct Step {
    unsigned version = 0;        // openVersion when computed; 0: never
    unsigned next = kInvalidId;  // the best path's second edge, kInvalidId when the path has one edge
    float sum = 0.0f;            // the best path's angle sum
  };
  std::vector<Step> steps;  // 2 per edge: away from its first end point, away from its second
  // Per local UV point: on an accepted curve (UV-point feature 1), and its edges.
  std::vector<unsigned char> curvePoint;
  std::vector<unsigned> adjacencyStart, adjacency;
  // The largest dihedral angle of an allowed edge that is not a border: no edge a feature curve
  // can take is sharper.
  float maxDeviation = 0.0f;

  void clear() {
    for (unsigned e : edges) localEdge[e] = kInvalidId;
    for (unsigned u : uvs) localUV[u] = kInvalidId;
    edges.clear();
    uvs.clear();
    ends.clear();
    feature.clear();
    deviation.clear();
    allowed.clear();
    open.clear();
    onPath.clear();
    steps.clear();
    openVersion = 1;
    dirty.clear();
    changed.clear();
    visit.clear();
    visitStamp = 0;
    curvePoint.clear();
    adjacencyStart.clear();
    adjacency.clear();
    maxDeviation = 0.0f;
  }

  bool isOpen(unsigned e) const {
    const unsigned f = feature[e];
    return allowed[e] && !(f & 8u) && !((f & 2u) && !(f & 1u));
  }
  void addFeature(unsigned e, unsigned bits) {
    feature[e] |= bits;
    const unsigned char now = isOpen(e);
    if (now != open[e]) changed.push_back(e);
    open[e] = now;
  }
  // After a round of addFeature: a new version, and every UV point within three edges of an edge
  // whose `open` changed is marked with it. A step from a UV point explores only edges at UV points
  // within three edges of it, so its kept result stays valid unless that point is marked later.
  void commitChanges() {
    if (changed.empty()) return;
    ++openVersion;
    std::vector<unsigned> front, next;
    for (unsigned e : changed) {
      ++visitStamp;
      front.clear();
      for (unsigned p : ends[e]) {
        visit[p] = visitStamp;
        dirty[p] = openVersion;
        front.push_back(p);
      }
      for (unsigned hop = 0; hop < 3; ++hop) {
        next.clear();
        for (unsigned p : front)
          for (const unsigned* s = edgesBegin(p); s != edgesEnd(p); ++s) {
            const unsigned q = otherEnd(*s, p);
            if (visit[q] == visitStamp) continue;
            visit[q] = visitStamp;
            dirty[q] = openVersion;
            next.push_back(q);
          }
        front.swap(next);
      }
    }
    changed.clear();
  }
  bool candidate(unsigned e) const { return open[e] && !onPath[e]; }

  unsigned otherEnd(unsigned edge, unsigned uv) const {
    return ends[edge][0] == uv ? ends[edge][1] : ends[edge][0];
  }
  // The edges at a local UV point, in back-reference order.
  const unsigned* edgesBegin(unsigned uv) const { return adjacency.data() + adjacencyStart[uv]; }
  const unsigned* edgesEnd(unsigned uv) const { return adjacency.data() + adjacencyStart[uv + 1]; }
  // The first edge at a that ends at b (kInvalidId when none), as the mesh finds it.
  unsigned edgeBetween(unsigned a, unsigned b) const {
    if (a == b) return kInvalidId;
    for (const unsigned* it = edgesBegin(a); it != edgesEnd(a); ++it)
      if (ends[*it][0] == b || ends[*it][1] == b) return *it;
    return kInvalidId;
  }
};

}  // namespace orb::uv
