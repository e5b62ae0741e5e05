// The orbuv-unwrap example tool, run as a process: its summary on a real mesh, its help, clean
// refusals of hostile input, files that read back as written, atomic output and Ctrl-C.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <obj/ObjIO.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/RealMeshes.h"
#include "examples/obj_test_support.h"
#include "overlap/overlap_test_support.h"
#include "packing/packing_test_checks.h"

namespace {

// The tool is built next to the tests: <build>/examples/orbuv-unwrap beside <build>/tests/.
std::string toolPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  std::string self(buf, std::size_t(n));
  self = self.substr(0, self.rfind('/'));  // <build>/tests
  self = self.substr(0, self.rfind('/'));  // <build>
  return self + "/examples/orbuv-unwrap";
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ToolRun {
  bool signalled = false;  // ended by a signal (or a sanitizer report)
  int termSignal = 0;      // the signal that ended it
  int exitCode = -1;
  std::string out, err;
};

// A file name in the temporary folder of this test process (ctest runs tests in parallel).
std::string tempFile(const std::string& name) {
  return ::testing::TempDir() + "orbuv_unwrap_" + std::to_string(getpid()) + "_" + name;
}

// What the child does before it becomes the tool.
struct ChildSetup {
  std::string cwd;                       // empty: the test's folder
  rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE in bytes
  bool asNobody = false;                 // run as the unprivileged user 65534
};

// The tool as a child process, with its standard output and error in files.
class ToolProcess {
 public:
  ToolProcess(const std::vector<std::string>& args, const ChildSetup& setup = {})
      : m_outFile(tempFile("stdout" + std::to_string(s_runs) + ".txt")),
        m_errFile(tempFile("stderr" + std::to_string(s_runs) + ".txt")) {
    ++s_runs;
    const std::string tool = toolPath();
    std::vector<std::string> all = {tool};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid != 0) return;
    // The child: only calls that are safe after fork until exec.
    const int out = open(m_outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(m_errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(126);
    if (setup.fileSizeLimit != RLIM_INFINITY) {
      const struct rlimit limit = {setup.fileSizeLimit, setup.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (setup.asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;
  ~ToolProcess() {
    if (m_pid > 0 && !m_waited) {
      kill(m_pid, SIGKILL);
      wait();
    }
  }

  pid_t pid() const { return m_pid; }

  // True once the child has ended (it is then reaped by wait()).
  bool ended() {
    if (m_waited) return true;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
    m_status = status;
    m_waited = true;
    return true;
  }

  ToolRun wait() {
    if (!m_waited) {
      int status = 0;
      while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
      }
      m_status = status;
      m_waited = true;
    }
    ToolRun r;
    r.signalled = WIFSIGNALED(m_status);
    if (r.signalled) r.termSignal = WTERMSIG(m_status);
    if (WIFEXITED(m_status)) r.exitCode = WEXITSTATUS(m_status);
    r.out = readAll(m_outFile);
    r.err = readAll(m_errFile);
    std::remove(m_outFile.c_str());
    std::remove(m_errFile.c_str());
    // A sanitizer report counts as a crash even when the process exits normally.
    if (r.err.find("Sanitizer") != std::string::npos || r.err.find("runtime error:") != std::string::npos)
      r.signalled = true;
    return r;
  }

 private:
  static inline unsigned s_runs = 0;
  std::string m_outFile, m_errFile;
  pid_t m_pid = -1;
  bool m_waited = false;
  int m_status = 0;
};

ToolRun runTool(const std::vector<std::string>& args, const ChildSetup& setup = {}) {
  return ToolProcess(args, setup).wait();
}

// The summary line's fields, or an empty map when there is none.
std::map<std::string, std::string> summaryOf(const std::string& out) {
  // "charts=N atlases=A size=WxH result=0xR time_ms=T" with decimal N, A, W, H and T and lower-case
  // hexadecimal R.
  for (std::size_t at = out.find("charts="); at != std::string::npos; at = out.find("charts=", at + 1)) {
    std::istringstream line(out.substr(at));
    constexpr int kFields = 5;
    std::string fields[kFields];
    for (std::string& f : fields) line >> f;
    const char* prefix[kFields] = {"charts=", "atlases=", "size=", "result=0x", "time_ms="};
    const char* digits[kFields] = {"0123456789", "0123456789", "0123456789x", "0123456789abcdef",
                                   "0123456789"};
    const char* names[kFields] = {"charts", "atlases", "size", "result", "time_ms"};
    std::map<std::string, std::string> values;
    for (int k = 0; k < kFields; ++k) {
      const std::string p = prefix[k];
      if (fields[k].compare(0, p.size(), p) != 0 || fields[k].size() == p.size() ||
          fields[k].find_first_not_of(digits[k], p.size()) != std::string::npos)
        break;
      values[names[k]] = fields[k].substr(p.size());
    }
    if (values.size() == kFields) return values;
  }
  return {};
}

// The faces of an OBJ file as (vertex, texture coordinate) index pairs per corner (texture index 0
// when the corner has none), read from the file itself.
std::vector<std::vector<std::pair<long, long>>> objFaceCorners(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::pair<long, long>>> faces;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag;
    ls >> tag;
    if (tag != "f") continue;
    std::vector<std::pair<long, long>> corners;
    std::string c;
    while (ls >> c) {
      const std::size_t slash = c.find('/');
      const long v = std::stol(c.substr(0, slash));
      long t = 0;
      if (slash != std::string::npos && slash + 1 < c.size() && c[slash + 1] != '/')
        t = std::stol(c.substr(slash + 1));
      corners.emplace_back(v, t);
    }
    faces.push_back(corners);
  }
  return faces;
}

// The number of UV islands of an OBJ file, counted from the file itself: faces are fanned into
// triangles, and two triangles belong to one island when they share a corner, a vertex with the same
// texture coordinate index.
unsigned countUVIslands(const std::string& path) {
  const auto faces = objFaceCorners(path);
  std::vector<std::vector<std::pair<long, long>>> triangles;
  for (const auto& f : faces)
    for (std::size_t i = 1; i + 1 < f.size(); ++i) triangles.push_back({f[0], f[i], f[i + 1]});

  std::vector<unsigned> parent(triangles.size());
  std::iota(parent.begin(), parent.end(), 0u);
  auto find = [&parent](unsigned x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::map<std::pair<long, long>, unsigned> firstUse;
  for (unsigned t = 0; t < triangles.size(); ++t)
    for (const auto& corner : triangles[t]) {
      auto [it, inserted] = firstUse.emplace(corner, t);
      if (!inserted) parent[find(t)] = find(it->second);
    }
  unsigned islands = 0;
  for (unsigned t = 0; t < triangles.size(); ++t)
    if (find(t) == t) ++islands;
  return islands;
}

// V - E + F of an OBJ file's UV layout, counted from the file itself: faces fanned into triangles,
// a vertex with its texture coordinate index one point, and two corners of a triangle one side. A
// layout of discs gives its number of islands.
long uvEulerCharacteristic(const std::string& path) {
  std::set<std::pair<long, long>> points;
  std::set<std::pair<std::pair<long, long>, std::pair<long, long>>> sides;
  long triangles = 0;
  for (const auto& corners : objFaceCorners(path))
    for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
      const std::pair<long, long> tri[3] = {corners[0], corners[i], corners[i + 1]};
      ++triangles;
      for (int k = 0; k < 3; ++k) {
        points.insert(tri[k]);
        sides.insert(std::minmax(tri[k], tri[(k + 1) % 3]));
      }
    }
  return long(points.size()) - long(sides.size()) + triangles;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

const std::string kOldContent = "old content\n";

class UnwrapTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!exists(toolPath())) GTEST_SKIP() << "orbuv-unwrap is not built at " << toolPath();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = tempFile(std::string(info->name()) + "_dir");
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    std::error_code ec;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
  }
  std::string output(const std::string& name) const { return tempFile(name); }
  // A file in this test's scratch folder, removed at its end.
  std::string scratch(const std::string& name) const { return m_dir + "/" + name; }
  // An output that exists already, alone in a folder of its own: <scratch>/case<i>/out.obj.
  std::string existingOutput(std::size_t i) const {
    const std::string folder = scratch("case" + std::to_string(i));
    std::filesystem::create_directories(folder);
    writeText(folder + "/out.obj", kOldContent);
    return folder + "/out.obj";
  }
  // An output made by existingOutput still holds its content, and no other file stands beside it.
  static void expectKept(const std::string& out) {
    EXPECT_TRUE(readAll(out) == kOldContent) << "the existing output was changed";
    EXPECT_EQ(namesIn(out.substr(0, out.rfind('/'))), std::vector<std::string>{"out.obj"});
  }

 private:
  std::string m_dir;
};

}  // namespace

TEST_F(UnwrapTool, KeptUVsOfSpotGiveItsUVIslands) {
  const std::string input = std::string(ORBUV_MESH_DIR) + "/spot.obj";
  if (!exists(input)) ORBUV_MESH_MISSING(input);
  const unsigned islands = countUVIslands(input);
  ASSERT_GT(islands, 1u);

  const std::string out = output("spot.obj");
  std::remove(out.c_str());
  const ToolRun r = runTool({"--keep-uvs", "--quiet", input, out});
  ASSERT_FALSE(r.signalled) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto summary = summaryOf(r.out);
  ASSERT_FALSE(summary.empty()) << r.out;
  EXPECT_EQ(summary.at("charts"), std::to_string(islands));
  EXPECT_EQ(summary.at("result"), "0");

  // The written mesh keeps the texture coordinates and their islands.
  ASSERT_TRUE(exists(out));
  EXPECT_EQ(countUVIslands(out), islands);
}

// By default the mesh is cut into charts, flattened and packed into one 1024 x 1024 atlas.
TEST_F(UnwrapTool, DefaultRunCutsAndPacksIntoOneAtlas) {
  const std::string input = std::string(ORBUV_MESH_DIR) + "/spot.obj";
  if (!exists(input)) ORBUV_MESH_MISSING(input);
  const ToolRun r = runTool({input, output("spot_reset.obj")});
  ASSERT_FALSE(r.signalled) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto summary = summaryOf(r.out);
  ASSERT_FALSE(summary.empty()) << r.out;
  EXPECT_GT(std::stoul(summary.at("charts")), 1u);
  EXPECT_EQ(summary.at("atlases"), "1");
  EXPECT_EQ(summary.at("size"), "1024x1024");
  // Without packing there is no atlas.
  const ToolRun flat = runTool({"--no-pack", "--quiet", input, output("spot_flat.obj")});
  EXPECT_EQ(flat.exitCode, 0) << flat.err;
  EXPECT_EQ(summaryOf(flat.out).at("atlases"), "0");
  EXPECT_EQ(summaryOf(flat.out).at("size"), "0x0");
}

// One input: the written file does not depend on the number of threads (one thread takes the
// layouter's serial paths, several its team).
TEST_F(UnwrapTool, OneInputGivesTheSameFileWithAnyThreadCount) {
  const std::string input = std::string(ORBUV_MESH_DIR) + "/spot.obj";
  if (!exists(input)) ORBUV_MESH_MISSING(input);
  std::vector<std::string> contents;
  for (const char* threads : {"1", "3", "15"}) {
    SCOPED_TRACE(threads);
    const std::string out = output(std::string("spot_threads") + threads + ".obj");
    const ToolRun r = runTool({"--quiet", "--threads", threads, input, out});
    ASSERT_FALSE(r.signalled) << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    contents.push_back(readAll(out));
    EXPECT_FALSE(contents.back().empty());
  }
  EXPECT_EQ(contents[0], contents[1]);
  EXPECT_EQ(contents[0], contents[2]);
}

TEST_F(UnwrapTool, HelpListsTheOptions) {
  const ToolRun r = runTool({"--help"});
  ASSERT_FALSE(r.signalled);
  EXPECT_EQ(r.exitCode, 0);
  for (const char* option : {"--keep-uvs", "--unit", "--help"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST_F(UnwrapTool, BadCommandLinesFailCleanly) {
  const std::string input = std::string(ORBUV_MESH_DIR) + "/spot.obj";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {input},
      {"--no-such-option", input, output("x.obj")},
      {"--unit", "8", input, output("x.obj")},
      {"--unit", "-1", input, output("x.obj")},
      {"--unit"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ToolRun r = runTool(args);
    EXPECT_FALSE(r.signalled);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(summaryOf(r.out).empty());
  }
}

TEST_F(UnwrapTool, UnreadableInputFailsCleanly) {
  const std::string noTriangles = tempFile("points_only.obj");
  std::ofstream(noTriangles) << "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const std::string garbage = tempFile("garbage.obj");
  std::ofstream(garbage) << "f 1 2 3\nf 7 8 9\n";
  for (const std::string& input : {tempFile("missing.obj"), noTriangles, garbage, ::testing::TempDir()}) {
    SCOPED_TRACE(input);
    const ToolRun r = runTool({input, output("unused.obj")});
    EXPECT_FALSE(r.signalled) << r.err;
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("orbuv-unwrap:"), std::string::npos) << r.err;
  }
}

TEST_F(UnwrapTool, FaultyMeshesAreReportedAndExitCleanly) {
  const std::string dir = std::string(ORBUV_MESH_DIR) + "/faulty/";
  for (const char* name : {"cube.obj", "degenerate_edge.obj", "double_sided.obj", "duplicate_edge.obj",
                           "zero_area_face.obj", "zero_length_edge.obj", "gazebo.obj"}) {
    const std::string input = dir + name;
    if (!exists(input)) continue;
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::string(name) + (keep ? " kept" : " reset"));
      std::vector<std::string> args;
      if (keep) args.push_back("--keep-uvs");
      args.insert(args.end(), {"--quiet", input, output("faulty.obj")});
      const ToolRun r = runTool(args);
      ASSERT_FALSE(r.signalled) << r.err;
      // Either a summary (the unwrap ran) or a message and a non-zero exit.
      if (summaryOf(r.out).empty()) {
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(r.err.empty());
      } else {
        EXPECT_TRUE(r.exitCode == 0 || !r.err.empty()) << r.exitCode;
      }
    }
  }
}

TEST_F(UnwrapTool, UnwritableOutputFailsCleanly) {
  const std::string input = std::string(ORBUV_MESH_DIR) + "/faulty/cube.obj";
  if (!exists(input)) ORBUV_MESH_MISSING(input);
  const ToolRun r = runTool({"--keep-uvs", input, "/nonexistent-dir/out.obj"});
  EXPECT_FALSE(r.signalled) << r.err;
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("Cannot write file '/nonexistent-dir/out.obj'"), std::string::npos) << r.err;
}

