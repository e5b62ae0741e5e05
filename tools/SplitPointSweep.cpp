#include "tools/SplitPointSweep.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace orbRawMeshTools::detail {

using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;

namespace {

bool isHalfEdge(const IRawMesh& mesh, unsigned e) { return e != kInvalidId && mesh.isValidTriangle(e / 3); }

// The rotation step of collectSplitTriEdges.
unsigned rotate(const IRawMesh& mesh, unsigned e) {
  const unsigned twin = mesh.neighbor(IRawMesh::prevEdge(e));
  if (!IRawMesh::regularNeighbor(twin) || !mesh.isValidTriangle(twin / 3)) return kInvalidId;
  return twin;
}

// One split point the plain way: both sides walked and grouped.
void splitPlain(const std::shared_ptr<const IRawMesh>& mesh, const orb::math::Vec3<unsigned>& sp,
                const SplitIndexGetter& get, bool skipInvalid, const SplitAction& action) {
  std::set<unsigned> sides[2];
  collectSplitTriEdges(sp.y, sp.z, mesh, sides, 0);
  std::map<unsigned, std::vector<unsigned>> groups[2];
  for (int i = 0; i < 2; ++i)
    for (unsigned e : sides[i]) groups[i][get(e)].push_back(e);
  SplitGroups shared;
  for (auto& [index, edges] : groups[1]) {
    if ((skipInvalid && index == kInvalidId) || groups[0].find(index) == groups[0].end()) continue;
    shared.emplace_back(index, std::move(edges));
  }
  if (!shared.empty()) action(sp.x, shared);
}

// The corners at one point laid out along their rotation: every path (from a corner no rotation
// reaches to the one whose rotation ends) and every cycle gets a run of consecutive positions. The
// sides of a split point are then one or two ranges of positions, and an index held by one run of
// consecutive corners can only be on both sides where the run meets a side's end; the indices
// held elsewhere too are kept in a set of their own and checked at every split point.
class PointSweep {
 public:
  PointSweep(const IRawMesh& mesh, const SplitIndexGetter& get, bool skipInvalid)
      : m_mesh(mesh), m_get(get), m_skipInvalid(skipInvalid) {}

  // False (nothing read) when the corners at the point do not form plain paths and cycles: a
  // corner whose rotation leaves the point or is reached twice, a triangle with two corners at the
  // point, or a split point's half-edge that is no corner there.
  bool build(unsigned point, const SplitPointSet::const_iterator first,
             const SplitPointSet::const_iterator last) {
    for (unsigned c : m_mesh.backRefs(point)) {
      if (!m_mesh.isValidTriangle(c / 3)) continue;
      if (m_mesh.edgeStart(c) != point || m_mesh.edgeStart(IRawMesh::nextEdge(c)) == point ||
          m_mesh.edgeStart(IRawMesh::prevEdge(c)) == point)
        return false;
      if (!m_node.emplace(c, unsigned(m_corners.size())).second) return false;
      m_corners.push_back(c);
    }
    const std::size_t n = m_corners.size();
    std::vector<int> next(n, -1);
    std::vector<char> reached(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned r = rotate(m_mesh, m_corners[i]);
      if (r == kInvalidId) continue;
      const auto it = m_node.find(r);
      if (it == m_node.end() || reached[it->second]) return false;
      reached[it->second] = 1;
      next[i] = int(it->second);
    }
    for (auto it = first; it != last; ++it)
      for (unsigned e : {it->y, it->z})
        if (isHalfEdge(m_mesh, e) && m_node.find(e) == m_node.end()) return false;

    // Paths first, then cycles, each from its first corner in back-reference order.
    m_position.assign(n, 0);
    m_at.reserve(n);
    std::vector<char> placed(n, 0);
    auto lay = [&](std::size_t start, bool cycle) {
      Run run{unsigned(m_at.size()), 0, cycle};
      for (int i = int(start); i >= 0 && !placed[std::size_t(i)]; i = next[std::size_t(i)]) {
        placed[std::size_t(i)] = 1;
        m_position[std::size_t(i)] = unsigned(m_at.size());
        m_at.push_back(m_corners[std::size_t(i)]);
        m_runOf.push_back(unsigned(m_runs.size()));
      }
      run.length = unsigned(m_at.size()) - run.offset;
      m_runs.push_back(run);
    };
    for (std::size_t i = 0; i < n; ++i)
      if (!reached[i]) lay(i, false);
    for (std::size_t i = 0; i < n; ++i)
      if (!placed[i]) lay(i, true);

    m_index.resize(n);
    for (unsigned p = 0; p < n; ++p) {
      m_index[p] = m_get(m_at[p]);
      m_labels[m_index[p]].positions.insert(p);
    }
    for (unsigned p = 0; p < n; ++p)
      if (isStart(p)) ++m_labels[m_index[p]].starts;
    for (const auto& entry : m_labels) updateScattered(entry.first);
    return true;
  }

