// orbuv-unwrap: unwraps the triangle mesh of an OBJ file into a texture atlas and writes the result as
// an OBJ file with the unit's texture coordinates.
//
//   orbuv-unwrap [options] [--] INPUT.obj OUTPUT.obj
//   orbuv-unwrap [options] -o OUTDIR [--] INPUT.obj [INPUT2.obj ...]
//
// The second form unwraps several meshes at once on a thread pool (--threads) and writes each to
// OUTDIR under its input's file name; with --shared-atlas the charts of all meshes are packed into one
// common atlas. Its summary, after one line "OUTDIR/NAME charts=N" per mesh, is
//   meshes=M charts=N result=0xR time_ms=T
// (N: the charts of all meshes, R: the OR of the meshes' result bits). Nothing is written when any
// mesh failed.
//
// The options fill an orb::uv::UnwrapSettings record; every strategy of the library is one more entry
// of the option table below. By default the whole pipeline runs: segmentation into charts, flattening,
// packing into a 1024 x 1024 atlas with padding 2 (enlarged when the charts need more room) and
// normalisation into the unit square. "--" ends the options. The last line on the standard output
// is the summary
//   charts=N atlases=A size=WxH result=0xR time_ms=T
// (N: charts that hold triangles, A and WxH: the atlases and the texture size the charts were packed
// into, 0 and 0x0 without packing, R: the unwrapper's result bits, T: the unwrap call alone). An
// OUTPUT.obj of "-" writes the OBJ to the standard output and the summary to the standard error. The
// library's log lines go to the standard error (with --quiet nowhere), so that the standard output
// holds only the tool's own lines.
//
// The output is written atomically: a temporary file in the output's folder, renamed over the output
// once it is complete and flushed, so a failed or cancelled run leaves an existing output as it was
// (also when it is the input). Ctrl-C asks the run to stop at its next check; the tool then writes
// nothing and exits with code 5. A second Ctrl-C, or a termination request (SIGTERM), ends the tool
// at once and removes the temporary file.

#include <obj/AtomicFile.h>
#include <obj/ObjIO.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <streambuf>
#include <string>
#include <vector>

#include "orbuv/mesh/UVMesh.h"
#include "orbuv/overlap/UVAtlasNormalizer.h"
#include "orbuv/packing/ChartLayouter.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "orbuv/unwrap/Unwrapper.h"
#include "orbuv/unwrap/UnwrapperMultiThreaded.h"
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

// ---- result words ----------------------------------------------------------------------------------

// What each result bit of the unwrapper means, in the words of the tool's messages. A bit added to
// orb::uv::UnwrapResultBits gets one more line here.
struct ResultBitText {
  unsigned bit;
  const char* text;
};
constexpr ResultBitText kResultBitTexts[] = {
    {orb::uv::UnwrapSolveFailed, "the flattening of a chart failed"},
    {orb::uv::UnwrapLayoutDegenerateChart, "the layout met a chart without UV area"},
    {orb::uv::UnwrapDegenerateChart, "the flattening met a degenerate chart"},
    {orb::uv::UnwrapCancelled, "cancelled"},
    {orb::uv::UnwrapJobFailed, "a job of the multi-threaded driver failed"},
    {orb::uv::UnwrapResolutionChanged, "the layout enlarged the texture resolution"},
    {orb::uv::UnwrapLayoutInvalid, "the charts could not be laid out in a valid atlas"},
    {orb::uv::UnwrapInvalidInput, "the unwrapper was given no mesh or no valid texture unit"},
    {orb::uv::UnwrapChartIdsTooLarge, "a stored chart index is too large for any chart list"},
};

