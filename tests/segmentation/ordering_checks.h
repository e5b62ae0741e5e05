/*
 * Tries a comparator on every triple from the sample, repeats included, so work grows with the
 * cube of its size.
 */
#pragma once

#include <gtest/gtest.h>

#include <vector>

namespace segtest {

// Irreflexive, asymmetric, transitive, with transitive incomparability.
template <class Cmp>
void expectStrictWeakOrdering(const std::vector<unsigned>& xs, const Cmp& less) {
  for (unsigned a : xs) {
    EXPECT_FALSE(less(a, a));
    for (unsigned b : xs) {
      if (less(a, b)) {
        EXPECT_FALSE(less(b, a)) << a << " " << b;
      }
      for (unsigned c : xs) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c)) << a << " " << b << " " << c;
        }
        // Ties must chain: with a + 1 < b as less, 1 ties 2 and 2 ties 3, yet 1 precedes 3, which
        // fails here.
        const bool ab = !less(a, b) && !less(b, a), bc = !less(b, c) && !less(c, b);
        if (ab && bc) {
          EXPECT_TRUE(!less(a, c) && !less(c, a)) << a << " " << b << " " << c;
        }
      }
    }
  }
}

}  // namespace segtest
