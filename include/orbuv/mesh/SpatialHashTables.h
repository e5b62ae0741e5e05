#pragma once

#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/Math.h"
#include "polykit/RawMesh.h"

// Uniform-grid spatial hashes of unsigned ids (triangle ids or triangle-group ids) over 2D UV space
// or 3D space. The grid is never stored: a cell with integer coordinates (cx, cy[, cz]) maps to the
// bucket ((cx * 73856093) ^ (cy * 19349663) [^ (cz * 83492791)]) mod the bucket count, all in
// unsigned 32-bit arithmetic, and each bucket is an unsorted list of ids. A query returns a
// superset of the true neighbours (collisions, whole boxes instead of shapes); callers test the
// candidates exactly. An id may stand several times in one bucket.
//
// Cells. With origin o and cell size s a coordinate v lies in the ceiling cell ceil((v - o) / s) or
// the floor cell floor((v - o) / s) (computed in float); with ceiling cells, cell k covers
// (o + (k - 1) s, o + k s]. Every indexed or queried coordinate should lie at or above the origin.
//
// Bad input never leads to undefined behaviour:
//  - a cell index beyond the 32-bit range is clamped to it, a NaN one is 0;
//  - a cell size that is 0, negative or not finite puts every coordinate into cell 0;
//  - an empty box (minimum above maximum on some axis, e.g. the FLT_MAX / -FLT_MAX box of no points,
//    or a NaN bound) adds nothing and yields no keys;
//  - an object that would be visited cell by cell over more than kMaxCellVisits cells goes into
//    every bucket (or yields every key) instead;
//  - a table without buckets adds nothing, yields no keys and gives key 0 for a point;
//  - getHashBucket of a key at or above the bucket count gives an empty scratch list.
namespace orb::uv {

class IUVMesh;

// The hash interface; SpatialPolyHashTable implements it.
class ORBUV_API IPolyHashTable {
 public:
  using Vec2f = orb::math::Vec2<float>;
  using Vec3f = orb::math::Vec3<float>;
  using Box2f = orb::math::BoundingBox<orb::math::Vec2<float>>;
  using Box3f = orb::math::BoundingBox<orb::math::Vec3<float>>;
  using Box2d = orb::math::BoundingBox<orb::math::Vec2<double>>;
  using Box3d = orb::math::BoundingBox<orb::math::Vec3<double>>;
  using MeshCPtr = std::shared_ptr<const orb::geometry::IRawMesh>;
  using KeySet = std::set<unsigned>;

  virtual ~IPolyHashTable();

  // Stores the bucket count, drops every id (clear), sets the origin to (x, y, 1.0) and the cell size.
  virtual void reset(unsigned bucketCount, const Vec2f& origin, float cellSize) = 0;
  // Drops every id: afterwards the table holds exactly bucketCount empty buckets (none for 0).
  virtual void clear() = 0;
  // True when the table has no buckets at all (not when its buckets hold no ids).
  virtual bool isEmpty() const = 0;
  virtual unsigned getNumBuckets() const = 0;

  // 2D insertion of a box: lower cells are the ceiling cells of the minimum raised to 0, upper cells
  // the ceiling cells of the maximum. When an upper cell exceeds its lower cell by more than 1000
  // (as an unsigned 32-bit difference, so also when it lies below it) the id goes into every
  // bucket; otherwise into the bucket of every cell of the rectangle (x outer, y inner). A box of
  // doubles is converted to float first (values beyond the float range become +-FLT_MAX).
  virtual void addPoly(const Box2d& box, unsigned id) = 0;
  virtual void addPoly(const Box2f& box, unsigned id) = 0;
  // 3D insertion of a box: floor cells of the minimum raised to 0 up to the ceiling cells of the
  // maximum, every cell visited (x outer, z innermost).
  virtual void addPoly(const Box3d& box, unsigned id) = 0;
  virtual void addPoly(const Box3f& box, unsigned id) = 0;
  // Insertion of the bounding box of the points (an empty list adds nothing).
  virtual void addPoly(const std::vector<Vec2f>& points, unsigned id) = 0;
  virtual void addPoly(const std::vector<Vec3f>& points, unsigned id) = 0;

