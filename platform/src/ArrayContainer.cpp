/*
 * Stores arrays by UUID and keeps each connected array at least as long as the thing it describes:
 * the points, the triangles or another array. Growth starts in ownerGrown() or in an owning
 * array's growTo() and runs down the dependents; a reused id takes the same path through
 * ownerReused(), so old values do not show up under a new element. The container owns the arrays,
 * while links between them are plain pointers that eraseArray() must clear before an array dies.
 * Copying clones the arrays first and then redirects those pointers to the clones.
 */
#include "polykit/ArrayContainer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace orb::geometry {

namespace {
// Largest element of a plain array (keeps element offsets and sizes far from overflow).
constexpr std::size_t kMaxElementBytes = std::size_t(1) << 20;

template <class T>
void eraseValue(std::vector<T>& v, const T& value) {
  // remove() keeps the order of the remaining entries and erase() cuts off the tail; a value that
  // is not in the vector changes nothing.
  v.erase(std::remove(v.begin(), v.end(), value), v.end());
}
}  // namespace

// ---- ArrayMemBase ---------------------------------------------------------------------------

unsigned ArrayMemBase::componentSize(ComponentType type) {
  // List and Bytes have no fixed component size. The 0 they give makes the typed create methods
  // refuse them; byte arrays come from the createArray() overload that takes a size.
  switch (type) {
    case Float:
      return sizeof(float);
    case Double:
      return sizeof(double);
    case Int:
      return sizeof(int);
    case UnsignedValue:
      return sizeof(unsigned);
    case UnsignedChar:
      return sizeof(unsigned char);
    case Short:
      return sizeof(short);
    case UnsignedId:
      return sizeof(unsigned);
    case List:
    case Bytes:
      return 0;
  }
  return 0;
}

// ---- RawArrayBase ---------------------------------------------------------------------------

RawArrayBase::RawArrayBase(const ArrayIdentity& id, bool sparse) : m_id(id), m_sparse(sparse) {}

RawArrayBase::~RawArrayBase() = default;

// The search includes id itself, so a loop continues with the last result + 1. With slots 0 and 3
// valid out of four, nextValid(1) gives 3 and nextValid(4) gives kInvalidId.
unsigned RawArrayBase::nextValid(unsigned id) const {
  if (!m_sparse) return id < m_numElements ? id : kInvalidId;
  for (unsigned i = id; i < m_numElements; ++i)
    if (m_valid[i]) return i;
  return kInvalidId;
}

unsigned RawArrayBase::add() {
  if (m_sparse && !m_freeIds.empty()) {
    // m_freeIds is a min-heap, so the lowest freed id is reused first: after removing 5 and then
    // 2, add() returns 2. pop_heap() only moves that id to the back, from where it is then taken.
    std::pop_heap(m_freeIds.begin(), m_freeIds.end(), std::greater<unsigned>());
    unsigned id = m_freeIds.back();
    m_freeIds.pop_back();
    m_valid[id] = true;
    ++m_numValid;
    if (m_maxValid == kInvalidId || id > m_maxValid) m_maxValid = id;
    // The slot still holds the values of the removed element. This resets it here and at the same
    // id in the dependents, at every depth.
    ownerReused(id);
    return id;
  }
  // Without a free slot the new id is the old element count, and growTo() extends the dependents
  // along with this array.
  unsigned id = m_numElements;
  growTo(m_numElements + 1);
  return id;
}

bool RawArrayBase::remove(unsigned id) {
  // Refusing an id that is already removed keeps it from entering the free heap twice, which would
  // let add() hand the same slot to two users.
  if (!m_sparse || id >= m_numElements || !m_valid[id]) return false;
  // Must come before the walk below, which stops at the first valid slot. With slots 0 to 4 and 3
  // already removed, removing 4 takes m_maxValid from 4 past 3 to 2; removing the last valid
  // element ends at kInvalidId.
  m_valid[id] = false;
  --m_numValid;
  // Down to the next valid id (the slots passed over are freed ones).
  while (m_maxValid != kInvalidId && !m_valid[m_maxValid])
    m_maxValid = m_maxValid == 0 ? kInvalidId : m_maxValid - 1;
  m_freeIds.push_back(id);
  std::push_heap(m_freeIds.begin(), m_freeIds.end(), std::greater<unsigned>());
  return true;
}

