// LSCM segmentation: chart growing by geodesic distance, the compactness test and cut paths.

#include <cfloat>
#include <functional>
#include <set>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/segmentation/ChartSplitting.h"
#include "orbuv/segmentation/LSCMSegmentation.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/Geodesics.h"
#include "segmentation/SegmentationFeatures.h"

namespace orb::uv {

using orb::geometry::IRawMesh;
using namespace segmentation_features;

namespace {

// A circle of circumference P has the area P * P / (4 * pi), the largest a flat shape with that
// outline can enclose.
constexpr double kFourPi = 12.566370614359172;
// Two pieces merge when both peaks lie within this share of the chart's largest feature distance
// above the feature distance where they meet.
constexpr double kMergeShare = 0.25;

// FLT_MAX stands for a point that the distance search did not get to.
bool reached(float d) { return d < FLT_MAX; }

}  // namespace

// The callback holds its own shared pointer to the restriction, so the restriction lives at least
// as long as the callback. Searches over the whole chart pass an empty triangle list.
void LSCMSegmentation::computeGeodesicDistances(std::shared_ptr<Chart> chart,
                                                const std::vector<unsigned>& seeds,
                                                const std::vector<unsigned>& triangles) {
  std::shared_ptr<Restriction> r = restriction;
  utils::computeGeodesicDistance(
      mesh, chart, seeds, textureUnit, [r](unsigned halfedge) { return r->isHalfedgeAllowed(halfedge); },
      triangles);
}

// Replaces unreached distances by the largest one reached in the same entity: 2, 5 and FLT_MAX
// become 2, 5 and 5. An entity with no reached point takes the largest distance of all given
// entities, or 0 if there is none.
void LSCMSegmentation::fillUnreachedDistances(const std::vector<unsigned>& entities) {
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  // The -1 marks an entity without any reached point, which works because distances are not
  // negative.
  std::vector<float> entityMax(entities.size(), -1.0f);
  float overallMax = -1.0f;
  bool anyUnreached = false;
  std::vector<unsigned> faces;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    faces.clear();
    restriction->collectFaces(entities[i], faces);
    for (unsigned t : faces)
      for (unsigned k = 0; k < 3; ++k) {
        // The halfedges of triangle t are numbered 3t to 3t + 2, so triangle 4 has 12, 13 and 14.
        const unsigned uv = m.edgeUVPoint(3 * t + k, unit);
        if (uv == kInvalidId) continue;
        const float d = m.getGeodesicDistance(uv, unit);
        if (!reached(d)) {
          anyUnreached = true;
        } else if (d > entityMax[i]) {
          entityMax[i] = d;
        }
      }
    overallMax = std::max(overallMax, entityMax[i]);
  }
  if (!anyUnreached) return;
  // Writing waits for a second pass because entities can share UV points; values filled in during
  // the first would be read as reached distances by the entities after it.
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const float fill = entityMax[i] >= 0.0f ? entityMax[i] : (overallMax >= 0.0f ? overallMax : 0.0f);
    faces.clear();
    restriction->collectFaces(entities[i], faces);
    for (unsigned t : faces)
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned uv = m.edgeUVPoint(3 * t + k, unit);
        if (uv != kInvalidId && !reached(m.getGeodesicDistance(uv, unit)))
          m.setGeodesicDistance(uv, fill, unit);
      }
  }
}

