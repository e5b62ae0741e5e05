// Per-step arrays (UV point, point, segmentation edge and triangle values), pinning, flat triangle
// frames and the blended distortion.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "orbuv/mesh/UVMesh.h"

namespace orb::uv {

using arrays::Family;
using arrays::identity;
using arrays::Single;
using orb::geometry::ArrayMemBase;
using orb::geometry::RawDataArray;

// ---- geodesic distances --------------------------------------------------------------------------

bool UVMesh::createGeodesicDistances(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  // A repeated call leaves here, before createPlain, so distances written earlier are not set back
  // to FLT_MAX by this function. The other create methods below begin the same way.
  if (hasGeodesicDistances(unit)) return keepCached(identity(Family::GeodesicDistances, unit));
  // The UV point map must exist already: this method fails without it, whereas
  // createUVPointFeatures, createUVPointMappedIndex and createUVPointScalar create the map
  // themselves.
  if (!hasUVPointToPointMap()) return false;
  const float init = FLT_MAX;
  bool fresh = false;
  RawDataArray* a = createPlain(m_units[unit].geodesicDistances, identity(Family::GeodesicDistances, unit),
                                ArrayMemBase::Float, 1, &init, false, &fresh);
  if (!a) return false;
  // Only a fresh array is tied to the UV point map, which gives it one slot per UV point id. When
  // createPlain hands back an array that was not fresh, the connection is not made a second time.
  if (fresh) m_raw->connect(a, m_uvPointToPointMap);
  return true;
}

bool UVMesh::deleteGeodesicDistances(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  return deleteCached(m_units[unit].geodesicDistances, identity(Family::GeodesicDistances, unit));
}

bool UVMesh::hasGeodesicDistances(unsigned unit) const {
  // The range test has to stand first: the && stops there for a bad unit, so m_units is not
  // indexed past its end.
  return unit < kNumTextureUnits &&
         syncCache(m_units[unit].geodesicDistances, identity(Family::GeodesicDistances, unit));
}

// The lookup goes to m_raw by identity and not through the pointer kept in m_units, so it needs no
// syncCache beforehand. A unit out of range gives null.
IUVMesh::RawDataArray* UVMesh::getGeodesicDistances(unsigned unit) {
  return unit < kNumTextureUnits ? m_raw->getRawDataArray(identity(Family::GeodesicDistances, unit))
                                 : nullptr;
}

const IUVMesh::RawDataArray* UVMesh::getGeodesicDistances(unsigned unit) const {
  return unit < kNumTextureUnits ? m_raw->getRawDataArray(identity(Family::GeodesicDistances, unit))
                                 : nullptr;
}

IUVMesh::ArrayID UVMesh::getGeodesicDistancesArrayID(unsigned unit) const {
  return identity(Family::GeodesicDistances, unit);  // the null identity for a unit of 8 or more
}

// ---- pinning -------------------------------------------------------------------------------------------

bool UVMesh::setUVPointPinned(unsigned uv, bool pinned, unsigned unit) {
  // The feature array may have been deleted or replaced by another holder of the platform mesh.
  if (unit >= kNumTextureUnits || !syncFeatures(unit) || !m_uvPointToPointMap) return false;
  // Both limits are needed. maxId gives the invalid id when the map holds no UV points, and the
  // feature array is a separate array whose length is checked on its own before the slot is
  // touched.
  const unsigned maxUv = m_uvPointToPointMap->maxId();
  if (maxUv == kInvalidId || uv > maxUv || uv >= m_units[unit].uvPointFeatures->numElements()) return false;
  TextureUnitArrays& a = m_units[unit];
  unsigned& value = a.uvPointFeatures->at<unsigned>(uv);
  const bool was = (value & kPinnedUVPoint) != 0;
  // False also means that the pin already had the wanted state, not just that the call failed.
  // True means that the bit was flipped, and the early return keeps a UV point that is pinned
  // twice from being counted twice.
  if (pinned == was) return false;
  if (pinned) {
    value |= kPinnedUVPoint;
    ++a.pinnedCount;
  } else {
    value &= ~kPinnedUVPoint;
    // A pin set by another holder of a shared array was never counted here.
    if (a.pinnedCount > 0) --a.pinnedCount;
  }
  return true;
}

bool UVMesh::hasPinnedUVPoints(unsigned unit) const {
  if (unit >= kNumTextureUnits) return false;
  // The result is dropped on purpose of order alone: the sync has to run before pinnedCount is
  // read, and the answer then comes from the count without a walk over the feature array.
  syncFeatures(unit);
  return m_units[unit].pinnedCount > 0;
}

// Packs the pin state of one corner over all units into a mask. A bit stands for the next unit
// that has both UV triangles and features, not for the unit number: if only units 0 and 2 have
// them, unit 0 gives bit 0 and unit 2 gives bit 1, so a pin in unit 2 alone yields 2.
unsigned UVMesh::getEdgePinnedMask(unsigned edge) const {
  unsigned mask = 0, bit = 1;
  const unsigned units = std::min(numTexCoordSets(), kNumTextureUnits);
  for (unsigned u = 0; u < units; ++u) {
    if (!hasUVTriangles(u) || !hasUVPointFeatures(u)) continue;
    const unsigned uv = uvTri(edge, u);
    // A corner without a UV point, or one whose UV point lies beyond the feature array, counts as
    // unpinned. Its unit still uses up a bit, because the shift below runs either way.
    if (uv != kInvalidId && uv < m_units[u].uvPointFeatures->numElements() && isUVPointPinned(uv, u))
      mask |= bit;
    bit <<= 1;
  }
  return mask;
}

// Counterpart of getEdgePinnedMask with the same packing, so a mask fits only while the same units
// have UV triangles and features as when it was read. Clear bits unpin: with units 0 and 2 taking
// part, mask 2 unpins the corner's UV point in unit 0 and pins the one in unit 2. The pin belongs
// to the UV point, so other corners that share it are affected too.
void UVMesh::setEdgePinnedMask(unsigned edge, unsigned mask) {
  unsigned bit = 1;
  const unsigned units = std::min(numTexCoordSets(), kNumTextureUnits);
  for (unsigned u = 0; u < units; ++u) {
    if (!hasUVTriangles(u) || !hasUVPointFeatures(u)) continue;
    const unsigned uv = uvTri(edge, u);
    if (uv != kInvalidId) setUVPointPinned(uv, (mask & bit) != 0, u);
    // The shift must match the one in getEdgePinnedMask: skipped units do not reach it, while a
    // corner without a UV point does.
    bit <<= 1;
  }
}

// ---- UV point features -----------------------------------------------------------------------------

bool UVMesh::createUVPointFeatures(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  if (hasUVPointFeatures(unit)) return keepCached(identity(Family::UVPointFeatures, unit));
  if (!createUVPointToPointMap()) return false;
  const unsigned zero = 0;
  bool fresh = false;
  RawDataArray* a = createPlain(m_units[unit].uvPointFeatures, identity(Family::UVPointFeatures, unit),
                                ArrayMemBase::UnsignedValue, 1, &zero, false, &fresh);
  if (!a) return false;
  if (fresh) m_raw->connect(a, m_uvPointToPointMap);
  // Counted even when the array is not fresh, since an array that already existed may carry pins
  // that this mesh has not counted.
  m_units[unit].pinnedCount = countPins(a);
  return true;
}

bool UVMesh::deleteUVPointFeatures(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  // The count describes the contents of the feature array, so it is cleared together with it;
  // otherwise hasPinnedUVPoints could go on reporting pins of an array that is gone.
  m_units[unit].pinnedCount = 0;
  return deleteCached(m_units[unit].uvPointFeatures, identity(Family::UVPointFeatures, unit));
}

bool UVMesh::hasUVPointFeatures(unsigned unit) const { return unit < kNumTextureUnits && syncFeatures(unit); }

void UVMesh::setUVPointFeature(unsigned uv, unsigned value, unsigned unit) {
  if (unit >= kNumTextureUnits) return;
  // The pin has to go through setUVPointPinned before the whole value is stored. That call
  // compares the old bit with the new one to adjust pinnedCount; after a plain store the two would
  // be equal and the count would miss the change.
  setUVPointPinned(uv, (value & kPinnedUVPoint) != 0, unit);
  if (!m_units[unit].uvPointFeatures) return;
  m_units[unit].uvPointFeatures->at<unsigned>(uv) = value;
}

void UVMesh::addUVPointFeature(unsigned uv, unsigned bits, unsigned unit) {
  if (unit >= kNumTextureUnits) return;
  // Same order as in setUVPointFeature: the pin bit is counted first, and the plain OR below then
  // finds it already set. Bits outside the argument stay as they are.
  if (bits & kPinnedUVPoint) setUVPointPinned(uv, true, unit);
  if (!m_units[unit].uvPointFeatures) return;
  m_units[unit].uvPointFeatures->at<unsigned>(uv) |= bits;
}

void UVMesh::removeUVPointFeature(unsigned uv, unsigned bits, unsigned unit) {
  if (unit >= kNumTextureUnits) return;
  // Unpinning comes before the mask below clears the bit, or setUVPointPinned would see no change
  // and leave pinnedCount too high.
  if (bits & kPinnedUVPoint) setUVPointPinned(uv, false, unit);
  if (!m_units[unit].uvPointFeatures) return;
  m_units[unit].uvPointFeatures->at<unsigned>(uv) &= ~bits;
}

// ---- UV point values --------------------------------------------------------------------------------

bool UVMesh::createUVPointMappedIndex() {
  if (hasUVPointMappedIndex()) return keepCached(identity(Single::UVPointMappedIndex0));
  if (!createUVPointToPointMap()) return false;
  const int init = -1;
  bool fresh = false;
  RawDataArray* a = createPlain(m_uvPointMappedIndex, identity(Single::UVPointMappedIndex0),
                                ArrayMemBase::Int, 1, &init, false, &fresh);
  if (!a) return false;
  if (fresh) m_raw->connect(a, m_uvPointToPointMap);
  return true;
}

bool UVMesh::deleteUVPointMappedIndex() {
  return deleteCached(m_uvPointMappedIndex, identity(Single::UVPointMappedIndex0));
}

bool UVMesh::hasUVPointMappedIndex() const {
  return syncCache(m_uvPointMappedIndex, identity(Single::UVPointMappedIndex0));
}

// Returns false only when there is no array to reset. A missing or empty UV point map is a success
// with nothing to do.
bool UVMesh::resetUVPointMappedIndex() {
  if (!hasUVPointMappedIndex()) return false;
  if (!hasUVPointToPointMap()) return true;
  const unsigned maxUv = m_uvPointToPointMap->maxId();
  if (maxUv == kInvalidId) return true;
  // maxUv is an id and not a count, hence the + 1. The smaller length wins: a highest id of 9 with
  // an array of 8 elements resets slots 0 to 7. Slots of freed ids below the maximum are reset as
  // well.
  const unsigned n = std::min(maxUv + 1, m_uvPointMappedIndex->numElements());
  for (unsigned i = 0; i < n; ++i) m_uvPointMappedIndex->at<int>(i) = -1;
  return true;
}

bool UVMesh::createUVPointScalar() {
  if (hasUVPointScalar()) return keepCached(identity(Single::UVPointScalar));
  if (!createUVPointToPointMap()) return false;
  const double init = 0.0;
  bool fresh = false;
  RawDataArray* a = createPlain(m_uvPointScalar, identity(Single::UVPointScalar), ArrayMemBase::Double, 1,
                                &init, false, &fresh);
  if (!a) return false;
  if (fresh) m_raw->connect(a, m_uvPointToPointMap);
  return true;
}

bool UVMesh::deleteUVPointScalar() { return deleteCached(m_uvPointScalar, identity(Single::UVPointScalar)); }

bool UVMesh::hasUVPointScalar() const { return syncCache(m_uvPointScalar, identity(Single::UVPointScalar)); }

// Works like resetUVPointMappedIndex but writes the caller's value. The array's own default
// remains 0.0, whatever value is passed here.
bool UVMesh::resetUVPointScalar(double value) {
  if (!hasUVPointScalar()) return false;
  if (!hasUVPointToPointMap()) return true;
  const unsigned maxUv = m_uvPointToPointMap->maxId();
  if (maxUv == kInvalidId) return true;
  const unsigned n = std::min(maxUv + 1, m_uvPointScalar->numElements());
  for (unsigned i = 0; i < n; ++i) m_uvPointScalar->at<double>(i) = value;
  return true;
}

// ---- point values ------------------------------------------------------------------------------------

bool UVMesh::createPointGeodesicValue() {
  if (hasPointGeodesicValue()) return keepCached(identity(Single::PointGeodesicValue));
  // Point values start at 0, unlike the distances per UV point, which start at FLT_MAX; a zero
  // here therefore does not show whether a value was written. The array follows the mesh points
  // and needs no UV data.
  const float init = 0.0f;
  bool fresh = false;
  RawDataArray* a = createPlain(m_pointGeodesicValue, identity(Single::PointGeodesicValue),
                                ArrayMemBase::Float, 1, &init, false, &fresh);
  if (!a) return false;
  if (fresh) m_raw->connectToPoints(a);
  return true;
}

bool UVMesh::deletePointGeodesicValue() {
  return deleteCached(m_pointGeodesicValue, identity(Single::PointGeodesicValue));
}

bool UVMesh::hasPointGeodesicValue() const {
  return syncCache(m_pointGeodesicValue, identity(Single::PointGeodesicValue));
}

IUVMesh::ArrayID UVMesh::getPointGeodesicValueArrayID() const { return identity(Single::PointGeodesicValue); }

bool UVMesh::createPointPredecessor() {
  if (hasPointPredecessor()) return keepCached(identity(Single::PointPredecessor));
  // Starting from the invalid id keeps an unwritten slot from being taken for a link to point 0.
  const unsigned init = kInvalidId;
  bool fresh = false;
  RawDataArray* a = createPlain(m_pointPredecessor, identity(Single::PointPredecessor),
                                ArrayMemBase::UnsignedId, 1, &init, false, &fresh);
  if (!a) return false;
  if (fresh) m_raw->connectToPoints(a);
  return true;
}

bool UVMesh::deletePointPredecessor() {
  return deleteCached(m_pointPredecessor, identity(Single::PointPredecessor));
}

bool UVMesh::hasPointPredecessor() const {
  return syncCache(m_pointPredecessor, identity(Single::PointPredecessor));
}

IUVMesh::ArrayID UVMesh::getPointPredecessorArrayID() const { return identity(Single::PointPredecessor); }

// ---- normal deviations ---------------------------------------------------------------------------------

bool UVMesh::createNormalDeviations(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  if (hasNormalDeviations(unit)) return keepCached(identity(Family::NormalDeviations, unit));
  // The array hangs on the unit's segmentation edges, which must exist already.
  if (!hasSegmentationEdges(unit)) return false;
  const float zero = 0.0f;
  bool fresh = false;
  RawDataArray* a = createPlain(m_units[unit].normalDeviations, identity(Family::NormalDeviations, unit),
                                ArrayMemBase::Float, 1, &zero, false, &fresh);
  if (!a) return false;
  if (fresh) m_raw->connect(a, m_units[unit].segmentationEdges);
  return true;
}

bool UVMesh::deleteNormalDeviations(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  return deleteCached(m_units[unit].normalDeviations, identity(Family::NormalDeviations, unit));
}

bool UVMesh::hasNormalDeviations(unsigned unit) const {
  return unit < kNumTextureUnits &&
         syncCache(m_units[unit].normalDeviations, identity(Family::NormalDeviations, unit));
}

// ---- triangle values -----------------------------------------------------------------------------------

bool UVMesh::createTriangleFeatureDistances(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  if (hasTriangleFeatureDistances(unit)) return keepCached(identity(Family::TriangleFeatureDistances, unit));
  bool fresh = false;
  // No initial value is passed here, unlike for the distortion and the atlas, so callers should
  // write a distance before they rely on one.
  RawDataArray* a =
      createPlain(m_units[unit].triangleFeatureDistances, identity(Family::TriangleFeatureDistances, unit),
                  ArrayMemBase::Float, 1, nullptr, false, &fresh);
  if (!a) return false;
  if (fresh) m_raw->connectToTriangles(a);
  return true;
}

bool UVMesh::deleteTriangleFeatureDistances(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  return deleteCached(m_units[unit].triangleFeatureDistances,
                      identity(Family::TriangleFeatureDistances, unit));
}

bool UVMesh::hasTriangleFeatureDistances(unsigned unit) const {
  return unit < kNumTextureUnits &&
         syncCache(m_units[unit].triangleFeatureDistances, identity(Family::TriangleFeatureDistances, unit));
}

bool UVMesh::createEdgeWeights() {
  if (hasEdgeWeights()) return keepCached(identity(Single::EdgeWeights));
  bool fresh = false;
  // Three doubles per triangle and no initial value. The array follows the triangles and not a
  // table of edges, so a side shared by two triangles has a separate slot in each of them.
  RawDataArray* a = createPlain(m_edgeWeights, identity(Single::EdgeWeights), ArrayMemBase::Double, 3,
                                nullptr, false, &fresh);
  if (!a) return false;
  if (fresh) m_raw->connectToTriangles(a);
  return true;
}

bool UVMesh::deleteEdgeWeights() { return deleteCached(m_edgeWeights, identity(Single::EdgeWeights)); }

IUVMesh::ArrayID UVMesh::getEdgeWeightsArrayID() const { return identity(Single::EdgeWeights); }

bool UVMesh::hasEdgeWeights() const { return syncCache(m_edgeWeights, identity(Single::EdgeWeights)); }

// ---- triangle frames --------------------------------------------------------------------------------------

bool UVMesh::createTriangle2DPositions() {
  if (hasTriangle2DPositions()) return keepCached(identity(Single::Triangle2DPositions));
  // DBL_MAX marks a triangle without a frame. hasValidTriangle2DPositions looks for exactly this
  // value, so the two must stay in step.
  const Vec2d init[3] = {{DBL_MAX, DBL_MAX}, {DBL_MAX, DBL_MAX}, {DBL_MAX, DBL_MAX}};
  bool fresh = false;
  RawDataArray* a = createPlain(m_triangle2DPositions, identity(Single::Triangle2DPositions),
                                ArrayMemBase::Bytes, 3, init, false, &fresh);
  if (!a) return false;
  // Frames are computed only for a fresh array. One that existed before keeps its contents, and
  // later changes to point positions are not picked up by calling this again.
  if (!fresh) return true;
  m_raw->connectToTriangles(a);

  // Every non-degenerate triangle laid flat: first corner at the origin, second on the +x axis.
  for (auto it = triangleStart(); it.valid(); ++it) {
    const unsigned t = *it;
    // Skipped triangles keep the DBL_MAX marker from the initial value.
    if (isTriangleDegenerated(t)) continue;
    const Vec3u& tri = triangle(t);
    const Vec3d q0(point(tri.x)), q1(point(tri.y)), q2(point(tri.z));
    const Vec3d e1 = q1 - q0, e2 = q2 - q0;
    const double l1 = e1.length(), l2 = e2.length();
    // Cosine of the angle at the first corner. A side of length zero makes this 0 / 0, which is
    // not a number; it is replaced by -1, and the area test below then drops the triangle.
    double k = e2.dot(e1) / (l2 * l1);
    if (std::isnan(k)) k = -1.0;
    // Rounding can push the quotient of nearly parallel sides slightly past 1 or -1, where acos
    // would return NaN.
    k = std::clamp(k, -1.0, 1.0);
    const double theta = std::acos(k);
    // The angle lies between 0 and pi, so the third corner lands on or above the x axis whichever
    // way the triangle faces in space. Sides of 3 and 4 at a right angle give (0, 0), (3, 0) and,
    // up to rounding, (0, 4).
    const Vec2d p0(0.0, 0.0), p1(l1, 0.0), p2(l2 * std::cos(theta), l2 * std::sin(theta));
    // Twice the signed area, which here comes down to l1 * p2.y: 12 for the 3 by 4 right triangle.
    // The limit below is absolute and so depends on the scale of the mesh: a right triangle with
    // both legs 1e-5 long gives 1e-10 and gets no frame.
    const double area2 = (p2.x - p1.x) * (p0.y - p1.y) - (p0.x - p1.x) * (p2.y - p1.y);
    // Too small, or not a number (infinite or NaN coordinates): the triangle keeps no frame.
    if (!(std::fabs(area2) >= 1e-8)) continue;
    setTriangle2DPositions(t, p0, p1, p2);
  }
  return true;
}

bool UVMesh::deleteTriangle2DPositions() {
  return deleteCached(m_triangle2DPositions, identity(Single::Triangle2DPositions));
}

bool UVMesh::hasTriangle2DPositions() const {
  return syncCache(m_triangle2DPositions, identity(Single::Triangle2DPositions));
}

// One marked coordinate is enough to reject the frame. The exact comparison works because the
// marker is stored and never computed.
bool UVMesh::hasValidTriangle2DPositions(unsigned triangle) const {
  const std::array<Vec2d, 3> p = getTriangle2DPositions(triangle);
  for (const Vec2d& v : p)
    if (v.x == DBL_MAX || v.y == DBL_MAX) return false;
  return true;
}

bool UVMesh::createTriangle2DRotations() {
  if (hasTriangle2DRotations()) return keepCached(identity(Single::Triangle2DRotations));
  const double init[2] = {1.0, 0.0};
  bool fresh = false;
  RawDataArray* a = createPlain(m_triangle2DRotations, identity(Single::Triangle2DRotations),
                                ArrayMemBase::Double, 2, init, false, &fresh);
  if (!a) return false;
  if (fresh) m_raw->connectToTriangles(a);
  return true;
}

bool UVMesh::deleteTriangle2DRotations() {
  return deleteCached(m_triangle2DRotations, identity(Single::Triangle2DRotations));
}

bool UVMesh::hasTriangle2DRotations() const {
  return syncCache(m_triangle2DRotations, identity(Single::Triangle2DRotations));
}

// ---- distortion and atlas
// ----------------------------------------------------------------------------------

bool UVMesh::createTriangleDistortion(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  if (hasTriangleDistortion(unit)) return keepCached(identity(Family::TriangleDistortion, unit));
  // Both values start at DBL_MAX, which getBlendedTriangleDistortion reads as not computed.
  const double init[2] = {DBL_MAX, DBL_MAX};
  bool fresh = false;
  RawDataArray* a = createPlain(m_units[unit].triangleDistortion, identity(Family::TriangleDistortion, unit),
                                ArrayMemBase::Double, 2, init, false, &fresh);
  if (!a) return false;
  if (fresh) m_raw->connectToTriangles(a);
  return true;
}

bool UVMesh::deleteTriangleDistortion(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  return deleteCached(m_units[unit].triangleDistortion, identity(Family::TriangleDistortion, unit));
}

bool UVMesh::hasTriangleDistortion(unsigned unit) const {
  return unit < kNumTextureUnits &&
         syncCache(m_units[unit].triangleDistortion, identity(Family::TriangleDistortion, unit));
}

// Mixes the two stored distortion values linearly: weight 0 gives the first and weight 1 the
// second. The pair (2, 4) with weight 0.25 gives 2.5, and a maxValue of 2 then lowers that to
// 1.99999.
double UVMesh::getBlendedTriangleDistortion(unsigned triangle, double weight, double maxValue,
                                            unsigned unit) const {
  const Vec2d& d = getTriangleDistortion(triangle, unit);
  if (std::max(std::fabs(d.x), std::fabs(d.y)) == DBL_MAX) return 1e-5;  // not computed
  double b = (1.0 - weight) * d.x + weight * d.y;
  // A maxValue of 1e-5 or less, or NaN, turns off both limits, so the raw blend is returned and
  // may be below 1e-5.
  if (!(maxValue > 1e-5)) return b;
  b = std::min(b, maxValue - 1e-5);
  // The lower limit is applied last and wins over the upper one. With maxValue 1.5e-5 the line
  // above caps the blend at 5e-6, and this one lifts it to 1e-5, which is still below maxValue.
  return b < 1e-5 ? 1e-5 : b;
}

bool UVMesh::createTriangleAtlas(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  if (hasTriangleAtlas(unit)) return keepCached(identity(Family::TriangleAtlas, unit));
  // Triangles start with atlas value 0, so an unwritten slot cannot be told from one that was set
  // to 0.
  const unsigned zero = 0;
  bool fresh = false;
  RawDataArray* a = createPlain(m_units[unit].triangleAtlas, identity(Family::TriangleAtlas, unit),
                                ArrayMemBase::UnsignedValue, 1, &zero, false, &fresh);
  if (!a) return false;
  if (fresh) m_raw->connectToTriangles(a);
  return true;
}

bool UVMesh::deleteTriangleAtlas(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  return deleteCached(m_units[unit].triangleAtlas, identity(Family::TriangleAtlas, unit));
}

bool UVMesh::hasTriangleAtlas(unsigned unit) const {
  return unit < kNumTextureUnits &&
         syncCache(m_units[unit].triangleAtlas, identity(Family::TriangleAtlas, unit));
}

}  // namespace orb::uv
