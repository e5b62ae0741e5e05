#pragma once

#include <map>
#include <memory>
#include <vector>

#include "polykit/Array.h"
#include "polykit/BitField.h"
#include "polykit/Export.h"
#include "polykit/Ids.h"
#include "polykit/QVXString.h"
#include "polykit/WydUuid.h"

namespace orb::geometry {

class ArrayContainer;
class RawDataArray;
class RawMultiDataArray;

class POLYKIT_API ArrayMemBase {
 public:
  // Component types of a named array. Bytes marks arrays created by element size.
  enum ComponentType {
    Float = 0,
    Double = 1,
    Int = 2,
    UnsignedValue = 3,
    UnsignedChar = 4,
    Short = 5,
    UnsignedId = 6,
    List = 7,
    Bytes = 8
  };
  // Size in bytes of one component (0 for List and Bytes).
  static unsigned componentSize(ComponentType type);
};

// What an array has one element per.
enum class ArrayOwner { None, Points, Triangles, Array };

// What the values of an array index into (metadata only).
enum class ArrayIndexTarget { None, Points, Triangles, Array };

// Identity of a named array: the UUID finds it; name and flag are carried along.
struct ArrayIdentity {
  WydUuid uuid;
  QVXString name;
  int flag = 0;

  ArrayIdentity() = default;
  ArrayIdentity(const WydUuid& u, const QVXString& n, int f) : uuid(u), name(n), flag(f) {}
  bool operator==(const ArrayIdentity& o) const { return uuid == o.uuid && name == o.name && flag == o.flag; }
};

// Common part of plain and list arrays: element slots, optional sparse validity, owner link.
// A sparse array's ids are its own: add() reuses the lowest freed id before growing.
class POLYKIT_API RawArrayBase {
 public:
  virtual ~RawArrayBase();
  RawArrayBase(const RawArrayBase&) = delete;
  RawArrayBase& operator=(const RawArrayBase&) = delete;

  const ArrayIdentity& identity() const { return m_id; }
  virtual bool isMulti() const = 0;

  // Element slots (largest id + 1 for a sparse array).
  unsigned numElements() const { return m_numElements; }
  bool isSparse() const { return m_sparse; }
  // Valid elements: every slot of a dense array, the added ones of a sparse array.
  unsigned size() const { return m_sparse ? m_numValid : m_numElements; }
  bool isValid(unsigned id) const { return id < m_numElements && (!m_sparse || m_valid[id]); }
  // Largest valid id; kInvalidId when there is none. Constant time.
  unsigned maxId() const { return m_sparse ? m_maxValid : (m_numElements ? m_numElements - 1 : kInvalidId); }
  // First valid id at or after id; kInvalidId when there is none.
  unsigned nextValid(unsigned id) const;
  unsigned firstValid() const { return nextValid(0); }

  // Sparse arrays: a new valid element at the lowest freed id (else at the end), reset to the default.
  // Dense arrays: one more element at the end. Returns the id.
  unsigned add();
  // Sparse arrays: frees id (its slot keeps its value until reused). False when id is not valid or dense.
  bool remove(unsigned id);
  void reserve(unsigned n);
  // n slots; new slots take the default (in a sparse array they are valid). A dense array may shrink
  // (its dependents keep their size); a sparse array never shrinks.
  void resize(unsigned n);
  // Sets element id back to the default.
  virtual void resetElement(unsigned id) = 0;

  ArrayOwner ownerKind() const { return m_ownerKind; }
  RawArrayBase* owner() const { return m_owner; }
  ArrayIndexTarget indexTarget() const { return m_indexTarget; }
  RawArrayBase* indexTargetArray() const { return m_indexArray; }

 protected:
  RawArrayBase(const ArrayIdentity& id, bool sparse);
  virtual void resizeStorage(unsigned n) = 0;
  virtual void reserveStorage(unsigned n) = 0;
  virtual std::unique_ptr<RawArrayBase> cloneData() const = 0;
  void copyBookkeepingFrom(const RawArrayBase& o);

 private:
  friend class ArrayContainer;
  void growTo(unsigned n);        // owner grew to n slots
  void ownerReused(unsigned id);  // owner reused slot id

  ArrayIdentity m_id;
  bool m_sparse;
  unsigned m_numElements = 0;
  unsigned m_numValid = 0;
  unsigned m_maxValid = kInvalidId;  // sparse arrays: largest valid id
  std::vector<bool> m_valid;         // sparse arrays only
  std::vector<unsigned> m_freeIds;   // min-heap of freed ids (sparse only)
  ArrayOwner m_ownerKind = ArrayOwner::None;
  RawArrayBase* m_owner = nullptr;
  std::vector<RawArrayBase*> m_dependents;
  ArrayIndexTarget m_indexTarget = ArrayIndexTarget::None;
  RawArrayBase* m_indexArray = nullptr;
};

// Plain array: each element holds numComponents components of one type, stored contiguously.
class POLYKIT_API RawDataArray : public RawArrayBase {
 public:
  RawDataArray(const ArrayIdentity& id, ArrayMemBase::ComponentType type, unsigned componentSize,
               unsigned numComponents, const void* defaultValue, bool sparse);
  ~RawDataArray() override;

