/*
 * Presents a chart to a segmentation with triangles as the entities and mesh half-edges as the
 * links between them. Mesh, texture unit and chart are the shared state; setChart indexes the
 * chart's triangles once a mesh is there too, and isInCurrentChart renews that index when it finds
 * it outdated. Cut, boundary and length queries pass from half-edge to segmentation edge through
 * one guarded lookup, so a bad id or a missing table gives a neutral answer. The comparator ranks
 * half-edges by four cached keys, largest first.
 */
#include "orbuv/segmentation/Restriction.h"

#include <algorithm>
#include <cmath>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/ChartMeshes.h"
#include "orbuv/tools/MeshMeasures.h"

namespace orb::uv {

using orb::geometry::IRawMesh;

namespace {

// Width of one bucket in quantise: keys 0.5e-8 and 0.9e-8 both fall in bucket 0, while 1.1e-8
// falls in bucket 1.
constexpr double kKeyTolerance = 1e-8;

// Half-edge ids run three per triangle, so id 7 belongs to triangle 2 (7 / 3). The sentinel is
// rejected before the division, which would turn it into a number no longer recognisable as
// invalid.
bool isHalfEdgeOf(const IUVMesh& mesh, unsigned e) { return e != kInvalidId && mesh.isValidTriangle(e / 3); }

// The segmentation edge of a half-edge; none without one or without the lookup tables.
unsigned segmentationEdgeOf(const IUVMesh& mesh, unsigned halfedge, unsigned unit) {
  // The unit is tested first so that the table queries see only units in range, and the lookup
  // runs only once all three tables are known to exist.
  if (unit >= kNumTextureUnits || !isHalfEdgeOf(mesh, halfedge) || !mesh.hasUVTriangles(unit) ||
      !mesh.hasSegmentationEdges(unit) || !mesh.hasSegmentationEdgeBackRefs(unit))
    return kInvalidId;
  return mesh.findSegmentationEdge(halfedge, unit);
}

// A key quantised to the tolerance: keys closer than the tolerance usually share a bucket, and the
// order stays a strict weak ordering (each key maps to one bucket).
// NaN goes below every number.
double quantise(double k) { return std::isnan(k) ? -HUGE_VAL : std::floor(k / kKeyTolerance); }

}  // namespace

// ---- face iterator ------------------------------------------------------------------------------

Restriction::FaceIteratorImpl::FaceIteratorImpl(std::shared_ptr<Chart> chart) : chart(std::move(chart)) {}
Restriction::FaceIteratorImpl::~FaceIteratorImpl() = default;

// With no chart, or past its last triangle, the result is kInvalidId instead of a read out of
// range.
unsigned Restriction::FaceIteratorImpl::get() const {
  return atEnd() ? kInvalidId : chart->triangles[position];
}

void Restriction::FaceIteratorImpl::advance() {
  if (!atEnd()) ++position;
}

// The size is read anew on each call from the shared chart, so triangles appended during a walk
// are visited too.
bool Restriction::FaceIteratorImpl::atEnd() const { return !chart || position >= chart->triangles.size(); }

Restriction::ConstFaceIterator::ConstFaceIterator(std::shared_ptr<FaceIteratorImpl> impl)
    : impl(std::move(impl)) {}
Restriction::ConstFaceIterator::~ConstFaceIterator() = default;

unsigned Restriction::ConstFaceIterator::operator*() const { return impl ? impl->get() : kInvalidId; }
// Returns the same id as operator*, by value; there is no object to point to.
unsigned Restriction::ConstFaceIterator::operator->() const { return impl ? impl->get() : kInvalidId; }

// The position lives in the shared impl, so whatever else holds that impl moves on as well.
Restriction::ConstFaceIterator& Restriction::ConstFaceIterator::operator++() {
  if (impl) impl->advance();
  return *this;
}

bool Restriction::ConstFaceIterator::atEnd() const { return !impl || impl->atEnd(); }

// ---- inverse half-edge comparator ---------------------------------------------------------------

Restriction::InverseSegmentationHalfedgeCompareOperatorImpl::InverseSegmentationHalfedgeCompareOperatorImpl(
    std::shared_ptr<IUVMesh> mesh, unsigned textureUnit)
    : mesh(std::move(mesh)), textureUnit(textureUnit) {}

Restriction::InverseSegmentationHalfedgeCompareOperatorImpl::
    ~InverseSegmentationHalfedgeCompareOperatorImpl() = default;

// Four keys describe the segmentation edge of half-edge x. Key 0 is the largest feature distance
// of the triangles across it, key 1 the largest geodesic distance of its two UV ends, key 2 the
// largest dot product between the normal of x's triangle and those across, and key 3 the largest
// geodesic distance at the UV points of the triangles across. A key that no data raises keeps its
// default.
Restriction::InverseSegmentationHalfedgeCompareOperatorImpl::Keys
Restriction::InverseSegmentationHalfedgeCompareOperatorImpl::computeKeys(unsigned x) const {
  Keys keys;
  if (!mesh) return keys;
  const IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  const unsigned s = segmentationEdgeOf(m, x, unit);
  // Half-edges without a segmentation edge all keep the default keys, so among themselves the
  // comparator falls back to id order.
  if (s == kInvalidId) return keys;
  const unsigned t = x / 3;
  const bool featureDistances = m.hasTriangleFeatureDistances(unit);
  const bool geodesics = m.hasGeodesicDistances(unit);
  // A NaN fails the comparison and so leaves the key as it was.
  auto raise = [](double& key, double v) {
    if (v > key) key = v;
  };

  if (geodesics) {
    const auto uvs = m.getSegmentationEdge(s, unit);
    for (unsigned uv : {uvs.x, uvs.y})
      if (uv != kInvalidId) raise(keys.value[1], m.getGeodesicDistance(uv, unit));
  }
  // The other triangles need the half-edges of the segmentation edge.
  if (!m.hasSegmentationEdgeToEdgeBackRefs(unit)) return keys;
  const auto normal = m.triangleNormal(t, true);
  for (unsigned h : m.getSegmentationEdgeToEdgeBackRefs(s, unit)) {
    const unsigned o = h / 3;
    // Skipping the half-edge's own triangle makes keys 0, 2 and 3 measure just the other side of
    // the edge.
    if (o == t || !m.isValidTriangle(o)) continue;
    if (featureDistances) raise(keys.value[0], m.getTriangleFeatureDistance(o, unit));
    raise(keys.value[2], normal.dot(m.triangleNormal(o, true)));
    if (geodesics)
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned uv = m.edgeUVPoint(3 * o + k, unit);
        if (uv != kInvalidId) raise(keys.value[3], m.getGeodesicDistance(uv, unit));
      }
  }
  return keys;
}

