#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "polykit/Array.h"
#include "polykit/ArrayContainer.h"
#include "polykit/BitField.h"
#include "polykit/Export.h"
#include "polykit/Ids.h"
#include "polykit/Math.h"

namespace orb::geometry {

class RawMesh;

using Vec2f = orb::math::Vec2<float>;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;

// Triangles and corner index triples are read as flat arrays of 3 ids per triangle.
static_assert(sizeof(Vec3u) == 3 * sizeof(unsigned), "Vec3<unsigned> must be three packed ids");

// Storage of one triangle mesh: plain arrays indexed by id, read inline by IRawMesh.
struct MeshData {
  struct TexCoordSet {
    bool exists = false;
    bool neighborInfoValid = false;
    std::vector<Vec2f> coords;
    std::vector<unsigned char> valid;  // per coordinate id
    unsigned numValid = 0;
    unsigned maxValid = kInvalidId;  // largest valid id (ids are never reused)
    std::vector<Vec3u> indices;      // per triangle slot; kInvalidId when unset
  };

  // Points: position and validity per id; removed ids stay invalid (ids are never reused, so new
  // half-edges always have the largest ids and back references stay ascending by appending).
  std::vector<Vec3f> points;
  std::vector<unsigned char> pointValid;
  unsigned numValidPoints = 0;
  unsigned maxValidPoint = kInvalidId;  // largest valid id, none when there is none
  // Triangles: three point ids per id (a removed triangle keeps its last point ids).
  std::vector<Vec3u> triangles;
  std::vector<unsigned char> triangleValid;
  unsigned numValidTriangles = 0;
  unsigned maxValidTriangle = kInvalidId;

  // Neighbour information: twin half-edge or marker per half-edge; back references per point
  // (half-edges starting at the point, ascending), kept up to date by every edit.
  bool hasNeighbors = false;
  bool neighborsWithDegenerated = true;  // the rule the twins were built with (edits follow it)
  std::vector<unsigned> twins;           // 3 per triangle slot; none for removed triangles
  std::vector<Array<unsigned, 6>> backRefs;

  TexCoordSet texCoords[kNumTextureUnits];

  bool hasNormals = false;
  std::vector<Vec3f> normals;
  bool hasNormalIndices = false;
  std::vector<unsigned> normalIndices;  // 3 per triangle slot

  bool hasChartIdx[kNumTextureUnits] = {};
  std::vector<unsigned> chartIdx[kNumTextureUnits];  // per triangle; 0 = no chart

  bool hasEdgeFeatures = false;
  std::vector<unsigned> edgeFeatures;  // per half-edge
  bool hasTriangleFeatures = false;
  std::vector<unsigned> triangleFeatures;
  bool hasPointFeatures = false;
  std::vector<unsigned> pointFeatures;
  bool hasFaceIdx = false;
  std::vector<unsigned> faceIdx;  // per triangle; kInvalidId = none
  bool hasTriangleGroupIds = false;
  std::vector<unsigned> triangleGroupIds;

  unsigned updatePointStateFeatureMask = 0xFFFFFFFFu;
  int kind = 0;  // the value given to RawMesh(int)
};

// Iterator over the valid ids of a table, ascending: for (auto it = m.pointStart(); it.valid(); ++it).
// It reads the table's validity through the table itself, so ids may be added (they are not visited:
// the walk ends at the slot count it started with) or removed (they are skipped) while it runs.
class ValidIdIterator {
 public:
  ValidIdIterator() = default;
  ValidIdIterator(const std::vector<unsigned char>* valid, unsigned n, unsigned i)
      : m_valid(valid), m_n(n), m_i(i) {
    skip();
  }
  bool valid() const { return m_i < m_n; }
  unsigned operator*() const { return m_i; }
  unsigned id() const { return m_i; }
  ValidIdIterator& operator++() {
    ++m_i;
    skip();
    return *this;
  }
  bool operator==(const ValidIdIterator& o) const { return m_i == o.m_i; }
  bool operator!=(const ValidIdIterator& o) const { return m_i != o.m_i; }

