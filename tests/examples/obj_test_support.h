#pragma once

// Shared by the OBJ helper's tests and the example tool's tests: the hostile OBJ files that both
// must refuse, and a comparison of two meshes corner by corner.

#include <gtest/gtest.h>
#include <polykit/RawMesh.h>

#include <string>
#include <vector>

namespace obj_test {

// An OBJ text that must be refused: the line the message names and a fragment of the message.
struct HostileObj {
  const char* name;
  std::string text;
  unsigned line;         // 0: the message names no line
  std::string fragment;  // part of the message
};

// Three points at the start of a file, so that a face line that follows is line 4.
inline std::string triangle3(const std::string& faceLine) {
  return "v 0 0 0\nv 1 0 0\nv 0 1 0\n" + faceLine + "\n";
}

// One entry per class of input that must not be read as some other mesh.
inline std::vector<HostileObj> hostileObjs() {
  const std::string vt = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";  // a face is line 7
  const std::string vn = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\n";                // a face is line 5
  return {
      // Indices that do not fit 32 or 64 bits are refused as written, not wrapped.
      {"index 2^32-1", triangle3("f 1 2 4294967295"), 4, "vertex index '4294967295' is out of range"},
      {"index 2^32", triangle3("f 1 2 4294967296"), 4, "vertex index '4294967296' is out of range"},
      {"index 2^32+3", triangle3("f 1 2 4294967299"), 4, "vertex index '4294967299' is out of range"},
      {"index 2^31", triangle3("f 1 2 2147483648"), 4, "vertex index '2147483648' is out of range"},
      {"index 2^63-1", triangle3("f 1 2 9223372036854775807"), 4, "'9223372036854775807' is out of range"},
      {"index 2^64", triangle3("f 1 2 18446744073709551616"), 4, "'18446744073709551616' is out of range"},
      {"index of 30 digits", triangle3("f 1 2 123456789012345678901234567890"), 4,
       "'123456789012345678901234567890' is out of range"},
      {"texture index 2^32+1", vt + "f 1/1 2/2 3/4294967297\n", 7,
       "texture coordinate index '4294967297' is out of range"},
      {"normal index 2^32", vn + "f 1//1 2//1 3//4294967296\n", 5,
       "normal index '4294967296' is out of range"},
      {"index just beyond", triangle3("f 1 2 4"), 4,
       "vertex index '4' is out of range (the file has 3 vertices)"},
      {"texture index without any", triangle3("f 1/1 2/1 3/1"), 4,
       "texture coordinate index '1' is out of range (the file has 0 texture coordinates)"},
      {"normal index without any", triangle3("f 1//1 2//1 3//1"), 4, "normal index '1' is out of range"},
      {"largest index named by its line", triangle3("f 1 2 3\nf 1 2 7\nf 1 2 3"), 5, "vertex index '7'"},
      // Zero and relative indices before the first element.
      {"index 0", triangle3("f 0 1 2"), 4, "vertex index '0' does not exist"},
      {"index -0", triangle3("f 1 -0 2"), 4, "vertex index '-0' does not exist"},
      {"texture index 0", vt + "f 1/0 2/1 3/1\n", 7, "texture coordinate index '0' does not exist"},
      {"relative index -4 of 3", triangle3("f 1 2 -4"), 4,
       "relative vertex index '-4' reaches before the first"},
      {"relative index counts so far", "v 0 0 0\nv 1 0 0\nf -1 -2 -3\nv 0 1 0\n", 3,
       "relative vertex index '-3' reaches before the first vertex (2 vertices so far)"},
      {"relative index -2^32", triangle3("f 1 2 -4294967296"), 4, "relative vertex index '-4294967296'"},
      {"relative texture index", vt + "f 1/-4 2/1 3/1\n", 7, "relative texture coordinate index '-4'"},
      // Junk in or after an index.
      {"index 1.5", triangle3("f 1 2 1.5"), 4, "found '1.5'"},
      {"index 1a", triangle3("f 1 2 1a"), 4, "found '1a'"},
      {"index 1e3", triangle3("f 1 2 1e3"), 4, "found '1e3'"},
      {"index +1", triangle3("f 1 2 +3"), 4, "found '+3'"},
      {"index 0x1", triangle3("f 1 2 0x1"), 4, "found '0x1'"},
      {"index abc", triangle3("f 1 2 abc"), 4, "found 'abc'"},
      {"index --1", triangle3("f 1 2 --1"), 4, "found '--1'"},
      {"index 3-", triangle3("f 1 2 3-"), 4, "found '3-'"},
      {"lone slash", triangle3("f 1 2 /"), 4, "found '/'"},
      {"three slashes", triangle3("f 1 2 1///"), 4, "found '1///'"},
      {"four parts", vt + "f 1/1/1/1 2/2 3/3\n", 7, "found '1/1/1/1'"},
      {"no vertex index", vt + "f /1 2/2 3/3\n", 7, "found '/1'"},
      {"empty texture index", vt + "f 1/ 2/2 3/3\n", 7, "found '1/'"},
      {"empty normal index", vt + "f 1/1/ 2/2 3/3\n", 7, "found '1/1/'"},
      {"only double slash", triangle3("f 1 2 3//"), 4, "found '3//'"},
      {"texture index 1.0", vt + "f 1/1.0 2/2 3/3\n", 7, "found '1/1.0'"},
      {"line continuation", triangle3("f 1 2 \\\n3"), 4, "found '\\'"},
      {"binary bytes in an index", triangle3("f 1 2 3\xff"), 4, "found '3\\xFF'"},
      {"too few corners", triangle3("f 1 2"), 4, "a face needs at least 3 corners, found 2"},
      {"no corners", triangle3("f"), 4, "a face needs at least 3 corners, found 0"},
      // Coordinates that are not finite numbers, or not numbers at all.
      {"1e39", "v 0 0 0\nv 1e39 0 0\n", 2, "the number '1e39' is too large for a float"},
      {"-1e39", "v 0 0 0\nv 0 -1e39 0\n", 2, "'-1e39' is too large"},
      {"3.5e38", "v 0 0 3.5e38\n", 1, "'3.5e38' is too large"},
      {"1e400", "v 0 0 1e400\n", 1, "'1e400' is too large"},
      {"texture coordinate 1e39", "v 0 0 0\nvt 0 1e39\n", 2, "'1e39' is too large"},
      {"nan", "v 0 0 0\nv nan 0 0\n", 2, "the number 'nan' is not finite"},
      {"NaN", "v 0 0 0\nv 0 NaN 0\n", 2, "'NaN' is not finite"},
      {"inf", "v inf 0 0\n", 1, "'inf' is not finite"},
      {"-inf", "v 0 0 -inf\n", 1, "'-inf' is not finite"},
      {"infinity", "v infinity 0 0\n", 1, "'infinity' is not finite"},
      {"texture coordinate nan", "v 0 0 0\nvt nan 0\n", 2, "'nan' is not finite"},
      {"minus alone", "v - 0 0\n", 1, "expected a number, found '-'"},
      {"point alone", "v 0 . 0\n", 1, "expected a number, found '.'"},
      {"exponent alone", "v e5 0 0\n", 1, "expected a number, found 'e5'"},
      {"decimal comma", "v 1,5 0 0\n", 1, "expected a number, found '1,5'"},
      {"hex number", "v 0x1 0 0\n", 1, "expected a number, found '0x1'"},
      {"open exponent", "v 1e 0 0\n", 1, "expected a number, found '1e'"},
      {"suffix", "v 1.0f 0 0\n", 1, "expected a number, found '1.0f'"},
      {"two signs", "v +-1 0 0\n", 1, "expected a number, found '+-1'"},
      {"word", "v 0 0 abc\n", 1, "expected a number, found 'abc'"},
      {"texture coordinate word", "v 0 0 0\nvt 0 x\n", 2, "expected a number, found 'x'"},
      {"two coordinates", "v 0 0 0\nv 1 0\n", 2, "a vertex has 3 to 7 numbers, found 2"},
      {"no coordinates", "v\n", 1, "a vertex has 3 to 7 numbers, found 0"},
      {"eight numbers", "v 1 2 3 4 5 6 7 8\n", 1, "a vertex has 3 to 7 numbers, found more"},
      {"texture coordinate without numbers", "v 0 0 0\nvt\n", 2,
       "a texture coordinate has 1 to 3 numbers, found 0"},
      {"texture coordinate of four numbers", "v 0 0 0\nvt 1 2 3 4\n", 2, "found more"},
      // Line numbers with every kind of line end and a byte-order mark.
      {"CRLF lines", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 9\r\n", 4, "vertex index '9'"},
      {"CR lines", "v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 9\r", 4, "vertex index '9'"},
      {"blank and comment lines", "# head\n\nv 0 0 0\n  \t\nv 1 0 0 # note\nv 0 1 0\nf 1 2 9\n", 7,
       "vertex index '9'"},
      {"byte-order mark and a bad first line", "\xEF\xBB\xBFv nan 0 0\n", 1, "'nan' is not finite"},
      // Files that hold no mesh.
      {"NUL byte", std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n\0\n", 34), 0, "not a text file"},
      {"no vertex", "hello world\nthis is not\tan OBJ file\n", 0, "no vertex"},
      {"empty file", "", 0, "no vertex"},
  };
}

// Same points and triangles, and the same coordinate on every corner of `unitA` and `unitB`.
inline void expectSameMesh(const orb::geometry::IRawMesh& a, unsigned unitA, const orb::geometry::IRawMesh& b,
                           unsigned unitB) {
  using orb::geometry::kInvalidId;
  ASSERT_EQ(a.numPoints(), b.numPoints());
  ASSERT_EQ(a.numTriangles(), b.numTriangles());
  std::vector<unsigned> pa, pb, ta, tb;
  for (unsigned p : a.points()) pa.push_back(p);
  for (unsigned p : b.points()) pb.push_back(p);
  for (unsigned t : a.triangles()) ta.push_back(t);
  for (unsigned t : b.triangles()) tb.push_back(t);
  for (std::size_t i = 0; i < pa.size(); ++i) {
    EXPECT_EQ(a.point(pa[i]).x, b.point(pb[i]).x);
    EXPECT_EQ(a.point(pa[i]).y, b.point(pb[i]).y);
    EXPECT_EQ(a.point(pa[i]).z, b.point(pb[i]).z);
  }
  ASSERT_EQ(a.hasTexCoords(unitA), b.hasTexCoords(unitB));
  for (std::size_t i = 0; i < ta.size(); ++i) {
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned ea = 3 * ta[i] + k, eb = 3 * tb[i] + k;
      EXPECT_EQ(a.edgeStartPoint(ea).x, b.edgeStartPoint(eb).x);
      EXPECT_EQ(a.edgeStartPoint(ea).y, b.edgeStartPoint(eb).y);
      EXPECT_EQ(a.edgeStartPoint(ea).z, b.edgeStartPoint(eb).z);
      if (!a.hasTexCoords(unitA)) continue;
      const unsigned ia = a.edgeStartTexCoordId(ea, unitA), ib = b.edgeStartTexCoordId(eb, unitB);
      ASSERT_EQ(ia == kInvalidId, ib == kInvalidId) << "triangle " << ta[i] << " corner " << k;
      if (ia == kInvalidId) continue;
      EXPECT_EQ(a.texCoord(ia, unitA).x, b.texCoord(ib, unitB).x);
      EXPECT_EQ(a.texCoord(ia, unitA).y, b.texCoord(ib, unitB).y);
    }
  }
}

}  // namespace obj_test