// Block of 4096 key slots, allocated when one of its half-edges is first compared, so unused id
// ranges cost one pointer per page. The known flags tell computed slots from those still at their
// defaults.
struct Restriction::InverseSegmentationHalfedgeCompareOperatorImpl::KeyPage {
  static constexpr unsigned kBits = 12;
  Keys keys[1u << kBits];
  bool known[1u << kBits] = {};
};

// Computes the keys of a half-edge on first request and serves them from the cache afterwards. The
// order therefore stays fixed while a sorted container uses it, but later changes to the mesh's
// distances need a new comparator. The cache is written although the method is const, so threads
// must not share one impl without locking.
const Restriction::InverseSegmentationHalfedgeCompareOperatorImpl::Keys&
Restriction::InverseSegmentationHalfedgeCompareOperatorImpl::quantisedKeys(unsigned halfedge) const {
  // Half-edge 5000 lands on page 1, slot 904 (5000 - 4096).
  const unsigned page = halfedge >> KeyPage::kBits, slot = halfedge & ((1u << KeyPage::kBits) - 1);
  if (page >= keyPages.size()) keyPages.resize(std::size_t(page) + 1);
  std::unique_ptr<KeyPage>& p = keyPages[page];
  if (!p) p = std::make_unique<KeyPage>();
  if (!p->known[slot]) {
    Keys keys = computeKeys(halfedge);
    // Storing buckets instead of raw values lets operator() compare with plain inequality.
    for (double& k : keys.value) k = quantise(k);
    p->keys[slot] = keys;
    p->known[slot] = true;
  }
  return p->keys[slot];
}

