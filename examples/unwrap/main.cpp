// orbuv-unwrap: unwraps the triangle mesh of an OBJ file into a texture atlas and writes the result as
// an OBJ file with the unit's texture coordinates.
//
//   orbuv-unwrap [options] INPUT.obj OUTPUT.obj
//
// The options fill an orb::uv::UnwrapSettings record; every strategy of the library is one more entry
// of the option table below. The last line on the standard output is the summary
//   charts=N result=0xR time_ms=T
// (N: charts that hold triangles, R: the unwrapper's result bits, T: the unwrap call alone).

#include <obj/ObjIO.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orbuv/mesh/UVMesh.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "orbuv/unwrap/Unwrapper.h"
#include "polykit/RawMesh.h"

namespace {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;      // bad command line
constexpr int kExitInput = 2;      // the input could not be read or holds no triangles
constexpr int kExitOutput = 3;     // the output could not be written
constexpr int kExitFailed = 4;     // the unwrap reported a failure
constexpr int kExitCancelled = 5;  // interrupted by the user

// Result bits of the unwrapper that mean the atlas is not usable.
constexpr unsigned kFailureBits = orb::uv::UnwrapSolveFailed | orb::uv::UnwrapJobFailed |
                                  orb::uv::UnwrapLayoutInvalid | orb::uv::UnwrapInvalidInput |
                                  orb::uv::UnwrapChartIdsTooLarge;

std::atomic<bool> g_interrupted{false};

void onInterrupt(int) { g_interrupted = true; }

struct Options {
  orb::uv::UnwrapSettings settings{};
  unsigned unit = 0;
  bool quiet = false;
  bool help = false;
  std::vector<std::string> files;
};

// One command-line option: its name, the name of its argument (empty for a switch), its help text and
// what it does to the options. A handler returns false when its argument is not acceptable.
struct OptionSpec {
  const char* name;
  const char* argument;
  const char* help;
  std::function<bool(Options&, const std::string&)> apply;
};

bool parseUnsigned(const std::string& text, unsigned long long maxValue, unsigned& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12)
    return false;
  const unsigned long long v = std::stoull(text);
  if (v > maxValue) return false;
  out = static_cast<unsigned>(v);
  return true;
}

const std::vector<OptionSpec>& optionTable() {
  static const std::vector<OptionSpec> table = {
      {"--help", "", "show this help and exit",
       [](Options& o, const std::string&) {
         o.help = true;
         return true;
       }},
      {"--keep-uvs", "",
       "keep the existing texture coordinates of the unit (default: reset them); without other\n"
       "                        strategies the charts are then the UV islands of the input",
       [](Options& o, const std::string&) {
         o.settings.keepExistingUVs = true;
         return true;
       }},
      {"--unit", "N", "texture unit to unwrap, 0 to 7 (default 0); the OBJ holds unit 0",
       [](Options& o, const std::string& v) {
         return parseUnsigned(v, orb::uv::kNumTextureUnits - 1, o.unit);
       }},
      {"--align", "mesh|chart",
       "turn the charts so that a principal direction of their surface points along +v: one\n"
       "                        direction for the whole mesh (mesh) or one per chart (chart)",
       [](Options& o, const std::string& v) {
         if (v != "mesh" && v != "chart") return false;
         o.settings.alignmentFlags = v == "mesh" ? 1u : 2u;
         return true;
       }},
      {"--quiet", "", "no progress display",
       [](Options& o, const std::string&) {
         o.quiet = true;
         return true;
       }},
  };
  return table;
}

void printUsage(std::ostream& out) {
  out << "usage: orbuv-unwrap [options] INPUT.obj OUTPUT.obj\n\n"
         "Unwraps the mesh of INPUT.obj into a texture atlas and writes it with the unit's texture\n"
         "coordinates to OUTPUT.obj. Prints: charts=N result=0xR time_ms=T\n\noptions:\n";
  for (const OptionSpec& spec : optionTable()) {
    std::string head = std::string("  ") + spec.name;
    if (*spec.argument) head += std::string(" ") + spec.argument;
    if (head.size() < 24)
      head.resize(24, ' ');
    else
      head += "\n" + std::string(24, ' ');
    out << head << spec.help << "\n";
  }
}

