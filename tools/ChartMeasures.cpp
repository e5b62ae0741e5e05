/*
 * Measures UV charts and triangles: areas, centres, bounding boxes, the UV extent of triangle
 * groups, and how far a triangle's UVs are stretched against its 2D positions. The functions that
 * fill a map for all charts make one pass over the triangles and gather sums by chart id.
 * Distortion builds on the area ratios: the square root of a chart's 3D to UV ratio scales its
 * UVs, and the scaled UVs go through a 2x2 singular value step into an angle and an area value per
 * triangle. The chart and global distortion sums first refresh these stored values, then add them
 * up.
 */
#include "orbuv/tools/ChartMeasures.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/MeshMeasures.h"
#include "tools/MeshMeasuresDetail.h"

namespace orb::uv::utils {

using orb::geometry::BitField;
using orb::geometry::IRawMesh;
using orb::math::Vec2;
using orb::math::Vec3;

namespace {

// Chart ids beyond twice the triangle slots that still get dense per-id entries.
constexpr std::uint64_t kDenseSlack = 65536;

// An empty box is stored inverted, so the first point widened into it sets both ends: (0.2, 0.5)
// gives min = max = (0.2, 0.5).
inline void resetBox(UVBox2f& box) {
  box.min = Vec2<float>(FLT_MAX, FLT_MAX);
  box.max = Vec2<float>(-FLT_MAX, -FLT_MAX);
}

inline void widen(UVBox2f& box, const Vec2<float>& v) {
  // Min and max are tested separately, not with an else, because the first point after a reset has
  // to set both. A NaN coordinate fails the comparisons and leaves the box as it was.
  if (box.min.x > v.x) box.min.x = v.x;
  if (v.x > box.max.x) box.max.x = v.x;
  if (box.min.y > v.y) box.min.y = v.y;
  if (v.y > box.max.y) box.max.y = v.y;
}

// The comparisons are negated so that NaN bounds count as empty too. A box around a single point
// has min equal to max and is not empty.
inline bool isEmptyBox(const UVBox2f& box) { return !(box.min.x <= box.max.x) || !(box.min.y <= box.max.y); }

inline void unite(UVBox2f& box, const UVBox2f& other) {
  // An empty box must be skipped: widening by its min of FLT_MAX would push box.max up to FLT_MAX.
  if (isEmptyBox(other)) return;
  widen(box, other.min);
  widen(box, other.max);
}

// Signed UV area and 3D area of a triangle, read through the platform interface.
inline float uvArea(const IUVMesh& m, unsigned t, unsigned unit) {
  const Vec2<float>* t0 = orbRawMeshTools::detail::cornerTexCoord(m, 3 * t, unit);
  const Vec2<float>* t1 = orbRawMeshTools::detail::cornerTexCoord(m, 3 * t + 1, unit);
  const Vec2<float>* t2 = orbRawMeshTools::detail::cornerTexCoord(m, 3 * t + 2, unit);
  if (!t0 || !t1 || !t2) return 0.0f;
  // Half the cross product of the two edges at corner 1, positive for counter-clockwise corners:
  // (0,0), (1,0), (0,1) gives (0 * -1 - 1 * -1) * 0.5 = 0.5. Mirrored triangles come out negative,
  // so the callers take the absolute value to keep them from cancelling the others.
  return ((t0->y - t1->y) * (t2->x - t1->x) - (t2->y - t1->y) * (t0->x - t1->x)) * 0.5f;
}

inline float area3D(const IUVMesh& m, unsigned t) {
  const Vec3<float>& p0 = m.edgeStartPoint(3 * t);
  const Vec3<float>& p1 = m.edgeEndPoint(3 * t);
  const Vec3<float>& p2 = m.edgeEndPoint(3 * t + 1);
  return 0.5f * (p0 - p1).cross(p2 - p1).length();
}

inline bool validTriangle(const IUVMesh& m, unsigned t) { return m.isValidTriangle(t); }

// Position of a UV point in the unit (the texture coordinate of its first corner there), or null when
// it has none. One corner lookup, where getUVPointTexCoordId followed by getUVPointTexCoord makes two.
inline const Vec2<float>* uvPointTexCoord(const IUVMesh& m, unsigned uv, unsigned unit) {
  return orbRawMeshTools::detail::texCoordById(m, m.getUVPointTexCoordId(uv, unit), unit);
}

// The functions that fill a map per chart id return false without touching that map when either of
// these is absent.
inline bool chartMapsReady(const IUVMesh& m, unsigned unit) {
  return m.hasChartIdxArray(unit) && m.hasTexCoords(unit);
}

// Per-chart float accumulators for ids 0..max. Dense (every id 0..max) for any plausible numbering,
// also one with gaps; only a maximum far beyond the triangle count (a corrupt index such as
// 0xFFFFFFF0) keeps just the ids that occur (and 0), so that it cannot make the map huge.
template <class Value>
class ChartAccumulator {
 public:
  ChartAccumulator(const IUVMesh& m, unsigned unit) : m_max(m.getMaxChartId(unit)) {
    // With 100 triangle slots the limit is 2 * 100 + 65536 = 65736, so a maximum id of 70000
    // already switches to the sparse map. The 64-bit arithmetic keeps the doubling from wrapping.
    m_dense = std::uint64_t(m_max) <= 2 * std::uint64_t(m.triangleSlots()) + kDenseSlack;
    if (m_dense)
      m_values.assign(std::size_t(m_max) + 1, Value());
    else
      m_sparse[0] = Value();
  }
  Value& operator[](unsigned id) {
    if (m_dense) return m_values[id];  // id <= max by construction of max
    return m_sparse[id];
  }
  template <class Fn>
  void forEach(Fn fn) {
    // Both forms visit ids in ascending order. The dense one also reports ids without triangles,
    // with their default value, so result maps hold entries for gaps in the numbering.
    if (m_dense) {
      for (unsigned id = 0; id <= m_max; ++id) fn(id, m_values[id]);
    } else {
      for (auto& kv : m_sparse) fn(kv.first, kv.second);
    }
  }

