/*
 * Checks the string and UUID types that the rest of the library passes around. The string tests
 * build text, fill numbered placeholders through chained arg calls and compare the result as
 * std::string. The UUID tests go from text to value and back, then rely on equality and ordering
 * to use UUIDs as map and set keys. Both halves end with threads that work at the same time and
 * are joined before their results are read.
 */
#include <gtest/gtest.h>
#include <polykit/QVXString.h>
#include <polykit/WydUuid.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using orb::geometry::WydUuid;

namespace {

std::string str(const QVXString& s) { return s.toStdString(); }

// ---- QVXString -------------------------------------------------------------------------------

TEST(ServicesString, ConstructionCopyAndAssignment) {
  QVXString empty;
  EXPECT_TRUE(empty.isEmpty());
  // A null pointer must give empty text.
  EXPECT_EQ(str(QVXString(nullptr)), "");
  QVXString a("UVTriangles");
  QVXString b(a);
  EXPECT_EQ(a, b);
  QVXString c;
  c = a;
  EXPECT_EQ(str(c), "UVTriangles");
  c += "0";
  EXPECT_EQ(str(c), "UVTriangles0");
  EXPECT_EQ(str(a), "UVTriangles");  // the copy is independent
  EXPECT_EQ(str(a.appended(7)), "UVTriangles7");
  // Also shows that appended(7) above returned a new string and left its source alone.
  EXPECT_EQ(std::string(a), "UVTriangles");
}

TEST(ServicesString, FillsRealMessages) {
  EXPECT_EQ(str(QVXString("Start layouting %1 charts").arg(12u)), "Start layouting 12 charts");
  // The first arg fills %1 with 1024, which leaves %2 as the lowest number for the second call.
  EXPECT_EQ(str(QVXString("Adjusting texture resolution from %1 to %2 pixels").arg(1024u).arg(2048u)),
            "Adjusting texture resolution from 1024 to 2048 pixels");
  EXPECT_EQ(str(QVXString("Cannot layout %1 charts on a texture of size (%2, %3) with padding of %4 pixels. "
                          "Min. req texture size is (%5, %6).")
                    .arg(40u)
                    .arg(512u)
                    .arg(256u)
                    .arg(2u)
                    .arg(1024u)
                    .arg(768u)),
            "Cannot layout 40 charts on a texture of size (512, 256) with padding of 2 pixels. "
            "Min. req texture size is (1024, 768).");
  EXPECT_EQ(
      str(QVXString("Layouting was aborted after %1 iterations, because %2 charts could not be packed in "
                    "texture of size (%3, %4). Increasing the texture size may resolve this problem.")
              .arg(100u)
              .arg(3u)
              .arg(64u)
              .arg(64u)),
      "Layouting was aborted after 100 iterations, because 3 charts could not be packed in texture of "
      "size (64, 64). Increasing the texture size may resolve this problem.");
}

TEST(ServicesString, KeepsTrailingAndLeadingSpaces) {
  EXPECT_EQ(str(QVXString("Segmenting chart %1 ").arg(5u)), "Segmenting chart 5 ");
  // Two spaces of the pattern plus one of the value make three on each side.
  EXPECT_EQ(str(QVXString("  %1  ").arg(QVXString(" x "))), "   x   ");
}

TEST(ServicesString, FormatsWideIntegers) {
  // The largest 64-bit unsigned value; a detour through a signed type would print -1.
  EXPECT_EQ(str(QVXString("%1 triangles").arg(18446744073709551615ull)), "18446744073709551615 triangles");
  EXPECT_EQ(str(QVXString("%1").arg(4294967295u)), "4294967295");
  EXPECT_EQ(str(QVXString("%1").arg(0u)), "0");
  // This is 2^32, which would print as 0 if the value were narrowed to 32 bits.
  EXPECT_EQ(str(QVXString("%1").arg(static_cast<unsigned long long>(4294967296ull))), "4294967296");
  EXPECT_EQ(str(QVXString("%1").arg(-17)), "-17");
  // size_t and ptrdiff_t are different built-in types on different platforms, so these calls check
  // that arg accepts them without ambiguity and keeps values beyond 32 bits.
  EXPECT_EQ(str(QVXString("%1").arg(static_cast<std::size_t>(123456789012ull))), "123456789012");
  EXPECT_EQ(str(QVXString("%1").arg(static_cast<std::ptrdiff_t>(-123456789012ll))), "-123456789012");
  EXPECT_EQ(str(QVXString("%1").arg(-5L)), "-5");
}

TEST(ServicesString, ReplacesTheLowestPlaceholderStillPresent) {
  struct Case {
    const char* pattern;
    const char* value;
    const char* expected;
  };
  // Each row is one arg call. In the two-digit row, reading %10 as %1 followed by a 0 would give
  // "z0 then %2" instead.
  const Case cases[] = {
      {"%2 before %1", "a", "%2 before a"},       // numbers, not positions, decide
      {"%3 and %5", "x", "x and %5"},             // gaps in the numbering
      {"%1 and %1 again", "y", "y and y again"},  // every occurrence of the lowest number
      {"%10 then %2", "z", "%10 then z"},         // two digits are one number
      {"no placeholder", "q", "no placeholder"},
      {"100% of %1", "7", "100% of 7"},  // a lone percent sign is text
      {"%0 stays, %1 goes", "g", "%0 stays, g goes"},
      {"end %", "e", "end %"},
      {"%1", "%1", "%1"},  // inserted text is not scanned again in the same call
      {"", "v", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str(QVXString(c.pattern).arg(QVXString(c.value))), c.expected) << c.pattern;
  }
}

TEST(ServicesString, ChainedCallsFillInNumberOrder) {
  const QVXString pattern("%2/%1/%3");
  const QVXString once = pattern.arg(1u);
  EXPECT_EQ(str(pattern), "%2/%1/%3");  // arg returns a copy
  EXPECT_EQ(str(once), "%2/1/%3");
  // Starting from "%2/1/%3", the calls give "2/1/%3" and then "2/1/three".
  EXPECT_EQ(str(once.arg(2u).arg(QVXString("three"))), "2/1/three");
  // A value that itself looks like a placeholder is filled by the next call.
  EXPECT_EQ(str(QVXString("%1 %2").arg("%2").arg("x")), "x x");
  // Extra calls without placeholders change nothing.
  EXPECT_EQ(str(QVXString("%1").arg(1u).arg(2u)), "1");
}

TEST(ServicesString, ConcurrentUseOfSharedPatterns) {
  // One const pattern is read by all four threads; arg must not change it, or another thread would
  // see a half-filled text.
  const QVXString pattern("Chart %1 of %2");
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so the counts need no lock; they are read after the
  // joins.
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (unsigned i = 0; i < 2000; ++i) {
        const std::string expected = "Chart " + std::to_string(i) + " of " + std::to_string(t);
        if (str(pattern.arg(i).arg(static_cast<unsigned>(t))) != expected) ++bad[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

// ---- WydUuid ---------------------------------------------------------------------------------

TEST(ServicesUuid, DefaultIsNull) {
  WydUuid u;
  EXPECT_TRUE(u.isNull());
  EXPECT_EQ(u, WydUuid());
  // Equal values must not be less than each other, or ordered containers would misbehave.
  EXPECT_FALSE(u < WydUuid());
}

TEST(ServicesUuid, ParsesBracedTextCaseInsensitively) {
  const WydUuid upper(QVXString("{31A38D3B-D0D5-4A8F-9B8A-07C66C1E3EAA}"));
  const WydUuid lower(QVXString("{31a38d3b-d0d5-4a8f-9b8a-07c66c1e3eaa}"));
  const WydUuid mixed("{31a38D3B-d0D5-4A8f-9b8A-07C66c1E3eAa}");
  EXPECT_FALSE(upper.isNull());
  EXPECT_EQ(upper, lower);
  EXPECT_EQ(upper, mixed);
  // high() holds the first three groups of the text and low() the last two, each read as one
  // 64-bit hex number.
  EXPECT_EQ(upper.high(), 0x31A38D3BD0D54A8Full);
  EXPECT_EQ(upper.low(), 0x9B8A07C66C1E3EAAull);
  // The output is upper case with braces, whatever case was parsed.
  EXPECT_EQ(str(lower.toString()), "{31A38D3B-D0D5-4A8F-9B8A-07C66C1E3EAA}");
  EXPECT_EQ(WydUuid(lower.toString()), upper);

  WydUuid copy(upper);
  EXPECT_EQ(copy, upper);
  WydUuid assigned;
  assigned = upper;
  EXPECT_EQ(assigned, upper);
  // Only the last bit differs, so equality has to look at the whole low word.
  EXPECT_NE(upper, WydUuid("{31A38D3B-D0D5-4A8F-9B8A-07C66C1E3EAB}"));
}

TEST(ServicesUuid, InvalidTextGivesTheNullUuid) {
  // The rows with G, the moved dash and the plus sign keep the full 38 characters, so a length
  // check alone would accept them. The plus sign also matters because number parsers such as
  // strtoul take a leading sign.
  const char* bad[] = {
      "",
      "{}",
      "not a guid",
      "{31A38D3B-D0D5-4A8F-9B8A-07C66C1E3EA}",    // one digit short
      "{31A38D3B-D0D5-4A8F-9B8A-07C66C1E3EAAA}",  // one digit too many
      "{31A38D3G-D0D5-4A8F-9B8A-07C66C1E3EAA}",   // not a hex digit
      "{31A38D3BD-0D5-4A8F-9B8A-07C66C1E3EAA}",   // dash in the wrong place
      "{31A38D3B-D0D5-4A8F-9B8A-07C66C1E3EAA",    // unbalanced brace
      "31A38D3B-D0D5-4A8F-9B8A-07C66C1E3EAA}",
      "{31A38D3B-D0D5-4A8F-9B8A-07C66C1E3EAA} ",  // trailing text
      " {31A38D3B-D0D5-4A8F-9B8A-07C66C1E3EAA}",
      "{+1A38D3B-D0D5-4A8F-9B8A-07C66C1E3EAA}",
  };
  // Rejected text gives the same value as the default constructor, so isNull() is how a caller
  // notices it.
  for (const char* text : bad) EXPECT_TRUE(WydUuid(QVXString(text)).isNull()) << text;
  EXPECT_TRUE(WydUuid(QVXString()).isNull());
}

TEST(ServicesUuid, OrderingFollowsTheHexTextAndWorksInMaps) {
  // The fixed values probe the word boundary and the top bit: high 1 with low 0 must sort above
  // high 0 with low 2, and FFFFFFFF... above 7FFFFFFF..., which a signed comparison would reverse.
  std::vector<WydUuid> ids = {
      WydUuid("{00000000-0000-0000-0000-000000000001}"),
      WydUuid("{00000000-0000-0000-0000-000000000002}"),
      WydUuid("{00000000-0000-0001-0000-000000000000}"),
      WydUuid("{FFFFFFFF-0000-0000-0000-000000000000}"),
      WydUuid("{7FFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"),
      WydUuid("{31A38D3B-D0D5-4A8F-9B8A-07C66C1E3EAA}"),
      WydUuid(),
  };
  for (int i = 0; i < 50; ++i) ids.push_back(WydUuid::createUuid());
  for (const WydUuid& a : ids) {
    EXPECT_FALSE(a < a);
    for (const WydUuid& b : ids) {
      // Fixed-width upper-case hex orders like the 128-bit value.
      EXPECT_EQ(a < b, str(a.toString()) < str(b.toString()));
      if (a != b) {
        // For different values exactly one direction may hold.
        EXPECT_NE(a < b, b < a);
      }
    }
  }
  std::map<WydUuid, int> byId;
  // A repeated UUID would overwrite an earlier index, and both the size check and the lookups
  // below would show it.
  for (std::size_t i = 0; i < ids.size(); ++i) byId[ids[i]] = static_cast<int>(i);
  EXPECT_EQ(byId.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(byId.at(ids[i]), static_cast<int>(i));
  EXPECT_EQ(byId.begin()->first, WydUuid());  // the null UUID is the smallest
}

TEST(ServicesUuid, CreatedUuidsAreDistinctAcrossThreads) {
  constexpr int kThreads = 4, kPerThread = 5000;
  // The outer vector has its full size before any thread starts, so it never reallocates and each
  // thread appends to its own list.
  std::vector<std::vector<WydUuid>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kPerThread; ++i) made[t].push_back(WydUuid::createUuid());
    });
  for (auto& th : threads) th.join();
  // The set drops duplicates, so its size reaches 4 * 5000 = 20000 only if every UUID is
  // different, within a thread and across threads.
  std::set<WydUuid> all;
  for (const auto& list : made)
    for (const WydUuid& u : list) {
      EXPECT_FALSE(u.isNull());
      all.insert(u);
      EXPECT_EQ(WydUuid(u.toString()), u);
    }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