// A result word in words: the meaning of each set bit from the lowest, joined by "; " ("success" for
// 0); a bit without an entry in the table is named by its value.
std::string describeResult(unsigned result) {
  if (result == 0) return "success";
  std::string out;
  for (unsigned bit = 1; bit != 0; bit <<= 1) {
    if (!(result & bit)) continue;
    const char* text = nullptr;
    for (const ResultBitText& entry : kResultBitTexts)
      if (entry.bit == bit) text = entry.text;
    char unknown[40];
    if (!text) {
      std::snprintf(unknown, sizeof(unknown), "unknown result bit 0x%x", bit);
      text = unknown;
    }
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

// ---- signals ---------------------------------------------------------------------------------------

// Ctrl-C presses so far, and the temporary output file that a signal ending the tool removes (null
// when there is none). Both are read in the signal handler, so they are lock-free atomics.
std::atomic<int> g_interrupts{0};
std::atomic<const char*> g_tempFile{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

// The first Ctrl-C only asks the run to stop; a second one, or a termination request, removes the
// temporary output file and ends the process by the signal's default action.
extern "C" void onSignal(int sig) {
  if (sig == SIGINT && g_interrupts.fetch_add(1) == 0) return;
  if (const char* temp = g_tempFile.load()) unlink(temp);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void installSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A file size limit then makes the write fail with a message instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool interrupted() { return g_interrupts.load() > 0; }

// Publishes the temporary file of an output to the signal handler while the file exists.
class TempFileNotice {
 public:
  explicit TempFileNotice(const orb::obj::AtomicFile& file) { g_tempFile = file.tempPath().c_str(); }
  TempFileNotice(const TempFileNotice&) = delete;
  TempFileNotice& operator=(const TempFileNotice&) = delete;
  ~TempFileNotice() { g_tempFile = nullptr; }
};

// ---- command line ----------------------------------------------------------------------------------

// Flattening unless --flatten says otherwise: the conformal map followed by as-rigid-as-possible
// iterations (it gave the lower L2 stretch on the shared meshes), 10 of them unless --arap-iterations
// says otherwise.
constexpr unsigned kDefaultParametrization = 3;
constexpr unsigned kDefaultArapIterations = 10;
// Segmentation unless --segment or --keep-uvs says otherwise: the LSCM segmentation that cuts along
// feature curves and then grows charts (--segment grow, flag 4). Of its three modes it gave the
// lowest L2 stretch on every shared mesh, with moderate chart counts (6 to 35).
constexpr unsigned kDefaultSegmentation = 4;
// Packing unless --no-pack: every rotation of the fine set, the fill-ratio search, and a larger
// texture when the charts do not fit; then uniform normalisation into the unit square.
constexpr unsigned kPackingMode =
    orb::uv::PackWithRotation | orb::uv::OptimizeScale | orb::uv::AllowResolutionIncrease;
constexpr unsigned kDefaultResolution = 1024;
constexpr unsigned kDefaultPadding = 2;
constexpr unsigned kMaxResolution = 32768;
// Most worker threads that --threads accepts.
constexpr unsigned kMaxThreads = 4096;
// Overlap resolution unless --resolve-overlaps off: charts that fold over themselves are split.
constexpr unsigned kDefaultOverlapFlags = 1;
// Merging unless --merge says otherwise: charts with points inside them (--merge interior, flag 2).
// On the shared meshes it left fewer charts and shorter seams (teapot 36 to 32 charts, seams 31%
// shorter; cow 82 to 67) at the same L2 stretch and about the same time; merging also charts that
// share only part of their border (all) cut far more, but raised the stretch of spot and the bunny
// from 1.05 to 1.17 and took minutes on a million triangles.
constexpr unsigned kDefaultMergeFlags = 2;

struct Options {
  Options() {
    settings.parametrizationFlags = kDefaultParametrization;
    settings.arapMaxIterations = kDefaultArapIterations;
    settings.overlapFlags = kDefaultOverlapFlags;
    settings.mergeFlags = kDefaultMergeFlags;
  }
  orb::uv::UnwrapSettings settings{};
  unsigned unit = 0;
  bool quiet = false;
  bool help = false;
  bool pack = true;
  bool segmentChosen = false;
  bool sharedAtlas = false;
  unsigned threads = 0;  // 0: one per core
  std::string outDir;    // set: every file is an input, written to this folder
  unsigned resolution = kDefaultResolution;
  unsigned padding = kDefaultPadding;
  std::vector<std::string> files;

  // The settings of the parts that several options decide.
  void finish() {
    if (!segmentChosen && !settings.keepExistingUVs) settings.segmentationFlags = kDefaultSegmentation;
    if (!pack) return;
    settings.layoutSettings.mode = kPackingMode;
    settings.layoutSettings.resolution = {resolution, resolution};
    settings.layoutSettings.padding = padding;
    settings.normalizeMode = orb::uv::NormalizeUniform;
  }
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
       "keep the unit's texture coordinates (default: reset them and cut the mesh\n"
       "into charts): the charts are the UV islands of the input, flattened and\n"
       "packed anew unless --flatten none and --no-pack say otherwise",
       [](Options& o, const std::string&) {
         o.settings.keepExistingUVs = true;
         return true;
       }},
      {"--unit", "N",
       "texture unit, 0 to 7 (default 0): the texture coordinates of INPUT.obj\n"
       "are read into unit N, and unit N is written to OUTPUT.obj",
       [](Options& o, const std::string& v) {
         return parseUnsigned(v, orb::uv::kNumTextureUnits - 1, o.unit);
       }},
      {"--align", "mesh|chart",
       "turn the charts so that a principal direction of their surface points\n"
       "along +v: one direction for the whole mesh (mesh) or one per chart (chart)\n"
       "(default: the charts are not turned)",
       [](Options& o, const std::string& v) {
         if (v != "mesh" && v != "chart") return false;
         o.settings.alignmentFlags = v == "mesh" ? 1u : 2u;
         return true;
       }},
      {"--merge", "off|seams|interior|all",
       "merge small charts into a neighbour where their UV borders meet, flattening\n"
       "each merged chart again with the seam held (default: interior). seams:\n"
       "also charts that share only part of their border with the neighbour;\n"
       "interior: also charts with points inside them; all: both",
       [](Options& o, const std::string& v) {
         if (v == "off")
           o.settings.mergeFlags = 0;
         else if (v == "seams")
           o.settings.mergeFlags = 4;
         else if (v == "interior")
           o.settings.mergeFlags = 2;
         else if (v == "all")
           o.settings.mergeFlags = 6;
         else
           return false;
         return true;
       }},
      {"--quiet", "",
       "no progress display and no log lines of the library (default: a progress\n"
       "line when the standard error is a terminal, and the library's log lines\n"
       "on the standard error)",
       [](Options& o, const std::string&) {
         o.quiet = true;
         return true;
       }},
      {"--segment", "grow|features|compact|faces|disc|disc-borders|none",
       "cut the mesh into charts (default: grow; with --keep-uvs: none, the\n"
       "charts are then the UV islands). grow: along curves of sharp edges, then\n"
       "grow charts from the points farthest from their borders; features: along\n"
       "the sharp curves only; compact: only a cut path into each chart too\n"
       "compact to flatten; faces: every triangle a chart; disc: open every\n"
       "chart into a disc (handles and closed parts cut open, then cuts towards\n"
       "the most distorted places); disc-borders: the same with all borders of a\n"
       "chart joined into one cut; none: no cutting, the charts are the UV\n"
       "islands with --keep-uvs, else the connected parts",
       [](Options& o, const std::string& v) {
         o.segmentChosen = true;
         if (v == "none")
           o.settings.segmentationFlags = 0;
         else if (v == "features")
           o.settings.segmentationFlags = 1;
         else if (v == "grow")
           o.settings.segmentationFlags = 4;
         else if (v == "compact")
           o.settings.segmentationFlags = 2;
         else if (v == "faces")
           o.settings.segmentationFlags = 8;
         else if (v == "disc")
           o.settings.segmentationFlags = 0x10;
         else if (v == "disc-borders")
           o.settings.segmentationFlags = 0x30;
         else
           return false;
         return true;
       }},
      {"--flatten", "none|lscm|lscm+arap",
       "flatten every chart: not at all (none), by the conformal map (lscm), or\n"
       "by the conformal map followed by as-rigid-as-possible iterations\n"
       "(lscm+arap, the default)",
       [](Options& o, const std::string& v) {
         if (v == "none")
           o.settings.parametrizationFlags = 0;
         else if (v == "lscm")
           o.settings.parametrizationFlags = 1;
         else if (v == "lscm+arap")
           o.settings.parametrizationFlags = 3;
         else
           return false;
         return true;
       }},
      {"--arap-iterations", "N", "most as-rigid-as-possible iterations per chart (default 10)",
       [](Options& o, const std::string& v) {
         return parseUnsigned(v, 1000000, o.settings.arapMaxIterations);
       }},
      {"--resolve-overlaps", "on|off",
       "split every chart whose flattened triangles overlap each other into pieces\n"
       "that do not, and flatten the pieces again (default on)",
       [](Options& o, const std::string& v) {
         if (v != "on" && v != "off") return false;
         o.settings.overlapFlags = v == "on" ? 1u : 0u;
         return true;
       }},
      {"--resolution", "N",
       "pack into an N x N texture (default 1024, at most 32768), enlarged when\n"
       "the charts need more room",
       [](Options& o, const std::string& v) {
         return parseUnsigned(v, kMaxResolution, o.resolution) && o.resolution > 0;
       }},
      {"--padding", "P", "free pixels around every chart in the texture (default 2), below N / 2",
       [](Options& o, const std::string& v) { return parseUnsigned(v, kMaxResolution, o.padding); }},
      {"--no-pack", "",
       "leave the flattened charts where they are: no packing into a texture\n"
       "and no normalisation into the unit square (default: pack and normalise)",
       [](Options& o, const std::string&) {
         o.pack = false;
         return true;
       }},
      {"-o", "OUTDIR",
       "every file named is an input; each is written to OUTDIR (made when\n"
       "missing) under its own file name (default: the form INPUT.obj OUTPUT.obj)",
       [](Options& o, const std::string& v) {
         o.outDir = v;
         return !v.empty();
       }},
      {"--threads", "N",
       "worker threads, at most 4096 (default 0: one per core): the meshes that\n"
       "are unwrapped at once with -o, and the threads of the packing search",
       [](Options& o, const std::string& v) { return parseUnsigned(v, kMaxThreads, o.threads); }},
      {"--shared-atlas", "",
       "with -o: pack the charts of all meshes into one common atlas (default:\n"
       "one atlas per mesh)",
       [](Options& o, const std::string&) {
         o.sharedAtlas = true;
         return true;
       }},
  };
  return table;
}

void printUsage(std::ostream& out) {
  out << "usage: orbuv-unwrap [options] [--] INPUT.obj OUTPUT.obj\n"
         "       orbuv-unwrap [options] -o OUTDIR [--] INPUT.obj [INPUT2.obj ...]\n\n"
         "Unwraps the mesh of INPUT.obj into a texture atlas and writes it with the unit's texture\n"
         "coordinates to OUTPUT.obj (\"-\": the standard output; the summary then goes to the standard\n"
         "error). Prints: charts=N atlases=A size=WxH result=0xR time_ms=T\n"
         "OUTPUT.obj is replaced only by a complete file; on any failure it stays as it was.\n"
         "With -o, the meshes of all inputs are unwrapped at once and each is written to OUTDIR under\n"
         "its input's file name; prints \"OUTDIR/NAME charts=N\" per mesh, then\n"
         "meshes=M charts=N result=0xR time_ms=T; nothing is written when any mesh failed.\n\n"
         "options (\"--\" ends them):\n";
  const std::string indent(24, ' ');
  for (const OptionSpec& spec : optionTable()) {
    std::string head = std::string("  ") + spec.name;
    if (*spec.argument) head += std::string(" ") + spec.argument;
    if (head.size() < indent.size())
      head.resize(indent.size(), ' ');
    else
      head += "\n" + indent;
    out << head;
    // Every line of the help text is indented alike, whatever spaces it starts with.
    for (const char* c = spec.help; *c; ++c) {
      out << *c;
      if (*c != '\n') continue;
      out << indent;
      while (c[1] == ' ') ++c;
    }
    out << "\n";
  }
  out << "\nexit codes: 0 done, 1 bad command line, 2 input not readable or without triangles,\n"
         "3 output not written, 4 the unwrap failed (nothing written), 5 cancelled by Ctrl-C (nothing\n"
         "written; a second Ctrl-C ends the tool at once)\n";
}

// Fills the options from the command line; false with a message on the standard error stream when
// the command line is not acceptable.
bool parseCommandLine(int argc, char** argv, Options& options) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.files.push_back(arg);  // "-" is a file name: the standard output as OUTPUT.obj
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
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
  }
  if (options.help) return true;
  if (options.outDir.empty() && options.files.size() != 2) {
    std::cerr << "orbuv-unwrap: expected INPUT.obj and OUTPUT.obj, or -o OUTDIR and inputs (see --help)\n";
    return false;
  }
  if (!options.outDir.empty() && options.files.empty()) {
    std::cerr << "orbuv-unwrap: expected at least one INPUT.obj after -o OUTDIR (see --help)\n";
    return false;
  }
  if (options.sharedAtlas && options.outDir.empty()) {
    std::cerr << "orbuv-unwrap: --shared-atlas needs -o OUTDIR (see --help)\n";
    return false;
  }
  if (options.sharedAtlas && !options.pack) {
    std::cerr << "orbuv-unwrap: --shared-atlas packs the charts; it cannot go with --no-pack\n";
    return false;
  }
  if (options.pack && 2ull * options.padding >= options.resolution) {
    std::cerr << "orbuv-unwrap: a padding of " << options.padding << " pixels leaves no room in a texture of "
              << options.resolution << " pixels (see --help)\n";
    return false;
  }
  options.finish();
  return true;
}

