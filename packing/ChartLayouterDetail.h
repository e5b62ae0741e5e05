#pragma once

// Building blocks of the chart layouter: chart rasters, the skyline placement search and the chart
// order. They work on plain integer columns and on the rasters stored in the chart records, so they
// are usable (and tested) apart from a layout run.

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orbuv/Export.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/packing/ChartLayouter.h"
#include "polykit/BitField.h"
#include "polykit/Math.h"

namespace orb::uv {

class IUVMesh;

// Convex hull (Andrew's monotone chain) counter-clockwise from the lowest (x, then y) point;
// collinear points are dropped, a single distinct point gives an empty hull, two give both.
ORBUV_API std::vector<orb::math::Vec2<double>> computeConvexHull2D(
    std::vector<orb::math::Vec2<double>> points);

// The edges the layouter rasterises, per (mesh, texture unit): the charts' silhouette half-edges
// (all half-edges of a chart without any) and the UV points at their ends.
class ORBUV_API ChartBoundaryInfo {
 public:
  // Groups the charts by (mesh, unit) and collects each group's silhouette. Empty entries, charts
  // without a mesh and units of 8 or more are left out.
  explicit ChartBoundaryInfo(const std::vector<std::shared_ptr<Chart>>& charts);

  // The half-edge / UV point bits of the mesh in the unit; an empty set when nothing was collected.
  const orb::geometry::BitField& edgeBits(const IUVMesh* mesh, unsigned unit) const;
  const orb::geometry::BitField& pointBits(const IUVMesh* mesh, unsigned unit) const;

