/*
 * Moves charts between a full mesh and small meshes of their own, and edits UV connectivity along
 * edges. Splitting copies each chart's triangles in list order, and merging relies on that order:
 * triangle i of a per-chart mesh is matched with chart->triangles[i] of the target. Both
 * directions use old-to-new id maps, so corners that shared a point, normal, coordinate or UV
 * point within a chart share its copy too. Merging rebuilds the target's UVs for the unit from
 * nothing, so it first saves the charts that have no usable mesh. The edge functions hand their
 * work to the splitter class and the shared edge merge.
 */
#include "orbuv/tools/ChartMeshes.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/segmentation/UVEditorEdgeSplitter.h"
#include "orbuv/tools/SplitIndices.h"

namespace orb::uv::utils {

namespace {

using Vec2f = orb::math::Vec2<float>;
using Vec3u = orb::math::Vec3<unsigned>;

// Slots of an old-to-new map over ids 0..maxId (maxId none gives an empty map).
std::size_t mapSize(unsigned maxId) { return maxId == kInvalidId ? 0 : std::size_t(maxId) + 1; }

// Looks an id up in an old-to-new map, adding the copy on first use.
template <class Make>
unsigned mapId(std::vector<unsigned>& map, unsigned id, Make make) {
  // An id beyond the map gets a new copy on each call and is not remembered, so such corners share
  // nothing.
  if (id >= map.size()) return make();
  // kInvalidId marks an id not copied yet. If point 7 is first copied as 0, the next corner that
  // uses point 7 gets 0 back and adds nothing.
  if (map[id] == kInvalidId) map[id] = make();
  return map[id];
}

// What the split copies of one texture unit.
struct UnitCopy {
  // The flags are read from the source once per unit, so the corner loop does not ask for them
  // again. uvPointFeatures is set only together with uvTriangles, since the features are reached
  // through UV points.
  unsigned unit = 0;
  bool explicitTexCoords = false;
  bool uvTriangles = false;
  bool uvPointFeatures = false;
  bool chartIdx = false;
  std::vector<unsigned> texCoordMap;  // by texture coordinate id, or by point id without explicit indices
  std::vector<unsigned> uvPointMap;
};

}  // namespace

// Results are stored under the chart's id and replace an entry already there. On failure the entry
// of the failing chart is removed, while the meshes of charts done earlier stay in the map.
bool splitIntoMeshesPerChart(std::shared_ptr<const IUVMesh> mesh,
                             const std::vector<std::shared_ptr<Chart>>& charts,
                             std::map<unsigned int, std::shared_ptr<IUVMesh>>& meshes,
                             const std::vector<unsigned int>& units) {
  if (!mesh) return false;
  for (unsigned u : units)
    if (u >= kNumTextureUnits) return false;
  const IUVMesh& src = *mesh;

  // The maps span the whole source mesh but are allocated once. After each chart only the entries
  // it touched are cleared, so the cost per chart follows its size and not that of the mesh.
  std::vector<unsigned> pointMap(mapSize(src.maxPointId()), kInvalidId);
  const bool explicitNormals = src.hasNormals() && src.hasNormalIndices();
  std::vector<unsigned> normalMap(src.hasNormals() ? mapSize(src.maxNormalId()) : 0, kInvalidId);
  // Each unit once, in the order first listed (a repeated unit would be copied twice over).
  std::vector<unsigned> distinctUnits;
  for (unsigned u : units)
    if (std::find(distinctUnits.begin(), distinctUnits.end(), u) == distinctUnits.end())
      distinctUnits.push_back(u);
  std::vector<UnitCopy> copies(distinctUnits.size());
  bool allExplicit = true;
  for (std::size_t i = 0; i < distinctUnits.size(); ++i) {
    UnitCopy& c = copies[i];
    c.unit = distinctUnits[i];
    c.explicitTexCoords = src.hasExplicitTexCoordIndices(c.unit);
    allExplicit = allExplicit && c.explicitTexCoords;
    c.uvTriangles = src.hasUVTriangles(c.unit);
    c.uvPointFeatures = c.uvTriangles && src.hasUVPointFeatures(c.unit);
    c.chartIdx = src.hasChartIdxArray(c.unit);
    // Without explicit indices a coordinate is identified by its point, so the map then needs one
    // slot per point id.
    c.texCoordMap.assign(c.explicitTexCoords ? mapSize(src.maxTexCoordId(c.unit)) : pointMap.size(),
                         kInvalidId);
    if (c.uvTriangles) c.uvPointMap.assign(mapSize(src.maxUVPointId()), kInvalidId);
  }
  const bool edgeFeatures = src.hasEdgeFeatures();
  const bool faceIdx = src.hasTriangleFaceIdxArray();

  std::vector<unsigned> newTriangles;  // new triangle i -> its id in the per-chart mesh
  for (const auto& chart : charts) {
    if (!chart) continue;
    const std::vector<unsigned>& tris = chart->triangles;
    // The whole list is checked before anything is built, so the copy loop can read the corners of
    // each listed triangle without further tests.
    for (unsigned t : tris)
      if (!src.isValidTriangle(t)) {
        meshes.erase(chart->id);
        return false;
      }

    auto out = std::make_shared<UVMesh>(3);
    // Stored before it is filled, which is why a later failure has to erase the entry again.
    meshes[chart->id] = out;
    out->createNormalIndices();
    for (const UnitCopy& c : copies) {
      out->createTexCoordIndices(c.unit);
      if (c.uvTriangles) out->createUVTriangles(c.unit, true);
      if (c.chartIdx) out->createChartIdxArray(c.unit);
    }
    // Only an estimate: the loop adds one point per distinct point id, while uvPoints counts UV
    // points, of which a point on a seam can have several.
    out->reservePoints(static_cast<unsigned>(chart->uvPoints.size()));
    out->reserveTriangles(static_cast<unsigned>(tris.size()));

    newTriangles.clear();
    newTriangles.reserve(tris.size());
    bool failed = false;
    std::vector<Vec3u> texIds(copies.size()), uvIds(copies.size());
    for (unsigned t : tris) {
      Vec3u points, normals;
      // Reset for each triangle, because a corner without a UV point leaves its slot unwritten and
      // would otherwise keep the id from the previous triangle. The slots of texIds need no reset,
      // as both branches write them for each corner.
      std::fill(uvIds.begin(), uvIds.end(), Vec3u(kInvalidId, kInvalidId, kInvalidId));
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned corner = 3 * t + k;
        const unsigned p = src.edgeStart(corner);
        // The sharing ends at the chart border: a point on a seam between two charts is copied
        // once into each of their meshes.
        points[k] = mapId(pointMap, p, [&] { return out->addPoint(src.point(p)); });
        // Without normal indices n is kInvalidId, which lies past the map, so the corner takes the
        // fallback below and gets its own copy of the triangle normal.
        const unsigned n = explicitNormals ? src.edgeStartNormalId(corner) : kInvalidId;
        if (n < normalMap.size())
          normals[k] = mapId(normalMap, n, [&] { return out->addNormal(src.normal(n)); });
        else
          normals[k] = out->addNormal(src.triangleNormal(t, true));
        for (std::size_t i = 0; i < copies.size(); ++i) {
          UnitCopy& c = copies[i];
          if (c.explicitTexCoords) {
            const unsigned id = src.edgeStartTexCoordId(corner, c.unit);
            if (src.isValidTexCoord(id, c.unit))
              texIds[i][k] = mapId(c.texCoordMap, id,
                                   [&] { return out->addTexCoord(src.texCoord(id, c.unit), c.unit); });
            else
              texIds[i][k] = out->addTexCoord(Vec2f(0.0f, 0.0f), c.unit);
          } else {
            texIds[i][k] =
                mapId(c.texCoordMap, p, [&] { return out->addTexCoord(Vec2f(0.0f, 0.0f), c.unit); });
          }
          if (c.uvTriangles) {
            const unsigned uv = src.edgeUVPoint(corner, c.unit);
            if (uv < c.uvPointMap.size()) {
              // The new UV point hangs on the copied point, so the point has to be mapped before
              // this. Later corners with the same UV point reuse the id and keep the first
              // corner's point.
              const unsigned np = points[k];
              uvIds[i][k] = mapId(c.uvPointMap, uv, [&] { return out->addUVPoint(np); });
            }
          }
        }
      }
      const unsigned nt = out->addTriangle(points);
      if (nt == kInvalidId) {
        failed = true;
        break;
      }
      // Runs parallel to tris: newTriangles[i] is the copy of tris[i]. The feature and face index
      // loops below depend on that pairing.
      newTriangles.push_back(nt);
      out->setNormalIndices(nt, normals);
      for (std::size_t i = 0; i < copies.size(); ++i) {
        const UnitCopy& c = copies[i];
        out->setTexCoordIndices(nt, texIds[i], c.unit, false);
        if (c.uvTriangles) out->setUVTriangle(nt, uvIds[i].x, uvIds[i].y, uvIds[i].z, c.unit);
        // All copied triangles get chart 0, which mergeChartMeshes reads as "no chart yet" and
        // replaces with a new number.
        if (c.chartIdx) out->setChartIdx(nt, c.unit, 0);
      }
    }

    if (!failed) {
      out->buildNeighborInfo(true, true);
      // Corner order is kept by the copy, so half-edge k of the new triangle corresponds to
      // half-edge k of the old one and the features carry over by position.
      if (edgeFeatures) {
        out->createEdgeFeatures();
        for (std::size_t i = 0; i < newTriangles.size(); ++i)
          for (unsigned k = 0; k < 3; ++k)
            out->setEdgeFeature(3 * newTriangles[i] + k, src.edgeFeature(3 * tris[i] + k));
      }
      for (const UnitCopy& c : copies) {
        if (!c.uvPointFeatures) continue;
        out->createUVPointFeatures(c.unit);
        for (std::size_t i = 0; i < newTriangles.size(); ++i)
          for (unsigned k = 0; k < 3; ++k) {
            // The UV points are paired through their corners, as the maps hold no list of pairs.
            // Corners that share a UV point write the same feature again, which does no harm.
            const unsigned from = src.edgeUVPoint(3 * tris[i] + k, c.unit);
            const unsigned to = out->edgeUVPoint(3 * newTriangles[i] + k, c.unit);
            if (from != kInvalidId && to != kInvalidId)
              out->setUVPointFeature(to, src.getUVPointFeature(from, c.unit), c.unit);
          }
      }
      if (faceIdx) {
        out->createTriangleFaceIdxArray();
        for (std::size_t i = 0; i < newTriangles.size(); ++i)
          out->setTriangleFaceIdx(newTriangles[i], src.getTriangleFaceIdx(tris[i]));
      }
    }

    // Reset only the map entries this chart wrote.
    for (unsigned t : tris)
      for (unsigned k = 0; k < 3; ++k) {
        // Walks the same corners and ids as the copy loop. A map added there has to be cleared
        // here too, or the next chart would pick up ids that belong to this chart's mesh.
        const unsigned corner = 3 * t + k;
        const unsigned p = src.edgeStart(corner);
        if (p < pointMap.size()) pointMap[p] = kInvalidId;
        if (explicitNormals) {
          const unsigned n = src.edgeStartNormalId(corner);
          if (n < normalMap.size()) normalMap[n] = kInvalidId;
        }
        for (UnitCopy& c : copies) {
          // The key must be chosen by the same rule as in the copy: the coordinate id with
          // explicit indices, else the point id.
          const unsigned id = c.explicitTexCoords ? src.edgeStartTexCoordId(corner, c.unit) : p;
          if (id < c.texCoordMap.size()) c.texCoordMap[id] = kInvalidId;
          if (c.uvTriangles) {
            const unsigned uv = src.edgeUVPoint(corner, c.unit);
            if (uv < c.uvPointMap.size()) c.uvPointMap[uv] = kInvalidId;
          }
        }
      }
    if (failed) {
      meshes.erase(chart->id);
      return false;
    }
    if (!allExplicit) return false;
  }
  return true;
}