  // The bucket with that index (an empty scratch list for a key not below the bucket count).
  virtual std::vector<unsigned>& getHashBucket(unsigned key) = 0;
  // The bucket of computeHashKey(p).
  virtual std::vector<unsigned>& getHashBucket(const Vec2f& p) = 0;
  virtual std::vector<unsigned>& getHashBucket(const Vec3f& p) = 0;
  // Key of the ceiling cell of the point on every axis, without clamping (a point below the origin
  // gives negative cell indices, whose bits enter the key); 0 for a table without buckets.
  virtual unsigned computeHashKey(const Vec2f& p) const = 0;
  virtual unsigned computeHashKey(const Vec3f& p) const = 0;

  // Keys of the cells a box covers, inserted into keys (not cleared first). 2D: the differences to
  // the origin are raised to 0 when not positive and divided by the cell size, rounded up; a span
  // of more than 1000 cells on an axis inserts every key 0 .. bucket count - 1. 3D: differences
  // raised to 0 when negative, floor cells for the minimum, ceiling cells for the maximum.
  virtual void collectPolyHashKeys(const Box2d& box, KeySet& keys) const = 0;
  virtual void collectPolyHashKeys(const Box2f& box, KeySet& keys) const = 0;
  virtual void collectPolyHashKeys(const Box3d& box, KeySet& keys) const = 0;
  virtual void collectPolyHashKeys(const Box3f& box, KeySet& keys) const = 0;
  // Keys of the bounding box of the points.
  virtual void collectPolyHashKeys(const std::vector<Vec2f>& points, KeySet& keys) const = 0;
  virtual void collectPolyHashKeys(const std::vector<Vec3f>& points, KeySet& keys) const = 0;
  // Keys of the cells covered by object id of the mesh (a triangle or a triangle group, as the
  // implementation defines), in the UV space of the unit (forms with a unit) or in 3D (forms
  // without). The forms with a triangle list restrict the object to the listed triangles where the
  // implementation reads a list. SpatialPolyHashTable itself has no objects and inserts nothing.
  virtual void collectPolyHashKeys(MeshCPtr mesh, const std::vector<unsigned>& triangles, unsigned id,
                                   unsigned unit, KeySet& keys) const = 0;
  virtual void collectPolyHashKeys(MeshCPtr mesh, const std::vector<unsigned>& triangles, unsigned id,
                                   KeySet& keys) const = 0;
  virtual void collectPolyHashKeys(MeshCPtr mesh, unsigned id, unsigned unit, KeySet& keys) const = 0;
  virtual void collectPolyHashKeys(MeshCPtr mesh, unsigned id, KeySet& keys) const = 0;

 protected:
  IPolyHashTable() = default;
  IPolyHashTable(const IPolyHashTable&) = default;
  IPolyHashTable& operator=(const IPolyHashTable&) = default;
};

// The grid and its buckets. Ids are arbitrary; the mesh-based key queries do nothing.
class ORBUV_API SpatialPolyHashTable : public virtual IPolyHashTable {
 public:
  // Objects visited cell by cell over more cells than this go into every bucket / yield every key.
  static constexpr unsigned long long kMaxCellVisits = 1ull << 24;

  // Origin (x, y, 1.0) and bucketCount empty buckets. The default table has no buckets, origin
  // (0, 0, 1.0) and cell size 1.0.
  SpatialPolyHashTable(unsigned bucketCount = 0, const Vec2f& origin = Vec2f(0.0f, 0.0f),
                       float cellSize = 1.0f);
  SpatialPolyHashTable(unsigned bucketCount, const Vec3f& origin, float cellSize);
  ~SpatialPolyHashTable() override;

  void reset(unsigned bucketCount, const Vec2f& origin, float cellSize) override;
  void clear() override;
  bool isEmpty() const override;
  unsigned getNumBuckets() const override;

  void addPoly(const Box2d& box, unsigned id) override;
  void addPoly(const Box2f& box, unsigned id) override;
  void addPoly(const Box3d& box, unsigned id) override;
  void addPoly(const Box3f& box, unsigned id) override;
  void addPoly(const std::vector<Vec2f>& points, unsigned id) override;
  void addPoly(const std::vector<Vec3f>& points, unsigned id) override;

  std::vector<unsigned>& getHashBucket(unsigned key) override;
  std::vector<unsigned>& getHashBucket(const Vec2f& p) override;
  std::vector<unsigned>& getHashBucket(const Vec3f& p) override;
  unsigned computeHashKey(const Vec2f& p) const override;
  unsigned computeHashKey(const Vec3f& p) const override;