// ---- hostile input ----------------------------------------------------------------------------------

// Every hostile file is refused with exit code 2, the file, the line and the reason; nothing is
// written, and an existing output stays as it was.
TEST_F(UnwrapTool, HostileInputIsRefusedAndNothingIsWritten) {
  const std::vector<obj_test::HostileObj> cases = obj_test::hostileObjs();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const obj_test::HostileObj& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string input = scratch("in" + std::to_string(i) + ".obj");
    const std::string out = scratch("out" + std::to_string(i) + ".obj");
    writeText(input, c.text);
    const bool existing = i % 2 == 1;
    if (existing) writeText(out, kOldContent);
    const ToolRun r = runTool({"--keep-uvs", "--quiet", input, out});
    ASSERT_FALSE(r.signalled) << r.err;
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'" + input + "'"), std::string::npos) << r.err;
    if (c.line != 0) {
      EXPECT_NE(r.err.find(", line " + std::to_string(c.line) + ": "), std::string::npos) << r.err;
    }
    EXPECT_TRUE(summaryOf(r.out).empty()) << r.out;
    if (existing) {
      EXPECT_TRUE(readAll(out) == kOldContent) << "the existing output was changed";
    } else {
      EXPECT_FALSE(exists(out));
    }
  }
}

// ---- what the tool writes ---------------------------------------------------------------------------

