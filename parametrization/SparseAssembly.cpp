#include "orbuv/parametrization/SparseAssembly.h"

namespace orb::uv {

namespace {
// No valid key: rows and columns are never negative, so row and column 0xFFFFFFFF never occur.
constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
constexpr std::size_t kMinSlots = 16;
}  // namespace

TripletIndex::TripletIndex() = default;

std::size_t TripletIndex::slotOf(std::uint64_t k) const {
  // Fibonacci hashing spreads the packed (row, column) keys over the table.
  std::size_t s = std::size_t((k * 0x9E3779B97F4A7C15ull) >> 17) & m_mask;
  while (m_keys[s] != kEmpty && m_keys[s] != k) s = (s + 1) & m_mask;
  return s;
}

void TripletIndex::reserve(std::size_t entries) {
  std::size_t slots = kMinSlots;
  // At most half full.
  while (slots < 2 * entries) slots *= 2;
  if (slots <= m_keys.size()) return;
  std::vector<std::uint64_t> oldKeys(slots, kEmpty);
  std::vector<std::size_t> oldPositions(slots, 0);
  oldKeys.swap(m_keys);
  oldPositions.swap(m_positions);
  m_mask = slots - 1;
  std::vector<std::size_t> oldUsed;
  oldUsed.swap(m_used);
  m_used.reserve(entries);
  for (std::size_t s : oldUsed) {
    const std::size_t n = slotOf(oldKeys[s]);
    m_keys[n] = oldKeys[s];
    m_positions[n] = oldPositions[s];
    m_used.push_back(n);
  }
}

void TripletIndex::grow() { reserve(m_keys.empty() ? kMinSlots / 2 : m_keys.size()); }

void TripletIndex::clear() {
  for (std::size_t s : m_used) m_keys[s] = kEmpty;
  m_used.clear();
  m_size = 0;
}

std::size_t TripletIndex::find(int row, int col) const {
  if (m_keys.empty() || row < 0 || col < 0) return kNotFound;
  const std::size_t s = slotOf(key(row, col));
  return m_keys[s] == kEmpty ? kNotFound : m_positions[s];
}

std::size_t TripletIndex::insert(int row, int col, std::size_t position) {
  if (2 * (m_size + 1) > m_keys.size()) grow();
  const std::uint64_t k = key(row, col);
  const std::size_t s = slotOf(k);
  if (m_keys[s] == k) return m_positions[s];
  m_keys[s] = k;
  m_positions[s] = position;
  m_used.push_back(s);
  ++m_size;
  return position;
}

void addTriplet(std::vector<Triplet>& triplets, TripletIndex& index, int row, int col, double value) {
  if (row < 0 || col < 0) return;
  const std::size_t at = index.insert(row, col, triplets.size());
  if (at == triplets.size())
    triplets.push_back(Triplet{row, col, value});
  else
    triplets[at].v += value;
}

}  // namespace orb::uv