// Changes capacity only, not the element count, and does not pass the request on to dependents.
void RawArrayBase::reserve(unsigned n) {
  reserveStorage(n);
  if (m_sparse) m_valid.reserve(n);
}

void RawArrayBase::resize(unsigned n) {
  if (n >= m_numElements) {
    growTo(n);
    return;
  }
  // A sparse array does not shrink: its valid flags and free ids refer to the existing slots. A
  // dense one does, but its dependents keep their length.
  if (m_sparse) return;
  resizeStorage(n);
  m_numElements = n;
}

// Never shrinks. New slots of a sparse array start out valid, so the highest valid id becomes n -
// 1.
void RawArrayBase::growTo(unsigned n) {
  if (n > m_numElements) {
    resizeStorage(n);
    if (m_sparse) {
      m_valid.resize(n, true);
      m_numValid += n - m_numElements;
      m_maxValid = n - 1;
    }
    m_numElements = n;
  }
  // Runs even when this array was already long enough, because a dependent may still be shorter
  // than n. The recursion ends only because connect() refuses cycles.
  for (RawArrayBase* dep : m_dependents) dep->growTo(n);
}

void RawArrayBase::ownerReused(unsigned id) {
  if (id < m_numElements) resetElement(id);
  for (RawArrayBase* dep : m_dependents) dep->ownerReused(id);
}

// Copies counts, flags and the free heap as they are. The pointers would still lead to arrays of
// the source, so they are cleared and copyFrom() sets them anew; the owner kind and index target
// are plain values and stay.
void RawArrayBase::copyBookkeepingFrom(const RawArrayBase& o) {
  m_numElements = o.m_numElements;
  m_numValid = o.m_numValid;
  m_maxValid = o.m_maxValid;
  m_valid = o.m_valid;
  m_freeIds = o.m_freeIds;
  m_ownerKind = o.m_ownerKind;
  m_indexTarget = o.m_indexTarget;
  // Pointer links are remapped by the container that copies the arrays.
  m_owner = nullptr;
  m_indexArray = nullptr;
  m_dependents.clear();
}

// ---- RawDataArray ---------------------------------------------------------------------------

RawDataArray::RawDataArray(const ArrayIdentity& id, ArrayMemBase::ComponentType type, unsigned componentSize,
                           unsigned numComponents, const void* defaultValue, bool sparse)
    : RawArrayBase(id, sparse),
      m_type(type),
      m_componentSize(componentSize),
      m_numComponents(numComponents),
      m_elementSize(componentSize * numComponents),
      m_default(m_elementSize, 0) {
  // Without a default value the element default stays all zero bytes, as set in the initialiser
  // list.
  if (defaultValue && m_elementSize) std::memcpy(m_default.data(), defaultValue, m_elementSize);
}

RawDataArray::~RawDataArray() = default;

void RawDataArray::resetElement(unsigned id) {
  if (id < numElements() && m_elementSize)
    std::memcpy(m_data.data() + static_cast<std::size_t>(id) * m_elementSize, m_default.data(),
                m_elementSize);
}

// Covers every slot, including removed ones of a sparse array.
void RawDataArray::fillDefault() {
  for (unsigned i = 0; i < numElements(); ++i) resetElement(i);
}

