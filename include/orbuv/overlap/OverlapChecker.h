#pragma once

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "orbuv/Export.h"
#include "orbuv/mesh/SpatialHashTables.h"
#include "polykit/BitField.h"
#include "polykit/Ids.h"

namespace orb::uv {

class IUVMesh;
class UnwrapProgressReporter;

namespace detail {
struct OverlapSearchIndex;
}

// Finds the pairs of UV triangles of one texture unit that overlap in UV space (interiors meet;
// touching along an edge or at a point is no overlap), over the whole mesh or over a given list of
// triangles (one chart). The triangles are put into a uniform-grid spatial hash; each triangle asks
// it for candidates, which are tested exactly with utils::triangleTriangleOverlap2D.
//
// Triangles are searched in the order of the list (SelectedTrianglesOnly) or of their ids; each one
// is marked visited before its own search and is paired only with triangles not yet visited, so
// every unordered pair is tested at most once and no triangle pairs with itself. Candidates are met
// in ascending hash key, then in the order they were indexed.
//
// Robustness: triangles that are not valid, that have a corner without texture coordinate or a
// non-finite UV are left out (they overlap nothing); with IgnoreDegenerateTriangles so are the
// triangles of zero UV area. When twice the mean UV edge length is not a usable cell size (every UV
// coincides, or the lengths overflow), the cell comes from the UV box instead. A triangle whose box
// spans more than 1000 cells on an axis (a long sliver) is kept in a separate list that every search
// reads once, in its place in the indexing order, instead of standing in every bucket; its own
// search reads the buckets of the cells the triangle itself covers. Ids listed twice in
// setTriangles count once (the first time).
//
// A checker and its result set belong to one thread at a time.
class ORBUV_API OverlapChecker {
 public:
  // Check mode bits (setOverlapCheckMode).
  static constexpr unsigned IgnoreDegenerateTriangles = 0x1;  // a triangle of zero UV area overlaps nothing
  static constexpr unsigned SelectedTrianglesOnly = 0x2;      // index and test only the setTriangles list
  static constexpr unsigned FindAllOverlaps = 0x4;  // every partner; without it a search ends at the first

  using OverlapPairs = std::set<std::pair<unsigned, unsigned>>;

  // A checker of the mesh (may be null: every check then finds nothing). Texture unit 0xFFFFFFFF,
  // mode 0, no selection; dirty.
  explicit OverlapChecker(std::shared_ptr<const IUVMesh> mesh);
  OverlapChecker(const OverlapChecker&) = delete;
  OverlapChecker& operator=(const OverlapChecker&) = delete;
  virtual ~OverlapChecker();

  // Fills the spatial index from the current mode, unit and selection and sets the largest id. With
  // no triangle to index (no mesh, an empty selection, a unit of 8 or more or without texture
  // coordinates) the index is empty and the largest id 0.
  virtual void buildSpatialIndex();
  // The search over all triangles (or the selection), reporting one step per triangle on the
  // reporter's range in blocks of 100 ("Find overlaps"); false when the reporter reports a cancel
  // (the result then holds the pairs found so far).
  virtual bool findOverlaps(std::shared_ptr<UnwrapProgressReporter> reporter);
  // Clears the visited marks (with SelectedTrianglesOnly only those of the selected triangles),
  // then marks id (an id beyond the marks is ignored).
  virtual void resetVisited(unsigned id);
  // The exact pair test: utils::triangleTriangleOverlap2D in the unit, degenerate triangles ignored
  // with IgnoreDegenerateTriangles. False for a triangle left out of the index (see above).
  virtual bool trianglesOverlap(unsigned a, unsigned b);

  // Store the value and make the checker dirty, only when it differs from the stored one. A unit of
  // 8 or more is stored; every check with it finds nothing.
  void setOverlapCheckMode(unsigned mode);
  void setTextureUnit(unsigned unit);
  // Copies the list and makes the checker dirty when it differs from the stored one in length or in
  // any element (so the same ids in another order make it dirty).
  void setTriangles(const std::vector<unsigned>& triangles);