// ---- the run ---------------------------------------------------------------------------------------

// Shows the run's progress (range 100) on the standard error stream and turns Ctrl-C into a cancel.
std::shared_ptr<orb::uv::UnwrapProgressReporter> makeReporter(bool quiet) {
  auto reporter = std::make_shared<orb::uv::UnwrapProgressReporter>();
  reporter->cancelCallback = [] { return interrupted(); };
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

// The library writes its log lines ("Start unwrapping: NAME", ...) to the standard output. While an
// object of this class lives they go to the standard error instead, so that the standard output
// holds only the tool's own lines, and nowhere with --quiet. The library's error lines go to the
// standard error stream in any case.
class LibraryLogRedirect {
 public:
  explicit LibraryLogRedirect(bool quiet) : m_old(std::cout.rdbuf(quiet ? &m_null : std::cerr.rdbuf())) {}
  LibraryLogRedirect(const LibraryLogRedirect&) = delete;
  LibraryLogRedirect& operator=(const LibraryLogRedirect&) = delete;
  ~LibraryLogRedirect() { std::cout.rdbuf(m_old); }

 private:
  struct NullBuffer : std::streambuf {
    int overflow(int c) override { return traits_type::not_eof(c); }
  };
  NullBuffer m_null;
  std::streambuf* m_old;
};

int cancelled() {
  std::cerr << "orbuv-unwrap: cancelled; nothing written\n";
  return kExitCancelled;
}

// Writes the OBJ text to the output: the standard output for "-", else atomically to the file.
// Returns an exit code: kExitOk, kExitOutput with a message, or kExitCancelled when Ctrl-C came before
// the file was put in place.
int writeOutput(const std::string& output, const std::string& text) {
  std::string error;
  if (output == "-") {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
      std::cerr << "orbuv-unwrap: cannot write the standard output: " << std::strerror(errno) << "\n";
      return kExitOutput;
    }
    return kExitOk;
  }
  orb::obj::AtomicFile file;
  if (!file.open(output, &error)) {
    std::cerr << "orbuv-unwrap: " << error << "\n";
    return kExitOutput;
  }
  const TempFileNotice notice(file);
  if (!file.write(text.data(), text.size(), &error)) {
    std::cerr << "orbuv-unwrap: " << error << "; nothing written\n";
    return kExitOutput;
  }
  if (interrupted()) {
    file.discard();
    return cancelled();
  }
  if (!file.commit(&error)) {
    std::cerr << "orbuv-unwrap: " << error << "; nothing written\n";
    return kExitOutput;
  }
  return kExitOk;
}