 private:
  void skip() {
    // A table emptied meanwhile (a deleted texture-coordinate set) ends the walk.
    const unsigned end = m_valid ? static_cast<unsigned>(std::min<std::size_t>(m_n, m_valid->size())) : 0;
    while (m_i < end && !(*m_valid)[m_i]) ++m_i;
    if (m_i >= end) m_i = m_n;
  }
  const std::vector<unsigned char>* m_valid = nullptr;
  unsigned m_n = 0;
  unsigned m_i = 0;
};

struct ValidIdRange {
  const std::vector<unsigned char>* validFlags;
  unsigned n;
  ValidIdIterator begin() const { return ValidIdIterator(validFlags, n, 0); }
  ValidIdIterator end() const { return ValidIdIterator(validFlags, n, n); }
};

// The half-edge triangle mesh interface. Queries are inline over the mesh's plain arrays; a wrapper
// (RawMeshBase) points them at a shared RawMesh. Half-edge id = triangle * 3 + corner; corner k runs
// from point k to point (k + 1) % 3. Ids are unsigned, kInvalidId is none.
class POLYKIT_API IRawMesh {
 public:
  // Neighbour markers (all at least 0xFFFFFFFC).
  static constexpr unsigned BOUNDARY_NEIGHBOR = 0xFFFFFFFEu;
  static constexpr unsigned NONMANIFOLD_NEIGHBOR = 0xFFFFFFFDu;
  static constexpr unsigned DEGENERATED_NEIGHBOR = 0xFFFFFFFCu;
  static constexpr unsigned MIN_MARKER = 0xFFFFFFFCu;

  enum FeatureFlag : unsigned {
    FaceBoundary = 1u,
    CutEdge = 256u,
    BoundaryCandidate = 512u,
    LoopTaken = 1024u,
    VisitMark = 2048u,
    FaceAndMeshBorder = 0x800000u
  };

  virtual ~IRawMesh();
  // The platform mesh behind this interface: the shared mesh of a wrapper, the mesh itself for a
  // RawMesh held by a std::shared_ptr; empty otherwise.
  virtual std::shared_ptr<RawMesh> rawMesh() const;

  // ---- ids and half-edges -------------------------------------------------------------------
  static unsigned triangleFromEdge(unsigned e) { return e >= MIN_MARKER ? kInvalidId : e / 3; }
  static unsigned nextEdge(unsigned e) { return e % 3 == 2 ? e - 2 : e + 1; }
  static unsigned prevEdge(unsigned e) { return e % 3 == 0 ? e + 2 : e - 1; }
  static Vec3u triangleEdgeIDs(unsigned t) { return {3 * t, 3 * t + 1, 3 * t + 2}; }
  static bool regularNeighbor(unsigned g) { return g < MIN_MARKER; }
  static bool boundaryNeighbor(unsigned g) { return g == BOUNDARY_NEIGHBOR; }
  static bool degeneratedNeighbor(unsigned g) { return g == DEGENERATED_NEIGHBOR; }
  // withDegenerated: a degenerate marker counts as non-manifold too.
  static bool nonmanifoldNeighbor(unsigned g, bool withDegenerated = false) {
    return g == NONMANIFOLD_NEIGHBOR || (withDegenerated && g == DEGENERATED_NEIGHBOR);
  }

  unsigned edgeStart(unsigned e) const {
    POLYKIT_ASSERT(e / 3 < d().triangles.size());
    return reinterpret_cast<const unsigned*>(d().triangles.data())[e];
  }
  unsigned edgeEnd(unsigned e) const { return edgeStart(nextEdge(e)); }
  const Vec3f& edgeStartPoint(unsigned e) const { return point(edgeStart(e)); }
  const Vec3f& edgeEndPoint(unsigned e) const { return point(edgeEnd(e)); }
  Vec3f edgeVector(unsigned e) const { return edgeEndPoint(e) - edgeStartPoint(e); }