// True when a comes before b: the first differing key decides, larger first, and a full tie goes
// to the smaller id. Keys (5, 0, 0, 0) precede (3, 9, 9, 9) because key 0 already differs. The id
// step keeps distinct half-edges from comparing as equivalent, which would make a set drop one of
// them.
bool Restriction::InverseSegmentationHalfedgeCompareOperatorImpl::operator()(unsigned a, unsigned b) const {
  if (a == b) return false;
  const Keys& ka = quantisedKeys(a);
  // The reference ka survives this second lookup even if keyPages grows, because the pages are
  // held by pointer and do not move.
  const Keys& kb = quantisedKeys(b);
  for (int i = 0; i < 4; ++i)
    if (ka.value[i] != kb.value[i]) return ka.value[i] > kb.value[i];
  return a < b;
}

Restriction::InverseSegmentationHalfedgeCompareOperator::InverseSegmentationHalfedgeCompareOperator(
    std::shared_ptr<InverseSegmentationHalfedgeCompareOperatorImpl> impl)
    : impl(std::move(impl)) {}

Restriction::InverseSegmentationHalfedgeCompareOperator::~InverseSegmentationHalfedgeCompareOperator() =
    default;

bool Restriction::InverseSegmentationHalfedgeCompareOperator::operator()(unsigned a, unsigned b) const {
  return impl ? (*impl)(a, b) : a < b;
}

// ---- restriction --------------------------------------------------------------------------------

Restriction::Restriction() = default;
Restriction::~Restriction() = default;

// The copy is empty: mesh, unit and chart have to be set on it again.
std::shared_ptr<Restriction> Restriction::clone() const { return std::make_shared<Restriction>(); }

void Restriction::clear() {}

void Restriction::setRawMesh(std::shared_ptr<IUVMesh> m) {
  mesh = std::move(m);
  // Positions indexed for the previous mesh no longer apply; the null pointer makes the next
  // isInCurrentChart with a chart rebuild them.
  indexedChart = nullptr;
}

void Restriction::setTextureUnit(unsigned unit) { textureUnit = unit; }

void Restriction::setChart(std::shared_ptr<Chart> c) {
  clear();
  chart = std::move(c);
  // When no mesh is set yet the index stays unbuilt, and the null pointer keeps a stale one from
  // being taken for this chart's.
  indexedChart = nullptr;
  if (chart && mesh) indexChartTriangles();
}

bool Restriction::hasRegions() const { return false; }

bool Restriction::isHalfedgeAllowed(unsigned halfedge) const {
  if (!mesh) return false;
  const unsigned maxEdge = mesh->maxEdgeId();
  // The maximum id is inclusive. The sentinel has to be excluded, or on a mesh without edges every
  // id would pass.
  return maxEdge != kInvalidId && halfedge <= maxEdge;
}

bool Restriction::isSegmentationEdgeAllowed(unsigned edge) const {
  // A unit that is not set (kInvalidId) would ask whether any unit has the table.
  if (!mesh || textureUnit >= kNumTextureUnits || !mesh->hasSegmentationEdges(textureUnit)) return false;
  const unsigned maxEdge = mesh->maxSegmentationEdgeId(textureUnit);
  return maxEdge != kInvalidId && edge <= maxEdge;
}

void Restriction::splitEdges(std::vector<unsigned> const& halfedges) {
  if (!mesh) return;
  utils::splitEdges(mesh, halfedges, {}, textureUnit);
}

void Restriction::isSegmentationConsistent() {}

bool Restriction::isFaceBased() const { return false; }

// Leaves the argument as it came, so the caller must initialise it; the region version overwrites
// it.
void Restriction::computeMaxFeatureDistance(double&) {}

unsigned Restriction::getMaxEntityId() const { return mesh ? mesh->maxTriangleId() : kInvalidId; }

