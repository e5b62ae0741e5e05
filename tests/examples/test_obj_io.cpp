#include <gtest/gtest.h>
#include <obj/ObjIO.h>
#include <polykit/RawMesh.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/RealMeshes.h"

using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::geometry::RawMesh;
using orb::geometry::Vec2f;
using orb::geometry::Vec3f;
using orb::geometry::Vec3u;

namespace fs = std::filesystem;

namespace {

const std::string kMeshDir = ORBUV_MESH_DIR;
const std::string kFixture = std::string(ORBUV_TEST_DIR) + "/examples/data/polygons.obj";

// A scratch folder removed at the end of each test.
class ObjIOTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() /
            (std::string("orbuv_obj_") + info->name() + "_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    const std::string p = path(name);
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
    if (line.size() < 2 || line[0] != 'f' || (line[1] != ' ' && line[1] != '\t')) continue;
    std::istringstream tokens(line.substr(2));
    std::string tok;
    unsigned corners = 0;
    while (tokens >> tok) ++corners;
    if (corners >= 3) triangles += corners - 2;
  }
  return triangles;
}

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
  EXPECT_EQ(m.point(2).z, 9.0f);
  EXPECT_FALSE(m.hasTexCoords(0));
}

// Same points and triangles, and the same coordinate on every corner of `unitA` and `unitB`.
void expectSameMesh(const IRawMesh& a, unsigned unitA, const IRawMesh& b, unsigned unitB) {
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
  expectSameMesh(m, 0, back, 0);
  // A second round trip gives the same text.
  const std::string out2 = path("round2.obj");
  ASSERT_TRUE(orb::obj::writeObj(out2, back, 0, &err)) << err;
  std::ifstream f1(out), f2(out2);
  std::stringstream s1, s2;
  s1 << f1.rdbuf();
  s2 << f2.rdbuf();
  EXPECT_EQ(s1.str(), s2.str());
}

TEST_F(ObjIOTest, WritesTheChosenTextureUnit) {
  RawMesh m;
  ASSERT_TRUE(orb::obj::readObj(kFixture, m));
  // Unit 3: one coordinate per point, different from unit 0.
  for (unsigned p = 0; p < m.pointSlots(); ++p) m.addTexCoord(Vec2f(0.1f * p, 1.0f - 0.1f * p), 3);
  for (unsigned t : m.triangles()) m.setTexCoordIndices(t, m.triangle(t), 3);

  std::string err;
  const std::string out = path("unit3.obj");
  ASSERT_TRUE(orb::obj::writeObj(out, m, 3, &err)) << err;
  RawMesh back;
  ASSERT_TRUE(orb::obj::readObj(out, back, &err)) << err;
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
  ASSERT_TRUE(m.removeTexCoord(4, 0));
  ASSERT_EQ(m.numPoints(), 6u);

  std::string err;
  const std::string out = path("sparse.obj");
  ASSERT_TRUE(orb::obj::writeObj(out, m, 0, &err)) << err;
  EXPECT_EQ(countLines(out, "v "), 6u);
  EXPECT_EQ(countLines(out, "vt "), 6u);
  RawMesh back;
  ASSERT_TRUE(orb::obj::readObj(out, back, &err)) << err;
  expectSameMesh(m, 0, back, 0);
}

TEST_F(ObjIOTest, UnreadableFilesFailWithAMessage) {
  std::vector<char> binary(512);
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 151 + 7) % 256);
  struct Case {
    const char* name;
    std::string path;
    const char* expected;  // part of the message
  };
  const std::vector<Case> cases = {
      {"missing file", path("does_not_exist.obj"), "does not exist"},
      {"folder", path(""), "not a regular file"},
      {"binary garbage", write("binary.obj", std::string(binary.begin(), binary.end())), "not a text file"},
      {"text garbage", write("text.obj", "hello world\nthis is not\tan OBJ file\n"), "no vertex"},
      {"empty file", write("empty.obj", ""), "no vertex"},
      {"vertex out of range", write("v_range.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n"), "vertex 9"},
      {"relative index before the start", write("v_rel.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -5 1 2\n"),
       "vertex"},
      {"zero index", write("v_zero.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n"), "Cannot parse"},
      {"texcoord out of range", write("vt_range.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/4\n"),
       "texture coordinate 4"},
      {"texcoord without any", write("vt_none.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1 2/1 3/1\n"),
       "texture coordinate 1"},
  };
  for (const Case& c : cases) {
    RawMesh m = sentinelMesh();
    std::string err;
    EXPECT_FALSE(orb::obj::readObj(c.path, m, &err)) << c.name;
    EXPECT_NE(err.find(c.expected), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(err.find(c.path), std::string::npos) << c.name << ": " << err;
    expectSentinel(m);
    EXPECT_FALSE(orb::obj::readObj(c.path, m)) << c.name;  // without a message target
  }
}

