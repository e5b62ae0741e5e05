/*
 * Presents a chart to a segmentation with regions, groups of connected triangles, as the entities.
 * setRawMesh notes the half-edges marked as region borders; setChart, which needs mesh and texture
 * unit in place, then marks the chart's triangles, finds its border edges, fills the regions and
 * makes one record for each pair of region and neighbour. Entity ids are then indexes into the
 * region list, and the half-edge ids given to the record queries are indexes into the record list,
 * while isHalfedgeAllowed and splitEdges still take mesh half-edges. Iterators and comparators
 * share ownership of the lists they walk.
 */
#include "orbuv/segmentation/TriangleGroupRestriction.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/ChartMeshes.h"
#include "orbuv/tools/MeshMeasures.h"
#include "segmentation/SegmentationFeatures.h"

namespace orb::uv {

using orb::geometry::IRawMesh;
using segmentation_features::fullyCollapsed;

namespace {

// Edge feature of the platform mesh that marks a region border.
constexpr unsigned kRegionBorderEdgeFeature = 1u;
// Records whose border feature distances differ by less than this count as equal.
constexpr float kBorderDistanceTolerance = 1e-5f;

// Marks of triangleMark.
constexpr unsigned char kOutside = 0;
// In the chart but not yet in a region; the fill turns this mark into kTaken.
constexpr unsigned char kInChart = 1;
// Already placed in a region. It still counts as inside the chart, since buildRegionBoundaries
// tests only for kOutside.
constexpr unsigned char kTaken = 2;

// A border distance quantised to the tolerance, so that the record order is a strict weak ordering
// (each distance maps to one bucket); NaN goes below every number.
double distanceBucket(float f) {
  // A NaN bucket would differ from everything, itself included, and break the ordering.
  if (std::isnan(f)) return -HUGE_VAL;
  // With the tolerance of 1e-5, distances 0.000012 and 0.000019 share bucket 1, and 0.000021 falls
  // in bucket 2.
  return std::floor(static_cast<double>(f) / static_cast<double>(kBorderDistanceTolerance));
}

// Edge features are not asked for, unlike in hasSegmentationTables, so regions can be built
// without them; buildRegionBoundaries tests for them separately.
bool hasEdgeTables(const IUVMesh& m, unsigned unit) {
  return unit < kNumTextureUnits && m.hasUVTriangles(unit) && m.hasSegmentationEdges(unit) &&
         m.hasSegmentationEdgeBackRefs(unit) && m.hasSegmentationEdgeToEdgeBackRefs(unit);
}

}  // namespace

// ---- records ------------------------------------------------------------------------------------

TriangleGroupRestriction::SCRSegmentationHalfedge::SCRSegmentationHalfedge()
    : borderFeatureDistance(-FLT_MAX) {}

// Averages the feature distances of the triangles at all edges shared with the neighbour: one edge
// between triangles of 2 and 4 gives 3. The result is cached in the record, with -FLT_MAX meaning
// not computed yet.
float TriangleGroupRestriction::SCRSegmentationHalfedge::getBorderFeatureDistance() const {
  if (borderFeatureDistance != -FLT_MAX) return borderFeatureDistance;
  double sum = 0.0;
  std::size_t count = 0;
  if (mesh && regionPtr && hasEdgeTables(*mesh, textureUnit) &&
      mesh->hasTriangleFeatureDistances(textureUnit)) {
    // neighbourEdges holds one entry per shared edge under the neighbour's id, so this range is
    // the whole border between the two regions.
    const auto range = regionPtr->neighbourEdges.equal_range(neighbour);
    for (auto it = range.first; it != range.second; ++it)
      for (unsigned h : mesh->getSegmentationEdgeToEdgeBackRefs(it->second, textureUnit)) {
        sum +=
            static_cast<double>(mesh->getTriangleFeatureDistance(IRawMesh::triangleFromEdge(h), textureUnit));
        ++count;
      }
  }
  // With nothing to average, 0 is stored, which avoids a division by zero and also counts as
  // computed until computeMaxFeatureDistance resets it.
  borderFeatureDistance = count ? static_cast<float>(sum / static_cast<double>(count)) : 0.0f;
  return borderFeatureDistance;
}

// ---- face iterator ------------------------------------------------------------------------------

TriangleGroupRestriction::FaceIteratorImpl::FaceIteratorImpl(std::shared_ptr<RegionList> r)
    : Restriction::FaceIteratorImpl(nullptr), regions(std::move(r)) {}

// The index runs over the region list; the base part holds no chart and its position is not used.
unsigned TriangleGroupRestriction::FaceIteratorImpl::get() const {
  return atEnd() ? kInvalidId : (*regions)[index]->id;
}

void TriangleGroupRestriction::FaceIteratorImpl::advance() {
  if (!atEnd()) ++index;
}

bool TriangleGroupRestriction::FaceIteratorImpl::atEnd() const {
  return !regions || index >= regions->size();
}

// ---- record comparator --------------------------------------------------------------------------

TriangleGroupRestriction::InverseScrSegmentationHalfedgeCompareOperatorImpl::
    InverseScrSegmentationHalfedgeCompareOperatorImpl(std::shared_ptr<IUVMesh> mesh, unsigned textureUnit,
                                                      std::shared_ptr<RecordList> r)
    : Restriction::InverseSegmentationHalfedgeCompareOperatorImpl(std::move(mesh), textureUnit),
      records(std::move(r)) {}

// Puts the larger border distance first, by bucket, and settles ties by the smaller region,
// neighbour and finally record id, so two distinct records are never equivalent.
bool TriangleGroupRestriction::InverseScrSegmentationHalfedgeCompareOperatorImpl::operator()(
    unsigned a, unsigned b) const {
  if (a == b) return false;
  // With three records, id 1 comes before 5, and 5 before 6. Without a list, n is 0 and plain id
  // order remains.
  const std::size_t n = records ? records->size() : 0;
  // Ids that are no records come after all records, by id.
  if (a >= n || b >= n) return (a >= n) == (b >= n) ? a < b : a < n;
  const SCRSegmentationHalfedge& ra = (*records)[a];
  const SCRSegmentationHalfedge& rb = (*records)[b];
  const double qa = distanceBucket(ra.getBorderFeatureDistance());
  const double qb = distanceBucket(rb.getBorderFeatureDistance());
  if (qa != qb) return qa > qb;
  if (ra.region != rb.region) return ra.region < rb.region;
  if (ra.neighbour != rb.neighbour) return ra.neighbour < rb.neighbour;
  return a < b;
}

// ---- restriction --------------------------------------------------------------------------------

TriangleGroupRestriction::TriangleGroupRestriction()
    : regions(std::make_shared<RegionList>()), segmentationHalfedges(std::make_shared<RecordList>()) {}

TriangleGroupRestriction::~TriangleGroupRestriction() = default;

std::shared_ptr<Restriction> TriangleGroupRestriction::clone() const {
  return std::make_shared<TriangleGroupRestriction>();
}

void TriangleGroupRestriction::clear() {
  // Unsets just the bits the last chart set, so the cost does not grow with the mesh.
  for (unsigned e : allowedEdgeList)
    if (e < allowedSegmentationEdges.size()) allowedSegmentationEdges.unset(e);
  allowedEdgeList.clear();
  // New lists: iterators and comparators made before keep describing their chart.
  regions = std::make_shared<RegionList>();
  segmentationHalfedges = std::make_shared<RecordList>();
}

// Drops everything derived from the previous mesh, so setChart has to follow before regions exist
// again. The base call comes first because the rest reads the new mesh.
void TriangleGroupRestriction::setRawMesh(std::shared_ptr<IUVMesh> m) {
  Restriction::setRawMesh(std::move(m));
  clear();
  // The two go together: resetChartMarks uses the listed triangles as indexes into the marks.
  triangleMark.clear();
  markedTriangles.clear();
  allowedHalfedges = orb::geometry::BitField();
  if (!mesh) return;
  const unsigned maxEdge = mesh->maxEdgeId();
  if (maxEdge == kInvalidId) return;
  // The maximum id is inclusive, so a highest half-edge of 11 needs 12 bits.
  allowedHalfedges.resize(std::size_t(maxEdge) + 1, false);
  // Without edge features no half-edge is a border, and the fill later crosses every segmentation
  // edge it can follow.
  if (!mesh->hasEdgeFeatures()) return;
  for (unsigned t : mesh->triangles())
    for (unsigned i = 0; i < 3; ++i)
      if (mesh->checkEdgeFeature(3 * t + i, kRegionBorderEdgeFeature)) allowedHalfedges.set(3 * t + i);
}

void TriangleGroupRestriction::resetChartMarks() {
  for (unsigned t : markedTriangles) triangleMark[t] = kOutside;
  markedTriangles.clear();
}

// The steps depend on each other: the fill consumes the triangle marks and reads the border edge
// bits, the boundaries need the finished regions, and the records are made from the boundaries.
void TriangleGroupRestriction::setChart(std::shared_ptr<Chart> c) {
  Restriction::setChart(std::move(c));
  // Comes before the early return, so that marks of the previous chart do not outlive it.
  resetChartMarks();
  if (!mesh || !chart) return;
  const IUVMesh& m = *mesh;

  if (triangleMark.size() < m.triangleSlots()) triangleMark.resize(m.triangleSlots(), kOutside);
  for (unsigned t : chart->triangles)
    if (m.isValidTriangle(t) && triangleMark[t] == kOutside) {
      // Marking at once keeps a triangle listed twice in the chart from entering markedTriangles
      // twice.
      triangleMark[t] = kInChart;
      markedTriangles.push_back(t);
    }

  // The chart's segmentation edges with a half-edge on a region border.
  if (hasEdgeTables(m, textureUnit)) {
    const unsigned maxSegEdge = m.maxSegmentationEdgeId(textureUnit);
    // The sentinel is handled apart, because adding one to it would ask for a huge bit field
    // instead of an empty one.
    const std::size_t bits = maxSegEdge == kInvalidId ? 0 : std::size_t(maxSegEdge) + 1;
    if (allowedSegmentationEdges.size() < bits) allowedSegmentationEdges.resize(bits, false);
    for (unsigned e : chart->segmentationEdges) {
      if (e >= bits || allowedSegmentationEdges[e]) continue;
      // One marked half-edge is enough to make the whole segmentation edge a border, whichever
      // side carries the mark.
      for (unsigned h : m.getSegmentationEdgeToEdgeBackRefs(e, textureUnit))
        if (allowedHalfedges.test(h)) {
          allowedSegmentationEdges.set(e);
          allowedEdgeList.push_back(e);
          break;
        }
    }
  }

  buildRegionBoundaries();
  buildSegmentationHalfedges();
}

// Flood-fills the chart into regions and writes each region's id to its triangles in the mesh. If
// triangles 0 and 1 share a plain edge, and 1 and 2 a border edge, the regions are {0, 1} and {2}.
// It uses up the kInChart marks, so they must be set afresh before another run. Region ids equal
// list positions, which regionAt relies on. False means there is no mesh or chart, or the id array
// could not be made.
bool TriangleGroupRestriction::buildStronglyConnectedRegions() {
  regions = std::make_shared<RegionList>();
  if (!mesh || !chart) return false;
  IUVMesh& m = *mesh;
  if (!m.createTriangleGroupIdArray()) return false;
  // Group ids left by an earlier chart would read as regions of this one.
  for (unsigned t : markedTriangles) m.setTriangleGroupId(t, kInvalidId);

  RegionList& list = *regions;
  const bool tables = hasEdgeTables(m, textureUnit);
  std::vector<unsigned> stack;
  for (unsigned c : chart->triangles) {
    // Degenerate triangles do not start a region in this pass, which gives a neighbouring region
    // the chance to absorb them.
    if (!m.isValidTriangle(c) || triangleMark[c] != kInChart || m.isTriangleDegenerated(c)) continue;
    auto region = std::make_shared<StronglyConnectedRegion>();
    region->id = static_cast<unsigned>(list.size());
    list.push_back(region);
    stack.assign(1, c);
    while (!stack.empty()) {
      const unsigned u = stack.back();
      stack.pop_back();
      // A triangle can be pushed from several sides before it is popped; this test lets it be
      // taken once.
      if (triangleMark[u] != kInChart) continue;
      triangleMark[u] = kTaken;
      region->triangles.push_back(u);
      m.setTriangleGroupId(u, region->id);
      // Without the edge tables no neighbours can be found, and each triangle stays a region of
      // its own.
      if (!tables) continue;
      for (unsigned i = 0; i < 3; ++i) {
        const unsigned s = m.findSegmentationEdge(3 * u + i, textureUnit);
        if (s == kInvalidId) continue;
        const bool border = allowedSegmentationEdges.test(s);
        for (unsigned h : m.getSegmentationEdgeToEdgeBackRefs(s, textureUnit)) {
          const unsigned o = IRawMesh::triangleFromEdge(h);
          // Triangles outside the chart or already in a region stop the fill here.
          if (o >= triangleMark.size() || triangleMark[o] != kInChart) continue;
          // Across a region border only degenerate triangles follow.
          if (!border || m.isTriangleDegenerated(o)) stack.push_back(o);
        }
        // Triangles collapsed to one point are also gathered around the ends of the edge, whether
        // or not the edge is a border, since they may not be reached across an edge.
        const auto ends = m.getSegmentationEdge(s, textureUnit);
        for (unsigned uv : {ends.x, ends.y})
          for (auto it = m.uvPointIterator(uv, textureUnit); !it.stop(); ++it) {
            const unsigned o = IRawMesh::triangleFromEdge(*it);
            if (o < triangleMark.size() && triangleMark[o] == kInChart && fullyCollapsed(m, o))
              stack.push_back(o);
          }
      }
    }
  }

  // Degenerate triangles that no fill reached become regions of their own.
  for (unsigned t : chart->triangles) {
    if (!m.isValidTriangle(t) || triangleMark[t] != kInChart) continue;
    auto region = std::make_shared<StronglyConnectedRegion>();
    region->id = static_cast<unsigned>(list.size());
    region->triangles.push_back(t);
    triangleMark[t] = kTaken;
    m.setTriangleGroupId(t, region->id);
    list.push_back(region);
  }
  return true;
}

// Runs the region fill, then files each border edge under the regions it touches. borderNeighbours
// maps an edge to the neighbour behind it, and neighbourEdges maps a neighbour to all edges shared
// with it; both are filled together by add.
void TriangleGroupRestriction::buildRegionBoundaries() {
  if (!buildStronglyConnectedRegions()) return;
  IUVMesh& m = *mesh;
  if (!hasEdgeTables(m, textureUnit)) return;
  const bool features = m.hasSegmentationEdgeFeatures(textureUnit);
  RegionList& list = *regions;
  const unsigned numRegions = static_cast<unsigned>(list.size());
  auto add = [&](unsigned g, unsigned e, unsigned neighbour) {
    StronglyConnectedRegion& r = *list[g];
    // An edge already filed for this region is skipped, or it would count twice in neighbourEdges
    // and so in the border's length.
    if (!r.borderNeighbours.emplace(e, neighbour).second) return;
    r.neighbourEdges.emplace(neighbour, e);
  };

  std::vector<unsigned> groups;
  for (unsigned e : chart->segmentationEdges) {
    if (!allowedSegmentationEdges.test(e)) continue;
    groups.clear();
    bool onMeshBorder = false;
    for (unsigned h : m.getSegmentationEdgeToEdgeBackRefs(e, textureUnit)) {
      const unsigned t = IRawMesh::triangleFromEdge(h);
      // Triangles outside the chart are left out, as their group ids do not refer to this region
      // list.
      if (t < triangleMark.size() && triangleMark[t] != kOutside) {
        const unsigned g = m.getTriangleGroupId(t);
        // Rejects kInvalidId and any other id with no region in the list.
        if (g < numRegions) groups.push_back(g);
      }
      if (m.boundaryEdge(h)) onMeshBorder = true;
    }
    std::sort(groups.begin(), groups.end());
    // After this the size counts distinct regions: groups 5, 3, 3 become 3, 5.
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    if (groups.empty()) continue;
    if (onMeshBorder) {
      // kInvalidId as neighbour stands for the outside of the mesh, and isBoundaryHalfedge looks
      // for it.
      add(groups[0], e, kInvalidId);
      if (features) m.addSegmentationEdgeFeature(e, segmentation_features::kBoundary, textureUnit);
    } else if (groups.size() == 2) {
      // The edge is entered from both sides, so each region later gets its own record for the
      // shared border.
      add(groups[0], e, groups[1]);
      add(groups[1], e, groups[0]);
    } else if (groups.size() == 1) {
      // Either both sides lie in the same region or the other side is outside the chart; in both
      // cases the region is entered as its own neighbour.
      add(groups[0], e, groups[0]);
    }
    // An edge shared by three or more regions is not recorded.
  }
}

// Makes one record per neighbour of a region, not per edge: upper_bound jumps over the remaining
// edges of the same neighbour. Entries 1:10, 1:11 and 4:12 give two records, for neighbours 1 and
// 4.
void TriangleGroupRestriction::buildSegmentationHalfedges() {
  segmentationHalfedges = std::make_shared<RecordList>();
  RecordList& records = *segmentationHalfedges;
  for (const auto& region : *regions) {
    for (auto it = region->neighbourEdges.begin(); it != region->neighbourEdges.end();
         it = region->neighbourEdges.upper_bound(it->first)) {
      SCRSegmentationHalfedge r;
      r.region = region->id;
      r.neighbour = it->first;
      r.mesh = mesh;
      // The record owns a share of its region, while the region keeps just record numbers, so no
      // ownership cycle arises.
      r.regionPtr = region;
      r.textureUnit = textureUnit;
      // The number has to be taken before push_back, as it is the position the record is about to
      // get.
      region->halfedges.push_back(static_cast<unsigned>(records.size()));
      records.push_back(std::move(r));
    }
  }
}

const TriangleGroupRestriction::StronglyConnectedRegion* TriangleGroupRestriction::regionAt(
    unsigned id) const {
  // Ids past the end give null, which includes the kInvalidId used for the outside.
  return regions && id < regions->size() ? (*regions)[id].get() : nullptr;
}

const TriangleGroupRestriction::SCRSegmentationHalfedge* TriangleGroupRestriction::recordAt(
    unsigned id) const {
  return segmentationHalfedges && id < segmentationHalfedges->size() ? &(*segmentationHalfedges)[id]
                                                                     : nullptr;
}

// Calls f for each segmentation edge between the record's region and its neighbour. An unknown
// record causes no call, so sums built on it stay 0. The walk cannot be ended early by f.
template <class F>
void TriangleGroupRestriction::forEachRecordEdge(unsigned record, F&& f) const {
  const SCRSegmentationHalfedge* r = recordAt(record);
  if (!r || !r->regionPtr) return;
  const auto range = r->regionPtr->neighbourEdges.equal_range(r->neighbour);
  for (auto it = range.first; it != range.second; ++it) f(it->second);
}

bool TriangleGroupRestriction::hasRegions() const { return true; }

bool TriangleGroupRestriction::isHalfedgeAllowed(unsigned halfedge) const {
  // The range check goes first so that the bit field is not asked about an id beyond its end.
  return Restriction::isHalfedgeAllowed(halfedge) && allowedHalfedges.test(halfedge);
}

bool TriangleGroupRestriction::isSegmentationEdgeAllowed(unsigned edge) const {
  return Restriction::isSegmentationEdgeAllowed(edge) && allowedSegmentationEdges.test(edge);
}

void TriangleGroupRestriction::splitEdges(std::vector<unsigned> const& halfedges) {
  if (!mesh) return;
  const IUVMesh* m = mesh.get();
  // The callback reads group ids through a raw pointer, which stays valid because this object
  // holds the mesh during the call.
  utils::splitEdgesPreservingTriangleGroup(mesh, halfedges, {}, textureUnit,
                                           [m](unsigned t) { return m->getTriangleGroupId(t); });
}

void TriangleGroupRestriction::isSegmentationConsistent() { (void)checkSegmentationConsistency(); }

// Each region has to carry a single chart index over all its triangles: indexes 2, 2, 3 within one
// region fail. With nothing to compare, the answer is true.
bool TriangleGroupRestriction::checkSegmentationConsistency() const {
  if (!mesh || !regions) return true;
  for (const auto& region : *regions) {
    if (region->triangles.empty()) continue;
    const unsigned chartIdx = mesh->getChartIdx(region->triangles.front(), textureUnit);
    for (unsigned t : region->triangles)
      if (mesh->getChartIdx(t, textureUnit) != chartIdx) return false;
  }
  return true;
}

bool TriangleGroupRestriction::isFaceBased() const { return false; }

// Stores each region's maximum as well as returning the overall one. It has to run before
// isFeatureDistanceMaximum, which reads the stored values of the neighbours, and again once the
// distances change.
void TriangleGroupRestriction::computeMaxFeatureDistance(double& maxDistance) {
  maxDistance = 0.0;
  for (const auto& region : *regions) {
    const double v = getFeatureDistance(region->id);
    region->maxFeatureDistance = v;
    maxDistance = std::max(maxDistance, v);
  }
  // Forces the border averages to be recomputed. The record order rests on them, so no container
  // sorted by the comparator should be in use across this call.
  for (const SCRSegmentationHalfedge& r : *segmentationHalfedges) r.borderFeatureDistance = -FLT_MAX;
}

unsigned TriangleGroupRestriction::getMaxEntityId() const {
  // Size minus one would wrap around for an empty list.
  return regions->empty() ? kInvalidId : static_cast<unsigned>(regions->size() - 1);
}

Restriction::InverseSegmentationHalfedgeCompareOperator
TriangleGroupRestriction::getInverseSegmentationHalfedgeCompareOperator() const {
  // The record list is shared, so border distances computed by one comparator serve the others
  // too.
  return InverseSegmentationHalfedgeCompareOperator(
      std::make_shared<InverseScrSegmentationHalfedgeCompareOperatorImpl>(mesh, textureUnit,
                                                                          segmentationHalfedges));
}

Restriction::ConstFaceIterator TriangleGroupRestriction::getFaceIterator() const {
  return ConstFaceIterator(std::make_shared<FaceIteratorImpl>(regions));
}

// The largest distance among the region's triangles; the search starts at 0, so the result is not
// negative.
double TriangleGroupRestriction::getFeatureDistance(unsigned region) const {
  const StronglyConnectedRegion* r = regionAt(region);
  if (!r || !mesh || !mesh->hasTriangleFeatureDistances(textureUnit)) return 0.0;
  double d = 0.0;
  for (unsigned t : r->triangles)
    d = std::max(d, static_cast<double>(mesh->getTriangleFeatureDistance(t, textureUnit)));
  return d;
}

// Compares the region's freshly computed distance with the stored maxima of its neighbours,
// visiting each neighbour once however many edges they share. An equal neighbour does not refute
// the maximum.
bool TriangleGroupRestriction::isFeatureDistanceMaximum(unsigned region) const {
  const StronglyConnectedRegion* r = regionAt(region);
  if (!r) return true;
  const double x = getFeatureDistance(region);
  for (auto it = r->neighbourEdges.begin(); it != r->neighbourEdges.end();
       it = r->neighbourEdges.upper_bound(it->first)) {
    if (it->first == kInvalidId) continue;
    const StronglyConnectedRegion* n = regionAt(it->first);
    if (n && n->maxFeatureDistance > x) return false;
  }
  return true;
}

// Appends record ids, to be passed to the record queries, not mesh half-edges.
void TriangleGroupRestriction::collectHalfedges(unsigned region, std::vector<unsigned>& out) const {
  if (const StronglyConnectedRegion* r = regionAt(region))
    out.insert(out.end(), r->halfedges.begin(), r->halfedges.end());
}

unsigned TriangleGroupRestriction::getEntityOfHalfedge(unsigned record) const {
  const SCRSegmentationHalfedge* r = recordAt(record);
  return r ? r->region : kInvalidId;
}

unsigned TriangleGroupRestriction::getOppositeEntity(unsigned record) const {
  const SCRSegmentationHalfedge* r = recordAt(record);
  // kInvalidId has two meanings here, an unknown record or the outside of the mesh;
  // isBoundaryHalfedge tells them apart.
  return r ? r->neighbour : kInvalidId;
}

// One cut edge is enough for the whole border to count as cut.
bool TriangleGroupRestriction::isCutHalfedge(unsigned record) const {
  if (!mesh || !mesh->hasSegmentationEdgeFeatures(textureUnit)) return false;
  bool cut = false;
  forEachRecordEdge(record, [&](unsigned e) {
    if (!cut && mesh->checkSegmentationEdgeFeature(e, segmentation_features::kCut, textureUnit)) cut = true;
  });
  return cut;
}

void TriangleGroupRestriction::clearCutHalfedge(unsigned record) {
  if (!mesh || !mesh->hasSegmentationEdgeFeatures(textureUnit)) return;
  IUVMesh& m = *mesh;
  // The neighbour's record runs over the same edges, so it reads as uncut afterwards too.
  forEachRecordEdge(record, [&](unsigned e) {
    m.removeSegmentationEdgeFeature(e, segmentation_features::kCut, textureUnit);
  });
}

unsigned TriangleGroupRestriction::getSegmentationEdge(unsigned record) const {
  const SCRSegmentationHalfedge* r = recordAt(record);
  if (!r || !r->regionPtr) return kInvalidId;
  // One edge stands for the whole border; callers must not count on which one is found.
  const auto it = r->regionPtr->neighbourEdges.find(r->neighbour);
  return it == r->regionPtr->neighbourEdges.end() ? kInvalidId : it->second;
}

double TriangleGroupRestriction::getArea(unsigned region) const {
  const StronglyConnectedRegion* r = regionAt(region);
  if (!r || !mesh) return 0.0;
  double area = 0.0;
  for (unsigned t : r->triangles) area += static_cast<double>(orbRawMeshTools::calcTriArea(mesh, t));
  return area;
}

bool TriangleGroupRestriction::isBoundaryHalfedge(unsigned record) const {
  const SCRSegmentationHalfedge* r = recordAt(record);
  // An unknown record is not a boundary, although its opposite entity is also kInvalidId.
  return r && r->neighbour == kInvalidId;
}

// Adds up all edges of the border, measured between point positions: edges of 1.5 and 2 give 3.5.
double TriangleGroupRestriction::getEdgeLength(unsigned record) const {
  if (!mesh || textureUnit >= kNumTextureUnits || !mesh->hasSegmentationEdges(textureUnit)) return 0.0;
  double length = 0.0;
  forEachRecordEdge(record, [&](unsigned e) {
    const auto uvs = mesh->getSegmentationEdge(e, textureUnit);
    const auto d = mesh->getPointPositionOfUVPoint(uvs.x) - mesh->getPointPositionOfUVPoint(uvs.y);
    length += static_cast<double>(d.length());
  });
  return length;
}

void TriangleGroupRestriction::insertEdges(unsigned record, std::set<unsigned>& out) const {
  forEachRecordEdge(record, [&](unsigned e) { out.insert(e); });
}

void TriangleGroupRestriction::collectFaces(unsigned region, std::vector<unsigned>& out) const {
  // Appends to what the caller already collected; an unknown region adds nothing.
  if (const StronglyConnectedRegion* r = regionAt(region))
    out.insert(out.end(), r->triangles.begin(), r->triangles.end());
}

}  // namespace orb::uv
