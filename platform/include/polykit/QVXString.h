#pragma once

#include <ostream>
#include <string>

#include "polykit/Export.h"

// Platform string (UTF-8 inside) with numbered placeholders "%1", "%2", ... filled by arg().
class POLYKIT_API QVXString {
 public:
  QVXString() = default;
  QVXString(const char* s) : m_s(s ? s : "") {}  // NOLINT: implicit by design
  explicit QVXString(std::string s) : m_s(std::move(s)) {}

  // A copy in which the lowest-numbered placeholder still present is replaced.
  QVXString arg(unsigned value) const;
  QVXString arg(int value) const;
  QVXString arg(long value) const;
  QVXString arg(unsigned long value) const;
  QVXString arg(unsigned long long value) const;
  QVXString arg(long long value) const;
  QVXString arg(double value) const;
  QVXString arg(const QVXString& value) const;
  QVXString arg(const char* value) const { return arg(QVXString(value)); }

  QVXString& operator+=(const QVXString& o) {
    m_s += o.m_s;
    return *this;
  }
  QVXString& operator+=(const char* o) {
    m_s += (o ? o : "");
    return *this;
  }
  QVXString& operator+=(char c) {
    m_s += c;
    return *this;
  }
  QVXString operator+(const QVXString& o) const { return QVXString(m_s + o.m_s); }
  QVXString operator+(const char* o) const { return QVXString(m_s + (o ? o : "")); }
  // Appends the decimal text of n (family names take the texture unit digit).
  QVXString appended(unsigned n) const { return QVXString(m_s + std::to_string(n)); }

  bool operator==(const QVXString& o) const { return m_s == o.m_s; }
  bool operator!=(const QVXString& o) const { return m_s != o.m_s; }
  bool operator<(const QVXString& o) const { return m_s < o.m_s; }

  bool isEmpty() const { return m_s.empty(); }
  std::size_t length() const { return m_s.size(); }
  const char* c_str() const { return m_s.c_str(); }
  const std::string& toStdString() const { return m_s; }
  explicit operator std::string() const { return m_s; }

 private:
  QVXString replaceLowest(const std::string& text) const;
  std::string m_s;
};

inline std::ostream& operator<<(std::ostream& os, const QVXString& s) { return os << s.toStdString(); }
