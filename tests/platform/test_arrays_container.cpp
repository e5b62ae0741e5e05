/*
 * Exercises the attribute arrays a mesh keeps: creating them by type code or component size,
 * finding them by UUID, connecting them to triangles, points or another array so that they grow
 * with their owner, and copying them along with the mesh. Sparse arrays hand out and take back
 * element ids, and the arrays connected to them share those ids. Two smaller tests check the list
 * type and the bit field on their own. Each test builds its own data, so none depends on another
 * having run.
 */
#include <gtest/gtest.h>
#include <polykit/BitField.h>
#include <polykit/RawMesh.h>

#include <cfloat>
#include <memory>
#include <set>
#include <vector>

using orb::geometry::ArrayContainer;
using orb::geometry::ArrayMemBase;
using orb::geometry::ArrayOwner;
using orb::geometry::BitField;
using orb::geometry::kInvalidId;
using orb::geometry::RawDataArray;
using orb::geometry::RawMesh;
using orb::geometry::RawMultiDataArray;
using orb::geometry::Vec3f;
using orb::geometry::WydUuid;
using ArrayID = ArrayContainer::ArrayID;

namespace {

// Fixed UUIDs let a test ask for the same array in several meshes; a default ArrayID() makes the
// mesh choose a fresh one instead.
ArrayID named(const char* guid, const char* name) { return ArrayID(WydUuid(guid), name, 1); }

// Strip of n triangles over n + 2 points zigzagging between y = 0 and y = 1: for n = 3 the points
// are 0 to 4 and the triangles (0,1,2), (1,2,3), (2,3,4). The tests rely on these counts.
void addTriangleMesh(RawMesh& m, unsigned n) {
  for (unsigned i = 0; i < n + 2; ++i) m.addPoint(Vec3f(float(i), float(i % 2), 0));
  for (unsigned i = 0; i < n; ++i) m.addTriangle(i, i + 1, i + 2);
}

TEST(ArraysCreate, TypedArraysDefaultsAndLookup) {
  RawMesh m(3);
  addTriangleMesh(m, 3);
  // The hex digits are upper case here and lower case in the lookup further down, so the two
  // spellings must give the same UUID.
  const ArrayID id = named("{31A38D3B-D0D5-4A8F-9B8A-07C66C1E3EAA}", "EdgeWeights");
  RawDataArray* w = m.createArray(ArrayMemBase::Double, 3, nullptr, id);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(m.createArray(ArrayMemBase::Double, 3, nullptr, id), nullptr);  // same UUID again
  // Connecting sizes the array to the triangles that already exist, so its 3 elements are there
  // without a resize.
  ASSERT_TRUE(m.connectToTriangles(w));
  EXPECT_EQ(w->numElements(), 3u);
  for (unsigned t = 0; t < 3; ++t)
    for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(w->at<double>(t, c), 0.0);  // none given: zero
  // Lookup by UUID only: another name does not matter.
  EXPECT_EQ(m.getRawDataArray(WydUuid("{31a38d3b-d0d5-4a8f-9b8a-07c66c1e3eaa}")), w);
  EXPECT_TRUE(m.existsRawDataArray(id));
  EXPECT_FALSE(m.existsRawMultiDataArray(id));
  EXPECT_EQ(m.getRawMultiDataArray(id), nullptr);

  // The default covers one whole element, so a triangle added after the connection starts as (1,
  // 0) and not with the first value repeated.
  const double rot[2] = {1.0, 0.0};
  RawDataArray* r =
      m.createArray(ArrayMemBase::Double, 2, rot, named("{B308CA32-8CF5-49F7-B3C7-74E354048371}", "R"));
  m.connectToTriangles(r);
  m.addTriangle(0, 2, 4);
  EXPECT_EQ(r->numElements(), 4u);
  EXPECT_EQ(r->at<double>(3, 0), 1.0);
  EXPECT_EQ(r->at<double>(3, 1), 0.0);
  EXPECT_EQ(w->numElements(), 4u);

  // By element size: three 16-byte components of (DBL_MAX, DBL_MAX).
  const double pos[6] = {DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
  // A std::size_t as first argument means bytes per component, not a type code. Three components
  // of 16 bytes make 48 bytes, which the default fills with six doubles.
  RawDataArray* p =
      m.createArray(std::size_t(16), 3, pos, named("{50B74AD3-FE3C-40C2-9379-04D222903BC1}", "P"));
  ASSERT_NE(p, nullptr);
  m.connectToTriangles(p);
  EXPECT_EQ(p->elementSize(), 48u);
  const double* e = static_cast<const double*>(p->element(2));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(e[i], DBL_MAX);

  // Invalid arguments fail cleanly.
  EXPECT_EQ(m.createArray(ArrayMemBase::List, 1, nullptr, ArrayID()), nullptr);
  EXPECT_EQ(m.createArray(ArrayMemBase::Float, 0, nullptr, ArrayID()), nullptr);
  EXPECT_EQ(m.createMultiArray(ArrayMemBase::Float, 1, nullptr, ArrayID()), nullptr);
  EXPECT_FALSE(m.connectToTriangles(nullptr));
  EXPECT_EQ(m.createArray(std::size_t(1) << 20, 1u << 20, nullptr, ArrayID()), nullptr);  // element too large
  // (2^32 - 1) components of 8 bytes come to just under 32 GiB, a size that does not fit in 32
  // bits and must not be cut down to something that looks acceptable.
  EXPECT_EQ(m.createArray(ArrayMemBase::Double, 0xFFFFFFFFu, nullptr, ArrayID()), nullptr);
}

// The type codes as plain numbers: code 1 is a double array, not one of 1-byte components.
TEST(ArraysCreate, PlainTypeCodesSelectTheComponentType) {
  RawMesh m(3);
  const struct {
    int code;
    ArrayMemBase::ComponentType type;
    unsigned bytes;
  } cases[] = {{0, ArrayMemBase::Float, 4},
               {1, ArrayMemBase::Double, 8},
               {2, ArrayMemBase::Int, 4},
               {3, ArrayMemBase::UnsignedValue, 4},
               {6, ArrayMemBase::UnsignedId, 4}};
  for (const auto& c : cases) {
    // The code is passed as a plain int. Were it taken as a byte count, code 1 with two components
    // would give 2-byte elements in place of 16-byte ones.
    RawDataArray* a = m.createArray(c.code, 2, nullptr, ArrayID());
    ASSERT_NE(a, nullptr) << c.code;
    EXPECT_EQ(a->componentType(), c.type);
    EXPECT_EQ(a->elementSize(), 2 * c.bytes);
  }
  // Code 7 belongs to list arrays: it is refused here and accepted by createMultiArray below,
  // while 6 is the other way round.
  EXPECT_EQ(m.createArray(7, 1, nullptr, ArrayID()), nullptr);
  EXPECT_EQ(m.createArray(-1, 1, nullptr, ArrayID()), nullptr);
  EXPECT_EQ(m.createArray(99, 1, nullptr, ArrayID()), nullptr);
  EXPECT_NE(m.createMultiArray(7, 1, nullptr, ArrayID()), nullptr);
  EXPECT_EQ(m.createMultiArray(6, 1, nullptr, ArrayID()), nullptr);
}

TEST(ArraysCreate, AnonymousArraysAreDistinctAndDeletedByTheirIdentity) {
  RawMesh m(3);
  addTriangleMesh(m, 2);
  std::vector<ArrayID> ids(3);
  std::set<WydUuid> uuids;
  for (auto& id : ids) {
    // The last argument hands back the identity that was chosen, which the deletions below need.
    RawDataArray* a = m.createArray(ArrayMemBase::Float, 1, nullptr, ArrayID(), &id);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(id.uuid.isNull());
    EXPECT_EQ(a->identity(), id);
    uuids.insert(id.uuid);
  }
  EXPECT_EQ(uuids.size(), 3u);
  ArrayID listId;
  RawMultiDataArray* l = m.createMultiArray(ArrayMemBase::List, 1, nullptr, ArrayID(), &listId);
  ASSERT_NE(l, nullptr);
  // Plain and list arrays are counted together: three and one.
  EXPECT_EQ(m.numArrays(), 4u);
  EXPECT_FALSE(m.deleteArray(listId));  // a list array is not a plain array
  EXPECT_FALSE(m.deleteMultiArray(ids[0]));
  for (auto& id : ids) EXPECT_TRUE(m.deleteArray(id));
  EXPECT_FALSE(m.deleteArray(ids[0]));
  EXPECT_TRUE(m.deleteMultiArray(listId));
  EXPECT_FALSE(m.deleteMultiArray(listId));
  EXPECT_EQ(m.numArrays(), 0u);
  EXPECT_FALSE(m.existsRawDataArray(ArrayID()));
}

// Here table hands out the ids, and dist and refs are connected to it, so one add grows all three
// and a reused id must reset all three. The arrays edges and feat form a second, independent pair.
TEST(ArraysSparse, FreedIdIsReusedAndConnectedElementsReset) {
  RawMesh m(3);
  const unsigned none = kInvalidId;
  RawDataArray* table = m.createSparseArray(ArrayMemBase::UnsignedId, 1, &none, ArrayID());
  const float far = FLT_MAX;
  RawDataArray* dist = m.createArray(ArrayMemBase::Float, 1, &far, ArrayID());
  ArrayID edgesId;
  const unsigned noEdge[2] = {kInvalidId, kInvalidId};  // the default is one whole element
  RawDataArray* edges = m.createSparseArray(ArrayMemBase::UnsignedId, 2, noEdge, ArrayID(), &edgesId);
  RawDataArray* feat = m.createArray(ArrayMemBase::UnsignedValue, 1, nullptr, ArrayID());
  RawMultiDataArray* refs = m.createMultiArray(ArrayMemBase::List, 1, nullptr, ArrayID());
  ASSERT_TRUE(table && dist && edges && feat && refs);
  ASSERT_TRUE(m.connect(dist, table));
  ASSERT_TRUE(m.connect(refs, table));
  ASSERT_TRUE(m.connect(feat, edges));
  // dist already follows table, so the reverse connection would close a loop. The refusal must
  // leave dist's owner as it was.
  EXPECT_FALSE(m.connect(table, dist));  // no cycles
  EXPECT_EQ(dist->ownerKind(), ArrayOwner::Array);
  EXPECT_EQ(dist->owner(), table);

  for (unsigned i = 0; i < 6; ++i) {
    EXPECT_EQ(table->add(), i);
    // Every element gets a value other than its default, otherwise the reset after reuse could not
    // be seen.
    table->at<unsigned>(i) = 10 + i;
    dist->at<float>(i) = float(i);
    refs->list(i).append(i);
    refs->list(i).append(100);
  }
  EXPECT_EQ(dist->numElements(), 6u);
  EXPECT_TRUE(table->remove(4));
  // 4 is freed before 1, so handing ids back in the order they were freed would give 4 first, not
  // the lowest.
  EXPECT_TRUE(table->remove(1));
  EXPECT_FALSE(table->remove(1));
  EXPECT_FALSE(table->remove(99));
  EXPECT_EQ(table->size(), 4u);
  // Freed ids keep their slots: size() drops to 4 while the largest valid id stays 5.
  EXPECT_EQ(table->maxId(), 5u);
  std::vector<unsigned> valid;
  // nextValid counts its argument as a candidate, hence i + 1; with i the loop would stay on the
  // same id.
  for (unsigned i = table->firstValid(); i != kInvalidId; i = table->nextValid(i + 1)) valid.push_back(i);
  EXPECT_EQ(valid, (std::vector<unsigned>{0, 2, 3, 5}));

  // The lowest freed id comes back first, with every connected element at its default.
  EXPECT_EQ(table->add(), 1u);
  EXPECT_EQ(table->at<unsigned>(1), kInvalidId);
  EXPECT_EQ(dist->at<float>(1), FLT_MAX);
  EXPECT_TRUE(refs->list(1).empty());
  EXPECT_EQ(dist->at<float>(2), 2.0f);  // others untouched
  EXPECT_EQ(refs->list(2).length(), 2u);
  // With 1 taken again, 4 is the only freed id left; the add after it has to open the new slot 6.
  EXPECT_EQ(table->add(), 4u);
  EXPECT_EQ(table->add(), 6u);
  EXPECT_EQ(table->size(), 7u);
  EXPECT_EQ(dist->numElements(), 7u);
  EXPECT_EQ(dist->at<float>(6), FLT_MAX);

  // Removing the last valid id: maxId follows, also down past freed ids, and up again on reuse.
  EXPECT_TRUE(table->remove(6));
  EXPECT_EQ(table->maxId(), 5u);
  EXPECT_TRUE(table->remove(5));
  EXPECT_TRUE(table->remove(4));
  // 6, 5 and 4 are all free now, so the largest valid id is 3 until the next add takes 4 again.
  EXPECT_EQ(table->maxId(), 3u);
  EXPECT_EQ(table->add(), 4u);
  EXPECT_EQ(table->maxId(), 4u);
  for (unsigned i : {0u, 1u, 2u, 3u, 4u}) EXPECT_TRUE(table->remove(i));
  EXPECT_EQ(table->maxId(), kInvalidId);
  EXPECT_EQ(table->size(), 0u);
  // All 7 slots are free, so ids 0 to 6 come back in ascending order and no new slot is opened.
  for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(table->add(), i);
  EXPECT_EQ(table->maxId(), 6u);

  // Dense arrays have no remove.
  EXPECT_FALSE(dist->remove(0));

  // A second sparse table with its own dependents.
  EXPECT_EQ(edges->add(), 0u);
  // feat was created without a default, so its reset value is 0; the 8 makes that reset visible.
  feat->at<unsigned>(0) = 8;
  edges->remove(0);
  EXPECT_EQ(edges->add(), 0u);
  EXPECT_EQ(feat->at<unsigned>(0), 0u);

  // Deleting an owner leaves its dependents unowned but usable.
  EXPECT_TRUE(m.deleteArray(edgesId));
  EXPECT_EQ(feat->owner(), nullptr);
  EXPECT_EQ(feat->ownerKind(), ArrayOwner::None);
  // With no owner left to set the size, the array is resized directly.
  feat->resize(3);
  EXPECT_EQ(feat->numElements(), 3u);
}

// The source has arrays owned by triangles, by points and by another array, and a sparse table
// with a freed id. The copy must carry over all of it, free ids included.
TEST(ArraysCopy, MeshCopyKeepsArraysAndOwners) {
  auto m = std::make_shared<RawMesh>(3);
  addTriangleMesh(*m, 2);
  const unsigned none = kInvalidId;
  ArrayID triId = named("{5CEB953E-A23E-4F0C-81E9-381A03DA936C}", "UVTriangles0");
  RawDataArray* tri = m->createArray(ArrayMemBase::UnsignedId, 3, nullptr, triId);
  tri->fillDefault();
  m->connectToTriangles(tri);
  ArrayID tableId, valId, ptId;
  RawDataArray* table = m->createSparseArray(ArrayMemBase::UnsignedId, 1, &none, ArrayID(), &tableId);
  RawDataArray* val = m->createArray(ArrayMemBase::Int, 1, nullptr, ArrayID(), &valId);
  m->connect(val, table);
  RawDataArray* pt = m->createArray(ArrayMemBase::Float, 1, nullptr, ArrayID(), &ptId);
  m->connectToPoints(pt);
  m->indexIntoTriangles(table);
  table->add();
  table->add();
  val->at<int>(0) = 5;
  val->at<int>(1) = 6;
  tri->at<unsigned>(1, 2) = 77;
  // Freeing id 0 leaves the 5 in val where it is; the reset comes only when the id is added again,
  // as the last checks on both meshes show.
  table->remove(0);

  RawMesh copy(*m);
  RawDataArray* ctri = copy.getRawDataArray(triId);
  RawDataArray* ctable = copy.getRawDataArray(tableId);
  RawDataArray* cval = copy.getRawDataArray(valId);
  RawDataArray* cpt = copy.getRawDataArray(ptId);
  ASSERT_TRUE(ctri && ctable && cval && cpt);
  EXPECT_NE(ctri, tri);
  EXPECT_EQ(ctri->identity(), tri->identity());
  EXPECT_EQ(ctri->at<unsigned>(1, 2), 77u);
  // The owner must be the table inside the copy; a pointer to the source's table would tie the two
  // meshes together.
  EXPECT_EQ(cval->owner(), ctable);
  EXPECT_EQ(ctri->ownerKind(), ArrayOwner::Triangles);
  EXPECT_EQ(ctable->indexTarget(), orb::geometry::ArrayIndexTarget::Triangles);
  EXPECT_EQ(ctable->size(), 1u);

  // The copy's owners drive the copy's arrays only.
  copy.addPoint(Vec3f(9, 9, 9));
  // Corner 4 is the point added just before, so the order of these two calls matters.
  copy.addTriangle(0, 1, 4);
  EXPECT_EQ(ctri->numElements(), 3u);
  EXPECT_EQ(tri->numElements(), 2u);
  EXPECT_EQ(cpt->numElements(), 5u);
  EXPECT_EQ(pt->numElements(), 4u);
  EXPECT_EQ(ctable->add(), 0u);  // the freed id, in the copy
  EXPECT_EQ(cval->at<int>(0), 0);
  EXPECT_EQ(val->at<int>(0), 5);
  EXPECT_FALSE(table->isValid(0));
  for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(ctri->at<unsigned>(2, c), 0u);

  // Copies of one mesh find the same arrays by identity; deleting in one leaves the other.
  RawMesh copy2(*m);
  EXPECT_TRUE(copy2.deleteArray(triId));
  EXPECT_TRUE(m->existsRawDataArray(triId));
  EXPECT_TRUE(copy.existsRawDataArray(triId));

  // Assignment replaces the arrays.
  copy2 = copy;
  // copy2 had deleted this array, so finding it again shows that it came from copy, as do the 3
  // triangles, since m has 2.
  EXPECT_TRUE(copy2.existsRawDataArray(triId));
  EXPECT_EQ(copy2.getRawDataArray(valId)->owner(), copy2.getRawDataArray(tableId));
  EXPECT_EQ(copy2.numTriangles(), 3u);
}

TEST(ArraysLists, ListsKeepInsertionOrder) {
  orb::geometry::Array<unsigned> l;
  for (unsigned v : {5u, 3u, 9u, 3u, 1u, 7u, 8u, 2u}) l.append(v);  // past the inline room
  EXPECT_EQ(l.length(), 8u);
  // Only the first match goes and the rest keep their order: of the two 3s, the one after 5 is
  // removed and the one after 9 stays.
  EXPECT_TRUE(l.remove(3u));
  EXPECT_EQ(std::vector<unsigned>(l.begin(), l.end()), (std::vector<unsigned>{5, 9, 3, 1, 7, 8, 2}));
  EXPECT_FALSE(l.remove(42u));
  orb::geometry::Array<unsigned> copy = l;
  l.clear();
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(copy.values()[0], 5u);
  copy.reserve(100);
  EXPECT_EQ(copy.length(), 7u);
  EXPECT_EQ(copy[6], 2u);
  copy.append(copy[0]);  // appending an element of the list itself
  EXPECT_EQ(copy.back(), 5u);
}

TEST(ArraysBitField, SetUnsetIterateResize) {
  BitField b(130);
  EXPECT_EQ(b.size(), 130u);
  // 63 and 64 lie on either side of a multiple of 64 and 129 is the last bit, where an error of
  // one in the index would show.
  for (std::size_t i : {0u, 63u, 64u, 129u}) b.set(i);
  EXPECT_TRUE(b[63] && b[64] && !b[65]);
  std::vector<std::size_t> got(b.begin(), b.end());
  EXPECT_EQ(got, (std::vector<std::size_t>{0, 63, 64, 129}));
  b.unset(63);
  EXPECT_FALSE(b[63]);
  BitField c = b;
  b.unsetAll();
  EXPECT_EQ(b.count(), 0u);
  EXPECT_EQ(c.count(), 3u);
  // Shrinking to 70 bits drops 129 and keeps 0 and 64.
  c.resize(70);
  EXPECT_EQ(std::vector<std::size_t>(c.begin(), c.end()), (std::vector<std::size_t>{0, 64}));
  // Only the added bits 70 to 199 take the value true, 130 on top of the two kept; bit 69 was
  // there before and stays clear.
  c.resize(200, true);
  EXPECT_EQ(c.count(), 2u + 130u);
  EXPECT_FALSE(c[69]);
  EXPECT_TRUE(c[70] && c[199]);
  BitField empty;
  EXPECT_EQ(empty.begin(), empty.end());
}

}  // namespace
