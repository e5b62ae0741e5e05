// The orbuv-unwrap example tool, run as a process: its summary on a real mesh, its help, and clean
// failures on bad input.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/RealMeshes.h"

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
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

struct ToolRun {
  bool signalled = false;
  int exitCode = -1;
  std::string out, err;
};

// A file name in the temporary folder of this test process (ctest runs tests in parallel).
std::string tempFile(const std::string& name) {
  return ::testing::TempDir() + "orbuv_unwrap_" + std::to_string(getpid()) + "_" + name;
}

ToolRun runTool(const std::vector<std::string>& args) {
  const std::string outFile = tempFile("stdout.txt");
  const std::string errFile = tempFile("stderr.txt");
  std::string cmd = quote(toolPath());
  for (const std::string& a : args) cmd += " " + quote(a);
  cmd += " >" + quote(outFile) + " 2>" + quote(errFile) + " </dev/null";
  const int status = std::system(cmd.c_str());
  ToolRun r;
  if (status != -1) {
    r.signalled = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) >= 128);
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  }
  r.out = readAll(outFile);
  r.err = readAll(errFile);
  std::remove(outFile.c_str());
  std::remove(errFile.c_str());
  // A sanitizer report counts as a crash even when the process exits normally.
  if (r.err.find("Sanitizer") != std::string::npos || r.err.find("runtime error:") != std::string::npos)
    r.signalled = true;
  return r;
}

// The summary line's fields, or an empty map when there is none.
std::map<std::string, std::string> summaryOf(const std::string& out) {
  static const std::regex line(R"(charts=(\d+) result=0x([0-9a-f]+) time_ms=(\d+))");
  std::smatch m;
  if (!std::regex_search(out, m, line)) return {};
  return {{"charts", m[1]}, {"result", m[2]}, {"time_ms", m[3]}};
}

// The number of UV islands of an OBJ file, counted from the file itself: faces are fanned into
// triangles, and two triangles belong to one island when they share a corner, a vertex with the same
// texture coordinate index.
unsigned countUVIslands(const std::string& path) {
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

class UnwrapTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!exists(toolPath())) GTEST_SKIP() << "orbuv-unwrap is not built at " << toolPath();
  }
  std::string output(const std::string& name) const { return tempFile(name); }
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

TEST_F(UnwrapTool, ResetUVsGiveOneChartPerConnectedPart) {
  const std::string input = std::string(ORBUV_MESH_DIR) + "/spot.obj";
  if (!exists(input)) ORBUV_MESH_MISSING(input);
  const ToolRun r = runTool({input, output("spot_reset.obj")});
  ASSERT_FALSE(r.signalled) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto summary = summaryOf(r.out);
  ASSERT_FALSE(summary.empty()) << r.out;
  EXPECT_EQ(summary.at("charts"), "1");  // spot is one closed surface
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
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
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