namespace {

// The UVs of one corner of a chart whose per-chart result is missing, kept across the rebuild.
struct KeptCorner {
  unsigned texCoordId = kInvalidId;  // old id (identifies shared coordinates)
  Vec2f position;
  unsigned uvPoint = kInvalidId;  // old UV point (identifies shared UV points)
  unsigned feature = 0;
};

// Corner j of triangles[i] is at corners[3 * i + j], so each triangle kept must add exactly three
// corners.
struct KeptChart {
  unsigned id = 0;
  bool fixed = false;
  std::vector<unsigned> triangles;
  std::vector<KeptCorner> corners;  // 3 per triangle
};

// Deciding what to save and what to copy both go through this test, so a chart found in the list
// is either restored or replaced, not both.
bool usableChartMesh(const std::shared_ptr<IUVMesh>& m, unsigned unit) {
  return m && m->hasTriangles() && m->hasTexCoords(unit) && m->hasUVTriangles(unit);
}

}  // namespace

// Works in four steps: save the UVs of charts without a usable mesh, clear the unit, copy in the
// per-chart meshes, then restore the saved charts. Only UV data, features and chart indices of the
// unit are written; points and triangles of the target stay as they are. Charts in fixedChartIds
// keep their number and the others are numbered above the largest fixed id.
bool mergeChartMeshes(const std::map<unsigned int, std::shared_ptr<IUVMesh>>& meshes,
                      const std::vector<std::shared_ptr<Chart>>& charts, std::shared_ptr<IUVMesh> target,
                      unsigned int unit, const std::set<unsigned int>& fixedChartIds) {
  if (!target || unit >= kNumTextureUnits) return false;
  IUVMesh& dst = *target;

  // The chart of an id: at its position in the list, else found by id.
  std::unordered_map<unsigned, const Chart*> chartById;
  for (const auto& c : charts)
    if (c) chartById.emplace(c->id, c.get());
  auto chartOf = [&](unsigned id) -> const Chart* {
    if (id < charts.size() && charts[id] && charts[id]->id == id) return charts[id].get();
    auto it = chartById.find(id);
    return it == chartById.end() ? nullptr : it->second;
  };

  // Charts without a usable per-chart mesh keep their UVs: remember them before the rebuild.
  std::vector<KeptChart> kept;
  // These are read before the unit is cleared, since they describe the old UVs that the saving
  // loop reads.
  const bool hadTexCoords = dst.hasTexCoords(unit);
  const bool hadUVTriangles = dst.hasUVTriangles(unit);
  const bool hasFeatures = dst.hasUVPointFeatures(unit);
  if (hadTexCoords) {
    std::set<unsigned> seen;
    for (const auto& c : charts) {
      // With a repeated chart id only the first chart in the list is saved, so its triangles are
      // not restored twice.
      if (!c || !seen.insert(c->id).second) continue;
      auto it = meshes.find(c->id);
      if (it != meshes.end() && usableChartMesh(it->second, unit)) continue;
      KeptChart k;
      k.id = c->id;
      k.fixed = fixedChartIds.count(c->id) != 0;
      for (unsigned t : c->triangles) {
        if (!dst.isValidTriangle(t)) continue;
        k.triangles.push_back(t);
        for (unsigned j = 0; j < 3; ++j) {
          KeptCorner corner;
          // A corner without a valid coordinate is saved with kInvalidId and comes back as a
          // separate (0, 0) coordinate.
          corner.texCoordId = dst.edgeStartTexCoordId(3 * t + j, unit);
          if (dst.isValidTexCoord(corner.texCoordId, unit))
            corner.position = dst.texCoord(corner.texCoordId, unit);
          else
            corner.texCoordId = kInvalidId;
          if (hadUVTriangles) {
            corner.uvPoint = dst.edgeUVPoint(3 * t + j, unit);
            if (corner.uvPoint != kInvalidId && hasFeatures)
              corner.feature = dst.getUVPointFeature(corner.uvPoint, unit);
          }
          k.corners.push_back(corner);
        }
      }
      // A chart with no valid triangle is dropped here, so it uses up no chart number in the
      // restoring loop.
      if (!k.triangles.empty()) kept.push_back(std::move(k));
    }
  }

  // Must come after the saving loop, which is the last reader of the old UVs.
  if (!dst.deleteUVTriangles(unit)) return false;
  dst.createUVTriangles(unit, true);
  if (dst.hasTexCoords(unit) && !dst.deleteTexCoords(unit)) return false;
  dst.createTexCoordIndices(unit);
  const bool features = dst.hasUVPointFeatures(unit);

  // The highest chart number given out so far. With fixed ids {2, 5} it starts at 5, so new
  // numbers begin at 6 and cannot meet a fixed one.
  unsigned offset = fixedChartIds.empty() ? 0 : *fixedChartIds.rbegin();
  // Plain names, not a structured binding: the lambdas below capture them.
  for (const auto& entry : meshes) {
    const unsigned id = entry.first;
    const auto& m = entry.second;
    const Chart* chart = chartOf(id);
    if (!chart || !usableChartMesh(m, unit)) continue;
    const bool fixed = fixedChartIds.count(id) != 0;
    const unsigned maxChart = m->getMaxChartId(unit);
    // For offset 5 and a mesh whose largest local chart is 2, locals 1 and 2 become 6 and 7, and
    // triangles with local 0 share 8.
    const unsigned freshChart = offset + maxChart + 1;  // for per-chart triangles without a chart
    bool usedFresh = false;
    const bool copyFeatures = features && m->hasUVPointFeatures(unit);
    // New maps for each mesh, so no coordinate or UV point is shared between two charts even when
    // their positions are equal.
    std::vector<unsigned> texMap(mapSize(m->maxTexCoordId(unit)), kInvalidId);
    std::vector<unsigned> uvMap(mapSize(m->maxUVPointId()), kInvalidId);
    // The smaller of the two counts bounds the pairing, so a per-chart mesh that gained or lost
    // triangles is copied only as far as both sides have an entry.
    const std::size_t n = std::min<std::size_t>(m->triangleSlots(), chart->triangles.size());
    for (unsigned i = 0; i < n; ++i) {
      if (!m->isValidTriangle(i)) continue;
      const unsigned t = chart->triangles[i];
      if (!dst.isValidTriangle(t)) continue;
      Vec3u tex, uvs;
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned corner = 3 * i + k;
        const unsigned id0 = m->edgeStartTexCoordId(corner, unit);
        if (m->isValidTexCoord(id0, unit))
          tex[k] = mapId(texMap, id0, [&] { return dst.addTexCoord(m->texCoord(id0, unit), unit); });
        else
          tex[k] = dst.addTexCoord(Vec2f(0.0f, 0.0f), unit);
        const unsigned uv0 = m->edgeUVPoint(corner, unit);
        // The UV point is attached to the target's own point at this corner. The point ids of the
        // per-chart mesh mean nothing in the target.
        const unsigned point = dst.edgeStart(3 * t + k);
        // A missing UV point lies past the map and stays kInvalidId, so the feature copy below
        // passes over that corner.
        uvs[k] = uv0 < uvMap.size() ? mapId(uvMap, uv0, [&] { return dst.addUVPoint(point); }) : kInvalidId;
      }
      dst.setTexCoordIndices(t, tex, unit, false);
      dst.setUVTriangle(t, uvs.x, uvs.y, uvs.z, unit);
      if (copyFeatures)
        for (unsigned k = 0; k < 3; ++k) {
          const unsigned uv0 = m->edgeUVPoint(3 * i + k, unit);
          if (uv0 != kInvalidId && uvs[k] != kInvalidId)
            dst.setUVPointFeature(uvs[k], m->getUVPointFeature(uv0, unit), unit);
        }
      // A fixed chart gives its own id to all its triangles and drops any local numbering.
      unsigned chartIdx = id;
      if (!fixed) {
        const unsigned local = m->getChartIdx(i, unit);
        if (local == 0) {
          chartIdx = freshChart;
          usedFresh = true;
        } else {
          chartIdx = local + offset;
        }
      }
      dst.setChartIdx(t, unit, chartIdx);
    }
    // Moves past the numbers just used. Three unfixed meshes that hold only chart 0, starting from
    // offset 0, get 1, 2 and 3. Fixed meshes advance it by their local maximum too, which can
    // leave gaps in the numbering but no duplicates.
    offset += maxChart + (usedFresh ? 1u : 0u);
  }

  // Restore the charts that had no per-chart result.
  for (const KeptChart& k : kept) {
    // Keyed by the old ids, which no longer exist in the target but still tell which corners
    // shared a coordinate or UV point. The maps are new for each chart, so sharing across two
    // saved charts is not restored.
    std::unordered_map<unsigned, unsigned> texMap, uvMap;
    // For a fixed chart kInvalidId means "do not write an index", so its triangles keep the one
    // the target holds. The others continue the numbering: after offset 7 the first gets 8.
    const unsigned chartIdx = k.fixed ? kInvalidId : ++offset;
    for (std::size_t i = 0; i < k.triangles.size(); ++i) {
      const unsigned t = k.triangles[i];
      Vec3u tex, uvs(kInvalidId, kInvalidId, kInvalidId);
      for (unsigned j = 0; j < 3; ++j) {
        const KeptCorner& c = k.corners[3 * i + j];
        if (c.texCoordId == kInvalidId) {
          tex[j] = dst.addTexCoord(Vec2f(0.0f, 0.0f), unit);
        } else {
          auto it = texMap.find(c.texCoordId);
          if (it == texMap.end()) it = texMap.emplace(c.texCoordId, dst.addTexCoord(c.position, unit)).first;
          tex[j] = it->second;
        }
        if (c.uvPoint != kInvalidId) {
          auto it = uvMap.find(c.uvPoint);
          if (it == uvMap.end())
            it = uvMap.emplace(c.uvPoint, dst.addUVPoint(dst.edgeStart(3 * t + j))).first;
          uvs[j] = it->second;
        }
      }
      dst.setTexCoordIndices(t, tex, unit, false);
      dst.setUVTriangle(t, uvs.x, uvs.y, uvs.z, unit);
      if (features)
        for (unsigned j = 0; j < 3; ++j)
          if (uvs[j] != kInvalidId) dst.setUVPointFeature(uvs[j], k.corners[3 * i + j].feature, unit);
      if (chartIdx != kInvalidId) dst.setChartIdx(t, unit, chartIdx);
    }
  }
  return true;
}

