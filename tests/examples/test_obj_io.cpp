/*
 * Tests the OBJ reader and writer against a small fixture, texts written on the spot and the mesh
 * files at hand. Reading is checked by exact ids, by counts taken from the file's own lines and by
 * comparison with tinyobjloader; refused input must name its reason and leave the target mesh as
 * it was. Writing is checked by reading the result back and by looking at what remains in the
 * scratch folder. Each test gets its own folder from the ObjIOTest fixture, and the helpers
 * between the tests supply files, expected counts and folder contents.
 */
#include <gtest/gtest.h>
#include <obj/ObjIO.h>
#include <polykit/RawMesh.h>
#include <sys/stat.h>
#include <tiny_obj_loader.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/RealMeshes.h"
#include "examples/obj_test_support.h"

using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::geometry::RawMesh;
using orb::geometry::Vec2f;
using orb::geometry::Vec3f;
using orb::geometry::Vec3u;

namespace fs = std::filesystem;
using obj_test::expectSameMesh;

namespace {

const std::string kMeshDir = ORBUV_MESH_DIR;
const std::string kFixture = std::string(ORBUV_TEST_DIR) + "/examples/data/polygons.obj";

// A scratch folder removed at the end of each test.
class ObjIOTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id keep tests that run at the same time in separate processes out
    // of each other's folders.
    m_dir = fs::temp_directory_path() /
            (std::string("orbuv_obj_") + info->name() + "_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw out of the tear-down.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  // An empty name gives the scratch folder itself, which some tests below use.
  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    const std::string p = path(name);
    // Binary mode keeps CR, LF and NUL bytes as given. The temporary stream closes at the end of
    // the statement, so the file is complete before its path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  fs::path m_dir;
};

// Triangles expected from the file's own face lines: a face of n corners gives n - 2 triangles.
unsigned countFanTriangles(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  unsigned triangles = 0;
  while (std::getline(in, line)) {
    // Looks for 'f' in the first column followed by a blank or tab, so an indented face line is
    // not counted. The files passed in have to be laid out that plainly.
    if (line.size() < 2 || line[0] != 'f' || (line[1] != ' ' && line[1] != '\t')) continue;
    std::istringstream tokens(line.substr(2));
    std::string tok;
    unsigned corners = 0;
    while (tokens >> tok) ++corners;
    // "f 1 2 3 4 5" has 5 corners and adds 3 triangles. The test also keeps the unsigned
    // subtraction from wrapping on a short line.
    if (corners >= 3) triangles += corners - 2;
  }
  return triangles;
}

// The blank at the end of a prefix matters: "v " does not match lines that start with "vt " or "vn
// ".
unsigned countLines(const std::string& file, const std::string& prefix) {
  std::ifstream in(file);
  std::string line;
  unsigned n = 0;
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

// A mesh that must stay untouched by a failed read.
RawMesh sentinelMesh() {
  RawMesh m;
  m.addPoint(Vec3f(1, 2, 3));
  m.addPoint(Vec3f(4, 5, 6));
  m.addPoint(Vec3f(7, 8, 9));
  m.addTriangle(0, 1, 2);
  return m;
}

void expectSentinel(const RawMesh& m) {
  ASSERT_EQ(m.numPoints(), 3u);
  ASSERT_EQ(m.numTriangles(), 1u);
  // A refused file can itself hold 3 points and 1 triangle, as the NUL byte case does, so the
  // counts alone would not show that the mesh was replaced. The coordinate 9 does.
  EXPECT_EQ(m.point(2).z, 9.0f);
  EXPECT_FALSE(m.hasTexCoords(0));
}

TEST_F(ObjIOTest, ReadsPolygonsAsFansWithPerCornerTexCoords) {
  RawMesh m;
  std::string err;
  ASSERT_TRUE(orb::obj::readObj(kFixture, m, &err)) << err;
  EXPECT_EQ(m.numPoints(), 7u);
  ASSERT_EQ(m.numTriangles(), 7u);
  ASSERT_TRUE(m.hasTexCoords(0));
  EXPECT_EQ(m.numTexCoords(0), 7u);
  EXPECT_FALSE(m.hasTexCoords(1));
  EXPECT_EQ(m.point(5).z, 0.5f);
  EXPECT_EQ(m.texCoord(6, 0).x, 0.75f);

  // Fans keep the first corner of their face: triangles 2 to 4 come from the pentagon 1, 4, 5, 6,
  // 2 and all start at point 1. The last triangle has no texture coordinates, which shows as
  // kInvalidId at its three corners although the unit has coordinates.
  const std::vector<Vec3u> tris = {{0, 1, 2}, {0, 2, 3}, {1, 4, 5}, {1, 5, 6},
                                   {1, 6, 2}, {0, 1, 3}, {3, 2, 6}};
  const std::vector<Vec3u> uvs = {
      {0, 1, 2}, {0, 2, 3}, {1, 4, 5}, {1, 5, 6}, {1, 6, 2}, {0, 1, 3}, {kInvalidId, kInvalidId, kInvalidId}};
  for (unsigned t = 0; t < 7; ++t) {
    EXPECT_EQ(m.triangle(t), tris[t]) << t;
    EXPECT_EQ(m.texCoordTriIndices(t, 0), uvs[t]) << t;
  }
}

TEST_F(ObjIOTest, RoundTripKeepsPointsTrianglesAndTexCoords) {
  RawMesh m;
  std::string err;
  ASSERT_TRUE(orb::obj::readObj(kFixture, m, &err)) << err;
  // Values that need all nine significant digits of a float.
  m.setPoint(1, Vec3f(0.1f, 1.0f / 3.0f, -1234.5678f));
  m.texCoord(2, 0) = Vec2f(0.7f, 1e-7f);

  const std::string out = path("round.obj");
  ASSERT_TRUE(orb::obj::writeObj(out, m, 0, &err)) << err;
  RawMesh back;
  ASSERT_TRUE(orb::obj::readObj(out, back, &err)) << err;
  // The comparison is exact and without tolerance, so the writer has to print enough digits for
  // each float to come back unchanged.
  expectSameMesh(m, 0, back, 0);
  // A second round trip gives the same text.
  const std::string out2 = path("round2.obj");
  ASSERT_TRUE(orb::obj::writeObj(out2, back, 0, &err)) << err;
  std::ifstream f1(out), f2(out2);
  std::stringstream s1, s2;
  s1 << f1.rdbuf();
  s2 << f2.rdbuf();
  // Equal text means that reading and writing again changes neither the order nor the way numbers
  // are printed.
  EXPECT_EQ(s1.str(), s2.str());
}

TEST_F(ObjIOTest, WritesTheChosenTextureUnit) {
  RawMesh m;
  ASSERT_TRUE(orb::obj::readObj(kFixture, m));
  // Unit 3: one coordinate per point, different from unit 0.
  for (unsigned p = 0; p < m.pointSlots(); ++p) m.addTexCoord(Vec2f(0.1f * p, 1.0f - 0.1f * p), 3);
  // Coordinate p was added for point p, so the point ids of a triangle serve as its coordinate
  // ids. This also gives coordinates to the triangle that has none in unit 0, and a writer that
  // took the wrong unit would be noticed.
  for (unsigned t : m.triangles()) m.setTexCoordIndices(t, m.triangle(t), 3);

  std::string err;
  const std::string out = path("unit3.obj");
  ASSERT_TRUE(orb::obj::writeObj(out, m, 3, &err)) << err;
  RawMesh back;
  ASSERT_TRUE(orb::obj::readObj(out, back, &err)) << err;
  // The file itself does not record the unit: what was written from unit 3 is read into unit 0,
  // the default.
  expectSameMesh(m, 3, back, 0);

  // A unit without coordinates writes plain faces.
  const std::string plain = path("unit5.obj");
  ASSERT_TRUE(orb::obj::writeObj(plain, m, 5, &err)) << err;
  RawMesh noUV;
  ASSERT_TRUE(orb::obj::readObj(plain, noUV, &err)) << err;
  EXPECT_EQ(noUV.numTriangles(), m.numTriangles());
  EXPECT_FALSE(noUV.hasTexCoords(0));

  // Unit 8 does not exist.
  err.clear();
  EXPECT_FALSE(orb::obj::writeObj(path("unit8.obj"), m, 8, &err));
  EXPECT_NE(err.find("texture unit 8"), std::string::npos) << err;
  // The refusal must not create the target.
  EXPECT_FALSE(fs::exists(path("unit8.obj")));
}

TEST_F(ObjIOTest, WritesSparseIdsDensely) {
  RawMesh m;
  ASSERT_TRUE(orb::obj::readObj(kFixture, m));
  // Remove the pentagon's fan; point 4 is then unused and removed as well.
  ASSERT_TRUE(m.removeTriangle(2));
  ASSERT_TRUE(m.removeTriangle(3));
  ASSERT_TRUE(m.removeTriangle(4));
  ASSERT_TRUE(m.removePoint(4));
  // Points and texture coordinates now both have a gap at id 4, while 5 and 6 are still in use as
  // ids.
  ASSERT_TRUE(m.removeTexCoord(4, 0));
  ASSERT_EQ(m.numPoints(), 6u);

  std::string err;
  const std::string out = path("sparse.obj");
  ASSERT_TRUE(orb::obj::writeObj(out, m, 0, &err)) << err;
  // Point 5 belonged only to the pentagon and is now in no triangle, yet it must still be written:
  // 6 lines, not 5.
  EXPECT_EQ(countLines(out, "v "), 6u);
  EXPECT_EQ(countLines(out, "vt "), 6u);
  RawMesh back;
  ASSERT_TRUE(orb::obj::readObj(out, back, &err)) << err;
  // Ids differ between the two meshes, since point 6 becomes the sixth vertex line and is read
  // back as id 5. The comparison therefore goes by order and by corner coordinates, not by id.
  expectSameMesh(m, 0, back, 0);
}

TEST_F(ObjIOTest, KeepsTrianglesWithRepeatedPoints) {
  const std::string file = kMeshDir + "/faulty/degenerate_edge.obj";
  // Skips the test when the mesh is missing, or fails it if the build demands the meshes.
  if (!fs::exists(file)) ORBUV_MESH_MISSING(file);
  RawMesh m;
  std::string err;
  ASSERT_TRUE(orb::obj::readObj(file, m, &err)) << err;
  EXPECT_EQ(m.numPoints(), 4u);
  ASSERT_EQ(m.numTriangles(), 2u);
  EXPECT_EQ(m.triangle(0), Vec3u(0, 3, 2));
  // Point 0 appears twice here. The reader keeps such a triangle instead of dropping it, so
  // triangle ids stay in step with the faces of the file.
  EXPECT_EQ(m.triangle(1), Vec3u(0, 0, 3));
  EXPECT_FALSE(m.hasTexCoords(0));
}

TEST_F(ObjIOTest, SpotHasItsPublishedCounts) {
  const std::string file = kMeshDir + "/spot.obj";
  if (!fs::exists(file)) ORBUV_MESH_MISSING(file);
  RawMesh m;
  std::string err;
  ASSERT_TRUE(orb::obj::readObj(file, m, &err)) << err;
  EXPECT_EQ(m.numPoints(), 2930u);
  // 5856 = 2 * 2930 - 4, the count that Euler's formula gives for a closed triangle mesh of sphere
  // topology.
  EXPECT_EQ(m.numTriangles(), 5856u);
  ASSERT_TRUE(m.hasTexCoords(0));
  EXPECT_EQ(m.numTexCoords(0), countLines(file, "vt "));
  for (unsigned t : m.triangles()) {
    // Beyond the count, each corner must refer to an existing coordinate; none may be left without
    // one.
    const Vec3u& ids = m.texCoordTriIndices(t, 0);
    ASSERT_TRUE(m.isValidTexCoord(ids.x, 0) && m.isValidTexCoord(ids.y, 0) && m.isValidTexCoord(ids.z, 0))
        << t;
  }
}

// The shared meshes when present, and the meshes bundled with the examples and the tests.
std::vector<std::string> meshFiles() {
  std::vector<std::string> files;
  // Names from the shared list are turned into paths; the two bundled folders are added below
  // whatever that list holds.
  for (const std::string& name : orb::test::listMeshes()) files.push_back(orb::test::meshPath(name));
  for (const std::string& dir :
       {std::string(ORBUV_TEST_DIR) + "/../examples/data", std::string(ORBUV_TEST_DIR) + "/examples/data"})
    for (const std::string& name : orb::test::objFilesIn(dir)) files.push_back(dir + "/" + name);
  return files;
}

TEST_F(ObjIOTest, MeshesGiveTheCountsTheirFilesImply) {
  const std::vector<std::string> files = meshFiles();
  // An empty list would let the loop pass without checking anything.
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    RawMesh m;
    std::string err;
    ASSERT_TRUE(orb::obj::readObj(file, m, &err)) << file << ": " << err;
    // The expected counts come from a plain scan of the text that shares no code with the reader,
    // so a vertex or face lost in reading shows up here.
    EXPECT_EQ(m.numPoints(), countLines(file, "v ")) << file;
    EXPECT_EQ(m.numTriangles(), countFanTriangles(file)) << file;
    EXPECT_EQ(m.numTexCoords(0), countLines(file, "vt ")) << file;
    for (unsigned t : m.triangles()) {
      const Vec3u& tr = m.triangle(t);
      ASSERT_TRUE(m.isValidPoint(tr.x) && m.isValidPoint(tr.y) && m.isValidPoint(tr.z)) << file;
    }
  }
}

// ---- strict reading ---------------------------------------------------------------------------------

TEST_F(ObjIOTest, HostileFilesAreRefusedWithFileLineAndReason) {
  std::vector<char> binary(512);
  // Reproducible garbage: 151 is odd, so the sequence passes through all 256 byte values before
  // repeating, and the 512 bytes hold each value twice, NUL included.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 151 + 7) % 256);
  std::vector<obj_test::HostileObj> cases = obj_test::hostileObjs();
  cases.push_back({"binary garbage", std::string(binary.begin(), binary.end()), 0, "not a text file"});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const obj_test::HostileObj& c = cases[i];
    SCOPED_TRACE(c.name);
    // Numbered names are used because the case names contain blanks, slashes and other characters
    // unfit for a file name.
    const std::string file = write("hostile" + std::to_string(i) + ".obj", c.text);
    RawMesh m = sentinelMesh();
    std::string err;
    EXPECT_FALSE(orb::obj::readObj(file, m, &err));
    EXPECT_NE(err.find(c.fragment), std::string::npos) << err;
    // The message must quote the path as it was passed in, next to the reason.
    EXPECT_NE(err.find("'" + file + "'"), std::string::npos) << err;
    if (c.line != 0) {
      EXPECT_NE(err.find(", line " + std::to_string(c.line) + ": "), std::string::npos) << err;
    }
    expectSentinel(m);
    // Callers may leave out the message target, and the refusal must work the same without it.
    EXPECT_FALSE(orb::obj::readObj(file, m));  // without a message target
  }
}

