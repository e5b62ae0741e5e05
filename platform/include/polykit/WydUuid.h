#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "polykit/Export.h"
#include "polykit/QVXString.h"

namespace orb::geometry {

// 128-bit UUID; parsed from braced GUID text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (case-insensitive).
class POLYKIT_API WydUuid {
 public:
  WydUuid() = default;  // the null UUID
  // Text that is not a GUID (braces optional) gives the null UUID.
  explicit WydUuid(const QVXString& text);
  explicit WydUuid(const char* text) : WydUuid(QVXString(text)) {}

  // A fresh UUID that differs from every other one made in this process (random version 4).
  static WydUuid createUuid();

  bool isNull() const { return m_hi == 0 && m_lo == 0; }
  // Upper-case braced text.
  QVXString toString() const;

  bool operator==(const WydUuid& o) const { return m_hi == o.m_hi && m_lo == o.m_lo; }
  bool operator!=(const WydUuid& o) const { return !(*this == o); }
  bool operator<(const WydUuid& o) const { return m_hi < o.m_hi || (m_hi == o.m_hi && m_lo < o.m_lo); }

  std::uint64_t high() const { return m_hi; }
  std::uint64_t low() const { return m_lo; }

 private:
  std::uint64_t m_hi = 0, m_lo = 0;
};

}  // namespace orb::geometry

template <>
struct std::hash<orb::geometry::WydUuid> {
  std::size_t operator()(const orb::geometry::WydUuid& u) const noexcept {
    return static_cast<std::size_t>(u.high() * 0x9E3779B97F4A7C15ull ^ u.low());
  }
};