// Reads one input mesh into raw; an exit code (kExitInput with a message) when it cannot be used.
int readInput(const std::string& input, unsigned unit, orb::geometry::RawMesh& raw) {
  std::string error;
  if (!orb::obj::readObj(input, raw, &error, unit)) {
    std::cerr << "orbuv-unwrap: " << (error.empty() ? "cannot read '" + input + "'" : error) << "\n";
    return kExitInput;
  }
  if (raw.numTriangles() == 0) {
    std::cerr << "orbuv-unwrap: '" << input << "' holds no triangles; nothing to unwrap\n";
    return kExitInput;
  }
  return kExitOk;
}

// The UV mesh around a platform mesh that it shares, so that the results stay on the platform mesh
// for writing; its chart index array is kept after the run (a run removes the arrays it had to add).
std::shared_ptr<orb::uv::UVMesh> uvMeshFor(const std::shared_ptr<orb::geometry::RawMesh>& raw,
                                           unsigned unit) {
  auto mesh = std::make_shared<orb::uv::UVMesh>(std::static_pointer_cast<orb::geometry::IRawMesh>(raw));
  mesh->createChartIdxArray(unit);
  return mesh;
}

// The form with -o: every input unwrapped at once by the multi-threaded driver, each written to the
// output folder under its file name.
int runMany(const Options& options) {
  namespace fs = std::filesystem;
  std::vector<std::string> outputs;
  std::set<std::string> names;
  for (const std::string& input : options.files) {
    const std::string name = fs::path(input).filename().string();
    if (name.empty() || !names.insert(name).second) {
      std::cerr << "orbuv-unwrap: two inputs would both be written to "
                << (fs::path(options.outDir) / name).string() << " (see --help)\n";
      return kExitUsage;
    }
    outputs.push_back((fs::path(options.outDir) / name).string());
  }
  installSignalHandlers();

  std::vector<std::shared_ptr<orb::uv::UVMesh>> meshes;
  for (const std::string& input : options.files) {
    auto raw = std::make_shared<orb::geometry::RawMesh>();
    const int read = readInput(input, options.unit, *raw);
    if (read != kExitOk) return read;
    if (interrupted()) return cancelled();
    meshes.push_back(uvMeshFor(raw, options.unit));
  }
  std::error_code ec;
  fs::create_directories(options.outDir, ec);
  if (ec || !fs::is_directory(options.outDir)) {
    std::cerr << "orbuv-unwrap: cannot make the folder '" << options.outDir << "'"
              << (ec ? ": " + ec.message() : std::string()) << "\n";
    return kExitOutput;
  }

  // The driver hands every finished mesh back through its callback; a mesh without one failed.
  std::vector<char> handedBack(meshes.size(), 0);
  orb::uv::UnwrapperMultiThreaded::JobList jobs;
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    auto job = std::make_shared<orb::uv::UnwrapperMultiThreaded::UnwrapData>();
    job->mesh = meshes[i];
    job->settings = options.settings;
    job->name = QVXString(options.files[i].c_str());
    job->textureUnit = options.unit;
    job->callback = [&handedBack, i](std::shared_ptr<orb::uv::UnwrapResult>) { handedBack[i] = 1; };
    jobs.push_back(job);
  }
  orb::uv::MultiMeshConfig config;
  config.numThreads = int(options.threads);
  config.globalLayouting = options.sharedAtlas;
  config.layoutSettings = options.settings.layoutSettings;
  if (options.settings.alignmentFlags != 0) config.layoutSettings.mode |= orb::uv::CoarseRotations;
  config.normalizeMode = options.settings.normalizeMode;

  auto reporter = makeReporter(options.quiet);
  const auto start = std::chrono::steady_clock::now();
  unsigned result;
  {
    const LibraryLogRedirect log(options.quiet);
    result = orb::uv::UnwrapperMultiThreaded::unwrap(jobs, config, reporter);
  }
  const auto stop = std::chrono::steady_clock::now();
  if (reporter->stepCallback) std::fprintf(stderr, "\n");
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(stop - start).count();
  if (interrupted()) result = orb::uv::UnwrapCancelled;
  if (!(result & orb::uv::UnwrapCancelled))
    for (char back : handedBack)
      if (!back) result |= orb::uv::UnwrapJobFailed;

  unsigned charts = 0;
  std::vector<unsigned> chartsOf;
  for (const auto& mesh : meshes) {
    chartsOf.push_back(countCharts(*mesh, options.unit));
    charts += chartsOf.back();
  }
  char summary[160];
  std::snprintf(summary, sizeof(summary), "meshes=%zu charts=%u result=0x%x time_ms=%lld", meshes.size(),
                charts, result, ms);
  if (result & orb::uv::UnwrapCancelled) {
    std::cout << summary << std::endl;
    return cancelled();
  }
  if (result & kFailureBits) {
    std::cout << summary << std::endl;
    std::cerr << "orbuv-unwrap: the unwrap failed (result 0x" << std::hex << result << std::dec << ": "
              << describeResult(result) << "); nothing written\n";
    return kExitFailed;
  }

  for (std::size_t i = 0; i < meshes.size(); ++i) {
    std::string text, error;
    if (!orb::obj::formatObj(*meshes[i], options.unit, text, &error)) {
      std::cerr << "orbuv-unwrap: cannot write '" << outputs[i] << "': " << error << "\n";
      return kExitOutput;
    }
    if (interrupted()) return cancelled();
    const int written = writeOutput(outputs[i], text);
    if (written != kExitOk) return written;
    std::cout << outputs[i] << " charts=" << chartsOf[i] << "\n";
  }
  std::cout << summary << std::endl;
  if (result != 0) std::cerr << "orbuv-unwrap: note: " << describeResult(result) << "\n";
  return kExitOk;
}