  // Runs the check: when dirty or forced the result is cleared and, unless the mesh has fewer than
  // 2 triangles or SelectedTrianglesOnly is set with fewer than 2 selected (then true at once, with
  // an empty result and no progress calls), the index is rebuilt; then the visited marks and the
  // result are cleared and findOverlaps runs. False only when the reporter reported a cancel.
  bool computeOverlaps(bool force, std::shared_ptr<UnwrapProgressReporter> reporter);
  // The checker's own result set of (smaller id, larger id) pairs; the next computeOverlaps clears
  // and refills it, and a holder sees that.
  std::shared_ptr<const OverlapPairs> getOverlapResult() const;

  unsigned getOverlapCheckMode() const { return checkMode; }
  unsigned getTextureUnit() const { return textureUnit; }
  const std::vector<unsigned>& getTriangles() const { return selectedTriangles; }

 protected:
  using KeySet = IPolyHashTable::KeySet;

  // Searches the partners of one id (a triangle; a group in TriangleGroupOverlapChecker) among the
  // ids not yet visited and inserts the pairs found; true when a pair was inserted. Each candidate is
  // tested once, however many of its keys the search reads.
  bool findOverlapsOfTriangle(unsigned id);
  // The keys whose buckets the search of id reads, for an index without the checker's own triangle
  // search: the index's mesh-based key query in the unit (with the selection when
  // SelectedTrianglesOnly is set).
  virtual void collectSearchKeys(unsigned id, KeySet& keys) const;
  // Whether id carries its visited mark.
  virtual bool isVisited(unsigned id) const;
  // The cell size of an index over the box when twice the mean edge length is not usable: the
  // larger box side over the square root of the count; 1 when that is not usable either.
  static float fallbackCellSize(const IPolyHashTable::Box2f& box, std::size_t count);

  std::shared_ptr<const IUVMesh> mesh;
  unsigned textureUnit = orb::geometry::kInvalidId;
  unsigned checkMode = 0;
  std::shared_ptr<SpatialPolyHashTable> spatialIndex;
  std::vector<unsigned> selectedTriangles;
  std::shared_ptr<OverlapPairs> result;
  bool dirty = true;
  unsigned largestId = 0;
  orb::geometry::BitField visited;
  // Number of visited marks a run needs (largest id + 1 for triangles; the group count for groups).
  std::size_t markCount = 0;

 private:
  // The triangle search data of this class (cached corners, bucket lists by indexing order, the
  // list of long slivers); empty when the index was built by a derived class.
  std::unique_ptr<detail::OverlapSearchIndex> search;
};

// Finds the pairs of triangle groups (the platform's per-triangle group ids) whose UV triangles
// overlap: a pair (g, h) with g <= h, and (g, g) for a group whose own UV triangles overlap. The ids
// in the result, in the visited marks and in the index are group ids. Groups are searched in
// ascending id, each one marked after its own search (so it is its own candidate); the search
// reports no progress and is never cancelled. Triangles without a group (id 0xFFFFFFFF) form one
// group of that id. Held by std::shared_ptr.
class ORBUV_API TriangleGroupOverlapChecker : public OverlapChecker {
 public:
  explicit TriangleGroupOverlapChecker(std::shared_ptr<const IUVMesh> mesh);
  ~TriangleGroupOverlapChecker() override;

  // A group index over the groups' UV boxes (cell: the mean triangle-group expansion) and one small
  // triangle index per group on one shared grid (cell: twice the mean UV edge length).
  void buildSpatialIndex() override;
  bool findOverlaps(std::shared_ptr<UnwrapProgressReporter> reporter) override;
  // Clears the marks of every group, then marks group id.
  void resetVisited(unsigned id) override;
  // Whether a triangle of group a overlaps a different triangle of group b that shares a bucket of
  // the per-group indices with it (for a = b: whether the group overlaps itself).
  bool trianglesOverlap(unsigned a, unsigned b) override;

 protected:
  void collectSearchKeys(unsigned id, KeySet& keys) const override;
  bool isVisited(unsigned id) const override;

  // Group id -> the indexed triangles of the group, in the order met.
  std::map<unsigned, std::vector<unsigned>> groupTriangles;
  // Group id -> the triangle index of the group.
  std::map<unsigned, std::shared_ptr<SpatialTriangleHashTable>> groupIndices;

 private:
  // Position of a group id in groupTriangles, the index of its visited mark; kInvalidId when absent.
  unsigned markOf(unsigned group) const;

  // Group id -> UV box of its indexed triangles.
  std::map<unsigned, IPolyHashTable::Box2f> groupBoxes;
};

}  // namespace orb::uv