// Measures distances from the chart's cuts and borders. If it has neither, it first creates seeds
// from a trial search between two pins, and the final search then runs from those.
void LSCMSegmentation::computeGeodesicDistancesFromPins(std::shared_ptr<Chart> chart) {
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  std::vector<unsigned> seeds;
  for (unsigned e : chart->segmentationEdges)
    if (hasFeature(e, kCut | kBoundary)) {
      const auto ends = m.getSegmentationEdge(e, unit);
      seeds.push_back(ends.x);
      seeds.push_back(ends.y);
    }
  if (seeds.empty()) {
    // A closed chart without cuts: seeds at the local maxima of the distance between two far pins.
    if (chart->uvPoints.empty()) return;
    unsigned pin1 = *chart->uvPoints.begin(), pin2 = kInvalidId;
    findPinVertices(mesh, chart, pin1, pin2, unit);
    // This field only serves to find the local maxima; the search after the loop computes the
    // distances that are kept.
    computeGeodesicDistances(chart, {pin1, pin2}, {});
    for (unsigned e : chart->uvPoints) {
      const float d = m.getGeodesicDistance(e, unit);
      // A point stays a maximum unless a neighbour is strictly farther, so all points of a level
      // top become seeds.
      bool used = false, maximum = true;
      for (auto it = m.uvPointIterator(e, unit); !it.stop() && maximum; ++it) {
        used = true;
        const unsigned next = m.edgeUVPoint(IRawMesh::nextEdge(*it), unit);
        if (next == kInvalidId) continue;
        const float dn = m.getGeodesicDistance(next, unit);
        // A point the search did not reach is no part of the distance field.
        if (dn > d && reached(dn)) maximum = false;
      }
      // An unreached point holds FLT_MAX and would otherwise pass as the highest of all.
      if (used && !reached(d)) maximum = false;
      if (maximum) seeds.push_back(e);
    }
  }
  computeGeodesicDistances(chart, seeds, {});
  std::vector<unsigned> entities;
  for (auto it = restriction->getFaceIterator(); !it.atEnd(); ++it) entities.push_back(*it);
  fillUnreachedDistances(entities);
}

// The distances per point must be in place before those per triangle are derived from them.
// Without a table for the latter the result is DBL_MAX; a result of 0 makes
// splitByGeodesicDistance leave the chart alone.
double LSCMSegmentation::computeChartGeodesicMeasure(std::shared_ptr<Chart> chart) {
  computeGeodesicDistancesFromPins(chart);
  if (!mesh->hasTriangleFeatureDistances(textureUnit)) return DBL_MAX;
  double measure = utils::computeGeodesicDistancePerTriangle(mesh, chart, textureUnit);
  restriction->computeMaxFeatureDistance(measure);
  return measure;
}

// In contrast to the pin variant, the search gets the triangles of the given entities, and only
// these entities have their gaps filled.
void LSCMSegmentation::computeGeodesicDistancesFromVertices(std::shared_ptr<Chart> chart,
                                                            const std::vector<unsigned>& seeds,
                                                            const std::vector<unsigned>& entities) {
  // collectFaces appends to the list, so one vector gathers the faces of all entities.
  std::vector<unsigned> triangles;
  for (unsigned e : entities) restriction->collectFaces(e, triangles);
  computeGeodesicDistances(chart, seeds, triangles);
  fillUnreachedDistances(entities);
}