  void collectPolyHashKeys(const Box2d& box, KeySet& keys) const override;
  void collectPolyHashKeys(const Box2f& box, KeySet& keys) const override;
  void collectPolyHashKeys(const Box3d& box, KeySet& keys) const override;
  void collectPolyHashKeys(const Box3f& box, KeySet& keys) const override;
  void collectPolyHashKeys(const std::vector<Vec2f>& points, KeySet& keys) const override;
  void collectPolyHashKeys(const std::vector<Vec3f>& points, KeySet& keys) const override;
  void collectPolyHashKeys(MeshCPtr mesh, const std::vector<unsigned>& triangles, unsigned id, unsigned unit,
                           KeySet& keys) const override;
  void collectPolyHashKeys(MeshCPtr mesh, const std::vector<unsigned>& triangles, unsigned id,
                           KeySet& keys) const override;
  void collectPolyHashKeys(MeshCPtr mesh, unsigned id, unsigned unit, KeySet& keys) const override;
  void collectPolyHashKeys(MeshCPtr mesh, unsigned id, KeySet& keys) const override;

  // The grid arithmetic, for callers that walk cells themselves. ceilingCell: the ceiling cell of
  // coordinate v on axis 0, 1 or 2 (x, y, z) as insertion and the key queries compute it (clamped to
  // the int range, NaN as 0, every coordinate in cell 0 for an unusable cell size); it is not raised
  // to 0. cellKey: the bucket of the 2D cell (cx, cy), the bits of negative indices included; 0 for a
  // table without buckets.
  int ceilingCell(float v, unsigned axis) const;
  unsigned cellKey(int cx, int cy) const;
  const Vec3f& getOrigin() const { return origin; }
  float getCellSize() const { return cellSize; }

 protected:
  // Number of buckets, the modulus of every key.
  unsigned bucketCount = 0;
  // Grid origin; the 2D constructor and reset set z to 1.0.
  Vec3f origin{0.0f, 0.0f, 1.0f};
  // Edge length of a square (2D) or cubic (3D) cell.
  float cellSize = 1.0f;
  // bucketCount unsorted id lists in insertion order.
  std::vector<std::vector<unsigned>> buckets;
};

// The triangle operations of a triangle hash; every id added is a triangle id.
class ORBUV_API ITriangleHashTable : public virtual IPolyHashTable {
 public:
  ~ITriangleHashTable() override;

  // Insertion of the triangle's bounding box (2D rules, the 1000-cell rule included, or 3D rules).
  virtual void addTriangle(const Vec2f& a, const Vec2f& b, const Vec2f& c, unsigned id) = 0;
  virtual void addTriangle(const Vec3f& a, const Vec3f& b, const Vec3f& c, unsigned id) = 0;
  // Each listed valid triangle / every valid triangle in id order, by its 3D corners.
  virtual void addTriangles(MeshCPtr mesh, const std::vector<unsigned>& triangles) = 0;
  virtual void addTriangles(MeshCPtr mesh) = 0;
  // Each listed valid triangle / every valid triangle, by its UV corners in the unit. Triangles with
  // a corner without texture coordinate, and every triangle of a unit without coordinates, are left
  // out.
  virtual void addTexCoordTriangles(MeshCPtr mesh, const std::vector<unsigned>& triangles, unsigned unit) = 0;
  virtual void addTexCoordTriangles(MeshCPtr mesh, unsigned unit) = 0;
  // Keys of the cells covered by the triangle's bounding box: ceiling cells on both ends in 2D, floor
  // cells for the minimum and ceiling cells for the maximum in 3D, lower cells raised to 0, no
  // 1000-cell rule; the search stops as soon as keys holds every key 0 .. bucket count - 1.
  virtual void collectTriangleHashKeys(const Vec2f& a, const Vec2f& b, const Vec2f& c,
                                       KeySet& keys) const = 0;
  virtual void collectTriangleHashKeys(const Vec3f& a, const Vec3f& b, const Vec3f& c,
                                       KeySet& keys) const = 0;