 private:
  unsigned m_max;
  bool m_dense = true;
  std::vector<Value> m_values;
  std::map<unsigned, Value> m_sparse;
};

struct AreaSums {
  float uv = 0.0f;
  float a3 = 0.0f;
};

}  // namespace

// Scans all triangles for the one chart, so asking for many charts this way costs a full pass
// each; calcChartAreas gets them in a single pass. Overlapping and mirrored triangles all add to
// the sum.
double calcChartArea(std::shared_ptr<const IUVMesh> mesh, unsigned int unit, unsigned int chartId) {
  if (!mesh) return 0.0;
  const IUVMesh& m = *mesh;
  double sum = 0.0;
  for (unsigned t : m.triangles())
    if (m.getChartIdx(t, unit) == chartId) sum += std::fabs(uvArea(m, t, unit));
  return sum;
}

// Works from the chart's own triangle list and does not look at the chart indices stored in the
// mesh. A missing mesh or chart, an empty chart, or a UV or 3D area below FLT_EPSILON gives 0.
float calcChartAreaRatio(std::shared_ptr<const IUVMesh> mesh, unsigned int unit,
                         std::shared_ptr<const Chart> chart) {
  if (!mesh || !chart || chart->triangles.empty()) return 0.0f;
  const IUVMesh& m = *mesh;
  float sumUV = 0.0f, sum3D = 0.0f;
  for (unsigned t : chart->triangles) {
    if (!validTriangle(m, t)) continue;
    sumUV += std::fabs(uvArea(m, t, unit));
    sum3D += area3D(m, t);
  }
  // NaN sums fail the comparison too and give 0.
  if (!(sumUV >= FLT_EPSILON) || !(sum3D >= FLT_EPSILON)) return 0.0f;
  // 3D area per unit of UV area: 8 over 2 gives 4, so lengths differ by sqrt(4) = 2, which is the
  // factor the distortion code puts on the UVs.
  return sum3D / sumUV;
}

bool calcChartAreas(std::shared_ptr<const IUVMesh> mesh, unsigned int unit,
                    std::map<unsigned int, float>& areas) {
  if (!mesh || !chartMapsReady(*mesh, unit)) return false;
  const IUVMesh& m = *mesh;
  ChartAccumulator<float> acc(m, unit);
  for (unsigned t : m.triangles()) acc[m.getChartIdx(t, unit)] += std::fabs(uvArea(m, t, unit));
  // Entries are written over or added; ids already in the caller's map that are not visited here
  // stay.
  acc.forEach([&areas](unsigned id, float v) { areas[id] = v; });
  return true;
}

bool calcChartAreaRatios(std::shared_ptr<const IUVMesh> mesh, unsigned int unit,
                         std::map<unsigned int, float>& ratios) {
  if (!mesh || !chartMapsReady(*mesh, unit)) return false;
  const IUVMesh& m = *mesh;
  ChartAccumulator<AreaSums> acc(m, unit);
  for (unsigned t : m.triangles()) {
    AreaSums& s = acc[m.getChartIdx(t, unit)];
    s.uv += std::fabs(uvArea(m, t, unit));
    s.a3 += area3D(m, t);
  }
  acc.forEach([&ratios](unsigned id, const AreaSums& s) {
    // A chart with no measurable area still gets an entry, with ratio 0. The distortion code reads
    // a scale of 0 as "do not scale".
    const bool ok = s.uv != 0.0f && s.uv >= FLT_EPSILON && s.a3 >= FLT_EPSILON;
    ratios[id] = ok ? s.a3 / s.uv : 0.0f;
  });
  return true;
}

// The centre is the plain mean of the distinct texture coordinates, not weighted by area, so
// densely divided regions pull it towards them.
bool calcChartCOGs(std::shared_ptr<const IUVMesh> mesh, unsigned int unit,
                   std::map<unsigned int, Vec2<float>>& centres) {
  if (!mesh || !chartMapsReady(*mesh, unit)) return false;
  const IUVMesh& m = *mesh;
  struct Centre {
    Vec2<float> sum{0.0f, 0.0f};
    unsigned count = 0;
  };
  ChartAccumulator<Centre> acc(m, unit);
  const unsigned maxTex = m.maxTexCoordId(unit);
  // One bit per texture coordinate id, shared by all charts. A quad of two triangles with four
  // coordinates therefore counts 4 and not 6, and a coordinate used by two charts counts only for
  // the chart whose triangle comes first.
  BitField seen(maxTex == kInvalidId ? 0 : std::size_t(maxTex) + 1);
  for (unsigned t : m.triangles()) {
    Centre& c = acc[m.getChartIdx(t, unit)];
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned id = orbRawMeshTools::detail::cornerTexCoordId(m, 3 * t + k, unit);
      if (id >= seen.size() || seen[id]) continue;
      seen.set(id);
      c.sum += m.texCoord(id, unit);
      ++c.count;
    }
  }
  acc.forEach([&centres](unsigned id, const Centre& c) {
    const float n = float(c.count);
    centres[id] = Vec2<float>(c.sum.x / n, c.sum.y / n);
  });
  return true;
}

