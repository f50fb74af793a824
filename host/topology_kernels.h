// Typed wrappers of the outline topology kernels: ordinary containers in
// and out, every array the library hands over taken and disposed.
#pragma once

#include <vector>

#include "frame/types.h"
#include "host/library.h"

namespace outlinemesh::host {

LocalBounds MeasureLocalBounds(const Library& library, const std::vector<Vec3>& positions);

}  // namespace outlinemesh::host
