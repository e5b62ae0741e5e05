#pragma once

#include <memory>
#include <vector>

#include "polykit/Export.h"
#include "polykit/Ids.h"
#include "polykit/Math.h"

namespace orb::geometry {

// A curve in a 2D parameter space with control points (x, y, w): Cartesian position and weight.
// This stand-in supports degree 1 (a weighted polyline): between knots u_i and u_{i+1} the point is
// the rational blend of control points i and i+1, so every span is a straight segment.
// Default knots are 0, 1, ..., n-1 (one per control point).
template <class P>
class NURBSCurve {
 public:
  using Scalar = double;
  using Point2 = orb::math::Vec2<double>;

  NURBSCurve() = default;
  explicit NURBSCurve(std::vector<P> controlPoints) : m_points(std::move(controlPoints)) {
    m_knots.resize(m_points.size());
    for (std::size_t i = 0; i < m_knots.size(); ++i) m_knots[i] = double(i);
  }
  // knots: one non-decreasing parameter per control point.
  NURBSCurve(std::vector<P> controlPoints, std::vector<double> knots)
      : m_points(std::move(controlPoints)), m_knots(std::move(knots)) {
    if (m_knots.size() != m_points.size()) {
      m_knots.resize(m_points.size());
      for (std::size_t i = 0; i < m_knots.size(); ++i) m_knots[i] = double(i);
    }
  }
  virtual ~NURBSCurve() = default;

  unsigned degree() const { return 1; }
  unsigned numControlPoints() const { return static_cast<unsigned>(m_points.size()); }
  const P& controlPoint(unsigned i) const {
    POLYKIT_ASSERT(i < m_points.size());
    return m_points[i];
  }
  const std::vector<double>& knots() const { return m_knots; }
  bool isEmpty() const { return m_points.empty(); }
  double paramStart() const { return m_knots.empty() ? 0.0 : m_knots.front(); }
  double paramEnd() const { return m_knots.empty() ? 0.0 : m_knots.back(); }

  // Curve point at parameter u (clamped to the parameter range); (0, 0) for an empty curve.
  Point2 evaluate(double u) const {
    if (m_points.empty()) return {};
    if (m_points.size() == 1 || u <= m_knots.front()) return cartesian(0);
    const std::size_t last = m_points.size() - 1;
    if (u >= m_knots[last]) return cartesian(last);
    std::size_t i = 0;
    while (i + 1 < last && u >= m_knots[i + 1]) ++i;
    const double span = m_knots[i + 1] - m_knots[i];
    const double a = span > 0.0 ? (u - m_knots[i]) / span : 0.0;
    const double w0 = (1.0 - a) * weight(i), w1 = a * weight(i + 1);
    const double w = w0 + w1;
    if (!(w != 0.0)) return cartesian(i);
    const Point2 p0 = cartesian(i), p1 = cartesian(i + 1);
    return {(w0 * p0.x + w1 * p1.x) / w, (w0 * p0.y + w1 * p1.y) / w};
  }

  // The closest point of the curve to query: its parameter and position. Exact for this curve
  // type, so the tolerances (parameter and distance) are not needed; useStartParameter (start the
  // search at the given parameter) is accepted for compatibility. False for an empty curve.
  bool findParameter(double& parameter, Point2& point, const Point2& query, double parameterTolerance,
                     double distanceTolerance, bool useStartParameter) const {
    (void)parameterTolerance;
    (void)distanceTolerance;
    (void)useStartParameter;
    if (m_points.empty()) return false;
    if (m_points.size() == 1) {
      parameter = paramStart();
      point = cartesian(0);
      return true;
    }
    double bestD = -1.0;
    for (std::size_t i = 0; i + 1 < m_points.size(); ++i) {
      const Point2 a = cartesian(i), b = cartesian(i + 1);
      const Point2 ab = b - a;
      const double len2 = ab.squaredLength();
      double s = 0.0;
      if (len2 > 0.0) {
        s = (query - a).dot(ab) / len2;
        if (!(s > 0.0)) s = 0.0;  // also NaN
        if (s > 1.0) s = 1.0;
      }
      const Point2 c = a + ab * s;
      const double d = (query - c).squaredLength();
      if (bestD < 0.0 || d < bestD) {
        bestD = d;
        point = c;
        parameter = parameterOf(i, s);
      }
    }
    return true;
  }