// The box is reset before any check, so a missing mesh, a unit without UV triangles or an empty
// point set leaves an empty, inverted box that callers can detect by min being above max.
void calcTexCoordBoundingBox(std::shared_ptr<const IUVMesh> mesh, unsigned int unit, UVBox2f& box,
                             const std::set<unsigned int>& uvPoints, const BitField& filter) {
  resetBox(box);
  if (!mesh || !mesh->hasUVTriangles(unit)) return;
  const IUVMesh& m = *mesh;
  const unsigned maxUV = m.maxUVPointId();
  if (maxUV == kInvalidId) return;
  // A filter of size 0 means no filtering, not "nothing passes"; calcTexCoordBoundingBox for
  // charts relies on this by passing a default BitField.
  const bool all = filter.size() == 0;
  for (unsigned uv : uvPoints) {
    if (uv > maxUV) break;  // the set is ascending
    if (!all && !filter.test(uv)) continue;
    // A UV point without a corner in this unit has no position here.
    if (const Vec2<float>* p = uvPointTexCoord(m, uv, unit)) widen(box, *p);
  }
}

// Same result as the point set form, but reached through triangle corners, so a shared UV point is
// looked up once per corner. That is harmless, as widening twice by the same point changes
// nothing.
void calcTexCoordBoundingBox(std::shared_ptr<const IUVMesh> mesh, unsigned int unit, UVBox2f& box,
                             const std::vector<unsigned int>& triangles) {
  resetBox(box);
  if (!mesh || !mesh->hasUVTriangles(unit)) return;
  const IUVMesh& m = *mesh;
  const unsigned maxUV = m.maxUVPointId();
  for (unsigned t : triangles) {
    if (t >= m.triangleSlots()) continue;
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned uv = m.edgeUVPoint(3 * t + k, unit);
      if (uv == kInvalidId || uv > maxUV) continue;
      if (const Vec2<float>* p = uvPointTexCoord(m, uv, unit)) widen(box, *p);
    }
  }
}