// Grows pieces from the peaks of the feature distance. All allowed edges become cuts first; each
// time an entity joins a piece or two pieces merge, the cut between them is opened, and what is
// left at the end separates the pieces. Pieces that fail the compactness test get one more cut.
void LSCMSegmentation::splitByGeodesicDistance(std::shared_ptr<Chart> chart) {
  if (!mesh || !chart || !hasSegmentationTables(*mesh, textureUnit)) return;
  ensureRestriction();
  IUVMesh& m = *mesh;
  Restriction& r = *restriction;
  const double a = computeChartGeodesicMeasure(chart);
  if (a == 0.0) return;

  // Pieces with their entities as linked lists (entityNext), so that a merge appends one list to
  // another in constant time; parent links resolve the piece an entity's table entry names.
  struct Piece {
    // The entity the piece started from; value is the feature distance at that peak. A piece that
    // is its own parent is still live, any other has been merged away.
    int id;
    double value;
    unsigned parent;
    unsigned head, tail;
  };
  std::vector<Piece> pieces;
  const unsigned maxEntity = r.getMaxEntityId();
  const std::size_t tableSize = maxEntity == kInvalidId ? 0 : std::size_t(maxEntity) + 1;
  // The tables outlive the call and only grow. Between calls every entry of entityPiece is
  // kInvalidId, which the reset near the end of this method restores.
  if (entityPiece.size() < tableSize) {
    entityPiece.resize(tableSize, kInvalidId);
    entityNext.resize(tableSize, kInvalidId);
  }
  std::vector<unsigned> touched;
  // Follows parent links to the live piece and shortens the chain as it goes. With links 3 to 2 to
  // 1, asking for 3 points it straight at 1.
  auto find = [&](unsigned p) {
    while (pieces[p].parent != p) {
      pieces[p].parent = pieces[pieces[p].parent].parent;
      p = pieces[p].parent;
    }
    return p;
  };
  auto pieceOf = [&](unsigned e) { return entityPiece[e] == kInvalidId ? kInvalidId : find(entityPiece[e]); };
  // Both arguments must be live and different: joining a piece to itself would close its list into
  // a ring. The absorbing piece keeps its id and value.
  auto absorb = [&](unsigned into, unsigned from) {
    Piece& x = pieces[into];
    Piece& y = pieces[from];
    entityNext[x.tail] = y.head;
    x.tail = y.tail;
    y.parent = into;
  };

  // The restriction's comparison decides which halfedge is handled next, and a halfedge already
  // waiting is not queued twice.
  std::set<unsigned, Restriction::InverseSegmentationHalfedgeCompareOperator> queue(
      r.getInverseSegmentationHalfedgeCompareOperator());
  std::vector<unsigned> halfedges;
  for (auto it = r.getFaceIterator(); !it.atEnd(); ++it) {
    const unsigned e = *it;
    // Only local maxima of the feature distance start a piece; the rest are claimed from the
    // queue.
    if (e >= tableSize || !r.isFeatureDistanceMaximum(e)) continue;
    const unsigned p = static_cast<unsigned>(pieces.size());
    pieces.push_back({static_cast<int>(e), r.getFeatureDistance(e), p, e, e});
    entityPiece[e] = p;
    entityNext[e] = kInvalidId;
    touched.push_back(e);
    halfedges.clear();
    r.collectHalfedges(e, halfedges);
    queue.insert(halfedges.begin(), halfedges.end());
  }

  // Every allowed edge starts as a cut.
  for (unsigned e : chart->segmentationEdges)
    if (r.isSegmentationEdgeAllowed(e)) m.addSegmentationEdgeFeature(e, kCut, textureUnit);

  // With a largest distance of 8 the bound is 2. Pieces with peaks 6.5 and 6.8 that meet at 5 rise
  // 1.5 and 1.8 above it and merge; had one peak been 7.5, the cut would stay.
  const double mergeBound = a * kMergeShare;
  while (!queue.empty()) {
    const unsigned h = *queue.begin();
    queue.erase(queue.begin());
    const unsigned l = r.getEntityOfHalfedge(h);
    const unsigned o = r.getOppositeEntity(h);
    if (o == kInvalidId || l >= tableSize || o >= tableSize) continue;
    // Resolved anew for each halfedge, since the piece that queued it may have been absorbed in
    // the meantime.
    const unsigned t = pieceOf(l);
    if (t == kInvalidId) continue;
    const unsigned w = pieceOf(o);
    bool joined = false;
    if (w == t) {
      // Two parts of one piece meet: the cut between them stays.
    } else if (w == kInvalidId) {
      entityPiece[o] = t;
      entityNext[o] = kInvalidId;
      // The old tail has to be linked to the new entity before the tail moves on, or the list
      // would break.
      entityNext[pieces[t].tail] = o;
      pieces[t].tail = o;
      touched.push_back(o);
      joined = true;
      halfedges.clear();
      r.collectHalfedges(o, halfedges);
      // The halfedge just crossed is still marked as cut at this point, so the way back to l is
      // excluded by comparing entities.
      for (unsigned x : halfedges)
        if (r.isCutHalfedge(x) && r.getOppositeEntity(x) != l) queue.insert(x);
    } else {
      const double f = r.getFeatureDistance(l);
      if (pieces[t].value - f < mergeBound && pieces[w].value - f < mergeBound) {
        // The piece with the higher peak survives, so later merge tests measure against the
        // highest peak; of two equal ones the neighbour's piece does.
        if (pieces[w].value < pieces[t].value)
          absorb(t, w);
        else
          absorb(w, t);
        joined = true;
      }
    }
    if (joined) {
      r.clearCutHalfedge(h);
      // Opening one edge can leave the cuts that met it with a free end, so the clean-up starts
      // from here.
      const unsigned s = r.getSegmentationEdge(h);
      if (s != kInvalidId) removeDanglingCuts(chart, s);
    }
  }

  // The pieces left, in the order they were made.
  std::vector<std::shared_ptr<SegmentationChart>> result;
  for (unsigned p = 0; p < pieces.size(); ++p) {
    if (pieces[p].parent != p) continue;
    auto piece = std::make_shared<SegmentationChart>();
    piece->id = pieces[p].id;
    piece->value = pieces[p].value;
    for (unsigned e = pieces[p].head; e != kInvalidId; e = entityNext[e]) piece->entities.push_back(e);
    result.push_back(std::move(piece));
  }
  // Resetting only the entries used keeps the cost in line with the chart instead of the table
  // size. The lists have been copied into the result by now.
  for (unsigned e : touched) entityPiece[e] = kInvalidId;

  // Tested only after all growing is done, because the cut length of a piece depends on which cuts
  // remain.
  for (const auto& piece : result)
    if (!evaluateSegmentationChart(chart, piece)) splitChartInTwo(chart, piece);
}