  // Twin half-edge or marker; kInvalidId without neighbour information.
  unsigned neighbor(unsigned e) const {
    const MeshData& m = d();
    return m.hasNeighbors && e < m.twins.size() ? m.twins[e] : kInvalidId;
  }
  Vec3u triangleNeighbors(unsigned t) const {
    return {neighbor(3 * t), neighbor(3 * t + 1), neighbor(3 * t + 2)};
  }
  bool regularEdge(unsigned e) const { return regularNeighbor(neighbor(e)); }
  bool boundaryEdge(unsigned e) const { return boundaryNeighbor(neighbor(e)); }
  bool nonmanifoldEdge(unsigned e, bool withDegenerated = false) const {
    return nonmanifoldNeighbor(neighbor(e), withDegenerated);
  }
  // Start point equals end point.
  bool degeneratedEdge(unsigned e) const { return edgeStart(e) == edgeEnd(e); }
  // A point with a boundary half-edge leaving or entering it.
  bool boundaryPoint(unsigned p) const;

  // Half-edges starting at p, ascending.
  IdSpan backRefs(unsigned p) const {
    const MeshData& m = d();
    if (p >= m.backRefs.size()) return {};
    const auto& l = m.backRefs[p];
    return {l.data(), l.size()};
  }
  // First half-edge (in backRefs(from) order) from `from` to `to`; none when there is none.
  unsigned findEdge(unsigned from, unsigned to) const {
    for (unsigned e : backRefs(from))
      if (edgeEnd(e) == to) return e;
    return kInvalidId;
  }
  // Appends every half-edge from `from` to `to`; returns how many.
  unsigned findEdges(unsigned from, unsigned to, std::vector<unsigned>& out) const {
    unsigned n = 0;
    for (unsigned e : backRefs(from))
      if (edgeEnd(e) == to) {
        out.push_back(e);
        ++n;
      }
    return n;
  }

  // ---- points and triangles -----------------------------------------------------------------
  unsigned numPoints() const { return d().numValidPoints; }
  unsigned numTriangles() const { return d().numValidTriangles; }
  bool hasPoints() const { return d().numValidPoints > 0; }
  bool hasTriangles() const { return d().numValidTriangles > 0; }
  // Point and triangle slots (largest id ever used + 1).
  unsigned pointSlots() const { return static_cast<unsigned>(d().points.size()); }
  unsigned triangleSlots() const { return static_cast<unsigned>(d().triangles.size()); }
  // Largest valid id; none when empty (so max…() + 1 wraps to 0). Constant time.
  unsigned maxPointId() const { return d().maxValidPoint; }
  unsigned maxTriangleId() const { return d().maxValidTriangle; }
  unsigned maxEdgeId() const {
    unsigned t = maxTriangleId();
    return t == kInvalidId ? kInvalidId : 3 * t + 2;
  }
  bool isValidPoint(unsigned p) const { return p < d().pointValid.size() && d().pointValid[p]; }
  bool isValidTriangle(unsigned t) const { return t < d().triangleValid.size() && d().triangleValid[t]; }

  const Vec3f& point(unsigned p) const {
    POLYKIT_ASSERT(p < d().points.size());
    return d().points[p];
  }
  void setPoint(unsigned p, const Vec3f& v) {
    POLYKIT_ASSERT(p < d().points.size());
    d().points[p] = v;
  }
  const Vec3u& triangle(unsigned t) const {
    POLYKIT_ASSERT(t < d().triangles.size());
    return d().triangles[t];
  }

  ValidIdIterator pointStart() const { return ValidIdIterator(&d().pointValid, pointSlots(), 0); }
  ValidIdIterator triangleStart() const { return ValidIdIterator(&d().triangleValid, triangleSlots(), 0); }
  ValidIdRange points() const { return {&d().pointValid, pointSlots()}; }
  ValidIdRange triangles() const { return {&d().triangleValid, triangleSlots()}; }