  void split(unsigned point, unsigned a, unsigned b, const SplitAction& action) {
    if (!isHalfEdge(m_mesh, a) || !isHalfEdge(m_mesh, b) || a == b) return;
    const unsigned pa = m_position[m_node.at(a)], pb = m_position[m_node.at(b)];
    Ranges sides[2];
    sideRanges(pa, pb, sides[0]);
    sideRanges(pb, pa, sides[1]);

    std::vector<unsigned> candidates(m_scattered.begin(), m_scattered.end());
    for (const Ranges& side : sides)
      for (const auto& [lo, hi] : side) {
        candidates.push_back(m_index[lo]);
        candidates.push_back(m_index[hi - 1]);
      }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    SplitGroups groups;
    for (unsigned index : candidates) {
      if (m_skipInvalid && index == kInvalidId) continue;
      const Label& label = m_labels.at(index);
      if (!holds(label, sides[0]) || !holds(label, sides[1])) continue;
      std::vector<unsigned> corners;
      for (const auto& [lo, hi] : sides[1])
        for (auto it = label.positions.lower_bound(lo); it != label.positions.end() && *it < hi; ++it)
          corners.push_back(m_at[*it]);
      std::sort(corners.begin(), corners.end());
      groups.emplace_back(index, std::move(corners));
    }
    if (groups.empty()) return;
    action(point, groups);
    for (const auto& group : groups)
      for (unsigned c : group.second) relabel(m_position[m_node.at(c)], m_get(c));
  }

 private:
  struct Run {
    unsigned offset, length;
    bool cycle;
  };
  struct Label {
    std::set<unsigned> positions;
    unsigned starts = 0;  // positions whose predecessor along the run holds another index (or none)
  };
  using Ranges = std::vector<std::pair<unsigned, unsigned>>;  // half-open position ranges

  int predecessor(unsigned p) const {
    const Run& r = m_runs[m_runOf[p]];
    if (p > r.offset) return int(p - 1);
    return r.cycle ? int(r.offset + r.length - 1) : -1;
  }
  int successor(unsigned p) const {
    const Run& r = m_runs[m_runOf[p]];
    if (p + 1 < r.offset + r.length) return int(p + 1);
    return r.cycle ? int(r.offset) : -1;
  }
  bool isStart(unsigned p) const {
    const int q = predecessor(p);
    return q < 0 || m_index[std::size_t(q)] != m_index[p];
  }

  // The corners met walking from position `from` until `to` (excluded), the run's end, or back at
  // `from`.
  void sideRanges(unsigned from, unsigned to, Ranges& out) const {
    const Run& r = m_runs[m_runOf[from]];
    const unsigned end = r.offset + r.length;
    const bool sameRun = m_runOf[to] == m_runOf[from];
    if (!r.cycle) {
      out.emplace_back(from, sameRun && to > from ? to : end);
    } else if (!sameRun) {
      out.emplace_back(r.offset, end);
    } else if (to > from) {
      out.emplace_back(from, to);
    } else {
      out.emplace_back(from, end);
      if (to > r.offset) out.emplace_back(r.offset, to);
    }
  }

  static bool holds(const Label& label, const Ranges& ranges) {
    for (const auto& [lo, hi] : ranges) {
      const auto it = label.positions.lower_bound(lo);
      if (it != label.positions.end() && *it < hi) return true;
    }
    return false;
  }

  // An index is scattered unless its corners are one stretch of consecutive positions in one run.
  void updateScattered(unsigned index) {
    const auto it = m_labels.find(index);
    if (it == m_labels.end()) {
      m_scattered.erase(index);
      return;
    }
    const Label& label = it->second;
    const bool oneStretch =
        label.starts <= 1 && m_runOf[*label.positions.begin()] == m_runOf[*label.positions.rbegin()];
    if (oneStretch)
      m_scattered.erase(index);
    else
      m_scattered.insert(index);
  }

  void relabel(unsigned p, unsigned index) {
    const unsigned old = m_index[p];
    if (old == index) return;
    const int s = successor(p);
    unsigned touched[2] = {p, s < 0 ? p : unsigned(s)};
    const int count = (s < 0 || unsigned(s) == p) ? 1 : 2;
    for (int i = 0; i < count; ++i)
      if (isStart(touched[i])) --m_labels[m_index[touched[i]]].starts;
    Label& from = m_labels[old];
    from.positions.erase(p);
    m_index[p] = index;
    m_labels[index].positions.insert(p);
    for (int i = 0; i < count; ++i)
      if (isStart(touched[i])) ++m_labels[m_index[touched[i]]].starts;
    if (m_labels[old].positions.empty()) m_labels.erase(old);
    updateScattered(old);
    updateScattered(index);
  }

  const IRawMesh& m_mesh;
  const SplitIndexGetter& m_get;
  bool m_skipInvalid;
  std::unordered_map<unsigned, unsigned> m_node;  // corner -> its number
  std::vector<unsigned> m_corners;                // by number
  std::vector<unsigned> m_position;               // by number
  std::vector<unsigned> m_at;                     // corner at each position
  std::vector<unsigned> m_runOf;                  // run of each position
  std::vector<Run> m_runs;
  std::vector<unsigned> m_index;  // split index at each position
  std::unordered_map<unsigned, Label> m_labels;
  std::set<unsigned> m_scattered;
};

}  // namespace

void applySplitPoints(const std::shared_ptr<const IRawMesh>& mesh, const SplitPointSet& splitPoints,
                      const SplitIndexGetter& get, bool skipInvalid, const SplitAction& action) {
  if (!mesh) return;
  for (auto first = splitPoints.begin(); first != splitPoints.end();) {
    const unsigned point = first->x;
    auto last = first;
    while (last != splitPoints.end() && last->x == point) ++last;
    PointSweep sweep(*mesh, get, skipInvalid);
    if (sweep.build(point, first, last)) {
      for (auto it = first; it != last; ++it) sweep.split(point, it->y, it->z, action);
    } else {
      for (auto it = first; it != last; ++it) splitPlain(mesh, *it, get, skipInvalid, action);
    }
    first = last;
  }
}

}  // namespace orbRawMeshTools::detail
