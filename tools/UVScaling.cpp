#include "orbuv/tools/UVScaling.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/ChartMeasures.h"
#include "orbuv/tools/MeshMeasures.h"
#include "parametrization/TexCoordSharing.h"
#include "polykit/BitField.h"

namespace orb::uv::utils {

namespace {

using Vec2f = orb::math::Vec2<float>;

constexpr double kMinArea = 1e-7;

bool isFinite(const Vec2f& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Multiplies each texture coordinate that a valid triangle references, once, by factorOf(chart index
// of the first triangle that references it).
template <class FactorOf>
void scaleTexCoordsByChart(IUVMesh& m, unsigned unit, const FactorOf& factorOf) {
  if (!m.hasTexCoords(unit)) return;
  const unsigned maxId = m.maxTexCoordId(unit);
  if (maxId == kInvalidId) return;
  orb::geometry::BitField done(std::size_t(maxId) + 1);
  const unsigned slots = m.texCoordSlots(unit);
  for (unsigned t : m.triangles()) {
    const orb::math::Vec3<unsigned>& ids = m.texCoordTriIndices(t, unit);
    float factor = 0.0f;
    bool haveFactor = false;
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned id = ids[k];
      if (id >= slots || id >= done.size() || !done.testAndSet(id)) continue;
      if (!haveFactor) {
        factor = factorOf(m.getChartIdx(t, unit));
        haveFactor = true;
      }
      m.texCoord(id, unit) *= factor;
    }
  }
}

// The factor that takes a chart from ratio `current` to `target`; 1 when either is not positive
// and finite or the result would not be finite.
float factorToRatio(float current, float target) {
  if (!(current > 0.0f) || !std::isfinite(current) || !(target > 0.0f) || !std::isfinite(target)) return 1.0f;
  const float f = std::sqrt(current / target);
  return std::isfinite(f) ? f : 1.0f;
}

}  // namespace

void scaleChartToRatio(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<Chart> chart, unsigned unit,
                       double ratio) {
  if (!mesh || !chart) return;
  orbRawMeshTools::calculateChartArea(chart, unit);
  const float uvArea = chart->uvArea;
  const float area3D = chart->area3D;
  if (double(uvArea) < kMinArea && double(area3D) > kMinArea) return;
  const float r = static_cast<float>(ratio);
  if (!(r > 0.0f) || !std::isfinite(r)) return;
  if (unit >= kNumTextureUnits || !mesh->hasTexCoords(unit)) return;

  const float f = std::sqrt(area3D / uvArea / r);
  // A coordinate that several UV points of the chart share is scaled once.
  std::unordered_set<unsigned> scaled;
  detail::moveUVPointsOnce(
      *mesh, chart->uvPoints, unit, [&scaled](unsigned id) { return scaled.insert(id).second; },
      [f](unsigned, const Vec2f& old) {
        const Vec2f p = old * f;
        return isFinite(p) ? p : Vec2f(0.0f, 0.0f);
      });
  chart->uvArea = area3D / r;
}

bool scaleCharts(std::shared_ptr<IUVMesh> mesh, unsigned unit, const std::vector<float>& factors) {
  if (!mesh) return true;
  scaleTexCoordsByChart(
      *mesh, unit, [&factors](unsigned chart) { return chart < factors.size() ? factors[chart] : 1.0f; });
  return true;
}

bool scaleChartsToRatio(std::shared_ptr<IUVMesh> mesh, float ratio, unsigned unit) {
  if (!mesh || !(ratio > 0.0f) || !std::isfinite(ratio)) return false;
  std::map<unsigned, float> ratios;
  if (!calcChartAreaRatios(mesh, unit, ratios)) return false;
  std::map<unsigned, float> factors;
  for (const auto& entry : ratios) factors[entry.first] = factorToRatio(entry.second, ratio);
  scaleTexCoordsByChart(*mesh, unit, [&factors](unsigned chart) {
    const auto it = factors.find(chart);
    return it == factors.end() ? 1.0f : it->second;
  });
  return true;
}

bool scaleChartsToRatios(std::shared_ptr<IUVMesh> mesh, const std::map<unsigned, float>& targets,
                         unsigned unit) {
  if (!mesh) return false;
  std::map<unsigned, float> ratios;
  if (!calcChartAreaRatios(mesh, unit, ratios)) return false;
  std::map<unsigned, float> factors;
  for (const auto& entry : targets) {
    const auto it = ratios.find(entry.first);
    if (it != ratios.end()) factors[entry.first] = factorToRatio(it->second, entry.second);
  }
  if (factors.empty()) return true;
  scaleTexCoordsByChart(*mesh, unit, [&factors](unsigned chart) {
    const auto it = factors.find(chart);
    return it == factors.end() ? 1.0f : it->second;
  });
  return true;
}

std::shared_ptr<UVTrafo> getNormalizeTrafo(bool uniform, bool scaleU, bool scaleV, float marginU,
                                           float marginV, const UVBox2f& box) {
  if (box.max.x < box.min.x) return nullptr;
  const float wU = box.max.x - box.min.x;
  const float wV = box.max.y - box.min.y;
  if (wU < 0.0f || wV < 0.0f) return nullptr;
  if (!isFinite(box.min) || !isFinite(box.max) || !std::isfinite(wU) || !std::isfinite(wV)) return nullptr;
  if (!std::isfinite(marginU) || !std::isfinite(marginV) || marginU >= 0.5f || marginV >= 0.5f)
    return nullptr;

  const float cU = wU > 0.0f ? (1.0f - 2.0f * marginU) / wU : 1.0f;
  const float cV = wV > 0.0f ? (1.0f - 2.0f * marginV) / wV : 1.0f;
  float sx = 1.0f, sy = 1.0f;
  if (uniform) {
    sx = sy = cV < cU ? cV : cU;
  } else {
    if (!scaleU && !scaleV) return nullptr;
    if (scaleU) sx = cU;
    if (scaleV) sy = cV;
  }
  if (!std::isfinite(sx) || !std::isfinite(sy)) return nullptr;

  auto trafo = std::make_shared<orb2DTrafoComposition<float>>();
  trafo->append(std::make_shared<orb2DScaling<float>>(sx, sy, box.min.x, box.min.y));
  trafo->append(std::make_shared<orb2DTranslation<float>>(marginU - box.min.x, marginV - box.min.y));
  return trafo;
}

std::shared_ptr<UVTrafo> getNormalizeTrafo(bool uniform, bool scaleU, bool scaleV, unsigned padding,
                                           const std::pair<unsigned, unsigned>& textureSize,
                                           const UVBox2f& box) {
  if (textureSize.first == 0 || textureSize.second == 0) return nullptr;
  const float marginU = float(padding) / float(textureSize.first);
  const float marginV = float(padding) / float(textureSize.second);
  return getNormalizeTrafo(uniform, scaleU, scaleV, marginU, marginV, box);
}

std::shared_ptr<UVTrafo> getNormalizeTrafo(bool uniform, bool scaleU, bool scaleV, unsigned padding,
                                           const std::pair<unsigned, unsigned>& textureSize,
                                           const std::vector<std::shared_ptr<Chart>>& charts) {
  UVBox2f box;
  calcTexCoordBoundingBox(box, charts);
  return getNormalizeTrafo(uniform, scaleU, scaleV, padding, textureSize, box);
}

bool normalize(bool uniform, bool scaleU, bool scaleV, unsigned padding,
               const std::pair<unsigned, unsigned>& textureSize,
               const std::vector<std::shared_ptr<Chart>>& charts) {
  std::shared_ptr<UVTrafo> trafo = getNormalizeTrafo(uniform, scaleU, scaleV, padding, textureSize, charts);
  if (!trafo) return false;
  transformUVs(trafo, charts);
  return true;
}

namespace {

Vec2f applied(const UVTrafo& trafo, Vec2f p) {
  trafo.apply(p);
  return p;
}

}  // namespace

void transformUVs(std::shared_ptr<const UVTrafo> trafo, const std::vector<std::shared_ptr<Chart>>& charts) {
  if (!trafo) return;
  // One transformation for the whole list: a coordinate shared by UV points of one or several
  // listed charts moves once. The coordinates met so far, per mesh and unit.
  std::unordered_map<const IUVMesh*, std::unordered_map<unsigned, orb::geometry::BitField>> moved;
  for (const auto& chart : charts) {
    if (!chart || !chart->mesh || !chart->mesh->hasExplicitTexCoordIndices(chart->textureUnit)) continue;
    IUVMesh& m = *chart->mesh;
    const unsigned unit = chart->textureUnit;
    if (unit >= kNumTextureUnits || !m.hasTexCoords(unit)) continue;
    orb::geometry::BitField& done = moved[&m][unit];
    if (done.size() < m.texCoordSlots(unit)) done.resize(m.texCoordSlots(unit));
    detail::moveUVPointsOnce(
        m, chart->uvPoints, unit, [&done](unsigned id) { return done.testAndSet(id); },
        [&trafo](unsigned, const Vec2f& p) { return applied(*trafo, p); });
  }
}

void transformUVs(std::shared_ptr<const UVTrafo> trafo, std::shared_ptr<const Chart> chart) {
  if (!trafo || !chart || !chart->mesh) return;
  std::unordered_set<unsigned> moved;
  detail::moveUVPointsOnce(
      *chart->mesh, chart->uvPoints, chart->textureUnit, [&moved](unsigned id) { return moved.insert(id).second; },
      [&trafo](unsigned, const Vec2f& p) { return applied(*trafo, p); });
}

void transformUVs(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<const UVTrafo> trafo, unsigned unit) {
  if (!mesh || !trafo || !mesh->hasTexCoords(unit)) return;
  const unsigned slots = mesh->texCoordSlots(unit);
  for (unsigned id = 0; id < slots; ++id)
    if (mesh->isValidTexCoord(id, unit)) trafo->apply(mesh->texCoord(id, unit));
}

}  // namespace orb::uv::utils
