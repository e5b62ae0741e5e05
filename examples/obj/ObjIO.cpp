#include "obj/ObjIO.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

#include "obj/AtomicFile.h"

namespace orb::obj {

namespace {

using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::geometry::kNumTextureUnits;
using orb::geometry::Vec2f;
using orb::geometry::Vec3f;
using orb::geometry::Vec3u;

bool fail(std::string* err, const std::string& message) {
  if (err) *err = message;
  return false;
}

// Reads the whole file; false with a message when it is missing, not a regular file or unreadable.
bool readFile(const std::string& path, std::string& text, std::string* err) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status))
    return fail(err, "Cannot read OBJ file '" + path + "': the file does not exist");
  if (!std::filesystem::is_regular_file(status))
    return fail(err, "Cannot read OBJ file '" + path + "': not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(err, "Cannot open OBJ file '" + path + "': " + std::strerror(errno));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fail(err, "Cannot read OBJ file '" + path + "': read error");
  text = buffer.str();
  return true;
}

// ---- reading ---------------------------------------------------------------------------------------

// A token as a message shows it: quoted, printable ASCII as it is, other bytes as \xNN, cut when long.
std::string shown(std::string_view token) {
  constexpr std::size_t kLimit = 40;
  std::string out = "'";
  for (std::size_t i = 0; i < token.size() && i < kLimit; ++i) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\x%02X", c);
      out += buf;
    }
  }
  if (token.size() > kLimit) out += "...";
  return out + "'";
}

std::string counted(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The blank-separated tokens of one line; a token that starts with '#' ends the line (a comment).
class Tokens {
 public:
  explicit Tokens(std::string_view line) : m_line(line) {}
  bool next(std::string_view& token) {
    while (m_pos < m_line.size() && isBlank(m_line[m_pos])) ++m_pos;
    if (m_pos >= m_line.size() || m_line[m_pos] == '#') return false;
    const std::size_t start = m_pos;
    while (m_pos < m_line.size() && !isBlank(m_line[m_pos])) ++m_pos;
    token = m_line.substr(start, m_pos - start);
    return true;
  }

 private:
  std::string_view m_line;
  std::size_t m_pos = 0;
};

// The power of ten of the first significant digit of a decimal number that from_chars accepted in
// full, e.g. 2 for "123.4" and -3 for "0.00123"; only its sign is used, to tell a number too small
// for a float from one too large. A zero mantissa gives the lowest value.
long long decimalOrder(const char* p, const char* end) {
  if (p != end && (*p == '-' || *p == '+')) ++p;
  long long intDigits = 0, fractionZeros = 0;
  bool significant = false;
  for (; p != end && isDigit(*p); ++p)
    if (*p != '0' || significant) {
      significant = true;
      ++intDigits;
    }
  if (p != end && *p == '.')
    for (++p; p != end && isDigit(*p); ++p) {
      if (significant) continue;
      if (*p == '0')
        ++fractionZeros;
      else
        significant = true;
    }
  if (!significant) return std::numeric_limits<long long>::min();
  long long exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    for (; p != end && isDigit(*p); ++p)
      if (exponent < 1000000000) exponent = 10 * exponent + (*p - '0');
    if (negative) exponent = -exponent;
  }
  return (intDigits > 0 ? intDigits - 1 : -(fractionZeros + 1)) + exponent;
}

enum class NumberStatus { Ok, NotANumber, NotFinite, TooLarge };

// A decimal number as a float: the whole token must be the number (an optional sign, digits with an
// optional point, an optional exponent). Numbers too small for a float read as zero.
NumberStatus parseFloat(std::string_view token, float& out) {
  const char* first = token.data();
  const char* last = first + token.size();
  const bool plus = first != last && *first == '+';
  if (plus) ++first;  // from_chars takes no plus sign
  if (first == last || (plus && (*first == '+' || *first == '-'))) return NumberStatus::NotANumber;
  float v = 0.0f;
  const auto res = std::from_chars(first, last, v, std::chars_format::general);
  if (res.ptr != last) return NumberStatus::NotANumber;
  if (res.ec == std::errc::result_out_of_range) {
    if (decimalOrder(first, last) >= 0) return NumberStatus::TooLarge;
    out = *first == '-' ? -0.0f : 0.0f;
    return NumberStatus::Ok;
  }
  if (res.ec != std::errc()) return NumberStatus::NotANumber;
  if (!std::isfinite(v)) return NumberStatus::NotFinite;
  out = v;
  return NumberStatus::Ok;
}