// Grows the box the caller passes in and does not reset it, so its earlier contents count. Each
// chart is measured in its own mesh and texture unit, and charts with an empty box add nothing.
void calcTexCoordBoundingBox(UVBox2f& box, const std::vector<std::shared_ptr<Chart>>& charts) {
  const BitField all;
  for (const auto& chart : charts) {
    if (!chart) continue;
    UVBox2f chartBox;
    calcTexCoordBoundingBox(chart->mesh, chart->textureUnit, chartBox, chart->uvPoints, all);
    unite(box, chartBox);
  }
}

void calculateChartBoundingBox(std::shared_ptr<const Chart> chart, UVBox2f& box, const BitField& filter) {
  if (!chart) {
    resetBox(box);
    return;
  }
  calcTexCoordBoundingBox(chart->mesh, chart->textureUnit, box, chart->uvPoints, filter);
}

// Adds float triangle areas in a double, which limits the rounding loss over long lists. Invalid
// triangles are skipped, and a triangle listed twice counts twice.
double computeChartArea3D(std::shared_ptr<const IUVMesh> mesh, std::shared_ptr<const Chart> chart) {
  if (!mesh || !chart) return 0.0;
  const IUVMesh& m = *mesh;
  double sum = 0.0;
  for (unsigned t : chart->triangles)
    if (validTriangle(m, t)) sum += area3D(m, t);
  return sum;
}

double computeRawMeshArea3D(std::shared_ptr<const IUVMesh> mesh) {
  if (!mesh) return 0.0;
  const IUVMesh& m = *mesh;
  double sum = 0.0;
  for (unsigned t : m.triangles()) sum += area3D(m, t);
  return sum;
}

namespace {
// Puts a UV box around each triangle group and returns the average of half its width plus height.
// Boxes of 0.4 x 0.2 and 0.2 x 0.2 give (0.6 + 0.4) / 2 * 0.5 = 0.25. A template, so that it takes
// both an id list and the mesh's own triangle range.
template <class Triangles>
float groupExpansion(const IUVMesh& m, const Triangles& triangles, unsigned unit) {
  if (!m.hasTexCoords(unit)) return 0.0f;
  std::map<unsigned, UVBox2f> boxes;
  // Consecutive triangles mostly share a group: remember the last box.
  unsigned lastGroup = kInvalidId;
  UVBox2f* last = nullptr;
  for (unsigned t : triangles) {
    if (!validTriangle(m, t)) continue;
    const unsigned g = m.getTriangleGroupId(t);
    // The test on last is needed for the first triangle, whose group id could itself equal
    // kInvalidId.
    if (!last || g != lastGroup) {
      auto it = boxes.find(g);
      if (it == boxes.end()) {
        it = boxes.emplace(g, UVBox2f()).first;
        resetBox(it->second);
      }
      // Keeping this pointer is sound because std::map does not move its elements when others are
      // inserted.
      last = &it->second;
      lastGroup = g;
    }
    for (unsigned k = 0; k < 3; ++k)
      if (const Vec2<float>* uv = orbRawMeshTools::detail::cornerTexCoord(m, 3 * t + k, unit))
        widen(*last, *uv);
  }
  if (boxes.empty()) return 0.0f;
  float sum = 0.0f;
  for (const auto& kv : boxes)
    if (!isEmptyBox(kv.second))
      sum += (kv.second.max.x - kv.second.min.x) + (kv.second.max.y - kv.second.min.y);
  // Groups whose box stayed empty add nothing to the sum but still count in the divisor.
  return sum / float(boxes.size()) * 0.5f;
}
}  // namespace

float calcAvgTriangleGroupExpansion(std::shared_ptr<const IUVMesh> mesh,
                                    const std::vector<unsigned int>& triangles, unsigned int unit) {
  if (!mesh) return 0.0f;
  return groupExpansion(*mesh, triangles, unit);
}

