/*
 * Keeps an id, a texture unit and a mesh that it co-owns.
 */
#include "orbuv/mesh/Chart.h"

#include <utility>

namespace orb::uv {

Chart::Chart(unsigned id_, std::shared_ptr<IUVMesh> mesh_, unsigned textureUnit_)
    : mesh(std::move(mesh_)), id(id_), textureUnit(textureUnit_) {}

Chart::~Chart() = default;

}  // namespace orb::uv