// The kinds of element a face corner names, with what the messages call them.
enum Kind { kVertex = 0, kTexCoord = 1, kNormal = 2 };
const char* const kKindName[3] = {"vertex", "texture coordinate", "normal"};
const char* const kKindPlural[3] = {"vertices", "texture coordinates", "normals"};

// The largest positive index of one kind and where it was written: positive indices may name
// elements defined further down the file, so they are checked against the count at the end.
struct LargestIndex {
  std::uint64_t value = 0;
  std::size_t line = 0;
  std::string_view text;
};

class ObjParser {
 public:
  ObjParser(const std::string& path, std::string* err) : m_path(path), m_err(err) {}

  bool parse(std::string_view text) {
    // A UTF-8 byte-order mark is not part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t pos = 0;
    while (pos < text.size()) {
      ++m_line;
      std::size_t end = pos;
      while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
      if (!parseLine(text.substr(pos, end - pos))) return false;
      // Past the line end: LF, CR or CRLF.
      pos = end;
      if (pos < text.size() && text[pos] == '\r') ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    return checkLargestIndices();
  }

  // Replaces the mesh's content by what was read; false (mesh cleared) only when the platform mesh
  // refuses a triangle.
  bool fill(orb::geometry::RawMesh& mesh, unsigned unit) const {
    const std::size_t numPoints = m_coords.size() / 3, numTex = m_texCoords.size() / 2;
    mesh.clear();
    mesh.reservePoints(static_cast<unsigned>(numPoints));
    for (std::size_t i = 0; i < numPoints; ++i)
      mesh.addPoint(Vec3f(m_coords[3 * i], m_coords[3 * i + 1], m_coords[3 * i + 2]));
    const bool withTexCoords = numTex > 0;
    if (withTexCoords) {
      mesh.createTexCoords(unit);
      for (std::size_t i = 0; i < numTex; ++i)
        mesh.addTexCoord(Vec2f(m_texCoords[2 * i], m_texCoords[2 * i + 1]), unit);
    }
    mesh.reserveTriangles(static_cast<unsigned>(m_numTriangles));
    std::size_t first = 0;
    for (const unsigned n : m_faceSizes) {
      // Fan around the first corner: (c0, ci, ci+1).
      for (std::size_t i = first + 1; i + 1 < first + n; ++i) {
        const unsigned t = mesh.addTriangle(m_cornerVertex[first], m_cornerVertex[i], m_cornerVertex[i + 1]);
        if (t == kInvalidId) {
          mesh.clear();
          return false;
        }
        if (withTexCoords)
          mesh.setTexCoordIndices(t, Vec3u(m_cornerTex[first], m_cornerTex[i], m_cornerTex[i + 1]), unit);
      }
      first += n;
    }
    return true;
  }

  std::size_t numVertices() const { return m_count[kVertex]; }

 private:
  bool error(const std::string& what) {
    return fail(m_err, "Cannot read OBJ file '" + m_path + "', line " + std::to_string(m_line) + ": " + what);
  }

  bool parseLine(std::string_view line) {
    Tokens tokens(line);
    std::string_view keyword;
    if (!tokens.next(keyword)) return true;
    if (keyword == "v") return parseNumbers(tokens, kVertex, 3, 7, m_coords);
    if (keyword == "vt") return parseNumbers(tokens, kTexCoord, 1, 3, m_texCoords);
    if (keyword == "vn") {
      // Normals are not read; only their number matters, for the checks of the corners.
      ++m_count[kNormal];
      return true;
    }
    if (keyword == "f") return parseFace(tokens);
    return true;  // other statements carry nothing that is read
  }

  // The numbers of a `v` or `vt` line: between minValues and maxValues; the first three (`v`) or two
  // (`vt`, the second 0 when missing) are kept in out.
  bool parseNumbers(Tokens& tokens, Kind kind, unsigned minValues, unsigned maxValues,
                    std::vector<float>& out) {
    const unsigned kept = kind == kVertex ? 3 : 2;
    float values[3] = {0.0f, 0.0f, 0.0f};
    unsigned n = 0;
    std::string_view token;
    while (tokens.next(token)) {
      ++n;
      if (n > maxValues) break;
      float v = 0.0f;
      const std::string where = " (value " + std::to_string(n) + " of a " + kKindName[kind] + ")";
      switch (parseFloat(token, v)) {
        case NumberStatus::NotANumber:
          return error("expected a number, found " + shown(token) + where);
        case NumberStatus::NotFinite:
          return error("the number " + shown(token) + " is not finite" + where);
        case NumberStatus::TooLarge:
          return error("the number " + shown(token) + " is too large for a float" + where);
        case NumberStatus::Ok:
          break;
      }
      if (n <= kept) values[n - 1] = v;
    }
    if (n < minValues || n > maxValues)
      return error(std::string("a ") + kKindName[kind] + " has " + std::to_string(minValues) + " to " +
                   std::to_string(maxValues) + " numbers, found " +
                   (n > maxValues ? "more" : std::to_string(n)));
    if (m_count[kind] + 1 >= kInvalidId) return error(std::string("too many ") + kKindPlural[kind]);
    out.insert(out.end(), values, values + kept);
    ++m_count[kind];
    return true;
  }

  bool parseFace(Tokens& tokens) {
    unsigned corners = 0;
    std::string_view token;
    while (tokens.next(token)) {
      std::string_view parts[3];
      unsigned numParts = 0;
      std::size_t start = 0;
      bool wellFormed = true;
      for (std::size_t i = 0; i <= token.size() && wellFormed; ++i) {
        if (i < token.size() && token[i] != '/') continue;
        if (numParts == 3)
          wellFormed = false;
        else
          parts[numParts++] = token.substr(start, i - start);
        start = i + 1;
      }
      // v, v/vt, v/vt/vn or v//vn: the vertex always, the texture coordinate when written, the
      // normal after a second slash.
      wellFormed = wellFormed && !parts[0].empty() && !(numParts == 2 && parts[1].empty()) &&
                   !(numParts == 3 && parts[2].empty());
      unsigned ids[3] = {kInvalidId, kInvalidId, kInvalidId};
      for (unsigned k = 0; k < numParts && wellFormed; ++k)
        if (!parts[k].empty() && !resolveIndex(parts[k], static_cast<Kind>(k), ids[k], wellFormed))
          return false;
      if (!wellFormed)
        return error("expected a face corner v, v/vt, v/vt/vn or v//vn with whole-number indices, found " +
                     shown(token));
      m_cornerVertex.push_back(ids[kVertex]);
      m_cornerTex.push_back(ids[kTexCoord]);
      ++corners;
    }
    if (corners < 3) return error("a face needs at least 3 corners, found " + std::to_string(corners));
    m_faceSizes.push_back(corners);
    m_numTriangles += corners - 2;
    if (m_numTriangles >= kInvalidId) return error("too many faces");
    return true;
  }

  // One index of a corner as a 0-based id: 1 is the first element, -1 the last one so far. Sets
  // wellFormed to false when the text is not a whole number; false with a message when it names no
  // element that can exist.
  bool resolveIndex(std::string_view text, Kind kind, unsigned& id, bool& wellFormed) {
    const bool negative = text[0] == '-';
    const std::size_t firstDigit = negative ? 1 : 0;
    if (firstDigit == text.size()) {
      wellFormed = false;
      return true;
    }
    // The value as written, held at the largest 64-bit value once beyond it: every such index is
    // refused below, by its text.
    std::uint64_t value = 0;
    for (std::size_t i = firstDigit; i < text.size(); ++i) {
      if (!isDigit(text[i])) {
        wellFormed = false;
        return true;
      }
      const unsigned digit = static_cast<unsigned>(text[i] - '0');
      value = value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10
                  ? std::numeric_limits<std::uint64_t>::max()
                  : 10 * value + digit;
    }
    const std::string name = kKindName[kind];
    if (value == 0)
      return error(name + " index " + shown(text) +
                   " does not exist (indices start at 1; -1 is the last one)");
    const std::uint64_t sofar = m_count[kind];
    if (negative) {
      if (value > sofar)
        return error("relative " + name + " index " + shown(text) + " reaches before the first " + name +
                     " (" + counted(sofar, kKindName[kind], kKindPlural[kind]) + " so far)");
      id = static_cast<unsigned>(sofar - value);
      return true;
    }
    LargestIndex& largest = m_largest[kind];
    if (value > largest.value) largest = {value, m_line, text};
    // An id beyond every possible count is refused at the end by the check of the largest index.
    id = value - 1 < kInvalidId ? static_cast<unsigned>(value - 1) : kInvalidId;
    return true;
  }

  bool checkLargestIndices() {
    for (int kind = 0; kind < 3; ++kind) {
      const LargestIndex& largest = m_largest[kind];
      if (largest.value <= m_count[kind]) continue;
      m_line = largest.line;
      return error(std::string(kKindName[kind]) + " index " + shown(largest.text) +
                   " is out of range (the file has " +
                   counted(m_count[kind], kKindName[kind], kKindPlural[kind]) + ")");
    }
    return true;
  }

  const std::string& m_path;
  std::string* m_err;
  std::size_t m_line = 0;
  std::vector<float> m_coords;     // 3 per vertex
  std::vector<float> m_texCoords;  // 2 per texture coordinate
  std::uint64_t m_count[3] = {0, 0, 0};
  LargestIndex m_largest[3];
  std::vector<unsigned> m_cornerVertex, m_cornerTex;  // per corner; kInvalidId without a texture coordinate
  std::vector<unsigned> m_faceSizes;                  // corners per face
  std::uint64_t m_numTriangles = 0;
};

bool readObjImpl(const std::string& path, orb::geometry::RawMesh& mesh, std::string* err, unsigned unit) {
  if (unit >= kNumTextureUnits)
    return fail(err, "Cannot read OBJ file '" + path + "': texture unit " + std::to_string(unit) +
                         " does not exist (units 0 to 7)");
  std::string text;
  if (!readFile(path, text, err)) return false;
  if (text.find('\0') != std::string::npos)
    return fail(err, "Cannot read OBJ file '" + path + "': not a text file (it holds a NUL byte)");

  ObjParser parser(path, err);
  if (!parser.parse(text)) return false;
  if (parser.numVertices() == 0) return fail(err, "Cannot read OBJ file '" + path + "': no vertex found");
  if (!parser.fill(mesh, unit))
    return fail(err, "Cannot read OBJ file '" + path + "': a face could not be added");
  return true;
}

// ---- writing ---------------------------------------------------------------------------------------

// Shortest text that reads back to the same float, independent of the C locale.
void appendFloat(std::string& out, float v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, res.ptr);
}