  void reservePoints(unsigned n);
  void reserveTriangles(unsigned n);
  unsigned addPoint(const Vec3f& p);
  // None when a point id is not valid. Repeated points are allowed (a degenerate triangle).
  unsigned addTriangle(unsigned p0, unsigned p1, unsigned p2);
  unsigned addTriangle(const Vec3u& t) { return addTriangle(t.x, t.y, t.z); }
  // Frees the triangle's id; its neighbours become boundary (or are re-paired).
  bool removeTriangle(unsigned t);
  // Frees a point that no triangle uses.
  bool removePoint(unsigned p);
  // Replaces the point ids of a valid triangle (neighbour information follows).
  bool setTriangle(unsigned t, const Vec3u& points);

  // Area-weighted (unnormalised) or unit normal; zero for a degenerate triangle.
  Vec3f triangleNormal(unsigned t, bool normalize = true) const {
    const Vec3u& tr = triangle(t);
    return triangleNormal(point(tr.x), point(tr.y), point(tr.z), normalize);
  }
  static Vec3f triangleNormal(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, bool normalize = true) {
    Vec3f n = (p1 - p0).cross(p2 - p0);
    if (normalize) n.normalize();
    return n;
  }

  // ---- neighbour information ----------------------------------------------------------------
  // Pairs half-edges by their point pair: two opposite half-edges of one edge are twins; a half-edge
  // alone on its edge is a boundary; three or more on one edge, or two in the same direction, are
  // non-manifold. withDegenerated: every half-edge of a triangle with a repeated point id is marked
  // degenerate and left out of the pairing (so the triangles on both sides of a collapsed sliver
  // become twins); without it such half-edges are paired like the others. Removed triangles get none.
  // force rebuilds existing information; without it, existing information built with the same rule
  // is kept (one built with the other rule is rebuilt). Every edit below keeps the information equal
  // to a fresh build with the same rule.
  void buildNeighborInfo(bool force = false, bool withDegenerated = true);
  bool hasNeighbors() const { return d().hasNeighbors; }
  void invalidateNeighborInfo();

  // ---- editing algorithms -------------------------------------------------------------------
  // Welds points (a uniform grid, not pairwise). Mode bits: 1 weld points: in ascending id order each
  // point joins the lowest-id earlier kept point within tolerance (distance <= tolerance; a tolerance
  // <= 0, NaN or infinite welds equal positions only; points with a non-finite coordinate are never
  // welded; on an axis where a coordinate is too large for the tolerance to matter only equal values
  // weld), triangles are renumbered to the kept points and the welded points are removed;
  // 2 remove triangles with a repeated point id; 4 remove duplicate triangles (same point set, either
  // orientation; the lowest id stays). Texture-coordinate and normal indices are not changed.
  // The other arguments are accepted for compatibility and ignored. When cancel returns true before
  // the mesh is changed, nothing changes and 0 is returned. Returns the number of points removed.
  // Neighbour information is rebuilt (with its former rule) when it existed.
  unsigned mergePoints(float tolerance, unsigned mode, bool, bool, float, unsigned, bool, bool,
                       std::function<bool()> cancel = {});
  // Closes a hole given by its boundary half-edges with a fan around a new centre point (the mean of
  // the edges' start points): one triangle (end, start, centre) per listed edge, appended to
  // newTriangles. Needs neighbour information; false, with nothing changed (newPoint none), when the
  // list is empty, repeats an edge or names a half-edge that is not a boundary edge. New corners reuse
  // the boundary corners' texture-coordinate and normal ids; the centre gets a new one (the mean)
  // in every set whose boundary corners all have valid ids.
  bool fillSmallHole(const std::vector<unsigned>& boundaryEdges, std::vector<unsigned>& newTriangles,
                     unsigned& newPoint);
  // Splits each listed valid triangle (a, b, c) at a new centre point m into (a, b, m) under its own
  // id and (b, c, m), (c, a, m) under new ids; map receives triangle -> centre point. Per-triangle
  // attributes (chart index, features, face index, group) are copied to the new triangles, the outer
  // half-edges keep their edge features, the centre corner gets a new texture coordinate / normal
  // (the mean) where the triangle's corners have valid ids. Invalid and repeated ids are skipped. A
  // triangle with a repeated point id is left whole (its pieces would pair with each other across its
  // collapsed side); it still gets a centre point in map, used by no triangle.
  void splitTriangles(const std::vector<unsigned>& triangles, std::map<unsigned, unsigned>& centres);
  // Turns the regular edge a->b of half-edge e (triangles (a, b, c) and (b, a, d)) into c-d: e's
  // triangle becomes (a, d, c), the twin's (b, c, d), each keeping its corner order. Edge features
  // and corner attributes move with their edges and corners; the new diagonal has no features.
  // False (nothing changed) when there is no neighbour information, e is not regular, c == d, either
  // triangle has a repeated point, or c-d is an edge already; with checkGeometry also when a new
  // triangle would be degenerate or turn against the old pair's normal.
  bool flipEdge(unsigned e, bool checkGeometry = true);