TEST_F(ObjIOTest, FilesThatAreNoMeshFilesAreRefused) {
  struct Case {
    const char* name;
    std::string path;
    unsigned unit;
    const char* expected;
  };
  // This file is legal, so the two cases that use it can fail only because of the texture unit.
  const std::string good = write("good.obj", obj_test::triangle3("f 1 2 3"));
  const std::vector<Case> cases = {
      {"missing file", path("does_not_exist.obj"), 0, "does not exist"},
      {"folder", path(""), 0, "not a regular file"},
      {"texture unit 8", good, 8, "texture unit 8 does not exist"},
      {"texture unit 2^32-1", good, 0xFFFFFFFFu, "texture unit 4294967295 does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawMesh m = sentinelMesh();
    std::string err;
    // The unit is the last argument. The value 2^32-1 must be refused and printed in full, not
    // wrapped to some small unit.
    EXPECT_FALSE(orb::obj::readObj(c.path, m, &err, c.unit));
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    EXPECT_NE(err.find(c.path), std::string::npos) << err;
    expectSentinel(m);
  }
}

// Files that are read as what they say: each must give the listed points, triangles and
// per-corner texture coordinates.
TEST_F(ObjIOTest, LegalFormsReadAsWritten) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Vec3f> points;
    std::vector<Vec3u> triangles;
    std::vector<Vec2f> texCoords;  // empty: the mesh has none
    std::vector<Vec3u> texIds;     // per triangle
  };
  // Shared by most cases: three points and three texture coordinates whose ids 0, 1, 2 match the
  // indices 1, 2, 3 in the text.
  const std::vector<Vec3f> abc = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<Vec2f> uvs = {{0, 0}, {1, 0}, {0, 1}};
  const std::string vt = "vt 0 0\nvt 1 0\nvt 0 1\n";
  const std::string points = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  // A relative index counts back from the elements read so far. In the second case -3, -2, -1 mean
  // ids 0, 1, 2 while there are 3 points; after the fourth point, -4, -1, -2 mean 0, 3, 2. In the
  // last case the quad 1 2 4 3 becomes (0, 1, 3) and (0, 3, 2), both starting at its first corner.
  const std::vector<Case> cases = {
      {"byte-order mark", "\xEF\xBB\xBFv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", abc, {{0, 1, 2}}, {}, {}},
      {"relative indices",
       points + vt + "f -3/-3 -2/-2 -1/-1\nv 1 1 0\nvt 1 1\nf -4/-4 -1/-1 -2/-2\n",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
       {{0, 1, 2}, {0, 3, 2}},
       {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
       {{0, 1, 2}, {0, 3, 2}}},
      {"relative and absolute mixed", points + vt + "f 1/-3 -2/2 3/-1\n", abc, {{0, 1, 2}}, uvs, {{0, 1, 2}}},
      {"index referring further down", "f 1 2 3\n" + points, abc, {{0, 1, 2}}, {}, {}},
      {"leading zeros", points + "f 001 02 0003\n", abc, {{0, 1, 2}}, {}, {}},
      {"normals in corners",
       points + vt + "vn 0 0 1\nf 1//1 2//1 3//-1\nf 1/1/1 2/2/1 3/3/1\n",
       abc,
       {{0, 1, 2}, {0, 1, 2}},
       uvs,
       {{kInvalidId, kInvalidId, kInvalidId}, {0, 1, 2}}},
      {"CRLF, CR and LF mixed", "v 0 0 0\r\nv 1 0 0\rv 0 1 0\n\r\nf 1 2 3\r", abc, {{0, 1, 2}}, {}, {}},
      {"tabs, comments and other statements",
       "mtllib a.mtl\no thing\ng part\ns off\nusemtl red\n\tv\t0 0 0 # first\nv 1 0 0\nv 0 1 0\n"
       "l 1 2\np 3\nvp 0.5\nf 1 2 3 # the face\n",
       abc,
       {{0, 1, 2}},
       {},
       {}},
      {"weights and colours",
       "v 0 0 0 1\nv 1 0 0 0.5 0.5 0.5\nv 0 1 0 1 0 0 1\nf 1 2 3\n",
       abc,
       {{0, 1, 2}},
       {},
       {}},
      {"numbers in every legal form",
       "v +1 -0 .5\nv 5. 1e-50 -1e-50\nv 1E+2 2.5e-1 0000.25\nf 1 2 3\n",
       {{1, 0, 0.5f}, {5, 0, 0}, {100, 0.25f, 0.25f}},
       {{0, 1, 2}},
       {},
       {}},
      {"texture coordinates of one and three numbers",
       points + "vt 0.5\nvt 1 0 7\nvt 0 1\nf 1/1 2/2 3/3\n",
       abc,
       {{0, 1, 2}},
       {{0.5f, 0}, {1, 0}, {0, 1}},
       {{0, 1, 2}}},
      {"corners with and without texture coordinates",
       points + vt + "f 1/1 2 3/3\n",
       abc,
       {{0, 1, 2}},
       uvs,
       {{0, kInvalidId, 2}}},
      {"quad as a fan",
       points + "v 1 1 0\nf 1 2 4 3\n",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
       {{0, 1, 3}, {0, 3, 2}},
       {},
       {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    RawMesh m;
    std::string err;
    ASSERT_TRUE(orb::obj::readObj(write("legal" + std::to_string(i) + ".obj", c.text), m, &err)) << err;
    ASSERT_EQ(m.numPoints(), c.points.size());
    // Ids are expected to be dense and in file order, so index p in the list is also the point id.
    for (unsigned p = 0; p < c.points.size(); ++p) EXPECT_EQ(m.point(p), c.points[p]) << "point " << p;
    ASSERT_EQ(m.numTriangles(), c.triangles.size());
    for (unsigned t = 0; t < c.triangles.size(); ++t)
      EXPECT_EQ(m.triangle(t), c.triangles[t]) << "triangle " << t;
    // No "vt" line must mean no coordinates at all in the unit, not an empty set that is reported
    // as present.
    ASSERT_EQ(m.hasTexCoords(0), !c.texCoords.empty());
    if (c.texCoords.empty()) continue;
    ASSERT_EQ(m.numTexCoords(0), c.texCoords.size());
    for (unsigned k = 0; k < c.texCoords.size(); ++k) EXPECT_EQ(m.texCoord(k, 0), c.texCoords[k]) << k;
    // kInvalidId is compared like any other id, so a corner without a coordinate has to stay
    // without one even if its neighbours in the face have theirs.
    for (unsigned t = 0; t < c.texIds.size(); ++t) EXPECT_EQ(m.texCoordTriIndices(t, 0), c.texIds[t]) << t;
  }
}

TEST_F(ObjIOTest, NumbersTooSmallForAFloatReadAsSignedZero) {
  RawMesh m;
  ASSERT_TRUE(orb::obj::readObj(write("tiny.obj", "v 1e-50 -1e-50 1e-40\n"), m));
  EXPECT_FALSE(std::signbit(m.point(0).x));
  EXPECT_TRUE(std::signbit(m.point(0).y));
  // Negative zero equals zero in this comparison, so the sign needs the separate signbit check
  // above.
  EXPECT_EQ(m.point(0).y, 0.0f);
  EXPECT_EQ(m.point(0).z, 1e-40f);  // a subnormal float is kept
}

TEST_F(ObjIOTest, FaceWithManyCornersIsOneFan) {
  // 300 corners on a circle: more than a byte can count.
  std::ostringstream text;
  // A corner count kept in 8 bits would wrap from 300 to 44. The angles end at 299 * 0.02 = 5.98,
  // less than a full turn, so no two corners fall together.
  constexpr unsigned kCorners = 300;
  for (unsigned i = 0; i < kCorners; ++i)
    text << "v " << std::cos(i * 0.02) << ' ' << std::sin(i * 0.02) << " 0\n";
  text << 'f';
  // OBJ indices start at 1, hence the shifted range.
  for (unsigned i = 1; i <= kCorners; ++i) text << ' ' << i;
  text << '\n';
  RawMesh m;
  std::string err;
  ASSERT_TRUE(orb::obj::readObj(write("big_face.obj", text.str()), m, &err)) << err;
  ASSERT_EQ(m.numTriangles(), kCorners - 2);
  // The last of the 298 triangles is t = 297 with corners (0, 298, 299), which shows that the fan
  // reaches the last corner.
  for (unsigned t = 0; t < kCorners - 2; ++t) EXPECT_EQ(m.triangle(t), Vec3u(0, t + 1, t + 2));
}

TEST_F(ObjIOTest, ReadsIntoTheChosenTextureUnit) {
  RawMesh unit0, unit5;
  std::string err;
  ASSERT_TRUE(orb::obj::readObj(kFixture, unit0, &err, 0)) << err;
  ASSERT_TRUE(orb::obj::readObj(kFixture, unit5, &err, 5)) << err;
  // Reading into unit 5 must leave unit 0 empty, not fill both.
  EXPECT_FALSE(unit5.hasTexCoords(0));
  expectSameMesh(unit0, 0, unit5, 5);
  // Unit 5 is what is written back for unit 5.
  const std::string out = path("unit5.obj");
  ASSERT_TRUE(orb::obj::writeObj(out, unit5, 5, &err)) << err;
  RawMesh back;
  ASSERT_TRUE(orb::obj::readObj(out, back, &err)) << err;
  expectSameMesh(unit0, 0, back, 0);
}

// tinyobjloader, a reader written apart from ours, reads every legal mesh file to the same mesh.
TEST_F(ObjIOTest, ReadsWhatAnIndependentReaderReads) {
  for (const std::string& file : meshFiles()) {
    SCOPED_TRACE(file);
    RawMesh m;
    std::string err;
    ASSERT_TRUE(orb::obj::readObj(file, m, &err)) << err;

    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    tinyobj::ObjReaderConfig config;
    // Polygons stay whole here, because the fan is built below by the rule our reader follows;
    // tinyobjloader's own triangulation may choose other diagonals.
    config.triangulate = false;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    ASSERT_TRUE(reader.ParseFromString(text.str(), std::string(), config)) << reader.Error();
    const tinyobj::attrib_t& attrib = reader.GetAttrib();

    ASSERT_EQ(m.numPoints(), attrib.vertices.size() / 3);
    // The two readers may round a decimal differently in the last digits. The tolerance is 1e-6
    // for values up to 1 in size and grows with larger ones: 1e-4 at 100.
    auto close = [](float a, float b) { return std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(a)); };
    for (unsigned p = 0; p < m.numPoints(); ++p)
      for (unsigned k = 0; k < 3; ++k)
        ASSERT_TRUE(close(m.point(p)[k], attrib.vertices[3 * p + k])) << "point " << p;
    // The other reader stores coordinates in flat arrays, two numbers per texture coordinate and
    // three per vertex.
    const std::size_t numTex = attrib.texcoords.size() / 2;
    ASSERT_EQ(m.hasTexCoords(0), numTex > 0);
    if (numTex > 0) {
      ASSERT_EQ(m.numTexCoords(0), numTex);
      for (unsigned k = 0; k < numTex; ++k) {
        ASSERT_TRUE(close(m.texCoord(k, 0).x, attrib.texcoords[2 * k])) << "texture coordinate " << k;
        ASSERT_TRUE(close(m.texCoord(k, 0).y, attrib.texcoords[2 * k + 1])) << "texture coordinate " << k;
      }
    }
    // Faces fanned around their first corner, in file order.
    std::vector<Vec3u> tris, texIds;
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
      // Start of the current face in the shape's flat list of corners; it has to move on by n
      // after each face, or later faces would read the wrong corners.
      std::size_t first = 0;
      for (const unsigned char n : shape.mesh.num_face_vertices) {
        const auto& idx = shape.mesh.indices;
        auto tex = [&](std::size_t i) {
          // A negative index is tinyobjloader's mark for a corner without a texture coordinate,
          // translated here to our own mark so that the ids can be compared directly.
          return idx[i].texcoord_index < 0 ? kInvalidId : unsigned(idx[i].texcoord_index);
        };
        // A face of n corners gives n - 2 triangles: for n = 4 and first = 0, i takes 1 and 2 and
        // yields (0, 1, 2) and (0, 2, 3). Faces with fewer than 3 corners yield none.
        for (std::size_t i = first + 1; i + 1 < first + n; ++i) {
          tris.push_back(Vec3u(idx[first].vertex_index, idx[i].vertex_index, idx[i + 1].vertex_index));
          texIds.push_back(Vec3u(tex(first), tex(i), tex(i + 1)));
        }
        first += n;
      }
    }
    ASSERT_EQ(m.numTriangles(), tris.size());
    for (unsigned t = 0; t < tris.size(); ++t) {
      ASSERT_EQ(m.triangle(t), tris[t]) << "triangle " << t;
      if (numTex > 0) {
        ASSERT_EQ(m.texCoordTriIndices(t, 0), texIds[t]) << "triangle " << t;
      }
    }
  }
}