 private:
  using Key = detail::MeshUnitKey;
  using KeyHash = detail::MeshUnitKeyHash;
  struct Bits {
    orb::geometry::BitField edges;
    orb::geometry::BitField points;
  };
  std::unordered_map<Key, Bits, KeyHash> m_bits;
  orb::geometry::BitField m_none;
};

namespace detail {

class WorkTeam;

// Raster values: a column's bottom is the lowest occupied pixel row, its top the highest; an empty
// column holds these two.
constexpr int kEmptyBottom = INT_MAX;
constexpr int kEmptyTop = INT_MIN + 1;
// Atlas horizon value of a column that holds nothing.
constexpr int kFreeColumn = -1;
// Pixel rows and columns are kept within +-kMaxCell, so sums of a few of them cannot overflow.
constexpr int kMaxCell = 1 << 28;

inline bool isEmptyColumn(int bottom) { return bottom == kEmptyBottom; }

// floor(v) as an int, clamped to +-kMaxCell (NaN gives 0).
int clampedFloor(double v);
int clampedCeil(double v);

// Columns first .. end-1 with the lowest and highest row per column (empty values where a column is
// not touched).
struct ColumnSpan {
  int first = 0;
  int end = 0;
  std::vector<int> low;
  std::vector<int> high;
};

// The pixel columns (size s) that the segment p-q crosses, with the rows it touches in each: the end
// points' rows and, at every column boundary crossed, floor and ceil of the crossing height in both
// adjacent columns. Only columns in [minColumn, maxColumn] are produced.
ORBUV_API ColumnSpan rasterizeSegment(const orb::math::Vec2<double>& p, const orb::math::Vec2<double>& q,
                                      double s, int minColumn = -kMaxCell, int maxColumn = kMaxCell);

// The thin span of p-q and the thick one that widens it by g = sqrt(2) x the fractional padding f
// (UV units) on every side; thick equals thin when g is 0.
ORBUV_API void rasterizeEdge(const orb::math::Vec2<double>& p, const orb::math::Vec2<double>& q, double s,
                             double fractionalPaddingUV, ColumnSpan& thin, ColumnSpan& thick,
                             int minColumn = -kMaxCell, int maxColumn = kMaxCell);

// Grows a raster by k pixels on every side: k columns more on each end, every column k rows lower
// and higher, and every column at least as low and high as its neighbours up to k columns away.
// Nothing for k = 0 or an empty raster; empty columns stay empty unless a neighbour fills them.
ORBUV_API void padHorizons(std::vector<int>& bottom, std::vector<int>& top, unsigned k);

// One thin edge span in one column: its rows and its kind (0 the span has one column, 2 its first
// column, 1 its last, 3 a column in between).
struct RowInterval {
  int low;
  int high;
  int kind;
  bool operator<(const RowInterval& o) const {
    if (low != o.low) return low < o.low;
    if (high != o.high) return high < o.high;
    return kind < o.kind;
  }
  bool operator==(const RowInterval& o) const { return low == o.low && high == o.high && kind == o.kind; }
};

// The rotation waste: per column, the rows between the 2nd and 3rd, 4th and 5th ... pass-through
// intervals (kind 3) of its ordered interval set, summed over all columns. Each column's list is
// sorted and made unique first.
ORBUV_API int computeRotationBias(std::vector<std::vector<RowInterval>>& columns);

// ---- placement on an atlas skyline ------------------------------------------------------------

// One value per atlas column: the highest occupied row, kFreeColumn for none; columns beyond the end
// are free.
using Horizon = std::vector<int>;

// Where a chart raster goes: its column 0 at atlas column x, its row 0 at atlas row y, rotation r.
struct Placement {
  int x = 0;
  int y = 0;
  int r = 0;
  bool operator==(const Placement& o) const { return x == o.x && y == o.y && r == o.r; }
};

// The atlas and the rotations a placement search looks at.
struct PackingArea {
  int width = 0;              // W, columns
  int height = 0;             // H, rows
  unsigned rotations = 1;     // rasters 0 .. rotations - 1 of the chart are tried (at most 16)
  bool rotationBias = false;  // the chart's waste of a rotation adds to its cost
};

// Cost of a strict placement that does not fit.
constexpr std::int64_t kRejected = INT64_MAX;

// Cost of placing the chart's raster r = p.r at column p.x on the horizon, and the row p.y it comes
// to rest on: the lowest row at which no column of the raster meets an occupied horizon cell. The
// cost counts the empty cells left between the horizon and the raster's underside (plus the waste
// under rotationBias). A raster whose top passes row H - 1 or whose last column reaches column W - 1
// overflows: strict gives kRejected, lenient adds (over + L)^2 - L^2 (L the horizon length). Empty
// raster columns take no part.
ORBUV_API std::int64_t placementCost(const Chart& chart, Placement& p, const Horizon& h,
                                     const PackingArea& area, bool strict);

// The placement of least cost over every rotation and every column 0 .. L (strict: only those that
// fit); ties go to the lower rotation, then the lower column. When no strict placement fits, the
// lenient search decides. With a team the rotations and column ranges are searched in parallel; the
// result is the same.
ORBUV_API Placement findBestPlacement(const Chart& chart, const Horizon& h, const PackingArea& area,
                                      bool strict, WorkTeam* team = nullptr);

// By how many cells the placed raster leaves the atlas (right of column W - 2 or above row H - 1);
// 0 when it fits.
ORBUV_API std::int64_t placementOverflow(const Chart& chart, const Placement& p, const PackingArea& area);

// Raises the horizon to the top of the placed raster in every column the raster occupies; empty
// raster columns leave their horizon column as it is.
ORBUV_API void updateHorizon(const Chart& chart, const Placement& p, Horizon& h);

// Raises the horizon by a fixed chart's rotation-0 raster, whose columns and rows are atlas columns
// and rows.
ORBUV_API void raiseHorizonByFixedChart(const Chart& chart, Horizon& h);

// (overflow, free) of an atlas horizon: per column below max(L, W), H for a column beyond the
// horizon, H - h - 1 inside the atlas, -h - 1 for a used column right of it; negative values add to
// overflow, the others to free.
ORBUV_API std::pair<std::int64_t, std::int64_t> measureAtlasSlack(const Horizon& h, const PackingArea& area);

// ---- chart order ------------------------------------------------------------------------------

// The order in which the packer takes the charts, as positions in the list: the movable charts
// that have UV points and whose group is not 0xFFFFFFFF (each chart once), grouped by group id;
// within a group taller first, then wider, then greater id, then greater secondary key, then earlier
// in the list; the groups ordered by their first charts in the same way.
ORBUV_API std::vector<std::vector<std::size_t>> buildChartOrder(
    const std::vector<std::shared_ptr<Chart>>& charts);

}  // namespace detail
}  // namespace orb::uv
