#include "polykit/QVXString.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <system_error>

namespace {

// A placeholder is '%' followed by one or two digits giving 1..99 ("%1" .. "%99"); "%0" and a lone
// '%' are plain text. Two digits are always read as one number, so "%10" is placeholder 10.
struct Placeholder {
  std::size_t pos;     // index of the '%'
  std::size_t length;  // 2 or 3 characters
  int number;
};

bool placeholderAt(const std::string& s, std::size_t i, Placeholder& out) {
  if (s[i] != '%' || i + 1 >= s.size()) return false;
  const char d1 = s[i + 1];
  if (d1 < '0' || d1 > '9') return false;
  int number = d1 - '0';
  std::size_t length = 2;
  if (i + 2 < s.size() && s[i + 2] >= '0' && s[i + 2] <= '9') {
    number = number * 10 + (s[i + 2] - '0');
    length = 3;
  }
  if (number == 0) return false;
  out = {i, length, number};
  return true;
}

template <typename T>
std::string integerText(T value) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof(buf), value);
  return std::string(buf, res.ptr);
}

}  // namespace

QVXString QVXString::replaceLowest(const std::string& text) const {
  // First pass: the lowest number present.
  int lowest = std::numeric_limits<int>::max();
  Placeholder ph{};
  for (std::size_t i = 0; i < m_s.size(); ++i) {
    if (placeholderAt(m_s, i, ph)) {
      if (ph.number < lowest) lowest = ph.number;
      i += ph.length - 1;
    }
  }
  if (lowest == std::numeric_limits<int>::max()) return *this;

  // Second pass: replace every occurrence of that number; the inserted text is not scanned again.
  std::string out;
  out.reserve(m_s.size() + text.size());
  std::size_t i = 0;
  while (i < m_s.size()) {
    if (placeholderAt(m_s, i, ph)) {
      if (ph.number == lowest)
        out += text;
      else
        out.append(m_s, i, ph.length);
      i += ph.length;
    } else {
      out += m_s[i++];
    }
  }
  return QVXString(std::move(out));
}

QVXString QVXString::arg(unsigned value) const { return replaceLowest(integerText(value)); }
QVXString QVXString::arg(int value) const { return replaceLowest(integerText(value)); }
QVXString QVXString::arg(long value) const { return replaceLowest(integerText(value)); }
QVXString QVXString::arg(unsigned long value) const { return replaceLowest(integerText(value)); }
QVXString QVXString::arg(unsigned long long value) const { return replaceLowest(integerText(value)); }
QVXString QVXString::arg(long long value) const { return replaceLowest(integerText(value)); }

QVXString QVXString::arg(double value) const {
  // Six significant digits as printf's %g, independent of the C locale's decimal separator.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, 6);
  if (res.ec != std::errc()) return replaceLowest("?");
  return replaceLowest(std::string(buf, res.ptr));
}

QVXString QVXString::arg(const QVXString& value) const { return replaceLowest(value.m_s); }