// ---- writing ----------------------------------------------------------------------------------------

// The names in the scratch folder, to see that a write leaves no temporary file behind.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives an empty string for a file that cannot be opened, which the comparisons with non-empty
// text then report.
std::string contentOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(ObjIOTest, NonFiniteValuesAreNeverWritten) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Vec3f point;
    Vec2f uv;
    unsigned writtenUnit;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"nan point", Vec3f(nan, 0, 0), Vec2f(0, 0), 0, "point 1 has a coordinate that is not a finite number"},
      {"infinite point", Vec3f(0, 0, -inf), Vec2f(0, 0), 0, "point 1"},
      {"nan texture coordinate", Vec3f(1, 0, 0), Vec2f(0, nan), 2,
       "texture coordinate 1 of unit 2 is not a finite"},
      {"infinite texture coordinate", Vec3f(1, 0, 0), Vec2f(inf, 0), 2, "texture coordinate 1 of unit 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawMesh m = sentinelMesh();
    m.setPoint(1, c.point);
    // Only coordinate 1 takes the value of the case, so the number in the message shows that the
    // writer names the right one.
    for (unsigned p = 0; p < 3; ++p) m.addTexCoord(p == 1 ? c.uv : Vec2f(0.5f, 0.5f), 2);
    m.setTexCoordIndices(0, Vec3u(0, 1, 2), 2);
    std::string text, err;
    // Formatting in memory must refuse the same values as writing to a file. Its message is
    // checked for the reason alone, since no path is involved.
    EXPECT_FALSE(orb::obj::formatObj(m, c.writtenUnit, text, &err));
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;

    // An existing target shows whether a refused write touches it: the old text must still be
    // there and no second name may appear in the folder.
    const std::string out = write("kept.obj", "old content\n");
    err.clear();
    EXPECT_FALSE(orb::obj::writeObj(out, m, c.writtenUnit, &err));
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    EXPECT_NE(err.find(out), std::string::npos) << err;
    EXPECT_EQ(contentOf(out), "old content\n");
    EXPECT_EQ(namesIn(path("")), std::vector<std::string>{"kept.obj"});
  }
  // A non-finite coordinate of a unit that is not written does not matter.
  RawMesh m = sentinelMesh();
  m.addTexCoord(Vec2f(nan, 0), 2);
  std::string text;
  EXPECT_TRUE(orb::obj::formatObj(m, 0, text));
  EXPECT_EQ(text.find("nan"), std::string::npos);
}