// Every file the tool writes reads back to the mesh it read, with the same texture coordinates on
// every corner, through any unit; --unit N reads the file's coordinates into unit N and writes them back.
TEST_F(UnwrapTool, WrittenFilesReadBackToTheSameMesh) {
  std::vector<std::string> inputs = {std::string(ORBUV_TEST_DIR) + "/examples/data/polygons.obj",
                                     std::string(ORBUV_TEST_DIR) + "/../examples/data/torus.obj"};
  for (const char* name : {"spot.obj", "suzanne.obj", "faulty/gazebo.obj"})
    if (orb::test::meshExists(name)) inputs.push_back(orb::test::meshPath(name));
  for (const std::string& input : inputs) {
    orb::geometry::RawMesh original;
    std::string err;
    ASSERT_TRUE(orb::obj::readObj(input, original, &err)) << err;
    std::string unit0Text;
    for (const unsigned unit : {0u, 3u, 7u}) {
      SCOPED_TRACE(input + " unit " + std::to_string(unit));
      const std::string out = scratch("round.obj");
      const ToolRun r = runTool({"--keep-uvs", "--flatten", "none", "--resolve-overlaps", "off", "--no-pack",
                                 "--quiet", "--unit", std::to_string(unit), input, out});
      ASSERT_FALSE(r.signalled) << r.err;
      ASSERT_EQ(r.exitCode, 0) << r.err;
      orb::geometry::RawMesh back;
      ASSERT_TRUE(orb::obj::readObj(out, back, &err)) << err;
      obj_test::expectSameMesh(original, 0, back, 0);
      // The unit changes nothing in the file.
      if (unit == 0) {
        unit0Text = readAll(out);
      } else {
        EXPECT_TRUE(readAll(out) == unit0Text) << "unit " << unit << " writes another file than unit 0";
      }
    }
    // Without --keep-uvs the coordinates are reset; points and triangles read back the same.
    SCOPED_TRACE(input + " reset");
    const std::string out = scratch("reset.obj");
    const ToolRun r = runTool({"--quiet", input, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    orb::geometry::RawMesh back;
    ASSERT_TRUE(orb::obj::readObj(out, back, &err)) << err;
    ASSERT_EQ(back.numPoints(), original.numPoints());
    ASSERT_EQ(back.numTriangles(), original.numTriangles());
    for (unsigned t = 0; t < back.numTriangles(); ++t) EXPECT_EQ(back.triangle(t), original.triangle(t));
  }
}

TEST_F(UnwrapTool, OutputMayBeTheInput) {
  const std::string fixture = std::string(ORBUV_TEST_DIR) + "/../examples/data/torus.obj";
  orb::geometry::RawMesh original;
  ASSERT_TRUE(orb::obj::readObj(fixture, original));
  const std::string file = scratch("same.obj");
  writeText(file, readAll(fixture));
  const ToolRun r = runTool(
      {"--keep-uvs", "--flatten", "none", "--resolve-overlaps", "off", "--no-pack", "--quiet", file, file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  orb::geometry::RawMesh back;
  std::string err;
  ASSERT_TRUE(orb::obj::readObj(file, back, &err)) << err;
  obj_test::expectSameMesh(original, 0, back, 0);
  EXPECT_EQ(namesIn(scratch("")), std::vector<std::string>{"same.obj"});
}

// "-" writes the OBJ to the standard output and the summary to the standard error.
TEST_F(UnwrapTool, DashWritesTheStandardOutput) {
  const std::string fixture = std::string(ORBUV_TEST_DIR) + "/../examples/data/torus.obj";
  const std::string file = scratch("file.obj");
  ASSERT_EQ(runTool({"--keep-uvs", "--quiet", fixture, file}).exitCode, 0);
  const ToolRun r = runTool({"--keep-uvs", "--quiet", fixture, "-"});
  ASSERT_FALSE(r.signalled) << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, readAll(file));
  EXPECT_TRUE(summaryOf(r.out).empty());
  EXPECT_FALSE(summaryOf(r.err).empty()) << r.err;
  EXPECT_FALSE(exists(scratch("-")));
}

// "--" ends the options: later words are file names even when they start with '-'.
TEST_F(UnwrapTool, DoubleDashEndsTheOptions) {
  writeText(scratch("-in.obj"), readAll(std::string(ORBUV_TEST_DIR) + "/examples/data/polygons.obj"));
  ChildSetup inScratch;
  inScratch.cwd = scratch("");
  ToolRun r = runTool({"--quiet", "--", "-in.obj", "-out.obj"}, inScratch);
  ASSERT_FALSE(r.signalled) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(exists(scratch("-out.obj")));
  // Without it such a name is an unknown option.
  r = runTool({"--quiet", "-in.obj", "-out2.obj"}, inScratch);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("unknown option '-in.obj'"), std::string::npos) << r.err;
  // An option after "--" is an input file name.
  r = runTool({"--", "--help", "out3.obj"}, inScratch);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("'--help'"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(scratch("out3.obj")));
}

TEST_F(UnwrapTool, HelpSaysWhatUnitNDoes) {
  const ToolRun r = runTool({"--help"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("read into unit N, and unit N is written"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"--\" ends them"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("5 cancelled"), std::string::npos) << r.out;
}

// ---- output that cannot be completed ----------------------------------------------------------------

// A write that cannot be completed ends with exit code 3 and a message naming the output and the
// cause; no file is left behind and the existing output keeps its content.
TEST_F(UnwrapTool, IncompleteWritesLeaveTheOutputAsItWas) {
  const std::string input = std::string(ORBUV_TEST_DIR) + "/../examples/data/torus.obj";
  // Root writes into read-only folders, so the child runs as an unprivileged user then.
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    ChildSetup setup;
    bool readOnly;
    const char* cause;
  };
  ChildSetup limited;
  limited.fileSizeLimit = 4096;  // the output is about 11 kB
  ChildSetup unprivileged;
  unprivileged.asNobody = root;
  const std::vector<Case> cases = {
      {"file size limit", limited, false, "File too large"},
      {"read-only folder", unprivileged, true, "Permission denied"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string out = existingOutput(i);
    const std::string folder = out.substr(0, out.rfind('/'));
    if (c.readOnly) {
      ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    }
    const ToolRun r = runTool({"--keep-uvs", "--quiet", input, out}, c.setup);
    if (c.readOnly) chmod(folder.c_str(), 0755);
    if (r.exitCode == 125) {
      std::cout << "note: case '" << c.name << "' not run: cannot change to an unprivileged user\n";
      continue;
    }
    ASSERT_FALSE(r.signalled) << r.err;
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_TRUE(summaryOf(r.out).empty()) << r.out;
    expectKept(out);
  }
}

// ---- Ctrl-C -----------------------------------------------------------------------------------------

// A mask line of /proc/<pid>/status ("SigCgt", "ShdPnd", "SigPnd"); 0 when it cannot be read.
std::uint64_t signalMask(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0)
      return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  return 0;
}

// Bytes the process has read so far (/proc/<pid>/io); 0 when it cannot be read.
std::uint64_t bytesRead(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 6, "rchar:") == 0) return std::stoull(line.substr(6));
  return 0;
}

// Polls until ready() holds; false when the child ends first or a minute passes.
bool waitUntil(ToolProcess& p, const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    if (p.ended()) return false;
    usleep(200);
  }
  return false;
}