// After a successful split the face indices, if the mesh has them, serve as the triangle groups
// for the consolidation step. Without them the split stays as made.
void splitEdges(std::shared_ptr<IUVMesh> mesh, const std::vector<unsigned int>& halfEdges,
                const std::vector<unsigned int>& partners, unsigned int unit) {
  if (!mesh) return;
  auto splitter = std::make_shared<orbUVEditorEdgeSplitter>(mesh, unit);
  if (splitter->split(halfEdges, partners) && mesh->hasTriangleFaceIdxArray()) {
    // The lambda holds a plain pointer, which is enough because the mesh parameter keeps the
    // object alive for the whole call.
    const IUVMesh* m = mesh.get();
    splitter->consolidateSplitRegardingTriangleGroup(halfEdges,
                                                     [m](unsigned t) { return m->getTriangleFaceIdx(t); });
  }
}

// Like splitEdges, but the caller decides the grouping: groupOf maps a triangle id to its group,
// and face indices play no part.
void splitEdgesPreservingTriangleGroup(std::shared_ptr<IUVMesh> mesh,
                                       const std::vector<unsigned int>& halfEdges,
                                       const std::vector<unsigned int>& partners, unsigned int unit,
                                       std::function<unsigned int(unsigned int)> groupOf) {
  if (!mesh) return;
  auto splitter = std::make_shared<orbUVEditorEdgeSplitter>(mesh, unit);
  if (splitter->split(halfEdges, partners))
    splitter->consolidateSplitRegardingTriangleGroup(halfEdges, groupOf);
}