void RawDataArray::resizeStorage(unsigned n) {
  // The old element count has to be taken before the resize, as only slots from there on get the
  // default. With 12-byte elements and 120 bytes stored, filling starts at element 10.
  std::size_t old = m_data.size() / (m_elementSize ? m_elementSize : 1);
  m_data.resize(static_cast<std::size_t>(n) * m_elementSize, 0);
  // resize() has already zeroed the new bytes, so an all-zero default needs no second pass.
  bool zeroDefault = std::all_of(m_default.begin(), m_default.end(), [](unsigned char c) { return c == 0; });
  if (!zeroDefault)
    for (std::size_t i = old; i < n; ++i)
      std::memcpy(m_data.data() + i * m_elementSize, m_default.data(), m_elementSize);
}

void RawDataArray::reserveStorage(unsigned n) { m_data.reserve(static_cast<std::size_t>(n) * m_elementSize); }

// The clone keeps the same identity, UUID included, so it belongs in a different container from
// its source.
std::unique_ptr<RawArrayBase> RawDataArray::cloneData() const {
  auto c = std::make_unique<RawDataArray>(identity(), m_type, m_componentSize, m_numComponents,
                                          m_default.data(), isSparse());
  c->copyBookkeepingFrom(*this);
  c->m_data = m_data;
  return c;
}

// ---- RawMultiDataArray ----------------------------------------------------------------------

RawMultiDataArray::RawMultiDataArray(const ArrayIdentity& id, bool sparse) : RawArrayBase(id, sparse) {}

RawMultiDataArray::~RawMultiDataArray() = default;

void RawMultiDataArray::resizeStorage(unsigned n) { m_lists.resize(n); }

void RawMultiDataArray::reserveStorage(unsigned n) { m_lists.reserve(n); }

std::unique_ptr<RawArrayBase> RawMultiDataArray::cloneData() const {
  auto c = std::make_unique<RawMultiDataArray>(identity(), isSparse());
  c->copyBookkeepingFrom(*this);
  c->m_lists = m_lists;
  return c;
}

// ---- ArrayContainer -------------------------------------------------------------------------

ArrayContainer::ArrayContainer() = default;

ArrayContainer::ArrayContainer(const ArrayContainer& o) { copyFrom(o); }

ArrayContainer& ArrayContainer::operator=(const ArrayContainer& o) {
  // Self-assignment has to stop here, since removeAllArrays() would empty the source before it is
  // copied.
  if (this != &o) {
    removeAllArrays();
    copyFrom(o);
  }
  return *this;
}

ArrayContainer::~ArrayContainer() = default;

// Expects an empty container, as the dependent lists are appended to and not replaced.
void ArrayContainer::copyFrom(const ArrayContainer& o) {
  m_pointSlots = o.m_pointSlots;
  m_triangleSlots = o.m_triangleSlots;
  std::unordered_map<const RawArrayBase*, RawArrayBase*> map;
  map.reserve(o.m_arrays.size());
  for (const auto& [uuid, array] : o.m_arrays) {
    std::unique_ptr<RawArrayBase> c = array->cloneData();
    map[array.get()] = c.get();
    m_arrays.emplace(uuid, std::move(c));
  }
  // Translates a source array into its clone. A pointer to an array that the source container does
  // not hold becomes null.
  auto remap = [&map](const RawArrayBase* a) -> RawArrayBase* {
    if (!a) return nullptr;
    auto it = map.find(a);
    return it == map.end() ? nullptr : it->second;
  };
  // Needs a second pass: an array may link to one that comes later in UUID order, whose clone does
  // not exist until the first pass is done.
  for (const auto& [uuid, array] : o.m_arrays) {
    RawArrayBase* c = map[array.get()];
    c->m_owner = remap(array->m_owner);
    c->m_indexArray = remap(array->m_indexArray);
    for (RawArrayBase* dep : array->m_dependents)
      if (RawArrayBase* d = remap(dep)) c->m_dependents.push_back(d);
  }
  for (RawArrayBase* a : o.m_pointDependents)
    if (RawArrayBase* d = remap(a)) m_pointDependents.push_back(d);
  for (RawArrayBase* a : o.m_triangleDependents)
    if (RawArrayBase* d = remap(a)) m_triangleDependents.push_back(d);
}