int run(int argc, char** argv) {
  Options options;
  if (!parseCommandLine(argc, argv, options)) return kExitUsage;
  if (options.help) {
    printUsage(std::cout);
    return kExitOk;
  }
  if (!options.outDir.empty()) return runMany(options);
  const std::string& input = options.files[0];
  const std::string& output = options.files[1];
  installSignalHandlers();

  auto raw = std::make_shared<orb::geometry::RawMesh>();
  const int read = readInput(input, options.unit, *raw);
  if (read != kExitOk) return read;
  if (interrupted()) return cancelled();
  auto mesh = uvMeshFor(raw, options.unit);

  auto reporter = makeReporter(options.quiet);
  // The unwrapper of the settings resets the unit at the start of its run unless the UVs are kept.
  std::shared_ptr<orb::uv::Unwrapper> unwrapper =
      orb::uv::Unwrapper::createUnwrapper(options.settings, false);
  unwrapper->setProgressReporter(reporter);
  if (auto layouter = std::dynamic_pointer_cast<orb::uv::ChartLayouter>(unwrapper->getChartLayouter()))
    layouter->setNumThreads(options.threads);
  const auto start = std::chrono::steady_clock::now();
  unsigned result;
  {
    const LibraryLogRedirect log(options.quiet);
    result = unwrapper->apply(mesh, options.unit, {});
  }
  const auto stop = std::chrono::steady_clock::now();
  if (reporter->stepCallback) std::fprintf(stderr, "\n");
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(stop - start).count();
  // Ctrl-C during a step that does not ask for cancellation still cancels the run.
  if (interrupted()) result = orb::uv::UnwrapCancelled;

  // With the OBJ on the standard output, the summary goes to the standard error.
  std::ostream& summaryStream = output == "-" ? std::cerr : std::cout;
  unsigned atlases = 0;
  std::pair<unsigned, unsigned> size{0, 0};
  if (const auto layouter = unwrapper->getChartLayouter()) {
    atlases = layouter->getNumAtlases();
    size = layouter->getResultResolution();
  }
  char summary[160];
  std::snprintf(summary, sizeof(summary), "charts=%u atlases=%u size=%ux%u result=0x%x time_ms=%lld",
                countCharts(*mesh, options.unit), atlases, size.first, size.second, result, ms);

  if (result & orb::uv::UnwrapCancelled) {
    summaryStream << summary << std::endl;
    return cancelled();
  }
  if (result & kFailureBits) {
    summaryStream << summary << std::endl;
    std::cerr << "orbuv-unwrap: the unwrap failed (result 0x" << std::hex << result << std::dec << ": "
              << describeResult(result) << "); nothing written\n";
    return kExitFailed;
  }

  std::string text, error;
  if (!orb::obj::formatObj(*mesh, options.unit, text, &error)) {
    std::cerr << "orbuv-unwrap: cannot write '" << output << "': " << error << "; nothing written\n";
    return kExitOutput;
  }
  if (interrupted()) return cancelled();
  const int written = writeOutput(output, text);
  if (written != kExitOk) return written;

  summaryStream << summary << std::endl;
  if (result != 0) std::cerr << "orbuv-unwrap: note: " << describeResult(result) << "\n";
  return kExitOk;
}

}  // namespace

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