// A flat grid of n x n quads.
std::string gridObj(unsigned n) {
  std::string text;
  char line[96];
  for (unsigned j = 0; j <= n; ++j)
    for (unsigned i = 0; i <= n; ++i) {
      std::snprintf(line, sizeof(line), "v %u %u 0\n", i, j);
      text += line;
    }
  for (unsigned j = 0; j < n; ++j)
    for (unsigned i = 0; i < n; ++i) {
      const unsigned a = j * (n + 1) + i + 1;
      std::snprintf(line, sizeof(line), "f %u %u %u %u\n", a, a + 1, a + n + 2, a + n + 1);
      text += line;
    }
  return text;
}

// Ctrl-C while the tool reads or unwraps a large grid: the first one cancels the run (exit code 5,
// "cancelled", nothing written); a second one ends the tool at once by the signal. Either way the
// existing output keeps its content and no temporary file stays behind.
TEST_F(UnwrapTool, CtrlCCancelsAndWritesNothing) {
  const std::string grid = scratch("grid.obj");
  writeText(grid, gridObj(500));
  const std::uint64_t gridSize = std::filesystem::file_size(grid);
  const std::uint64_t sigint = 1ull << (SIGINT - 1);
  struct Case {
    const char* name;
    bool afterReading;  // wait until the tool has read the whole input
    int presses;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {"Ctrl-C at the start", false, 1, {}},
      {"Ctrl-C once the input is read", true, 1, {}},
      // The alignment step asks the progress reporter whether the run is cancelled.
      {"Ctrl-C once the input is read, charts aligned", true, 1, {"--align", "chart"}},
      {"Ctrl-C twice", false, 2, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string out = existingOutput(i);

    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--quiet", grid, out});
    ToolProcess p(args);
    const pid_t pid = p.pid();
    ASSERT_TRUE(waitUntil(p, [&] { return (signalMask(pid, "SigCgt") & sigint) != 0; }))
        << "the tool did not install its Ctrl-C handler";
    if (c.afterReading) {
      ASSERT_TRUE(waitUntil(p, [&] { return bytesRead(pid) >= gridSize; })) << "the run ended first";
    }
    ASSERT_EQ(kill(pid, SIGINT), 0);
    if (c.presses == 2) {
      // The second press must come after the first was taken, or the two would merge into one.
      ASSERT_TRUE(waitUntil(
          p, [&] { return ((signalMask(pid, "ShdPnd") | signalMask(pid, "SigPnd")) & sigint) == 0; }));
      kill(pid, SIGINT);
    }
    const ToolRun r = p.wait();
    if (c.presses == 1) {
      ASSERT_FALSE(r.signalled) << r.err;
      EXPECT_EQ(r.exitCode, 5) << r.err;
      EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
    } else {
      EXPECT_TRUE(r.signalled) << r.exitCode << " " << r.err;
      EXPECT_EQ(r.termSignal, SIGINT);
    }
    expectKept(out);
  }
}

// --align turns the kept UV islands (the islands stay, the coordinates change); a value other than
// mesh or chart is a usage error.
TEST_F(UnwrapTool, AlignTurnsTheCharts) {
  const std::string input = std::string(ORBUV_MESH_DIR) + "/spot.obj";
  if (!exists(input)) ORBUV_MESH_MISSING(input);
  const unsigned islands = countUVIslands(input);
  const std::string kept = output("spot_kept.obj");
  ASSERT_EQ(runTool({"--keep-uvs", "--quiet", input, kept}).exitCode, 0);
  for (const char* mode : {"mesh", "chart"}) {
    SCOPED_TRACE(mode);
    const std::string out = output(std::string("spot_aligned_") + mode + ".obj");
    const ToolRun r = runTool({"--keep-uvs", "--quiet", "--align", mode, input, out});
    ASSERT_FALSE(r.signalled) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto summary = summaryOf(r.out);
    ASSERT_FALSE(summary.empty()) << r.out;
    EXPECT_EQ(summary.at("charts"), std::to_string(islands));
    EXPECT_EQ(summary.at("result"), "0");
    EXPECT_EQ(countUVIslands(out), islands);
    EXPECT_NE(readAll(out), readAll(kept));
  }
  const ToolRun bad = runTool({"--align", "sideways", input, output("x.obj")});
  EXPECT_FALSE(bad.signalled);
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(runTool({"--help"}).out.find("--align"), std::string::npos);
}

namespace {

// Signed UV areas of the triangles of an OBJ file (faces fanned), read from the file itself; a
// triangle with a corner without texture coordinate gets NaN.
std::vector<double> uvAreasOfObj(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::pair<double, double>> vt;
  std::vector<double> areas;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag;
    ls >> tag;
    if (tag == "vt") {
      double u = 0.0, v = 0.0;
      ls >> u >> v;
      vt.emplace_back(u, v);
    } else if (tag == "f") {
      std::vector<long> t;
      std::string c;
      while (ls >> c) {
        const std::size_t slash = c.find('/');
        t.push_back(slash == std::string::npos || slash + 1 >= c.size() || c[slash + 1] == '/'
                        ? 0
                        : std::stol(c.substr(slash + 1)));
      }
      for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        const long k[3] = {t[0], t[i], t[i + 1]};
        if (k[0] <= 0 || k[1] <= 0 || k[2] <= 0) {
          areas.push_back(NAN);
          continue;
        }
        const auto &a = vt[std::size_t(k[0] - 1)], &b = vt[std::size_t(k[1] - 1)],
                   &d = vt[std::size_t(k[2] - 1)];
        areas.push_back(0.5 * ((b.first - a.first) * (d.second - a.second) -
                               (d.first - a.first) * (b.second - a.second)));
      }
    }
  }
  return areas;
}

}  // namespace