 protected:
  ITriangleHashTable() = default;
};

// Spatial hash of triangle ids. Always held by std::shared_ptr.
class ORBUV_API SpatialTriangleHashTable : public ITriangleHashTable, public SpatialPolyHashTable {
 public:
  // As SpatialPolyHashTable, but the default cell size is 0.0.
  SpatialTriangleHashTable(unsigned bucketCount = 0, const Vec2f& origin = Vec2f(0.0f, 0.0f),
                           float cellSize = 0.0f);
  SpatialTriangleHashTable(unsigned bucketCount, const Vec3f& origin, float cellSize);
  ~SpatialTriangleHashTable() override;

  using SpatialPolyHashTable::collectPolyHashKeys;

  void addTriangle(const Vec2f& a, const Vec2f& b, const Vec2f& c, unsigned id) override;
  void addTriangle(const Vec3f& a, const Vec3f& b, const Vec3f& c, unsigned id) override;
  void addTriangles(MeshCPtr mesh, const std::vector<unsigned>& triangles) override;
  void addTriangles(MeshCPtr mesh) override;
  void addTexCoordTriangles(MeshCPtr mesh, const std::vector<unsigned>& triangles, unsigned unit) override;
  void addTexCoordTriangles(MeshCPtr mesh, unsigned unit) override;
  void collectTriangleHashKeys(const Vec2f& a, const Vec2f& b, const Vec2f& c, KeySet& keys) const override;
  void collectTriangleHashKeys(const Vec3f& a, const Vec3f& b, const Vec3f& c, KeySet& keys) const override;

  // The list forms ignore the list. With a unit: the triangle keys of triangle id's UV corners
  // (nothing for an id beyond the triangle slots or a corner without texture coordinate); without:
  // the triangle keys of its three points.
  void collectPolyHashKeys(MeshCPtr mesh, const std::vector<unsigned>& triangles, unsigned id, unsigned unit,
                           KeySet& keys) const override;
  void collectPolyHashKeys(MeshCPtr mesh, const std::vector<unsigned>& triangles, unsigned id,
                           KeySet& keys) const override;
  void collectPolyHashKeys(MeshCPtr mesh, unsigned id, unsigned unit, KeySet& keys) const override;
  void collectPolyHashKeys(MeshCPtr mesh, unsigned id, KeySet& keys) const override;
};

// Spatial hash of triangle-group ids (the platform's per-triangle group id); a group stands for the
// box of its triangles. Held by std::shared_ptr.
class ORBUV_API SpatialTriangleGroupHashTable : public SpatialPolyHashTable {
 public:
  using UVMeshCPtr = std::shared_ptr<const IUVMesh>;

  SpatialTriangleGroupHashTable(unsigned bucketCount, const Vec2f& origin, float cellSize);
  SpatialTriangleGroupHashTable(unsigned bucketCount, const Vec3f& origin, float cellSize);
  ~SpatialTriangleGroupHashTable() override;

  using SpatialPolyHashTable::collectPolyHashKeys;

  // Box keys of the group: the UV box (forms with a unit) or 3D box of the listed triangles whose
  // group id is id, or of all valid triangles of group id. A group without such triangles (or
  // without readable corners) yields no keys.
  void collectPolyHashKeys(MeshCPtr mesh, const std::vector<unsigned>& triangles, unsigned id, unsigned unit,
                           KeySet& keys) const override;
  void collectPolyHashKeys(MeshCPtr mesh, const std::vector<unsigned>& triangles, unsigned id,
                           KeySet& keys) const override;
  void collectPolyHashKeys(MeshCPtr mesh, unsigned id, unsigned unit, KeySet& keys) const override;
  void collectPolyHashKeys(MeshCPtr mesh, unsigned id, KeySet& keys) const override;

  // Adds the UV box of all valid triangles of the group as one 2D box with id group (nothing when
  // the group has no triangle with readable UVs).
  void addTexCoordTriangleGroup(UVMeshCPtr mesh, unsigned group, unsigned unit);
  // One UV box per group over the listed / all valid triangles, added in ascending group order.
  void addTexCoordTriangleGroups(UVMeshCPtr mesh, const std::vector<unsigned>& triangles, unsigned unit);
  void addTexCoordTriangleGroups(UVMeshCPtr mesh, unsigned unit);
  // The same with 3D boxes of the triangles' points and 3D insertion.
  void addTriangleGroup(UVMeshCPtr mesh, unsigned group);
  void addTriangleGroups(UVMeshCPtr mesh);
  void addTriangleGroups(UVMeshCPtr mesh, const std::vector<unsigned>& triangles);
};

}  // namespace orb::uv