  // ---- texture coordinates (set = texture unit 0..7) -----------------------------------------
  unsigned numTexCoordSets() const { return kNumTextureUnits; }
  bool hasTexCoords(unsigned s) const { return s < kNumTextureUnits && d().texCoords[s].exists; }
  bool hasExplicitTexCoordIndices(unsigned s) const { return hasTexCoords(s); }
  unsigned numTexCoords(unsigned s) const { return hasTexCoords(s) ? d().texCoords[s].numValid : 0; }
  unsigned texCoordSlots(unsigned s) const {
    return hasTexCoords(s) ? static_cast<unsigned>(d().texCoords[s].coords.size()) : 0;
  }
  unsigned maxTexCoordId(unsigned s) const {
    return hasTexCoords(s) ? d().texCoords[s].maxValid : kInvalidId;
  }
  bool isValidTexCoord(unsigned id, unsigned s) const {
    return hasTexCoords(s) && id < d().texCoords[s].valid.size() && d().texCoords[s].valid[id];
  }
  Vec2f& texCoord(unsigned id, unsigned s) {
    POLYKIT_ASSERT(s < kNumTextureUnits && id < d().texCoords[s].coords.size());
    return d().texCoords[s].coords[id];
  }
  const Vec2f& texCoord(unsigned id, unsigned s) const {
    POLYKIT_ASSERT(s < kNumTextureUnits && id < d().texCoords[s].coords.size());
    return d().texCoords[s].coords[id];
  }
  ValidIdIterator texCoordStart(unsigned s) const {
    if (!hasTexCoords(s)) return {};
    return ValidIdIterator(&d().texCoords[s].valid, texCoordSlots(s), 0);
  }
  // Creates the set when missing (its corner indices none). False for s >= 8.
  bool createTexCoords(unsigned s);
  bool createTexCoordIndices(unsigned s) { return createTexCoords(s); }
  // New coordinate id (the set is created when missing); none for s >= 8.
  unsigned addTexCoord(const Vec2f& uv, unsigned s);
  void setTexCoord(unsigned id, const Vec2f& uv, unsigned s) { texCoord(id, s) = uv; }
  bool removeTexCoord(unsigned id, unsigned s);
  bool deleteTexCoords(unsigned s);
  void invalidateTexCoordNeighborInfo(unsigned s) {
    if (s < kNumTextureUnits) d().texCoords[s].neighborInfoValid = false;
  }
  Vec3u& texCoordTriIndices(unsigned t, unsigned s) {
    POLYKIT_ASSERT(hasTexCoords(s) && t < d().texCoords[s].indices.size());
    return d().texCoords[s].indices[t];
  }
  const Vec3u& texCoordTriIndices(unsigned t, unsigned s) const {
    POLYKIT_ASSERT(hasTexCoords(s) && t < d().texCoords[s].indices.size());
    return d().texCoords[s].indices[t];
  }
  Vec3u triangleTexCoordIndices(unsigned t, unsigned s) const { return texCoordTriIndices(t, s); }
  // Sets the three corner indices (the set is created when missing); updateNeighborInfo is accepted
  // for compatibility.
  void setTexCoordIndices(unsigned t, const Vec3u& ids, unsigned s, bool updateNeighborInfo = true);
  unsigned edgeStartTexCoordId(unsigned e, unsigned s) const {
    POLYKIT_ASSERT(hasTexCoords(s) && e / 3 < d().texCoords[s].indices.size());
    return reinterpret_cast<const unsigned*>(d().texCoords[s].indices.data())[e];
  }
  unsigned edgeEndTexCoordId(unsigned e, unsigned s) const { return edgeStartTexCoordId(nextEdge(e), s); }
  const Vec2f& edgeStartTexCoord(unsigned e, unsigned s) const {
    return texCoord(edgeStartTexCoordId(e, s), s);
  }
  const Vec2f& edgeEndTexCoord(unsigned e, unsigned s) const { return texCoord(edgeEndTexCoordId(e, s), s); }