// Re-flattening the UV islands of spot with the conformal map, and with the as-rigid-as-possible
// iterations after it, keeps its 13 islands and turns no triangle over.
TEST_F(UnwrapTool, ReflatteningOfSpotKeepsItsIslandsWithoutFlips) {
  const std::string input = std::string(ORBUV_MESH_DIR) + "/spot.obj";
  if (!exists(input)) ORBUV_MESH_MISSING(input);
  for (const char* mode : {"lscm", "lscm+arap"}) {
    SCOPED_TRACE(mode);
    const std::string out = output("spot_flat.obj");
    const ToolRun r =
        runTool({"--keep-uvs", "--flatten", mode, "--arap-iterations", "20", "--quiet", input, out});
    ASSERT_FALSE(r.signalled) << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto summary = summaryOf(r.out);
    EXPECT_EQ(summary.at("charts"), "13");
    EXPECT_EQ(summary.at("result"), "0");
    EXPECT_EQ(countUVIslands(out), 13u);
    const std::vector<double> areas = uvAreasOfObj(out);
    ASSERT_EQ(areas.size(), 5856u);
    unsigned flipped = 0;
    for (double a : areas)
      if (!(a > 0.0)) ++flipped;
    EXPECT_EQ(flipped, 0u);
    std::remove(out.c_str());
  }
}

TEST_F(UnwrapTool, FlattenModeIsChecked) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--flatten", "arap", "a.obj", "b.obj"},
        std::vector<std::string>{"--arap-iterations", "-1", "a.obj", "b.obj"}}) {
    const ToolRun r = runTool(args);
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.exitCode, 1);
  }
  EXPECT_NE(runTool({"--help"}).out.find("--flatten"), std::string::npos);
}