template <class A>
A* ArrayContainer::insertArray(std::unique_ptr<A> array, ArrayID* effectiveId) {
  // The raw pointer is taken before the move empties the unique_ptr. The UUID must be unused,
  // because emplace() inserts nothing for a key that exists and the returned pointer would not be
  // backed by the map; resolveIdentity() ensures this beforehand.
  A* raw = array.get();
  WydUuid uuid = raw->identity().uuid;
  m_arrays.emplace(uuid, std::move(array));
  if (effectiveId) *effectiveId = raw->identity();
  return raw;
}

namespace {
// The identity under which a new array is stored: the given one, or a fresh UUID for a null one.
bool resolveIdentity(const ArrayIdentity& id, const std::map<WydUuid, std::unique_ptr<RawArrayBase>>& arrays,
                     ArrayIdentity& out) {
  out = id;
  if (id.uuid.isNull()) {
    do {
      out.uuid = WydUuid::createUuid();
    } while (out.uuid.isNull() || arrays.count(out.uuid));
    return true;
  }
  // A given UUID that is already taken is refused, which makes the create methods return null and
  // leave the existing array untouched.
  return arrays.count(id.uuid) == 0;
}
}  // namespace

RawDataArray* ArrayContainer::createArray(ArrayMemBase::ComponentType type, unsigned numComponents,
                                          const void* defaultValue, const ArrayID& id, ArrayID* effectiveId) {
  unsigned size = ArrayMemBase::componentSize(type);
  // Dividing the limit avoids an overflowing product: with a 4-byte float, up to 1048576 / 4 =
  // 262144 components pass. The zero test has to come first, as it guards the division.
  if (size == 0 || numComponents == 0 || numComponents > kMaxElementBytes / size) return nullptr;
  ArrayIdentity ident;
  if (!resolveIdentity(id, m_arrays, ident)) return nullptr;
  return insertArray(std::make_unique<RawDataArray>(ident, type, size, numComponents, defaultValue, false),
                     effectiveId);
}

RawDataArray* ArrayContainer::createArray(std::size_t componentBytes, unsigned numComponents,
                                          const void* defaultValue, const ArrayID& id, ArrayID* effectiveId) {
  // componentBytes is limited on its own before the product is formed, so with a 64-bit size_t the
  // multiplication cannot wrap.
  if (componentBytes == 0 || numComponents == 0 || componentBytes > kMaxElementBytes ||
      componentBytes * numComponents > kMaxElementBytes)
    return nullptr;
  ArrayIdentity ident;
  if (!resolveIdentity(id, m_arrays, ident)) return nullptr;
  return insertArray(
      std::make_unique<RawDataArray>(ident, ArrayMemBase::Bytes, static_cast<unsigned>(componentBytes),
                                     numComponents, defaultValue, false),
      effectiveId);
}

RawDataArray* ArrayContainer::createSparseArray(ArrayMemBase::ComponentType type, unsigned numComponents,
                                                const void* defaultValue, const ArrayID& id,
                                                ArrayID* effectiveId) {
  unsigned size = ArrayMemBase::componentSize(type);
  if (size == 0 || numComponents == 0 || numComponents > kMaxElementBytes / size) return nullptr;
  ArrayIdentity ident;
  if (!resolveIdentity(id, m_arrays, ident)) return nullptr;
  return insertArray(std::make_unique<RawDataArray>(ident, type, size, numComponents, defaultValue, true),
                     effectiveId);
}

RawMultiDataArray* ArrayContainer::createMultiArray(ArrayMemBase::ComponentType type, unsigned numComponents,
                                                    const void* /*defaultValue*/, const ArrayID& id,
                                                    ArrayID* effectiveId, bool sparse) {
  // Only single-component lists are supported, and the default value is ignored.
  if (type != ArrayMemBase::List || numComponents != 1) return nullptr;
  ArrayIdentity ident;
  if (!resolveIdentity(id, m_arrays, ident)) return nullptr;
  return insertArray(std::make_unique<RawMultiDataArray>(ident, sparse), effectiveId);
}