  // ---- normals ------------------------------------------------------------------------------
  bool hasNormals() const { return d().hasNormals; }
  bool hasNormalIndices() const { return d().hasNormalIndices; }
  unsigned numNormals() const { return static_cast<unsigned>(d().normals.size()); }
  unsigned maxNormalId() const { return d().normals.empty() ? kInvalidId : numNormals() - 1; }
  unsigned addNormal(const Vec3f& n);
  const Vec3f& normal(unsigned id) const {
    POLYKIT_ASSERT(id < d().normals.size());
    return d().normals[id];
  }
  void setNormal(unsigned id, const Vec3f& n) {
    POLYKIT_ASSERT(id < d().normals.size());
    d().normals[id] = n;
  }
  bool createNormalIndices();
  void setNormalIndices(unsigned t, const Vec3u& ids);
  bool deleteNormals();
  unsigned edgeStartNormalId(unsigned e) const {
    return d().hasNormalIndices && e < d().normalIndices.size() ? d().normalIndices[e] : kInvalidId;
  }
  const Vec3f& edgeStartNormal(unsigned e) const { return normal(edgeStartNormalId(e)); }

  // ---- chart index per texture unit ---------------------------------------------------------
  bool hasChartIdxArray(unsigned u) const { return u < kNumTextureUnits && d().hasChartIdx[u]; }
  bool createChartIdxArray(unsigned u);  // zero-filled; keeps an existing array
  bool deleteChartIdxArray(unsigned u);
  // 0 when the unit has no array.
  unsigned getChartIdx(unsigned t, unsigned u) const {
    return hasChartIdxArray(u) && t < d().chartIdx[u].size() ? d().chartIdx[u][t] : 0;
  }
  // No effect without an array.
  void setChartIdx(unsigned t, unsigned u, unsigned chart) {
    if (hasChartIdxArray(u) && t < d().chartIdx[u].size()) d().chartIdx[u][t] = chart;
  }
  // Largest chart index of a valid triangle; 0 without an array.
  unsigned getMaxChartId(unsigned u) const;

