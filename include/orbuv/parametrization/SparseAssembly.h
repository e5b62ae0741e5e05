#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "orbuv/Export.h"

namespace orb::uv {

// One entry of a sparse matrix under assembly. row(), col() and value() are what sparse-matrix
// builders read (Eigen's setFromTriplets takes a list of these directly).
struct Triplet {
  int r = 0;
  int c = 0;
  double v = 0.0;

  int row() const { return r; }
  int col() const { return c; }
  double value() const { return v; }
};

// Where the triplet of each (row, column) pair sits in its list: an open-addressing hash table with
// 64-bit keys (row << 32 | column), so that no system size overflows a key. clear() costs only the
// entries added since the last clear, so one index can serve many small assemblies in a row.
class ORBUV_API TripletIndex {
 public:
  static constexpr std::size_t kNotFound = ~std::size_t(0);

  TripletIndex();
  // Makes room for this many distinct entries without growing.
  void reserve(std::size_t entries);
  // Forgets every entry.
  void clear();
  std::size_t size() const { return m_size; }
  // The recorded position of (row, col), or kNotFound.
  std::size_t find(int row, int col) const;
  // Records position for (row, col) when it has none yet; returns the position recorded for it.
  std::size_t insert(int row, int col, std::size_t position);

 private:
  static std::uint64_t key(int row, int col) {
    return (std::uint64_t(std::uint32_t(row)) << 32) | std::uint32_t(col);
  }
  std::size_t slotOf(std::uint64_t k) const;
  void grow();

  std::vector<std::uint64_t> m_keys;
  std::vector<std::size_t> m_positions;
  std::vector<std::size_t> m_used;  // occupied slots, for clear()
  std::size_t m_size = 0;
  std::size_t m_mask = 0;
};

// Adds value at (row, col): summed into the triplet that the index records for the pair, or
// appended as a new triplet (and recorded) when there is none. Duplicates are thus summed in the
// order they are added. A negative row or column is ignored.
ORBUV_API void addTriplet(std::vector<Triplet>& triplets, TripletIndex& index, int row, int col,
                          double value);

}  // namespace orb::uv