// Every link to the array is cut before the map frees it. Former dependents keep their data and
// length but no longer grow with anything, and arrays that indexed into it lose their index
// target.
void ArrayContainer::eraseArray(std::map<WydUuid, std::unique_ptr<RawArrayBase>>::iterator it) {
  RawArrayBase* a = it->second.get();
  disconnect(a);
  for (RawArrayBase* dep : a->m_dependents) {
    dep->m_owner = nullptr;
    dep->m_ownerKind = ArrayOwner::None;
  }
  a->m_dependents.clear();
  for (auto& [uuid, other] : m_arrays)
    if (other->m_indexArray == a) {
      other->m_indexArray = nullptr;
      other->m_indexTarget = ArrayIndexTarget::None;
    }
  m_arrays.erase(it);
}

bool ArrayContainer::deleteArray(const WydUuid& uuid) {
  auto it = m_arrays.find(uuid);
  // An array of the other kind is left alone, so deleteArray() cannot remove a multi array, nor
  // deleteMultiArray() a plain one.
  if (it == m_arrays.end() || it->second->isMulti()) return false;
  eraseArray(it);
  return true;
}

bool ArrayContainer::deleteMultiArray(const WydUuid& uuid) {
  auto it = m_arrays.find(uuid);
  if (it == m_arrays.end() || !it->second->isMulti()) return false;
  eraseArray(it);
  return true;
}

bool ArrayContainer::existsRawDataArray(const WydUuid& uuid) const {
  return getRawDataArray(uuid) != nullptr;
}

bool ArrayContainer::existsRawMultiDataArray(const WydUuid& uuid) const {
  return getRawMultiDataArray(uuid) != nullptr;
}

RawDataArray* ArrayContainer::getRawDataArray(const WydUuid& uuid) const {
  if (uuid.isNull()) return nullptr;
  auto it = m_arrays.find(uuid);
  // The isMulti() test is what makes the static_cast below valid.
  if (it == m_arrays.end() || it->second->isMulti()) return nullptr;
  return static_cast<RawDataArray*>(it->second.get());
}

RawMultiDataArray* ArrayContainer::getRawMultiDataArray(const WydUuid& uuid) const {
  if (uuid.isNull()) return nullptr;
  auto it = m_arrays.find(uuid);
  if (it == m_arrays.end() || !it->second->isMulti()) return nullptr;
  return static_cast<RawMultiDataArray*>(it->second.get());
}

bool ArrayContainer::owns(const RawArrayBase* array) const {
  if (!array) return false;
  auto it = m_arrays.find(array->identity().uuid);
  // The pointer is compared as well as the UUID, because a copied container holds clones under the
  // same UUIDs.
  return it != m_arrays.end() && it->second.get() == array;
}

bool ArrayContainer::connectToPoints(RawArrayBase* array) {
  if (!owns(array)) return false;
  // Leaving the previous owner first keeps an array in at most one dependent list, and only once
  // even when it is connected to the points again.
  disconnect(array);
  array->m_ownerKind = ArrayOwner::Points;
  m_pointDependents.push_back(array);
  // Catches up with the slots that exist already. An array that is longer than this keeps its
  // length.
  array->growTo(m_pointSlots);
  return true;
}

bool ArrayContainer::connectToTriangles(RawArrayBase* array) {
  if (!owns(array)) return false;
  disconnect(array);
  array->m_ownerKind = ArrayOwner::Triangles;
  m_triangleDependents.push_back(array);
  array->growTo(m_triangleSlots);
  return true;
}

bool ArrayContainer::connect(RawArrayBase* array, RawArrayBase* owner) {
  // A cycle would make growTo() and ownerReused() recurse without end. If B depends on A,
  // connect(A, B) walks from B to its owner A, meets the array itself and fails.
  if (!owns(array) || !owns(owner) || array == owner) return false;
  // The owner must not depend on the array (no cycles).
  for (RawArrayBase* o = owner; o; o = o->m_owner)
    if (o == array) return false;
  disconnect(array);
  array->m_ownerKind = ArrayOwner::Array;
  array->m_owner = owner;
  owner->m_dependents.push_back(array);
  array->growTo(owner->numElements());
  return true;
}