  // ---- edge features (per half-edge) --------------------------------------------------------
  bool hasEdgeFeatures() const { return d().hasEdgeFeatures; }
  bool createEdgeFeatures();  // keeps existing values
  bool deleteEdgeFeatures();
  unsigned edgeFeature(unsigned e) const {
    return hasEdgeFeatures() && e < d().edgeFeatures.size() ? d().edgeFeatures[e] : 0;
  }
  bool checkEdgeFeature(unsigned e, unsigned f) const { return (edgeFeature(e) & f) != 0; }
  void setEdgeFeature(unsigned e, unsigned f) {
    if (hasEdgeFeatures() && e < d().edgeFeatures.size()) d().edgeFeatures[e] = f;
  }
  void addEdgeFeature(unsigned e, unsigned f) {
    if (hasEdgeFeatures() && e < d().edgeFeatures.size()) d().edgeFeatures[e] |= f;
  }
  void removeEdgeFeature(unsigned e, unsigned f) {
    if (hasEdgeFeatures() && e < d().edgeFeatures.size()) d().edgeFeatures[e] &= ~f;
  }
  unsigned getUpdatePointStateFeatureMask() const { return d().updatePointStateFeatureMask; }
  void setUpdatePointStateFeatureMask(unsigned mask) { d().updatePointStateFeatureMask = mask; }

  // ---- triangle features --------------------------------------------------------------------
  bool hasTriangleFeatureArray() const { return d().hasTriangleFeatures; }
  bool createTriangleFeatureArray();
  bool deleteTriangleFeatureArray();
  unsigned triangleFeature(unsigned t) const {
    return hasTriangleFeatureArray() && t < d().triangleFeatures.size() ? d().triangleFeatures[t] : 0;
  }
  bool checkTriangleFeature(unsigned t, unsigned f) const { return (triangleFeature(t) & f) != 0; }
  void setTriangleFeature(unsigned t, unsigned f) {
    if (hasTriangleFeatureArray() && t < d().triangleFeatures.size()) d().triangleFeatures[t] = f;
  }
  void addTriangleFeature(unsigned t, unsigned f) {
    if (hasTriangleFeatureArray() && t < d().triangleFeatures.size()) d().triangleFeatures[t] |= f;
  }
  void removeTriangleFeature(unsigned t, unsigned f) {
    if (hasTriangleFeatureArray() && t < d().triangleFeatures.size()) d().triangleFeatures[t] &= ~f;
  }

  // ---- point features -----------------------------------------------------------------------
  bool hasPointFeatures() const { return d().hasPointFeatures; }
  bool createPointFeatures();
  bool deletePointStateFeatures();
  unsigned pointFeature(unsigned p) const {
    return hasPointFeatures() && p < d().pointFeatures.size() ? d().pointFeatures[p] : 0;
  }
  bool checkPointFeature(unsigned p, unsigned f) const { return (pointFeature(p) & f) != 0; }
  void setPointFeature(unsigned p, unsigned f) {
    if (hasPointFeatures() && p < d().pointFeatures.size()) d().pointFeatures[p] = f;
  }
  void addPointFeature(unsigned p, unsigned f) {
    if (hasPointFeatures() && p < d().pointFeatures.size()) d().pointFeatures[p] |= f;
  }
  void removePointFeature(unsigned p, unsigned f) {
    if (hasPointFeatures() && p < d().pointFeatures.size()) d().pointFeatures[p] &= ~f;
  }

  // ---- face indices and triangle groups -----------------------------------------------------
  bool hasTriangleFaceIdxArray() const { return d().hasFaceIdx; }
  bool createTriangleFaceIdxArray();  // filled with none
  bool deleteTriangleFaceIdxArray();
  unsigned getTriangleFaceIdx(unsigned t) const {
    return hasTriangleFaceIdxArray() && t < d().faceIdx.size() ? d().faceIdx[t] : kInvalidId;
  }
  void setTriangleFaceIdx(unsigned t, unsigned f) {
    if (hasTriangleFaceIdxArray() && t < d().faceIdx.size()) d().faceIdx[t] = f;
  }

  bool hasTriangleGroupIdArray() const { return d().hasTriangleGroupIds; }
  bool createTriangleGroupIdArray();  // filled with none
  bool deleteTriangleGroupIdArray();
  unsigned getTriangleGroupId(unsigned t) const {
    return hasTriangleGroupIdArray() && t < d().triangleGroupIds.size() ? d().triangleGroupIds[t]
                                                                        : kInvalidId;
  }
  void setTriangleGroupId(unsigned t, unsigned g) {
    if (hasTriangleGroupIdArray() && t < d().triangleGroupIds.size()) d().triangleGroupIds[t] = g;
  }