TEST_F(ObjIOTest, WriteReplacesTheTargetWhole) {
  RawMesh m;
  ASSERT_TRUE(orb::obj::readObj(kFixture, m));
  // The in-memory text serves as the reference for the content of each file written below.
  std::string expected;
  ASSERT_TRUE(orb::obj::formatObj(m, 0, expected));

  // An existing file keeps its permissions; a link keeps pointing at the file it names.
  const std::string target = write("target.obj", "old content\n");
  // 0640 is unlikely to be what a newly created file gets by default, so finding it later means
  // the mode was carried over.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  fs::create_symlink(target, path("link.obj"));
  std::string err;
  // Writing through the link must change the file behind it. Replacing the link itself by a
  // regular file would leave the old text in the target.
  ASSERT_TRUE(orb::obj::writeObj(path("link.obj"), m, 0, &err)) << err;
  EXPECT_TRUE(fs::is_symlink(path("link.obj")));
  EXPECT_EQ(contentOf(target), expected);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_TRUE(orb::obj::writeObj(target, m, 0, &err)) << err;
  EXPECT_EQ(contentOf(target), expected);
  EXPECT_EQ(namesIn(path("")), (std::vector<std::string>{"link.obj", "target.obj"}));

  // A file written over the one it was read from.
  RawMesh again;
  ASSERT_TRUE(orb::obj::readObj(target, again, &err)) << err;
  // The mesh is fully in memory by now, so the file may be replaced by its own content and must
  // come out identical.
  ASSERT_TRUE(orb::obj::writeObj(target, again, 0, &err)) << err;
  EXPECT_EQ(contentOf(target), expected);
}

TEST_F(ObjIOTest, FailedWritesLeaveNothingBehind) {
  RawMesh m = sentinelMesh();
  fs::create_directories(path("folder"));
  struct Case {
    const char* name;
    std::string target;
    const char* expected;
  };
  // The expected fragments for the missing folder and the full disk are the system's own error
  // texts, so the cause has to be passed on to the caller.
  std::vector<Case> cases = {
      {"missing folder", path("no/such/folder/out.obj"), "No such file or directory"},
      {"folder as the target", path("folder"), "is neither a regular file nor a device"},
  };
  // On Linux each write to this device fails as if the disk were full, which tests an error after
  // the target was opened. The case is added only where the device exists.
  if (fs::exists("/dev/full")) cases.push_back({"full disk", "/dev/full", "No space left on device"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    EXPECT_FALSE(orb::obj::writeObj(c.target, m, 0, &err));
    EXPECT_NE(err.find(c.target), std::string::npos) << err;
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    EXPECT_EQ(namesIn(path("")), std::vector<std::string>{"folder"});
    // The folder given as a target is looked into as well, because a temporary file could have
    // been left inside it.
    EXPECT_TRUE(fs::is_empty(path("folder")));
  }
}

}  // namespace
