#pragma once

// Inline bodies of UVMesh's hot accessors, included at the end of UVMesh.h (include that header, not
// this one). Their contracts are on the declarations in IUVMesh.h and UVMesh.h.

namespace orb::uv {

inline unsigned UVMesh::numUVPoints() const {
  POLYKIT_ASSERT(m_uvPointToPointMap);
  return m_uvPointToPointMap->size();
}
inline unsigned UVMesh::maxUVPointId() const {
  POLYKIT_ASSERT(m_uvPointToPointMap);
  return m_uvPointToPointMap->maxId();
}
inline void UVMesh::setPointOfUVPoint(unsigned uv, unsigned point) {
  POLYKIT_ASSERT(m_uvPointToPointMap);
  m_uvPointToPointMap->at<unsigned>(uv) = point;
}
inline unsigned UVMesh::getPointOfUVPoint(unsigned uv) const {
  POLYKIT_ASSERT(m_uvPointToPointMap);
  return m_uvPointToPointMap->at<unsigned>(uv);
}
inline const IUVMesh::Vec3f& UVMesh::getPointPositionOfUVPoint(unsigned uv) const {
  return point(getPointOfUVPoint(uv));
}
inline unsigned UVMesh::edgeUVPoint(unsigned edge, unsigned unit) const { return uvTri(edge, unit); }
inline unsigned UVMesh::edgeEndUVPoint(unsigned edge, unsigned unit) const {
  return uvTri(nextEdge(edge), unit);
}
inline bool UVMesh::edgesShareUVPoint(unsigned edgeA, unsigned edgeB, unsigned unit) const {
  return uvTri(edgeA, unit) == uvTri(edgeB, unit);
}
inline IUVMesh::ConstUVPointIterator UVMesh::uvPointIterator(unsigned uv, unsigned unit) const {
  if (unit >= kNumTextureUnits) return ConstUVPointIterator();  // stops at once
  POLYKIT_ASSERT(m_units[unit].uvTriangles);
  unsigned p = getPointOfUVPoint(uv);
  return ConstUVPointIterator(uv, p == kInvalidId ? orb::geometry::IdSpan{} : backRefs(p),
                              m_units[unit].uvTriangles);
}
inline bool UVMesh::isTriangleDegenerated(unsigned triangle) const {
  const Vec3u& t = this->triangle(triangle);
  return t.x == t.y || t.y == t.z || t.x == t.z;
}
inline bool UVMesh::isEdgeDegenerated(unsigned edge) const { return edgeStart(edge) == edgeEnd(edge); }
inline bool UVMesh::isTriangleUnflagged(unsigned triangle) const {
  return !checkTriangleFeature(triangle, 1u);
}

inline IUVMesh::Vec2u UVMesh::getSegmentationEdge(unsigned id, unsigned unit) const {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].segmentationEdges);
  const RawDataArray* a = m_units[unit].segmentationEdges;
  return {a->at<unsigned>(id, 0), a->at<unsigned>(id, 1)};
}
inline const IUVMesh::List& UVMesh::getSegmentationEdgeBackRefs(unsigned uv, unsigned unit) const {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].segmentationEdgeBackRefs);
  return m_units[unit].segmentationEdgeBackRefs->list(uv);
}
inline const IUVMesh::List& UVMesh::getSegmentationEdgeToEdgeBackRefs(unsigned id, unsigned unit) const {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].segmentationEdgeToEdgeBackRefs);
  return m_units[unit].segmentationEdgeToEdgeBackRefs->list(id);
}
inline void UVMesh::setSegmentationEdgeFeature(unsigned id, unsigned value, unsigned unit) {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].segmentationEdgeFeatures);
  m_units[unit].segmentationEdgeFeatures->at<unsigned>(id) = value;
}
inline void UVMesh::addSegmentationEdgeFeature(unsigned id, unsigned bits, unsigned unit) {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].segmentationEdgeFeatures);
  m_units[unit].segmentationEdgeFeatures->at<unsigned>(id) |= bits;
}
inline void UVMesh::removeSegmentationEdgeFeature(unsigned id, unsigned bits, unsigned unit) {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].segmentationEdgeFeatures);
  m_units[unit].segmentationEdgeFeatures->at<unsigned>(id) &= ~bits;
}
inline bool UVMesh::checkSegmentationEdgeFeature(unsigned id, unsigned bits, unsigned unit) const {
  return (getSegmentationEdgeFeature(id, unit) & bits) == bits;
}
inline unsigned UVMesh::getSegmentationEdgeFeature(unsigned id, unsigned unit) const {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].segmentationEdgeFeatures);
  return m_units[unit].segmentationEdgeFeatures->at<unsigned>(id);
}
inline void UVMesh::setGeodesicDistance(unsigned uv, float distance, unsigned unit) {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].geodesicDistances);
  m_units[unit].geodesicDistances->at<float>(uv) = distance;
}
inline float UVMesh::getGeodesicDistance(unsigned uv, unsigned unit) const {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].geodesicDistances);
  return m_units[unit].geodesicDistances->at<float>(uv);
}
inline bool UVMesh::checkUVPointFeature(unsigned uv, unsigned bits, unsigned unit) const {
  return (getUVPointFeature(uv, unit) & bits) == bits;
}
inline unsigned UVMesh::getUVPointFeature(unsigned uv, unsigned unit) const {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].uvPointFeatures);
  return m_units[unit].uvPointFeatures->at<unsigned>(uv);
}
inline bool UVMesh::isUVPointPinned(unsigned uv, unsigned unit) const {
  return checkUVPointFeature(uv, kPinnedUVPoint, unit);
}
inline void UVMesh::setUVPointMappedIndex(unsigned uv, int index) {
  POLYKIT_ASSERT(m_uvPointMappedIndex);
  m_uvPointMappedIndex->at<int>(uv) = index;
}
inline int UVMesh::getUVPointMappedIndex(unsigned uv) const {
  POLYKIT_ASSERT(m_uvPointMappedIndex);
  return m_uvPointMappedIndex->at<int>(uv);
}
inline void UVMesh::setUVPointScalar(unsigned uv, double value) {
  POLYKIT_ASSERT(m_uvPointScalar);
  m_uvPointScalar->at<double>(uv) = value;
}
inline double UVMesh::getUVPointScalar(unsigned uv) const {
  POLYKIT_ASSERT(m_uvPointScalar);
  return m_uvPointScalar->at<double>(uv);
}
inline void UVMesh::setPointGeodesicValue(unsigned point, float value) {
  POLYKIT_ASSERT(m_pointGeodesicValue);
  m_pointGeodesicValue->at<float>(point) = value;
}
inline float UVMesh::getPointGeodesicValue(unsigned point) const {
  POLYKIT_ASSERT(m_pointGeodesicValue);
  return m_pointGeodesicValue->at<float>(point);
}
inline void UVMesh::setPointPredecessor(unsigned point, unsigned predecessor) {
  POLYKIT_ASSERT(m_pointPredecessor);
  m_pointPredecessor->at<unsigned>(point) = predecessor;
}
inline unsigned UVMesh::getPointPredecessor(unsigned point) const {
  POLYKIT_ASSERT(m_pointPredecessor);
  return m_pointPredecessor->at<unsigned>(point);
}
inline void UVMesh::setNormalDeviation(unsigned id, float deviation, unsigned unit) {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].normalDeviations);
  m_units[unit].normalDeviations->at<float>(id) = deviation;
}
inline float UVMesh::getNormalDeviation(unsigned id, unsigned unit) const {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].normalDeviations);
  return m_units[unit].normalDeviations->at<float>(id);
}
inline void UVMesh::setTriangleFeatureDistance(unsigned triangle, float distance, unsigned unit) {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].triangleFeatureDistances);
  m_units[unit].triangleFeatureDistances->at<float>(triangle) = distance;
}
inline float UVMesh::getTriangleFeatureDistance(unsigned triangle, unsigned unit) const {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].triangleFeatureDistances);
  return m_units[unit].triangleFeatureDistances->at<float>(triangle);
}
inline void UVMesh::setEdgeWeight(unsigned edge, double weight) {
  POLYKIT_ASSERT(m_edgeWeights && edge < kInvalidId - 3);
  m_edgeWeights->at<double>(edge / 3, edge % 3) = weight;
}
inline void UVMesh::setTriangleEdgeWeights(unsigned triangle, const Vec3d& weights) {
  POLYKIT_ASSERT(m_edgeWeights);
  m_edgeWeights->at<double>(triangle, 0) = weights.x;
  m_edgeWeights->at<double>(triangle, 1) = weights.y;
  m_edgeWeights->at<double>(triangle, 2) = weights.z;
}
inline double UVMesh::getEdgeWeight(unsigned edge) const {
  POLYKIT_ASSERT(m_edgeWeights && edge < kInvalidId - 3);
  return m_edgeWeights->at<double>(edge / 3, edge % 3);
}
inline void UVMesh::setTriangle2DPositions(unsigned triangle, const Vec2d& p0, const Vec2d& p1,
                                           const Vec2d& p2) {
  POLYKIT_ASSERT(m_triangle2DPositions);
  m_triangle2DPositions->at<Vec2d>(triangle, 0) = p0;
  m_triangle2DPositions->at<Vec2d>(triangle, 1) = p1;
  m_triangle2DPositions->at<Vec2d>(triangle, 2) = p2;
}
inline void UVMesh::setEdge2DPosition(unsigned edge, const Vec2d& position) {
  POLYKIT_ASSERT(m_triangle2DPositions);
  m_triangle2DPositions->at<Vec2d>(edge / 3, edge % 3) = position;
}
inline std::array<IUVMesh::Vec2d, 3> UVMesh::getTriangle2DPositions(unsigned triangle) const {
  POLYKIT_ASSERT(m_triangle2DPositions);
  const RawDataArray* a = m_triangle2DPositions;
  return {a->at<Vec2d>(triangle, 0), a->at<Vec2d>(triangle, 1), a->at<Vec2d>(triangle, 2)};
}
inline const IUVMesh::Vec2d& UVMesh::getEdge2DPosition(unsigned edge) const {
  POLYKIT_ASSERT(m_triangle2DPositions);
  return m_triangle2DPositions->at<Vec2d>(edge / 3, edge % 3);
}
inline void UVMesh::setTriangle2DRotation(unsigned triangle, const Vec2d& rotation) {
  getTriangle2DRotation(triangle) = rotation;
}
inline IUVMesh::Vec2d& UVMesh::getTriangle2DRotation(unsigned triangle) {
  POLYKIT_ASSERT(m_triangle2DRotations);
  return *reinterpret_cast<Vec2d*>(&m_triangle2DRotations->at<double>(triangle, 0));
}
inline const IUVMesh::Vec2d& UVMesh::getTriangle2DRotation(unsigned triangle) const {
  POLYKIT_ASSERT(m_triangle2DRotations);
  return *reinterpret_cast<const Vec2d*>(&m_triangle2DRotations->at<double>(triangle, 0));
}
inline void UVMesh::setTriangleDistortion(unsigned triangle, const Vec2d& distortion, unsigned unit) {
  getTriangleDistortion(triangle, unit) = distortion;
}
inline IUVMesh::Vec2d& UVMesh::getTriangleDistortion(unsigned triangle, unsigned unit) {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].triangleDistortion);
  return *reinterpret_cast<Vec2d*>(&m_units[unit].triangleDistortion->at<double>(triangle, 0));
}
inline const IUVMesh::Vec2d& UVMesh::getTriangleDistortion(unsigned triangle, unsigned unit) const {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].triangleDistortion);
  return *reinterpret_cast<const Vec2d*>(&m_units[unit].triangleDistortion->at<double>(triangle, 0));
}
inline void UVMesh::setTriangleAtlas(unsigned triangle, unsigned atlas, unsigned unit) {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].triangleAtlas);
  m_units[unit].triangleAtlas->at<unsigned>(triangle) = atlas;
}
inline unsigned UVMesh::getTriangleAtlas(unsigned triangle, unsigned unit) const {
  POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].triangleAtlas);
  return m_units[unit].triangleAtlas->at<unsigned>(triangle);
}

}  // namespace orb::uv