  // Direct read access to the storage (for bulk algorithms).
  const MeshData& meshData() const { return d(); }

 protected:
  IRawMesh() = default;
  IRawMesh(const IRawMesh&) = default;
  IRawMesh& operator=(const IRawMesh&) = default;
  // Points the queries at a mesh's storage and its arrays.
  void bindStorage(MeshData* data, RawMesh* mesh) {
    m_data = data;
    m_mesh = mesh;
  }
  MeshData& d() {
    POLYKIT_ASSERT(m_data);
    return *m_data;
  }
  const MeshData& d() const {
    POLYKIT_ASSERT(m_data);
    return *m_data;
  }
  RawMesh* boundMesh() const { return m_mesh; }

 private:
  // Storage upkeep shared by the edits.
  void appendTriangleSlot(const Vec3u& t);
  void appendPointSlot(const Vec3f& p);
  // Re-pairs every half-edge between a and b from the current triangles (neighbour info must exist).
  void repairPointPair(unsigned a, unsigned b);
  void repairTriangleEdges(unsigned t);
  // Gives corner k of triangle t the point p (back references follow; neighbour info does not).
  void moveCorner(unsigned t, unsigned k, unsigned p);
  // Twin entries: e takes g (and a regular g points back); the old entry of `from` moves to `to`.
  void setTwinEntry(unsigned e, unsigned g);
  void renameHalfEdge(unsigned from, unsigned to);
  void linkTwins(unsigned e, unsigned g);
  // Back references of every point from the valid triangles, ascending.
  void rebuildBackRefs();
  // Brings the cached largest point and triangle ids down after ids were freed.
  void lowerMaxValidIds();
  // New texture coordinate / normal at the mean of the given ids; none when any id is not valid.
  unsigned meanTexCoord(const unsigned* ids, unsigned n, unsigned s);
  unsigned meanNormal(const unsigned* ids, unsigned n);
  bool isDegenerateTriangle(unsigned t) const {
    const Vec3u& tr = d().triangles[t];
    return tr.x == tr.y || tr.y == tr.z || tr.z == tr.x;
  }
  void notifyGrown(bool points, bool triangles);

  MeshData* m_data = nullptr;
  RawMesh* m_mesh = nullptr;
};

// The platform mesh: storage, neighbour information and named arrays.
class POLYKIT_API RawMesh : public virtual IRawMesh,
                            public ArrayContainer,
                            public std::enable_shared_from_this<RawMesh> {
 public:
  // kind 0 (default UV mesh) or 3 (a mesh filled by addPoint and addTriangle); both start empty.
  explicit RawMesh(int kind = 0);
  RawMesh(const RawMesh& o);  // deep copy with its named arrays
  RawMesh& operator=(const RawMesh& o);
  ~RawMesh() override;

  std::shared_ptr<RawMesh> rawMesh() const override;

  // Removes everything: points, triangles, attributes and named arrays.
  void clear();

 private:
  friend class IRawMesh;
  friend class RawMeshBase;
  MeshData m_store;
};

// Forwards IRawMesh to a shared RawMesh (every change shows in all holders).
class POLYKIT_API RawMeshBase : public virtual IRawMesh {
 public:
  explicit RawMeshBase(std::shared_ptr<RawMesh> mesh);
  ~RawMeshBase() override;
  std::shared_ptr<RawMesh> rawMesh() const override { return m_shared; }

 protected:
  RawMeshBase(const RawMeshBase&) = delete;
  RawMeshBase& operator=(const RawMeshBase&) = delete;
  void setSharedMesh(std::shared_ptr<RawMesh> mesh);

 private:
  std::shared_ptr<RawMesh> m_shared;
};

}  // namespace orb::geometry