// Elements, length and index links stay as they are; the array just stops following its owner. One
// without an owner passes through unchanged.
void ArrayContainer::disconnect(RawArrayBase* array) {
  if (!array) return;
  switch (array->m_ownerKind) {
    case ArrayOwner::Points:
      eraseValue(m_pointDependents, array);
      break;
    case ArrayOwner::Triangles:
      eraseValue(m_triangleDependents, array);
      break;
    case ArrayOwner::Array:
      if (array->m_owner) eraseValue(array->m_owner->m_dependents, array);
      break;
    case ArrayOwner::None:
      break;
  }
  array->m_ownerKind = ArrayOwner::None;
  array->m_owner = nullptr;
}

void ArrayContainer::indexIntoTriangles(RawArrayBase* array) {
  if (!array) return;
  array->m_indexTarget = ArrayIndexTarget::Triangles;
  array->m_indexArray = nullptr;
}

void ArrayContainer::indexIntoPoints(RawArrayBase* array) {
  if (!array) return;
  array->m_indexTarget = ArrayIndexTarget::Points;
  array->m_indexArray = nullptr;
}

// Records the link only; no element is read or checked against the target. A null target clears
// the link.
void ArrayContainer::indexInto(RawArrayBase* array, RawArrayBase* target) {
  if (!array) return;
  if (!target) {
    array->m_indexTarget = ArrayIndexTarget::None;
    array->m_indexArray = nullptr;
    return;
  }
  array->m_indexTarget = ArrayIndexTarget::Array;
  array->m_indexArray = target;
}

std::vector<ArrayContainer::ArrayID> ArrayContainer::arrayIds() const {
  std::vector<ArrayID> ids;
  ids.reserve(m_arrays.size());
  // The map is ordered, so the identities come out in ascending UUID order, whatever the order of
  // creation.
  for (const auto& [uuid, array] : m_arrays) ids.push_back(array->identity());
  return ids;
}

void ArrayContainer::ownerGrown(ArrayOwner kind, unsigned slots) {
  if (kind == ArrayOwner::Points) {
    // The count never drops: with 10 slots known, a call with 8 leaves 10, and arrays connected
    // later still start at full length.
    m_pointSlots = std::max(m_pointSlots, slots);
  } else if (kind == ArrayOwner::Triangles) {
    m_triangleSlots = std::max(m_triangleSlots, slots);
  } else {
    return;
  }
  for (RawArrayBase* a : meshDependents(kind)) a->growTo(slots);
}

void ArrayContainer::ownerReused(ArrayOwner kind, unsigned id) {
  if (kind != ArrayOwner::Points && kind != ArrayOwner::Triangles) return;
  for (RawArrayBase* a : meshDependents(kind)) a->ownerReused(id);
}

void ArrayContainer::ownerReserve(ArrayOwner kind, unsigned slots) {
  if (kind != ArrayOwner::Points && kind != ArrayOwner::Triangles) return;
  // Reaches the directly connected arrays only, since reserve() does not recurse as growTo() does.
  for (RawArrayBase* a : meshDependents(kind)) a->reserve(slots);
}

unsigned ArrayContainer::ownerSlots(ArrayOwner kind) const {
  if (kind == ArrayOwner::Points) return m_pointSlots;
  if (kind == ArrayOwner::Triangles) return m_triangleSlots;
  return 0;
}

// Destroys the arrays, so pointers handed out earlier become invalid. The lists and slot counts
// are reset too, which leaves the empty state that copyFrom() relies on.
void ArrayContainer::removeAllArrays() {
  m_arrays.clear();
  m_pointDependents.clear();
  m_triangleDependents.clear();
  m_pointSlots = 0;
  m_triangleSlots = 0;
}

}  // namespace orb::geometry