// Fills the options from the command line; false with a message on the standard error stream when
// the command line is not acceptable.
bool parseCommandLine(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() > 1 && arg[0] == '-') {
      const OptionSpec* found = nullptr;
      for (const OptionSpec& spec : optionTable())
        if (arg == spec.name) found = &spec;
      if (!found) {
        std::cerr << "orbuv-unwrap: unknown option '" << arg << "' (see --help)\n";
        return false;
      }
      std::string value;
      if (*found->argument) {
        if (i + 1 >= argc) {
          std::cerr << "orbuv-unwrap: option " << found->name << " needs an argument " << found->argument
                    << "\n";
          return false;
        }
        value = argv[++i];
      }
      if (!found->apply(options, value)) {
        std::cerr << "orbuv-unwrap: bad value '" << value << "' for " << found->name << "\n";
        return false;
      }
    } else {
      options.files.push_back(arg);
    }
  }
  if (options.help) return true;
  if (options.files.size() != 2) {
    std::cerr << "orbuv-unwrap: expected INPUT.obj and OUTPUT.obj (see --help)\n";
    return false;
  }
  return true;
}

// Shows the run's progress (range 100) on the standard error stream and turns Ctrl-C into a cancel.
std::shared_ptr<orb::uv::UnwrapProgressReporter> makeReporter(bool quiet) {
  auto reporter = std::make_shared<orb::uv::UnwrapProgressReporter>();
  reporter->cancelCallback = [] { return g_interrupted.load(); };
  if (!quiet && isatty(STDERR_FILENO)) {
    auto shown = std::make_shared<unsigned>(0xFFFFFFFFu);
    reporter->stepCallback = [shown](unsigned step) {
      const unsigned percent = step > 100 ? 100 : step;
      if (percent == *shown) return;
      *shown = percent;
      std::fprintf(stderr, "\runwrapping %3u%%", percent);
      std::fflush(stderr);
    };
  }
  return reporter;
}

// Number of distinct chart indices among the valid triangles of the unit (index 0 included when a
// triangle carries it).
unsigned countCharts(const orb::geometry::IRawMesh& mesh, unsigned unit) {
  std::vector<bool> seen;
  unsigned count = 0;
  for (unsigned t : mesh.triangles()) {
    const unsigned c = mesh.getChartIdx(t, unit);
    if (c >= seen.size()) seen.resize(std::size_t(c) + 1, false);
    if (!seen[c]) {
      seen[c] = true;
      ++count;
    }
  }
  return count;
}

}  // namespace

static int run(int argc, char** argv) {
  Options options;
  if (!parseCommandLine(argc, argv, options)) return kExitUsage;
  if (options.help) {
    printUsage(std::cout);
    return kExitOk;
  }
  const std::string& input = options.files[0];
  const std::string& output = options.files[1];

  auto raw = std::make_shared<orb::geometry::RawMesh>();
  std::string error;
  if (!orb::obj::readObj(input, *raw, &error)) {
    std::cerr << "orbuv-unwrap: cannot read '" << input << "': " << (error.empty() ? "unknown error" : error)
              << "\n";
    return kExitInput;
  }
  if (raw->numTriangles() == 0) {
    std::cerr << "orbuv-unwrap: '" << input << "' holds no triangles; nothing to unwrap\n";
    return kExitInput;
  }

  // The UV mesh shares the platform mesh, so the results stay on `raw` for writing.
  auto mesh = std::make_shared<orb::uv::UVMesh>(std::static_pointer_cast<orb::geometry::IRawMesh>(raw));
  // The chart index array is kept after the run (a run removes the arrays it had to add).
  mesh->createChartIdxArray(options.unit);

  std::signal(SIGINT, onInterrupt);
  auto reporter = makeReporter(options.quiet);
  const auto start = std::chrono::steady_clock::now();
  const unsigned result = orb::uv::Unwrapper::unwrap(mesh, options.unit, options.settings, {}, reporter);
  const auto stop = std::chrono::steady_clock::now();
  if (reporter->stepCallback) std::fprintf(stderr, "\n");
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(stop - start).count();

  const unsigned charts = countCharts(*mesh, options.unit);

  if (result & orb::uv::UnwrapCancelled) {
    std::cerr << "orbuv-unwrap: cancelled; nothing written\n";
  } else if (!orb::obj::writeObj(output, *mesh, options.unit, &error)) {
    std::cerr << "orbuv-unwrap: cannot write '" << output
              << "': " << (error.empty() ? "unknown error" : error) << "\n";
    return kExitOutput;
  }

  char summary[96];
  std::snprintf(summary, sizeof(summary), "charts=%u result=0x%x time_ms=%lld", charts, result, ms);
  std::cout << summary << std::endl;

  if (result & orb::uv::UnwrapCancelled) return kExitCancelled;
  if (result & kFailureBits) {
    std::cerr << "orbuv-unwrap: the unwrap reported a failure (result 0x" << std::hex << result << std::dec
              << ")\n";
    return kExitFailed;
  }
  return kExitOk;
}

int main(int argc, char** argv) {
  // A failure that the library reports by an exception (such as running out of memory on a huge
  // mesh) ends the tool with a message, not with an abort.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "\norbuv-unwrap: the unwrap failed: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "\norbuv-unwrap: the unwrap failed\n";
  }
  return kExitFailed;
}
