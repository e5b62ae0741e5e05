/*
 * Builds a body as nested lists: a body owns faces, a face owns trimming loops and a loop owns
 * curve segments. Adding a face, loop or segment appends it and returns a plain pointer, while
 * ownership stays with the list.
 */
#include "polykit/NURBS.h"

namespace orb::geometry {

Face::TrimLoopSegment::TrimLoopSegment(std::vector<orb::math::Vec3<double>> controlPoints,
                                       std::vector<double> knots)
    : NURBSCurve<orb::math::Vec3<double>>(std::move(controlPoints), std::move(knots)) {}

Face::TrimLoopSegment::~TrimLoopSegment() = default;

Face::TrimLoop::TrimLoop() = default;
Face::TrimLoop::~TrimLoop() = default;

Face::TrimLoopSegment* Face::TrimLoop::addSegment(const std::vector<orb::math::Vec2<double>>& points) {
  std::vector<orb::math::Vec3<double>> cps;
  std::vector<double> knots;
  cps.reserve(points.size());
  knots.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The third component is fixed at 1.0 and the knot is the point's index, so three points give
    // knots 0, 1, 2.
    cps.emplace_back(points[i].x, points[i].y, 1.0);
    knots.push_back(double(i));
  }
  return addSegment(std::move(cps), std::move(knots));
}

Face::TrimLoopSegment* Face::TrimLoop::addSegment(std::vector<orb::math::Vec3<double>> controlPoints,
                                                  std::vector<double> knots) {
  auto s = std::make_unique<TrimLoopSegment>(std::move(controlPoints), std::move(knots));
  s->m_loop = this;
  // Taken before the push, so the first segment gets index 0.
  s->m_index = static_cast<unsigned>(m_segments.size());
  m_segments.push_back(std::move(s));
  return m_segments.back().get();
}

Face::Face() = default;
Face::~Face() = default;

Face::TrimLoop* Face::addTrimmingLoop() {
  m_loops.push_back(std::make_unique<TrimLoop>());
  return m_loops.back().get();
}

Body::Body() = default;
Body::~Body() = default;

Face* Body::addFace() {
  m_faces.push_back(std::make_unique<Face>());
  return m_faces.back().get();
}

// Takes up a face index with a null entry, so code that walks the faces has to expect null.
void Body::addEmptyFace() { m_faces.push_back(nullptr); }

}  // namespace orb::geometry