void appendUnsigned(std::string& out, unsigned v) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, res.ptr);
}

bool formatObjImpl(const IRawMesh& mesh, unsigned texUnit, std::string& out, std::string* err) {
  if (texUnit >= kNumTextureUnits)
    return fail(err, "texture unit " + std::to_string(texUnit) + " does not exist (units 0 to 7)");

  // Dense 1-based numbers for the valid points and texture coordinates.
  std::vector<unsigned> pointNumber(mesh.pointSlots(), 0);
  unsigned numPoints = 0;
  out = "# OBJ written by orbuv\n";
  out.reserve(64 + 40u * (std::size_t(mesh.pointSlots()) + mesh.triangleSlots()));
  for (unsigned p : mesh.points()) {
    pointNumber[p] = ++numPoints;
    const Vec3f& v = mesh.point(p);
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
      return fail(err, "point " + std::to_string(p) + " has a coordinate that is not a finite number");
    out += "v ";
    appendFloat(out, v.x);
    out += ' ';
    appendFloat(out, v.y);
    out += ' ';
    appendFloat(out, v.z);
    out += '\n';
  }

  const bool withTexCoords = mesh.hasTexCoords(texUnit);
  std::vector<unsigned> texNumber(withTexCoords ? mesh.texCoordSlots(texUnit) : 0, 0);
  if (withTexCoords) {
    unsigned numTex = 0;
    for (auto it = mesh.texCoordStart(texUnit); it.valid(); ++it) {
      texNumber[*it] = ++numTex;
      const Vec2f& uv = mesh.texCoord(*it, texUnit);
      if (!std::isfinite(uv.x) || !std::isfinite(uv.y))
        return fail(err, "texture coordinate " + std::to_string(*it) + " of unit " + std::to_string(texUnit) +
                             " is not a finite number");
      out += "vt ";
      appendFloat(out, uv.x);
      out += ' ';
      appendFloat(out, uv.y);
      out += '\n';
    }
  }
  const std::size_t numIndexTriples = withTexCoords ? mesh.meshData().texCoords[texUnit].indices.size() : 0;

  for (unsigned t : mesh.triangles()) {
    const Vec3u& tri = mesh.triangle(t);
    const unsigned corners[3] = {tri.x, tri.y, tri.z};
    for (unsigned c : corners)
      if (c >= pointNumber.size() || pointNumber[c] == 0)
        return fail(err, "triangle " + std::to_string(t) + " uses point " + std::to_string(c) +
                             ", which does not exist");
    unsigned tex[3] = {0, 0, 0};
    bool cornerTex = withTexCoords && t < numIndexTriples;
    if (cornerTex) {
      const Vec3u& ids = mesh.texCoordTriIndices(t, texUnit);
      const unsigned idList[3] = {ids.x, ids.y, ids.z};
      for (int k = 0; k < 3 && cornerTex; ++k) {
        if (idList[k] < texNumber.size() && texNumber[idList[k]] != 0)
          tex[k] = texNumber[idList[k]];
        else
          cornerTex = false;
      }
    }
    out += 'f';
    for (int k = 0; k < 3; ++k) {
      out += ' ';
      appendUnsigned(out, pointNumber[corners[k]]);
      if (cornerTex) {
        out += '/';
        appendUnsigned(out, tex[k]);
      }
    }
    out += '\n';
  }
  return true;
}