float calcAvgTriangleGroupExpansion(std::shared_ptr<const IUVMesh> mesh, unsigned int unit) {
  if (!mesh) return 0.0f;
  return groupExpansion(*mesh, mesh->triangles(), unit);
}

// Singular values of the matrix with rows (a, b) and (c, d), larger one first, taken as square
// roots of the eigenvalues of the matrix times its transpose. E and F are the squared row lengths
// and G their dot product. For rows (2, 0) and (0, 1): E = 4, F = 1, G = 0, h = 3, so out = (2,
// 1).
bool svd2By2Mat(double a, double b, double c, double d, Vec2<double>& out) {
  const double E = a * a + b * b;
  const double F = c * c + d * d;
  const double G = a * c + b * d;
  const double h = std::sqrt((E - F) * (E - F) + 4.0 * G * G);
  out.x = std::sqrt((E + F + h) / 2.0);
  out.y = std::sqrt((E + F - h) / 2.0);
  return true;
}

namespace {
void distortionPair(const IUVMesh& m, unsigned unit, unsigned triangle, float scale, double& angle,
                    double& area) {
  // DBL_MAX stays in both results when the triangle cannot be measured, which the early returns
  // below depend on.
  angle = DBL_MAX;
  area = DBL_MAX;
  if (!validTriangle(m, triangle) || !m.hasTriangle2DPositions() || !m.hasValidTriangle2DPositions(triangle))
    return;
  const unsigned e0 = 3 * triangle;
  const Vec2<float>* uv[3];
  for (unsigned k = 0; k < 3; ++k) {
    uv[k] = orbRawMeshTools::detail::cornerTexCoord(m, e0 + k, unit);
    if (!uv[k]) return;
  }
  const Vec2<double>& p0 = m.getEdge2DPosition(e0);
  const Vec2<double>& p1 = m.getEdge2DPosition(e0 + 1);
  const Vec2<double>& p2 = m.getEdge2DPosition(e0 + 2);
  const double x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
  // A scale of 0 stands for an unknown ratio and is replaced by 1; using it as it is would
  // collapse the UVs to a point.
  const double s = scale == 0.0f ? 1.0 : double(scale);
  const double U[3] = {uv[0]->x * s, uv[1]->x * s, uv[2]->x * s};
  const double V[3] = {uv[0]->y * s, uv[1]->y * s, uv[2]->y * s};

  // D is twice the signed area of the 2D triangle. Dividing by it gives the gradients of the three
  // corner weights, and summing these with the UVs gives the constant derivatives of U and V over
  // the triangle. For (0,0), (1,0), (0,1), D = 1, gx = (-1, 1, 0) and gy = (-1, 0, 1).
  const double D = x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1);
  if (D == 0.0) return;
  const double gx[3] = {(y1 - y2) / D, (y2 - y0) / D, (y0 - y1) / D};
  const double gy[3] = {(x2 - x1) / D, (x0 - x2) / D, (x1 - x0) / D};
  double dUdx = 0.0, dUdy = 0.0, dVdx = 0.0, dVdy = 0.0;
  for (unsigned i = 0; i < 3; ++i) {
    dUdx += U[i] * gx[i];
    dUdy += U[i] * gy[i];
    dVdx += V[i] * gx[i];
    dVdy += V[i] * gy[i];
  }
  Vec2<double> sv;
  svd2By2Mat(dUdx, dUdy, dVdx, dVdy, sv);
  const double s1 = sv.x, s2 = sv.y;
  // Both values are 0 when the map keeps lengths and grow with stretching or shrinking alike.
  // Singular values (2, 1) give angle 2 + 0.5 - 2 = 0.5 and area 2 + 0.5 - 2 = 0.5; an even
  // scaling (2, 2) gives angle 0 and area 4 + 0.25 - 2 = 2.25. Mirroring does not show, since
  // singular values carry no sign.
  angle = s1 / s2 + s2 / s1 - 2.0;
  area = s1 * s2 + 1.0 / (s1 * s2) - 2.0;
  // UVs collapsed to a line or point make a singular value 0 and the divisions infinite or NaN.
  // These become 1, which keeps them apart from the DBL_MAX of an unmeasured triangle.
  if (!std::isfinite(angle)) angle = 1.0;
  if (!std::isfinite(area)) area = 1.0;
}
}  // namespace