 private:
  Point2 cartesian(std::size_t i) const { return {double(m_points[i].x), double(m_points[i].y)}; }
  double weight(std::size_t i) const { return double(m_points[i].z); }
  // Knot parameter of the point at Cartesian fraction s of span i (inverts the rational blend).
  double parameterOf(std::size_t i, double s) const {
    const double w0 = weight(i), w1 = weight(i + 1);
    const double den = w1 * (1.0 - s) + s * w0;
    const double a = den != 0.0 ? s * w0 / den : s;
    return m_knots[i] + a * (m_knots[i + 1] - m_knots[i]);
  }

  std::vector<P> m_points;
  std::vector<double> m_knots;
};

// A trimmed NURBS face: only its trimming topology is modelled. A face owns trimming loops; a loop
// owns curve segments in the face's parameter space; a segment may know the segment on the other
// side of the border it lies on (in the same loop where a periodic face closes up onto itself).
class POLYKIT_API Face {
 public:
  class TrimLoop;

  class POLYKIT_API TrimLoopSegment : public NURBSCurve<orb::math::Vec3<double>> {
   public:
    TrimLoopSegment(std::vector<orb::math::Vec3<double>> controlPoints, std::vector<double> knots);
    ~TrimLoopSegment() override;

    // The segment across the border; null when there is none.
    const TrimLoopSegment* neighbor() const { return m_neighbor; }
    void setNeighbor(const TrimLoopSegment* n) { m_neighbor = n; }
    // The loop that owns the segment and its index there.
    const TrimLoop* loop() const { return m_loop; }
    unsigned index() const { return m_index; }

   private:
    friend class TrimLoop;
    const TrimLoopSegment* m_neighbor = nullptr;
    const TrimLoop* m_loop = nullptr;
    unsigned m_index = kInvalidId;
  };

  class POLYKIT_API TrimLoop {
   public:
    TrimLoop();
    ~TrimLoop();
    TrimLoop(const TrimLoop&) = delete;
    TrimLoop& operator=(const TrimLoop&) = delete;

    int numSegments() const { return static_cast<int>(m_segments.size()); }
    // Null for an index out of range.
    const TrimLoopSegment* segment(int i) const {
      return i >= 0 && i < numSegments() ? m_segments[static_cast<std::size_t>(i)].get() : nullptr;
    }
    TrimLoopSegment* segment(int i) {
      return i >= 0 && i < numSegments() ? m_segments[static_cast<std::size_t>(i)].get() : nullptr;
    }
    // Index of the segment in this loop; kInvalidId for a null segment or one of another loop.
    unsigned segmentIdx(const TrimLoopSegment* s) const {
      return s && s->m_loop == this ? s->m_index : kInvalidId;
    }

    // Appends a degree-1 segment through the points (weights 1, knots 0, 1, 2, ...).
    TrimLoopSegment* addSegment(const std::vector<orb::math::Vec2<double>>& points);
    // Appends a segment with control points (x, y, w) and one knot per control point.
    TrimLoopSegment* addSegment(std::vector<orb::math::Vec3<double>> controlPoints,
                                std::vector<double> knots);

   private:
    std::vector<std::unique_ptr<TrimLoopSegment>> m_segments;
  };

  Face();
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  int numTrimmingLoops() const { return static_cast<int>(m_loops.size()); }
  // Null for an index out of range.
  const TrimLoop* trimmingLoop(int i) const {
    return i >= 0 && i < numTrimmingLoops() ? m_loops[static_cast<std::size_t>(i)].get() : nullptr;
  }
  TrimLoop* trimmingLoop(int i) {
    return i >= 0 && i < numTrimmingLoops() ? m_loops[static_cast<std::size_t>(i)].get() : nullptr;
  }
  TrimLoop* addTrimmingLoop();

 private:
  std::vector<std::unique_ptr<TrimLoop>> m_loops;
};

// A NURBS body: an ordered list of faces (the face index of a mesh triangle indexes it).
class POLYKIT_API Body {
 public:
  using Face = orb::geometry::Face;

  Body();
  ~Body();
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  int numFaces() const { return static_cast<int>(m_faces.size()); }
  // Null for an index out of range, or for a face slot left empty by addEmptyFace().
  Face* face(int i) const {
    return i >= 0 && i < numFaces() ? m_faces[static_cast<std::size_t>(i)].get() : nullptr;
  }
  Face* addFace();
  // Reserves a face index without a face (face(i) is null).
  void addEmptyFace();

 private:
  std::vector<std::unique_ptr<Face>> m_faces;
};

}  // namespace orb::geometry