bool writeObjImpl(const std::string& path, const IRawMesh& mesh, unsigned texUnit, std::string* err) {
  std::string text, why;
  if (!formatObjImpl(mesh, texUnit, text, &why))
    return fail(err, "Cannot write OBJ file '" + path + "': " + why);
  AtomicFile file;
  return file.open(path, err) && file.write(text.data(), text.size(), err) && file.commit(err);
}

// Runs one of the functions above, turning an exception (such as running out of memory) into a
// failure with a message.
template <class F>
bool guarded(const std::string& what, std::string* err, F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    return fail(err, what + e.what());
  } catch (...) {
    return fail(err, what + "unknown error");
  }
}

}  // namespace

bool readObj(const std::string& path, orb::geometry::RawMesh& mesh, std::string* err, unsigned texUnit) {
  return guarded("Cannot read OBJ file '" + path + "': ", err,
                 [&] { return readObjImpl(path, mesh, err, texUnit); });
}

bool formatObj(const orb::geometry::IRawMesh& mesh, unsigned texUnit, std::string& text, std::string* err) {
  return guarded("Cannot format OBJ text: ", err, [&] { return formatObjImpl(mesh, texUnit, text, err); });
}

bool writeObj(const std::string& path, const orb::geometry::IRawMesh& mesh, unsigned texUnit,
              std::string* err) {
  return guarded("Cannot write OBJ file '" + path + "': ", err,
                 [&] { return writeObjImpl(path, mesh, texUnit, err); });
}

}  // namespace orb::obj