  bool isMulti() const override { return false; }
  ArrayMemBase::ComponentType componentType() const { return m_type; }
  unsigned numComponents() const { return m_numComponents; }
  unsigned componentSize() const { return m_componentSize; }
  unsigned elementSize() const { return m_elementSize; }
  const unsigned char* defaultValue() const { return m_default.data(); }

  void* element(unsigned id) {
    POLYKIT_ASSERT(id < numElements());
    return m_data.data() + static_cast<std::size_t>(id) * m_elementSize;
  }
  const void* element(unsigned id) const {
    POLYKIT_ASSERT(id < numElements());
    return m_data.data() + static_cast<std::size_t>(id) * m_elementSize;
  }
  // Component comp of element id, read as T (T must match the component size).
  template <class T>
  T& at(unsigned id, unsigned comp = 0) {
    POLYKIT_ASSERT(id < numElements() && comp < m_numComponents && sizeof(T) == m_componentSize);
    return reinterpret_cast<T*>(m_data.data())[static_cast<std::size_t>(id) * m_numComponents + comp];
  }
  template <class T>
  const T& at(unsigned id, unsigned comp = 0) const {
    POLYKIT_ASSERT(id < numElements() && comp < m_numComponents && sizeof(T) == m_componentSize);
    return reinterpret_cast<const T*>(m_data.data())[static_cast<std::size_t>(id) * m_numComponents + comp];
  }
  template <class T>
  T* data() {
    return reinterpret_cast<T*>(m_data.data());
  }
  template <class T>
  const T* data() const {
    return reinterpret_cast<const T*>(m_data.data());
  }

  void resetElement(unsigned id) override;
  // Every element back to the default.
  void fillDefault();

 protected:
  void resizeStorage(unsigned n) override;
  void reserveStorage(unsigned n) override;
  std::unique_ptr<RawArrayBase> cloneData() const override;

 private:
  ArrayMemBase::ComponentType m_type;
  unsigned m_componentSize;
  unsigned m_numComponents;
  unsigned m_elementSize;
  std::vector<unsigned char> m_default;
  std::vector<unsigned char> m_data;  // operator new storage: aligned for any scalar type
};

// List array: each element is an ordered list of unsigned values.
class POLYKIT_API RawMultiDataArray : public RawArrayBase {
 public:
  using List = Array<unsigned, 4>;
  RawMultiDataArray(const ArrayIdentity& id, bool sparse);
  ~RawMultiDataArray() override;

  bool isMulti() const override { return true; }
  List& list(unsigned id) {
    POLYKIT_ASSERT(id < numElements());
    return m_lists[id];
  }
  const List& list(unsigned id) const {
    POLYKIT_ASSERT(id < numElements());
    return m_lists[id];
  }
  void resetElement(unsigned id) override { list(id).clear(); }

 protected:
  void resizeStorage(unsigned n) override;
  void reserveStorage(unsigned n) override;
  std::unique_ptr<RawArrayBase> cloneData() const override;

 private:
  std::vector<List> m_lists;
};

// Holds named arrays by UUID and keeps arrays connected to their owners' sizes.
class POLYKIT_API ArrayContainer {
 public:
  using ArrayID = ArrayIdentity;

  ArrayContainer();
  ArrayContainer(const ArrayContainer& o);  // deep copy; owner links remapped to the copies
  ArrayContainer& operator=(const ArrayContainer& o);
  virtual ~ArrayContainer();