void mergeEdges(std::shared_ptr<IUVMesh> mesh, const std::vector<unsigned int>& halfEdges,
                unsigned int unit) {
  if (!mesh || !mesh->hasUVTriangles(unit)) return;
  IUVMesh* m = mesh.get();
  // The merge is written against a getter and a setter for the id at a half-edge. Passing the UV
  // point accessors of this unit makes it join UV points and not mesh points.
  orbRawMeshTools::mergeEdges(
      mesh, halfEdges, [m, unit](unsigned e) { return m->edgeUVPoint(e, unit); },
      [m, unit](unsigned e, unsigned uv) { m->setEdgeUVPoint(e, uv, unit, true); }, unit, true);
}

bool isTriangleDegenerate(const orb::math::Vec2<double>& a, const orb::math::Vec2<double>& b,
                          const orb::math::Vec2<double>& c) {
  // Compares twice the triangle's area with a fixed limit, so the result depends on size as well
  // as shape: a right triangle with legs of 0.001 gives 1e-6 and passes, one with legs of 0.00001
  // gives 1e-10 and counts as degenerate. Corner order does not matter, because the sign is
  // dropped.
  return std::fabs((a.y - b.y) * (c.x - b.x) - (c.y - b.y) * (a.x - b.x)) < 1e-8;
}

}  // namespace orb::uv::utils