// Tells whether a cut goes on at this point once the given edge is left out of account.
bool LSCMSegmentation::hasOtherCutAt(unsigned uv, unsigned edge) const {
  for (unsigned s : mesh->getSegmentationEdgeBackRefs(uv, textureUnit))
    if (s != edge && hasFeature(s, kCut)) return true;
  return false;
}

// Removes cuts that end freely, starting around the given edge. If A, B and C form a chain with a
// free end at A, removing A frees B, and removing B frees C. The walk stops at border edges and at
// cuts continued on both ends.
void LSCMSegmentation::removeDanglingCuts(std::shared_ptr<Chart>, unsigned edge) {
  if (!mesh || !hasSegmentationTables(*mesh, textureUnit)) return;
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  // Depth first along the cut chains with an explicit stack; each frame walks the cut edges at its
  // edge's first end, then at its second, in list order, testing each when it is reached.
  struct Frame {
    unsigned edge;
    unsigned ends[2];
    unsigned side;
    unsigned position;
  };
  std::vector<Frame> stack;
  auto enter = [&](unsigned a) {
    if (hasFeature(a, kBoundary)) return;
    const auto ends = m.getSegmentationEdge(a, unit);
    // An edge that is no longer a cut, such as the one just opened, skips this test and is entered
    // only to look at its neighbours.
    if (hasFeature(a, kCut)) {
      if (hasOtherCutAt(ends.x, a) && hasOtherCutAt(ends.y, a)) return;
      // The mark goes before the neighbours are looked at, so they see this end as free. It also
      // ensures that no edge is removed twice, which bounds the walk.
      m.removeSegmentationEdgeFeature(a, kCut, unit);
    }
    stack.push_back({a, {ends.x, ends.y}, 0, 0});
  };
  enter(edge);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const IUVMesh::List& list = m.getSegmentationEdgeBackRefs(f.ends[f.side], unit);
    if (f.position >= list.size()) {
      if (f.side == 0) {
        f.side = 1;
        f.position = 0;
      } else {
        stack.pop_back();
      }
      continue;
    }
    // The position moves on before enter, which may grow the stack and so invalidate f; the
    // reference must not be used after that call.
    const unsigned next = list[f.position++];
    if (hasFeature(next, kCut)) enter(next);
  }
}

// Sums area and outline of the piece and reports whether it is compact enough to stay whole. An
// edge cut inside the piece counts twice if both its halfedges belong to it.
bool LSCMSegmentation::evaluateSegmentationChart(std::shared_ptr<Chart>,
                                                 std::shared_ptr<SegmentationChart> piece) {
  piece->area = 0.0;
  piece->cutLength = 0.0;
  std::vector<unsigned> halfedges;
  for (unsigned e : piece->entities) {
    piece->area += restriction->getArea(e);
    halfedges.clear();
    restriction->collectHalfedges(e, halfedges);
    for (unsigned h : halfedges)
      if (restriction->isCutHalfedge(h) || restriction->isBoundaryHalfedge(h))
        piece->cutLength += restriction->getEdgeLength(h);
  }
  // Nothing to compare against without an outline, so such a piece passes and is not split here.
  if (piece->cutLength == 0.0) return true;
  // Fails when the area reaches four times that of a circle with the same outline, which a flat
  // piece cannot do but a strongly bulging one can. For a cut length of 10 the limit is about
  // 31.8, so an area of 30 passes and 40 does not.
  return piece->cutLength * piece->cutLength / kFourPi * 4.0 > piece->area;
}