  // Creates a plain array of numComponents components of type; defaultValue (one element, or null for
  // zero) fills new elements. A null UUID in id makes an anonymous array under a fresh UUID, reported in
  // effectiveId (also set for a named array). Null when an array with that UUID exists already or the
  // arguments are invalid (no components, type List or Bytes here).
  RawDataArray* createArray(ArrayMemBase::ComponentType type, unsigned numComponents,
                            const void* defaultValue, const ArrayID& id, ArrayID* effectiveId = nullptr);
  // The same with the type given by its code (0 float, 1 double, 2 int, 3 unsigned value, 6 unsigned
  // id): a plain int first argument is a type code, never a size in bytes. Null for an unknown code.
  RawDataArray* createArray(int typeCode, unsigned numComponents, const void* defaultValue, const ArrayID& id,
                            ArrayID* effectiveId = nullptr) {
    if (typeCode < 0 || typeCode > ArrayMemBase::Bytes) return nullptr;
    return createArray(static_cast<ArrayMemBase::ComponentType>(typeCode), numComponents, defaultValue, id,
                       effectiveId);
  }
  // The same with components of componentBytes bytes each (type Bytes); the size must be a std::size_t.
  RawDataArray* createArray(std::size_t componentBytes, unsigned numComponents, const void* defaultValue,
                            const ArrayID& id, ArrayID* effectiveId = nullptr);
  // A sparse plain array (its ids are its own, freed ids are reused).
  RawDataArray* createSparseArray(ArrayMemBase::ComponentType type, unsigned numComponents,
                                  const void* defaultValue, const ArrayID& id,
                                  ArrayID* effectiveId = nullptr);
  // A list array (type must be List); sparse when asked.
  RawMultiDataArray* createMultiArray(ArrayMemBase::ComponentType type, unsigned numComponents,
                                      const void* defaultValue, const ArrayID& id,
                                      ArrayID* effectiveId = nullptr, bool sparse = false);
  RawMultiDataArray* createMultiArray(int typeCode, unsigned numComponents, const void* defaultValue,
                                      const ArrayID& id, ArrayID* effectiveId = nullptr,
                                      bool sparse = false) {
    if (typeCode != ArrayMemBase::List) return nullptr;
    return createMultiArray(ArrayMemBase::List, numComponents, defaultValue, id, effectiveId, sparse);
  }

  // False when no such array of that kind exists. Dependents of a deleted array lose their owner.
  bool deleteArray(const WydUuid& uuid);
  bool deleteArray(const ArrayID& id) { return deleteArray(id.uuid); }
  bool deleteMultiArray(const WydUuid& uuid);
  bool deleteMultiArray(const ArrayID& id) { return deleteMultiArray(id.uuid); }

  bool existsRawDataArray(const WydUuid& uuid) const;
  bool existsRawDataArray(const ArrayID& id) const { return existsRawDataArray(id.uuid); }
  bool existsRawMultiDataArray(const WydUuid& uuid) const;
  bool existsRawMultiDataArray(const ArrayID& id) const { return existsRawMultiDataArray(id.uuid); }

  RawDataArray* getRawDataArray(const WydUuid& uuid) const;
  RawDataArray* getRawDataArray(const ArrayID& id) const { return getRawDataArray(id.uuid); }
  RawMultiDataArray* getRawMultiDataArray(const WydUuid& uuid) const;
  RawMultiDataArray* getRawMultiDataArray(const ArrayID& id) const { return getRawMultiDataArray(id.uuid); }

  // Connections: the array gets one element per owner element and follows the owner's growth.
  bool connectToPoints(RawArrayBase* array);
  bool connectToTriangles(RawArrayBase* array);
  bool connect(RawArrayBase* array, RawArrayBase* owner);
  void disconnect(RawArrayBase* array);
  // Metadata: the array's values are ids of triangles or of another array's elements.
  void indexIntoTriangles(RawArrayBase* array);
  void indexIntoPoints(RawArrayBase* array);
  void indexInto(RawArrayBase* array, RawArrayBase* target);

  unsigned numArrays() const { return static_cast<unsigned>(m_arrays.size()); }
  std::vector<ArrayID> arrayIds() const;

 protected:
  // The owner (a mesh) reports the number of point and triangle slots and reused slots.
  void ownerGrown(ArrayOwner kind, unsigned slots);
  void ownerReused(ArrayOwner kind, unsigned id);
  void ownerReserve(ArrayOwner kind, unsigned slots);
  unsigned ownerSlots(ArrayOwner kind) const;
  void removeAllArrays();

 private:
  template <class A>
  A* insertArray(std::unique_ptr<A> array, ArrayID* effectiveId);
  void copyFrom(const ArrayContainer& o);

  void eraseArray(std::map<WydUuid, std::unique_ptr<RawArrayBase>>::iterator it);
  bool owns(const RawArrayBase* array) const;
  std::vector<RawArrayBase*>& meshDependents(ArrayOwner kind) {
    return kind == ArrayOwner::Points ? m_pointDependents : m_triangleDependents;
  }

  std::map<WydUuid, std::unique_ptr<RawArrayBase>> m_arrays;
  std::vector<RawArrayBase*> m_pointDependents;     // arrays connected to the points, in connection order
  std::vector<RawArrayBase*> m_triangleDependents;  // arrays connected to the triangles
  unsigned m_pointSlots = 0;
  unsigned m_triangleSlots = 0;
};

}  // namespace orb::geometry