void computeTriangleDistortionPair(double& angle, double& area, std::shared_ptr<const IUVMesh> mesh,
                                   unsigned int unit, unsigned int triangle, float scale) {
  angle = DBL_MAX;
  area = DBL_MAX;
  if (mesh) distortionPair(*mesh, unit, triangle, scale, angle, area);
}

Vec2<double> computeTriangleDistortionPair(std::shared_ptr<const IUVMesh> mesh, unsigned int unit,
                                           unsigned int triangle, float scale) {
  Vec2<double> r;
  computeTriangleDistortionPair(r.x, r.y, std::move(mesh), unit, triangle, scale);
  return r;
}

// With a chart, only its triangles are measured and stored; with null, all triangles are, each
// scaled by the ratio of its own chart.
void computeTriangleDistortionPairs(std::shared_ptr<IUVMesh> mesh, unsigned int unit,
                                    std::shared_ptr<Chart> chart) {
  if (!mesh) return;
  IUVMesh& m = *mesh;
  // Both arrays have to exist before the loop: distortionPair reads the 2D positions and store
  // writes the distortion.
  if (!m.createTriangle2DPositions() || !m.createTriangleDistortion(unit)) return;

  std::map<unsigned, float> scales;
  if (chart) {
    // Keyed by the chart's id but looked up by the chart index stored for each triangle, so the
    // scale takes effect only where the two agree. Other triangles are measured unscaled.
    scales[chart->id] = std::sqrt(calcChartAreaRatio(mesh, unit, chart));
  } else if (calcChartAreaRatios(mesh, unit, scales)) {
    for (auto& kv : scales) kv.second = std::sqrt(kv.second);
  }
  // Consecutive triangles mostly share a chart: remember the last lookup.
  unsigned lastChart = kInvalidId;
  float lastScale = 0.0f;
  auto scaleOf = [&](unsigned t) {
    const unsigned c = m.getChartIdx(t, unit);
    // kInvalidId marks the cache as unset, so a triangle carrying that value as its chart index is
    // looked up afresh each time.
    if (c != lastChart || lastChart == kInvalidId) {
      auto it = scales.find(c);
      lastScale = it == scales.end() ? 0.0f : it->second;
      lastChart = c;
    }
    return lastScale;
  };
  auto store = [&](unsigned t) {
    Vec2<double> pair;
    distortionPair(m, unit, t, scaleOf(t), pair.x, pair.y);
    m.setTriangleDistortion(t, pair, unit);
  };
  if (chart) {
    for (unsigned t : chart->triangles)
      if (validTriangle(m, t)) store(t);
  } else {
    for (unsigned t : m.triangles()) store(t);
  }
}

void computeTriangleDistortion(std::shared_ptr<IUVMesh> mesh, unsigned int unit,
                               std::shared_ptr<Chart> chart) {
  computeTriangleDistortionPairs(std::move(mesh), unit, std::move(chart));
}

float computeChartDistortion(std::shared_ptr<IUVMesh> mesh, unsigned int unit, std::shared_ptr<Chart> chart) {
  if (!mesh || !chart) return 0.0f;
  computeTriangleDistortion(mesh, unit, chart);
  if (!mesh->hasTriangleDistortion(unit)) return 0.0f;
  const IUVMesh& m = *mesh;
  float sum = 0.0f;
  for (unsigned t : chart->triangles) {
    if (!validTriangle(m, t)) continue;
    const double v = m.getBlendedTriangleDistortion(t, 1.0, 10000.0, unit);
    // DBL_MAX does not fit in a float and would spoil the sum, so such a triangle is left out.
    if (v == DBL_MAX) continue;
    sum += float(v);
  }
  return sum;
}

float computeGlobalDistortion(std::shared_ptr<IUVMesh> mesh, unsigned int unit) {
  if (!mesh) return 0.0f;
  computeTriangleDistortion(mesh, unit, nullptr);
  if (!mesh->hasTriangleDistortion(unit)) return 0.0f;
  const IUVMesh& m = *mesh;
  double sum = 0.0;
  for (unsigned t : m.triangles()) sum += m.getBlendedTriangleDistortion(t, 0.5, 1.0, unit);
  return float(sum);
}

}  // namespace orb::uv::utils
