// Triplet assembly: entries of one (row, column) pair are summed in the order they come, whatever the
// size of the system (keys do not overflow), and clearing the index starts a new assembly.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

#include "orbuv/parametrization/SparseAssembly.h"

using orb::uv::addTriplet;
using orb::uv::Triplet;
using orb::uv::TripletIndex;

TEST(SparseAssembly, DuplicatesAreSummedAgainstAnIndependentMap) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> rc(0, 40);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<Triplet> triplets;
  TripletIndex index;
  std::map<std::pair<int, int>, double> expected;
  std::vector<std::pair<int, int>> order;
  for (int i = 0; i < 5000; ++i) {
    const int r = rc(rng), c = rc(rng);
    const double v = value(rng);
    addTriplet(triplets, index, r, c, v);
    auto [it, fresh] = expected.emplace(std::make_pair(r, c), v);
    if (fresh)
      order.emplace_back(r, c);
    else
      it->second += v;
  }
  ASSERT_EQ(triplets.size(), expected.size());
  EXPECT_EQ(index.size(), expected.size());
  for (std::size_t i = 0; i < triplets.size(); ++i) {
    EXPECT_EQ(std::make_pair(triplets[i].row(), triplets[i].col()), order[i]);  // first-come order
    EXPECT_EQ(triplets[i].value(), expected[order[i]]);                         // same sums, same order
  }
}

// Rows and columns whose product row * size + column would not fit in 32 bits stay apart.
TEST(SparseAssembly, LargeIndicesDoNotCollide) {
  std::vector<Triplet> triplets;
  TripletIndex index;
  const int big = 2000000000;
  addTriplet(triplets, index, big, 7, 1.0);
  addTriplet(triplets, index, 7, big, 2.0);
  addTriplet(triplets, index, big, big, 3.0);
  addTriplet(triplets, index, 0, 0, 4.0);
  addTriplet(triplets, index, 46341, 46341, 5.0);  // 46341^2 > 2^31
  addTriplet(triplets, index, big, 7, 10.0);
  ASSERT_EQ(triplets.size(), 5u);
  EXPECT_EQ(triplets[0].value(), 11.0);
  EXPECT_EQ(index.find(7, big), 1u);
  EXPECT_EQ(index.find(8, big), TripletIndex::kNotFound);
  addTriplet(triplets, index, -1, 3, 1.0);  // ignored
  EXPECT_EQ(triplets.size(), 5u);
}

TEST(SparseAssembly, ClearStartsAFreshAssembly) {
  std::vector<Triplet> triplets;
  TripletIndex index;
  index.reserve(4);
  for (int i = 0; i < 100; ++i) addTriplet(triplets, index, i, i, 1.0);
  index.clear();
  EXPECT_EQ(index.size(), 0u);
  EXPECT_EQ(index.find(5, 5), TripletIndex::kNotFound);
  addTriplet(triplets, index, 5, 5, 1.0);  // a new entry after clear
  EXPECT_EQ(triplets.size(), 101u);
  addTriplet(triplets, index, 5, 5, 1.0);
  EXPECT_EQ(triplets.back().value(), 2.0);
}