Restriction::InverseSegmentationHalfedgeCompareOperator
Restriction::getInverseSegmentationHalfedgeCompareOperator() const {
  // Mesh and unit are captured here, and each comparator starts with an empty key cache.
  return InverseSegmentationHalfedgeCompareOperator(
      std::make_shared<InverseSegmentationHalfedgeCompareOperatorImpl>(mesh, textureUnit));
}

Restriction::ConstFaceIterator Restriction::getFaceIterator() const {
  return ConstFaceIterator(std::make_shared<FaceIteratorImpl>(chart));
}

double Restriction::getFeatureDistance(unsigned entity) const {
  if (!mesh || !mesh->isValidTriangle(entity) || !mesh->hasTriangleFeatureDistances(textureUnit)) return 0.0;
  return static_cast<double>(mesh->getTriangleFeatureDistance(entity, textureUnit));
}

// Looks at the triangles around the UV points of the three corners. Only a strictly larger
// distance refutes the maximum, so two neighbours that both hold 2.0 can both be maxima. With the
// data missing the answer is true.
bool Restriction::isFeatureDistanceMaximum(unsigned entity) const {
  if (!mesh || !mesh->isValidTriangle(entity) || !mesh->hasUVTriangles(textureUnit) ||
      !mesh->hasTriangleFeatureDistances(textureUnit))
    return true;
  const double d = getFeatureDistance(entity);
  for (unsigned i = 0; i < 3; ++i) {
    const unsigned uv = mesh->edgeUVPoint(3 * entity + i, textureUnit);
    if (uv == kInvalidId) continue;
    for (auto it = mesh->uvPointIterator(uv, textureUnit); !it.stop(); ++it) {
      const unsigned t = IRawMesh::triangleFromEdge(*it);
      if (static_cast<double>(mesh->getTriangleFeatureDistance(t, textureUnit)) > d) return false;
    }
  }
  return true;
}

void Restriction::collectHalfedges(unsigned entity, std::vector<unsigned>& out) const {
  if (!mesh || !mesh->isValidTriangle(entity)) return;
  for (unsigned k = 0; k < 3; ++k) {
    const unsigned e = 3 * entity + k;
    // An edge that starts and ends at the same mesh point has no extent and is left out.
    if (mesh->edgeStart(e) != mesh->edgeEnd(e)) out.push_back(e);
  }
}

unsigned Restriction::getEntityOfHalfedge(unsigned halfedge) const {
  return IRawMesh::triangleFromEdge(halfedge);
}

// Fills chartPosition, which maps a triangle id to its index in the chart's list, with kInvalidId
// for the rest. The chart address, data pointer and size are kept so that isInCurrentChart can
// notice a replaced or resized list.
void Restriction::indexChartTriangles() const {
  // Undoes just the slots written last time, so the cost follows the old chart and not the mesh.
  // It must precede the clear, which discards the record of those slots.
  for (unsigned t : indexedTriangles) chartPosition[t] = kInvalidId;
  indexedTriangles.clear();
  indexedChart = chart.get();
  indexedData = chart ? chart->triangles.data() : nullptr;
  indexedSize = chart ? chart->triangles.size() : 0;
  if (!chart || !mesh) return;
  const std::size_t slots = mesh->triangleSlots();
  if (chartPosition.size() < slots) chartPosition.resize(slots, kInvalidId);
  const std::vector<unsigned>& triangles = chart->triangles;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const unsigned t = triangles[i];
    // The first occurrence wins: the list 7, 4, 7 gives 7 position 0 and 4 position 1.
    if (t >= chartPosition.size() || chartPosition[t] != kInvalidId)
      continue;  // not a triangle, or listed twice
    chartPosition[t] = static_cast<unsigned>(i);
    indexedTriangles.push_back(t);
  }
}