// --segment cuts a mesh without UVs into charts that --flatten lscm flattens: the bunny grown into
// charts comes out as that many UV islands without a flipped triangle, and every other mode runs
// clean on the teapot; a value other than the four is a usage error.
TEST_F(UnwrapTool, SegmentAndFlatten) {
  const std::string bunny = std::string(ORBUV_MESH_DIR) + "/stanford-bunny.obj";
  if (!exists(bunny)) ORBUV_MESH_MISSING(bunny);
  const std::string out = output("bunny_grown.obj");
  const ToolRun r = runTool({"--segment", "grow", "--flatten", "lscm", "--quiet", bunny, out});
  ASSERT_FALSE(r.signalled) << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto summary = summaryOf(r.out);
  EXPECT_EQ(summary.at("result"), "0");
  EXPECT_GT(std::stoul(summary.at("charts")), 1u);
  EXPECT_EQ(std::to_string(countUVIslands(out)), summary.at("charts"));
  unsigned flipped = 0;
  for (double a : uvAreasOfObj(out)) {
    ASSERT_TRUE(std::isfinite(a));
    if (!(a > 0.0)) ++flipped;
  }
  EXPECT_EQ(flipped, 0u);
  std::remove(out.c_str());

  const std::string teapot = std::string(ORBUV_MESH_DIR) + "/teapot.obj";
  if (!exists(teapot)) ORBUV_MESH_MISSING(teapot);
  for (const char* mode : {"features", "compact", "faces"}) {
    SCOPED_TRACE(mode);
    const std::string o = output(std::string("teapot_") + mode + ".obj");
    const ToolRun t = runTool({"--segment", mode, "--flatten", "lscm", "--quiet", teapot, o});
    ASSERT_FALSE(t.signalled) << t.err;
    EXPECT_EQ(t.exitCode, 0) << t.err;
    EXPECT_EQ(summaryOf(t.out).at("result"), "0");
    for (double a : uvAreasOfObj(o)) EXPECT_TRUE(std::isfinite(a));
    std::remove(o.c_str());
  }
  const ToolRun bad = runTool({"--segment", "sideways", teapot, output("x.obj")});
  EXPECT_FALSE(bad.signalled);
  EXPECT_EQ(bad.exitCode, 1);
  const std::string help = runTool({"--help"}).out;
  for (const char* word : {"--segment", "features", "grow", "compact", "faces", "disc", "disc-borders"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

// --segment disc opens the torus into discs, with and without joined borders: every UV island of
// the output is a disc, and they are as many as the charts.
TEST_F(UnwrapTool, SegmentIntoDiscs) {
  const std::string torus = std::string(ORBUV_TEST_DIR) + "/../examples/data/torus.obj";
  ASSERT_TRUE(exists(torus)) << torus;
  for (const char* mode : {"disc", "disc-borders"}) {
    SCOPED_TRACE(mode);
    const std::string o = output(std::string("torus_") + mode + ".obj");
    const ToolRun t = runTool({"--segment", mode, "--quiet", torus, o});
    ASSERT_FALSE(t.signalled) << t.err;
    ASSERT_EQ(t.exitCode, 0) << t.err;
    const auto summary = summaryOf(t.out);
    EXPECT_EQ(summary.at("result"), "0");
    const unsigned islands = countUVIslands(o);
    EXPECT_EQ(std::to_string(islands), summary.at("charts"));
    EXPECT_EQ(uvEulerCharacteristic(o), long(islands));
    for (double a : uvAreasOfObj(o)) EXPECT_TRUE(std::isfinite(a));
    std::remove(o.c_str());
  }
}

namespace {

// Gives every triangle of the mesh the UV island it lies in as chart index (unit 0): two triangles
// share an island when they share a texture coordinate. False when a corner has no coordinate.
bool labelUVIslands(orb::geometry::RawMesh& m) {
  if (!m.hasTexCoords(0)) return false;
  std::vector<unsigned> parent(m.texCoordSlots(0));
  std::iota(parent.begin(), parent.end(), 0u);
  auto find = [&parent](unsigned x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (unsigned t : m.triangles()) {
    const auto ids = m.texCoordTriIndices(t, 0);
    for (unsigned k = 0; k < 3; ++k)
      if (ids[k] >= parent.size()) return false;
    parent[find(ids[1])] = find(ids[0]);
    parent[find(ids[2])] = find(ids[0]);
  }
  m.createChartIdxArray(0);
  for (unsigned t : m.triangles()) m.setChartIdx(t, 0, find(m.texCoordTriIndices(t, 0)[0]) + 1);
  return true;
}

// Pairs of UV triangles of one UV island (chart index of unit 0) whose interiors overlap.
std::size_t overlapsInsideIslands(const orb::geometry::RawMesh& m) {
  std::vector<orb::test::overlap::Tri> tris;
  std::vector<unsigned> island;
  for (unsigned t : m.triangles()) {
    tris.push_back({m.edgeStartTexCoord(3 * t, 0), m.edgeStartTexCoord(3 * t + 1, 0),
                    m.edgeStartTexCoord(3 * t + 2, 0)});
    island.push_back(m.getChartIdx(t, 0));
  }
  std::size_t n = 0;
  orb::test::overlap::forOverlappingPairs(tris,
                                          [&](std::size_t i, std::size_t j) { n += island[i] == island[j]; });
  return n;
}

}  // namespace

// The default run on every shared mesh, the faulty ones included: either a finished atlas (every
// triangle has texture coordinates, no two UV triangles overlap, inside a UV island or between two,
// every coordinate lies in the unit square) or a clean, documented failure.
TEST_F(UnwrapTool, DefaultRunGivesAFinishedAtlasOnEverySharedMesh) {
  const std::vector<std::string> meshes = orb::test::listMeshes();
  if (meshes.empty()) ORBUV_MESH_MISSING(orb::test::meshDir());
  for (const std::string& name : meshes) {
    SCOPED_TRACE(name);
    const std::string out = output("atlas.obj");
    std::remove(out.c_str());
    const ToolRun r = runTool({"--quiet", orb::test::meshPath(name), out});
    ASSERT_FALSE(r.signalled) << r.err;
    if (r.exitCode != 0) {
      // Only an unreadable input or a failed unwrap, each with its message, and nothing written.
      EXPECT_TRUE(r.exitCode == 2 || r.exitCode == 4) << r.exitCode;
      EXPECT_FALSE(r.err.empty());
      EXPECT_FALSE(exists(out));
      continue;
    }
    const auto summary = summaryOf(r.out);
    ASSERT_FALSE(summary.empty()) << r.out;
    EXPECT_EQ(summary.at("atlases"), "1");
    orb::geometry::RawMesh atlas;
    std::string err;
    ASSERT_TRUE(orb::obj::readObj(out, atlas, &err)) << err;
    ASSERT_TRUE(labelUVIslands(atlas)) << "a corner without texture coordinates";
    EXPECT_EQ(packing_check::countOverlappingPairs(atlas, 0), 0u);
    EXPECT_EQ(overlapsInsideIslands(atlas), 0u);
    EXPECT_EQ(packing_check::countUVsOutsideUnitSquare(atlas, 0), 0u);
  }
}

// --merge: on the teapot, whose grown charts include small ones inside a neighbour's UV border,
// the default (interior) leaves fewer charts than off, and all no more than the default; each
// written atlas has as many UV islands as charts and none overlapping. A value other than off,
// seams, interior or all is a usage error.
TEST_F(UnwrapTool, MergeChoicesLeaveFewerCharts) {
  const std::string input = std::string(ORBUV_MESH_DIR) + "/teapot.obj";
  if (!exists(input)) ORBUV_MESH_MISSING(input);
  std::map<std::string, unsigned> charts;
  for (const char* mode : {"off", "default", "all"}) {
    SCOPED_TRACE(mode);
    const std::string out = output(std::string("teapot_merge_") + mode + ".obj");
    std::vector<std::string> args = {"--quiet", input, out};
    if (std::string(mode) != "default") args.insert(args.begin(), {"--merge", mode});
    const ToolRun r = runTool(args);
    ASSERT_FALSE(r.signalled) << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto summary = summaryOf(r.out);
    ASSERT_FALSE(summary.empty()) << r.out;
    EXPECT_EQ(summary.at("result"), "0");
    charts[mode] = unsigned(std::stoul(summary.at("charts")));
    EXPECT_EQ(countUVIslands(out), charts[mode]);
    orb::geometry::RawMesh atlas;
    std::string err;
    ASSERT_TRUE(orb::obj::readObj(out, atlas, &err)) << err;
    ASSERT_TRUE(labelUVIslands(atlas));
    EXPECT_EQ(packing_check::countOverlappingPairs(atlas, 0), 0u);
    EXPECT_EQ(overlapsInsideIslands(atlas), 0u);
    std::remove(out.c_str());
  }
  EXPECT_LT(charts["default"], charts["off"]);
  EXPECT_LE(charts["all"], charts["default"]);
  const ToolRun bad = runTool({"--merge", "everything", input, output("x.obj")});
  EXPECT_FALSE(bad.signalled);
  EXPECT_EQ(bad.exitCode, 1);
  const std::string help = runTool({"--help"}).out;
  for (const char* word : {"--merge", "off|seams|interior|all"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

namespace {

// The meshes of the written files as one atlas: each file's UV islands get chart indices of their
// own, so the layout checks see islands of different files as different charts.
orb::geometry::RawMesh combinedIslands(const std::vector<std::string>& files) {
  orb::geometry::RawMesh all;
  all.createTexCoords(0);
  all.createChartIdxArray(0);
  unsigned base = 0;
  for (const std::string& file : files) {
    orb::geometry::RawMesh m;
    std::string err;
    EXPECT_TRUE(orb::obj::readObj(file, m, &err)) << err;
    EXPECT_TRUE(labelUVIslands(m)) << file;
    unsigned top = 0;
    for (unsigned t : m.triangles()) {
      orb::math::Vec3<unsigned> points, tex;
      for (unsigned k = 0; k < 3; ++k) {
        points[k] = all.addPoint(m.point(m.triangle(t)[k]));
        tex[k] = all.addTexCoord(m.texCoord(m.texCoordTriIndices(t, 0)[k], 0), 0);
      }
      const unsigned nt = all.addTriangle(points);
      if (nt == orb::geometry::kInvalidId) continue;
      all.setTexCoordIndices(nt, tex, 0);
      all.setChartIdx(nt, 0, base + m.getChartIdx(t, 0));
      top = std::max(top, m.getChartIdx(t, 0));
    }
    base += top + 1;
  }
  return all;
}

// The fields of the summary of the form with -o, or an empty map.
std::map<std::string, std::string> manySummaryOf(const std::string& out) {
  const std::size_t at = out.rfind("meshes=");
  if (at == std::string::npos) return {};
  std::istringstream line(out.substr(at));
  std::map<std::string, std::string> values;
  std::string field;
  while (line >> field) {
    const std::size_t eq = field.find('=');
    if (eq == std::string::npos) break;
    values[field.substr(0, eq)] = field.substr(eq + 1);
  }
  return values;
}

std::vector<std::string> sharedMeshes(std::initializer_list<const char*> names) {
  std::vector<std::string> paths;
  for (const char* name : names) paths.push_back(orb::test::meshPath(name));
  return paths;
}

}  // namespace

// Several inputs with -o: each written to the folder under its file name as a finished atlas of its
// own, a line per mesh and the summary last; the same files with 1 and 4 threads.
TEST_F(UnwrapTool, ManyInputsGoToTheOutputFolder) {
  const std::vector<std::string> inputs = sharedMeshes({"spot.obj", "fandisk.obj", "cow.obj"});
  for (const std::string& in : inputs)
    if (!exists(in)) ORBUV_MESH_MISSING(in);
  std::map<int, std::vector<std::string>> contents;
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const std::string dir = scratch("out" + std::to_string(threads) + "/new");  // made by the tool
    std::vector<std::string> args = {"--quiet", "--threads", std::to_string(threads), "-o", dir};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const ToolRun r = runTool(args);
    ASSERT_FALSE(r.signalled) << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto summary = manySummaryOf(r.out);
    ASSERT_EQ(summary.size(), 4u) << r.out;
    EXPECT_EQ(summary.at("meshes"), "3");
    EXPECT_EQ(summary.at("result"), "0x0");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"cow.obj", "fandisk.obj", "spot.obj"}));
    unsigned charts = 0;
    for (const char* name : {"spot.obj", "fandisk.obj", "cow.obj"}) {
      const std::string file = dir + "/" + name;
      const std::size_t line = r.out.find(file + " charts=");
      ASSERT_NE(line, std::string::npos) << name;
      charts += unsigned(std::stoul(r.out.substr(line + file.size() + 8)));
      const orb::geometry::RawMesh one = combinedIslands({file});
      EXPECT_EQ(packing_check::countOverlappingPairs(one, 0), 0u) << name;
      EXPECT_EQ(packing_check::countUVsOutsideUnitSquare(one, 0), 0u) << name;
      contents[threads].push_back(readAll(file));
    }
    EXPECT_EQ(summary.at("charts"), std::to_string(charts));
    // Each mesh has an atlas of its own: together they overlap.
    const std::vector<std::string> files = {dir + "/spot.obj", dir + "/fandisk.obj", dir + "/cow.obj"};
    EXPECT_GT(packing_check::countOverlappingPairs(combinedIslands(files), 0), 0u);
  }
  EXPECT_TRUE(contents[1] == contents[4]) << "the thread count changed a result";
}

// --shared-atlas packs the charts of all inputs into one atlas: no island of any file overlaps one
// of another, and all lie in the unit square.
TEST_F(UnwrapTool, SharedAtlasPacksAllMeshesTogether) {
  const std::vector<std::string> inputs = sharedMeshes({"spot.obj", "fandisk.obj", "cow.obj"});
  for (const std::string& in : inputs)
    if (!exists(in)) ORBUV_MESH_MISSING(in);
  const std::string dir = scratch("shared");
  std::vector<std::string> args = {"--quiet", "--shared-atlas", "-o", dir};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const ToolRun r = runTool(args);
  ASSERT_FALSE(r.signalled) << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto summary = manySummaryOf(r.out);
  ASSERT_FALSE(summary.empty()) << r.out;
  EXPECT_EQ(summary.at("result").find_first_not_of("0x8"), std::string::npos)
      << "only a larger texture may be noted";
  const orb::geometry::RawMesh all =
      combinedIslands({dir + "/spot.obj", dir + "/fandisk.obj", dir + "/cow.obj"});
  EXPECT_EQ(packing_check::countOverlappingPairs(all, 0), 0u);
  EXPECT_EQ(packing_check::countUVsOutsideUnitSquare(all, 0), 0u);
}

// The standard output holds only the tool's own lines: the library's log lines go to the standard
// error, and with --quiet nowhere; both forms.
TEST_F(UnwrapTool, LibraryLogLinesStayOffTheStandardOutput) {
  const std::string torus = std::string(ORBUV_TEST_DIR) + "/../examples/data/torus.obj";
  const std::string polygons = std::string(ORBUV_TEST_DIR) + "/examples/data/polygons.obj";
  for (bool quiet : {false, true}) {
    for (bool many : {false, true}) {
      SCOPED_TRACE(std::string(quiet ? "quiet" : "not quiet") + (many ? ", -o" : ", one mesh"));
      const std::string dir = scratch(std::string("log") + (quiet ? "q" : "") + (many ? "m" : ""));
      std::vector<std::string> args;
      if (quiet) args.push_back("--quiet");
      std::vector<std::string> expected;  // the lines of the standard output but the last
      if (many) {
        args.insert(args.end(), {"-o", dir, torus, polygons});
        expected = {dir + "/torus.obj charts=", dir + "/polygons.obj charts="};
      } else {
        args.insert(args.end(), {torus, output("log.obj")});
      }
      const ToolRun r = runTool(args);
      ASSERT_FALSE(r.signalled) << r.err;
      ASSERT_EQ(r.exitCode, 0) << r.err;
      std::vector<std::string> lines;
      std::istringstream in(r.out);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      ASSERT_EQ(lines.size(), expected.size() + 1) << r.out;
      for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
      EXPECT_EQ(lines.back().rfind(many ? "meshes=2 " : "charts=", 0), 0u) << lines.back();
      // The library says what it lays out; on the standard error unless quiet.
      EXPECT_EQ(r.err.find("Start layouting") != std::string::npos, !quiet) << r.err;
      if (many) {
        EXPECT_EQ(r.err.find("Start unwrapping: " + torus) != std::string::npos, !quiet) << r.err;
      }
    }
  }
}

TEST_F(UnwrapTool, BadCommandLinesOfTheFolderForm) {
  const std::string spot = orb::test::meshPath("spot.obj");
  const std::string dir = scratch("bad");
  const std::vector<std::vector<std::string>> cases = {
      {"-o", dir},                                       // no input
      {"-o"},                                            // no folder
      {"--shared-atlas", spot, output("x.obj")},         // a common atlas needs the folder form
      {"--shared-atlas", "--no-pack", "-o", dir, spot},  // and packing
      {"--threads", "many", "-o", dir, spot},
      {"--threads", "5000", "-o", dir, spot},
      {"-o", dir, spot, spot},  // both would be written to dir/spot.obj
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ToolRun r = runTool(args);
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(manySummaryOf(r.out).empty());
  }
  EXPECT_FALSE(exists(dir));
}

// Every option but --help says its default.
TEST_F(UnwrapTool, HelpGivesEveryDefault) {
  const ToolRun r = runTool({"--help"});
  ASSERT_EQ(r.exitCode, 0);
  const std::string options =
      r.out.substr(r.out.find("options"), r.out.find("exit codes") - r.out.find("options"));
  std::vector<std::string> blocks;
  std::istringstream in(options);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("  -", 0) == 0)
      blocks.push_back(line);
    else if (!blocks.empty())
      blocks.back() += "\n" + line;
  }
  EXPECT_GE(blocks.size(), 14u);
  for (const std::string& block : blocks) {
    if (block.rfind("  --help", 0) == 0) continue;
    EXPECT_NE(block.find("default"), std::string::npos) << block;
  }
  for (const char* option : {"--threads", "-o OUTDIR", "--shared-atlas"})
    EXPECT_NE(options.find(option), std::string::npos) << option;
}
