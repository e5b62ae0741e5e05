/*
 * Parses, generates and prints 128-bit UUIDs held as two 64-bit words, with the first sixteen hex
 * digits in the high word. Generation feeds one process-wide counter through two keyed mixers, so
 * uniqueness within a process rests on the counter and not on chance. Parsing accepts what
 * printing produces, so a value survives the round trip.
 */
#include "polykit/WydUuid.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace orb::geometry {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// splitmix64 finaliser: a bijection on 64-bit words.
std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A bijection on the low 62 bits (xor-shifts and odd multipliers modulo 2^62).
std::uint64_t permute62(std::uint64_t z) {
  constexpr std::uint64_t mask = (1ull << 62) - 1;
  z &= mask;
  z = ((z ^ (z >> 31)) * 0xBF58476D1CE4E5B9ull) & mask;
  z = ((z ^ (z >> 29)) * 0x94D049BB133111EBull) & mask;
  return z ^ (z >> 32);
}

struct UuidKeys {
  std::uint64_t hiKey, loKey;
};

const UuidKeys& processKeys() {
  // The initialiser of a function-local static runs once even when several threads arrive
  // together, so all callers share one pair of keys.
  static const UuidKeys keys = [] {
    std::random_device rd;
    auto word = [&rd] { return (static_cast<std::uint64_t>(rd()) << 32) ^ rd(); };
    const std::uint64_t t =
        static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const std::uint64_t tid = std::hash<std::thread::id>()(std::this_thread::get_id());
    return UuidKeys{mix64(word() ^ t), mix64(word() ^ (t * 0x9E3779B97F4A7C15ull) ^ tid)};
  }();
  return keys;
}

std::atomic<std::uint64_t> g_uuidCounter{0};

}  // namespace

WydUuid::WydUuid(const QVXString& text) {
  const std::string& s = text.toStdString();
  std::size_t begin = 0, end = s.size();
  // Braces come off only as a pair: 38 characters become 36, while a single brace leaves 37 and
  // fails the length test.
  if (end >= 2 && s.front() == '{' && s.back() == '}') {
    ++begin;
    --end;
  }
  // 8-4-4-4-12 hex digits.
  if (end - begin != 36) return;
  std::uint64_t hi = 0, lo = 0;
  int digits = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const std::size_t k = i - begin;
    if (k == 8 || k == 13 || k == 18 || k == 23) {
      if (s[i] != '-') return;
      continue;
    }
    const int v = hexValue(s[i]);
    if (v < 0) return;
    if (digits < 16)
      hi = (hi << 4) | static_cast<std::uint64_t>(v);
    else
      lo = (lo << 4) | static_cast<std::uint64_t>(v);
    ++digits;
  }
  // Assigned only after the last digit has passed, so malformed text never leaves a half-parsed
  // value.
  m_hi = hi;
  m_lo = lo;
}

WydUuid WydUuid::createUuid() {
  // Every call takes a distinct counter value; the low word is a bijection of it, so no two UUIDs
  // of this process are equal. The process-random keys make them differ between runs.
  const UuidKeys& keys = processKeys();
  const std::uint64_t n = g_uuidCounter.fetch_add(1, std::memory_order_relaxed);
  WydUuid u;
  const std::uint64_t lo62 = permute62(n ^ keys.loKey);
  const std::uint64_t hi = mix64(n + keys.hiKey);
  u.m_hi = (hi & ~0xF000ull) | 0x4000ull;  // version 4
  // permute62 leaves bits 62 and 63 clear, so this sets the variant without losing any
  // counter-derived bit.
  u.m_lo = lo62 | 0x8000000000000000ull;   // variant 10xx
  return u;
}

QVXString WydUuid::toString() const {
  static const char* hex = "0123456789ABCDEF";
  std::string s = "{";
  auto put = [&](std::uint64_t word, int firstNibble, int count) {
    // Nibble 0 is the topmost: i = 0 shifts by 60 and i = 15 by 0, so put(m_hi, 8, 4) prints bits
    // 31 to 16.
    for (int i = firstNibble; i < firstNibble + count; ++i) s += hex[(word >> (60 - 4 * i)) & 0xF];
  };
  put(m_hi, 0, 8);
  s += '-';
  put(m_hi, 8, 4);
  s += '-';
  put(m_hi, 12, 4);
  s += '-';
  put(m_lo, 0, 4);
  s += '-';
  put(m_lo, 4, 12);
  s += '}';
  return QVXString(std::move(s));
}

}  // namespace orb::geometry