// Without a chart there is no limit and every triangle counts as inside. Otherwise the index is
// compared with the current list, rebuilt if they differ, and a stored position is checked against
// the list before it is believed.
bool Restriction::isInCurrentChart(unsigned triangle) const {
  if (!chart) return true;
  const std::vector<unsigned>& triangles = chart->triangles;
  // The last condition covers a mesh that has gained triangles: the id has a slot in the mesh but
  // none yet in the table.
  if (indexedChart != chart.get() || indexedData != triangles.data() || indexedSize != triangles.size() ||
      (mesh && triangle >= chartPosition.size() && triangle < mesh->triangleSlots()))
    indexChartTriangles();
  if (triangle >= chartPosition.size()) return false;
  const unsigned position = chartPosition[triangle];
  if (position == kInvalidId) return false;
  if (triangles[position] == triangle) return true;
  // The list was edited in place since it was indexed.
  indexChartTriangles();
  return chartPosition[triangle] != kInvalidId;
}

// A neighbour outside the current chart is treated like no neighbour, which keeps a walk inside
// the chart. The neighbour is fetched only after regularEdge has accepted the half-edge.
unsigned Restriction::getOppositeEntity(unsigned halfedge) const {
  if (!mesh || !isHalfEdgeOf(*mesh, halfedge) || !mesh->regularEdge(halfedge)) return kInvalidId;
  const unsigned opposite = IRawMesh::triangleFromEdge(mesh->neighbor(halfedge));
  if (!mesh->isValidTriangle(opposite) || !isInCurrentChart(opposite)) return kInvalidId;
  return opposite;
}

// Bit 1 is kCut of SegmentationFeatures.h. It sits on the segmentation edge, so all half-edges of
// that edge give the same answer, and clearCutHalfedge clears it for all of them.
bool Restriction::isCutHalfedge(unsigned halfedge) const {
  if (!mesh) return false;
  const unsigned s = segmentationEdgeOf(*mesh, halfedge, textureUnit);
  return s != kInvalidId && mesh->hasSegmentationEdgeFeatures(textureUnit) &&
         mesh->checkSegmentationEdgeFeature(s, 1u, textureUnit);
}

void Restriction::clearCutHalfedge(unsigned halfedge) {
  if (!mesh) return;
  const unsigned s = segmentationEdgeOf(*mesh, halfedge, textureUnit);
  if (s != kInvalidId && mesh->hasSegmentationEdgeFeatures(textureUnit))
    mesh->removeSegmentationEdgeFeature(s, 1u, textureUnit);
}

unsigned Restriction::getSegmentationEdge(unsigned halfedge) const {
  return mesh ? segmentationEdgeOf(*mesh, halfedge, textureUnit) : kInvalidId;
}

double Restriction::getArea(unsigned entity) const {
  if (!mesh || !mesh->isValidTriangle(entity)) return 0.0;
  return static_cast<double>(orbRawMeshTools::calcTriArea(mesh, entity));
}

// Bit 8 is kBoundary, which TriangleGroupRestriction sets on edges at the mesh border.
bool Restriction::isBoundaryHalfedge(unsigned halfedge) const {
  if (!mesh) return false;
  const unsigned s = segmentationEdgeOf(*mesh, halfedge, textureUnit);
  return s != kInvalidId && mesh->hasSegmentationEdgeFeatures(textureUnit) &&
         mesh->checkSegmentationEdgeFeature(s, 8u, textureUnit);
}

// Measures between the point positions behind the two UV ends, not between UV coordinates.
double Restriction::getEdgeLength(unsigned halfedge) const {
  if (!mesh) return 0.0;
  const unsigned s = segmentationEdgeOf(*mesh, halfedge, textureUnit);
  if (s == kInvalidId) return 0.0;
  const auto uvs = mesh->getSegmentationEdge(s, textureUnit);
  const auto d = mesh->getPointPositionOfUVPoint(uvs.x) - mesh->getPointPositionOfUVPoint(uvs.y);
  return static_cast<double>(d.length());
}

// Half-edges of the same segmentation edge collapse to one entry, as the set holds the edge and
// not the half-edge.
void Restriction::insertEdges(unsigned halfedge, std::set<unsigned>& out) const {
  if (!mesh) return;
  const unsigned s = segmentationEdgeOf(*mesh, halfedge, textureUnit);
  if (s != kInvalidId) out.insert(s);
}

// An entity is itself one triangle here, so it is its own face list; the id is not checked.
void Restriction::collectFaces(unsigned entity, std::vector<unsigned>& out) const { out.push_back(entity); }

}  // namespace orb::uv