TEST_F(ObjIOTest, FaceWithManyCorners) {
  // 300 corners on a circle: more than a byte can count.
  std::ostringstream text;
  constexpr int kCorners = 300;
  for (int i = 0; i < kCorners; ++i)
    text << "v " << std::cos(i * 0.02) << ' ' << std::sin(i * 0.02) << " 0\n";
  text << 'f';
  for (int i = 1; i <= kCorners; ++i) text << ' ' << i;
  text << '\n';
  RawMesh m;
  std::string err;
  if (orb::obj::readObj(write("big_face.obj", text.str()), m, &err)) {
    // Read in full or not at all.
    EXPECT_EQ(m.numTriangles(), static_cast<unsigned>(kCorners - 2));
  } else {
    EXPECT_NE(err.find("255"), std::string::npos) << err;
  }
}

TEST_F(ObjIOTest, WriteToAMissingFolderFails) {
  RawMesh m = sentinelMesh();
  std::string err;
  const std::string out = path("no/such/folder/out.obj");
  EXPECT_FALSE(orb::obj::writeObj(out, m, 0, &err));
  EXPECT_NE(err.find(out), std::string::npos) << err;
}

TEST_F(ObjIOTest, KeepsTrianglesWithRepeatedPoints) {
  const std::string file = kMeshDir + "/faulty/degenerate_edge.obj";
  if (!fs::exists(file)) ORBUV_MESH_MISSING(file);
  RawMesh m;
  std::string err;
  ASSERT_TRUE(orb::obj::readObj(file, m, &err)) << err;
  EXPECT_EQ(m.numPoints(), 4u);
  ASSERT_EQ(m.numTriangles(), 2u);
  EXPECT_EQ(m.triangle(0), Vec3u(0, 3, 2));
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
  EXPECT_EQ(m.numTriangles(), 5856u);
  ASSERT_TRUE(m.hasTexCoords(0));
  EXPECT_EQ(m.numTexCoords(0), countLines(file, "vt "));
  for (unsigned t : m.triangles()) {
    const Vec3u& ids = m.texCoordTriIndices(t, 0);
    ASSERT_TRUE(m.isValidTexCoord(ids.x, 0) && m.isValidTexCoord(ids.y, 0) && m.isValidTexCoord(ids.z, 0))
        << t;
  }
}

TEST_F(ObjIOTest, MeshesGiveTheCountsTheirFilesImply) {
  // The shared meshes when present, and the meshes bundled with the examples.
  std::vector<std::string> files;
  for (const auto& dir : {fs::path(kMeshDir), fs::path(kMeshDir) / "faulty",
                          fs::path(ORBUV_TEST_DIR) / ".." / "examples" / "data"}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".obj") files.push_back(entry.path().string());
  }
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    RawMesh m;
    std::string err;
    ASSERT_TRUE(orb::obj::readObj(file, m, &err)) << file << ": " << err;
    EXPECT_EQ(m.numPoints(), countLines(file, "v ")) << file;
    EXPECT_EQ(m.numTriangles(), countFanTriangles(file)) << file;
    EXPECT_EQ(m.numTexCoords(0), countLines(file, "vt ")) << file;
    for (unsigned t : m.triangles()) {
      const Vec3u& tr = m.triangle(t);
      ASSERT_TRUE(m.isValidPoint(tr.x) && m.isValidPoint(tr.y) && m.isValidPoint(tr.z)) << file;
    }
  }
}

}  // namespace