// Returns the longest connected run of the piece's outline, cut or border. With outlines of length
// 12 and 7, the edges of the first come back; a piece without an outline gives an empty set.
std::set<unsigned> LSCMSegmentation::findSplitSeeds(std::shared_ptr<Chart>,
                                                    std::shared_ptr<SegmentationChart> piece) {
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  std::set<unsigned> border;
  std::vector<unsigned> halfedges;
  for (unsigned e : piece->entities) {
    halfedges.clear();
    restriction->collectHalfedges(e, halfedges);
    for (unsigned h : halfedges)
      if (restriction->isCutHalfedge(h) || restriction->isBoundaryHalfedge(h))
        restriction->insertEdges(h, border);
  }
  // kNearCurve serves as the visited mark below, so traces of the curve search have to go first.
  for (unsigned e : border) m.removeSegmentationEdgeFeature(e, kNearCurve, unit);

  std::vector<unsigned> longest, curve, stack;
  double best = -DBL_MAX;
  for (unsigned start : border) {
    if (hasFeature(start, kNearCurve)) continue;
    curve.clear();
    double length = 0.0;
    // Marked when pushed, not when popped, so that an edge reachable from two sides is put on the
    // stack and measured only once.
    m.addSegmentationEdgeFeature(start, kNearCurve, unit);
    stack.assign(1, start);
    while (!stack.empty()) {
      const unsigned o = stack.back();
      stack.pop_back();
      curve.push_back(o);
      const auto ends = m.getSegmentationEdge(o, unit);
      length += static_cast<double>(
          (m.getPointPositionOfUVPoint(ends.x) - m.getPointPositionOfUVPoint(ends.y)).length());
      for (unsigned uv : {ends.x, ends.y})
        for (unsigned s : m.getSegmentationEdgeBackRefs(uv, unit))
          if (!hasFeature(s, kNearCurve) && border.count(s)) {
            m.addSegmentationEdgeFeature(s, kNearCurve, unit);
            stack.push_back(s);
          }
    }
    if (length > best) {
      best = length;
      longest = curve;
    }
  }
  return std::set<unsigned>(longest.begin(), longest.end());
}

// Lays one cut path from the point farthest from the piece's longest outline down towards that
// outline. The outline has to be found first, because its points are the seeds of the distances
// that the path follows.
void LSCMSegmentation::splitChartInTwo(std::shared_ptr<Chart> chart,
                                       std::shared_ptr<SegmentationChart> piece) {
  if (!mesh || !chart || !piece || !hasSegmentationTables(*mesh, textureUnit)) return;
  ensureRestriction();
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  const std::set<unsigned> seedEdges = findSplitSeeds(chart, piece);
  std::vector<unsigned> seeds;
  for (unsigned e : seedEdges) {
    const auto ends = m.getSegmentationEdge(e, unit);
    seeds.push_back(ends.x);
    seeds.push_back(ends.y);
  }
  computeGeodesicDistancesFromVertices(chart, seeds, piece->entities);

  // The farthest point on an allowed edge.
  unsigned v = kInvalidId;
  double farthest = -DBL_MAX;
  for (unsigned e : chart->segmentationEdges) {
    if (!restriction->isSegmentationEdgeAllowed(e)) continue;
    const auto ends = m.getSegmentationEdge(e, unit);
    for (unsigned uv : {ends.x, ends.y}) {
      const double d = m.getGeodesicDistance(uv, unit);
      // Of equally far points the first one met is kept.
      if (d > farthest) {
        farthest = d;
        v = uv;
      }
    }
  }
  if (v == kInvalidId) return;

  // Down along strictly falling distances, the shorter edge among equal ones.
  while (true) {
    // t drops to the chosen neighbour's distance during the scan. From a point at 5 with
    // neighbours at 4, 3 and 3, it ends at 3 and the shorter of the last two edges is taken.
    float t = m.getGeodesicDistance(v, unit);
    unsigned chosen = kInvalidId;
    for (unsigned s : m.getSegmentationEdgeBackRefs(v, unit)) {
      if (!restriction->isSegmentationEdgeAllowed(s)) continue;
      const float d = m.getGeodesicDistance(otherEnd(s, v), unit);
      if (d < t) {
        chosen = s;
        t = d;
      } else if (d == t && chosen != kInvalidId &&
                 m.getSegmentationEdgeSquaredLength(s, unit) <
                     m.getSegmentationEdgeSquaredLength(chosen, unit)) {
        chosen = s;
      }
    }
    // No neighbour lies lower, as at a seed with distance 0, so the path is complete. As each step
    // strictly lowers the distance, the loop cannot run in circles.
    if (chosen == kInvalidId) break;
    m.addSegmentationEdgeFeature(chosen, kCut, unit);
    v = otherEnd(chosen, v);
  }
}

}  // namespace orb::uv
