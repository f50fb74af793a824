#include "host/topology_kernels.h"

#include "host/host_arrays.h"

namespace outlinemesh::host {

LocalBounds MeasureLocalBounds(const Library& library, const std::vector<Vec3>& positions) {
  HostArray<Vec3> input(positions);
  LocalBounds result{};
  library.Call(Kernel::kMeasureLocalBounds, input.record(), &result);
  return result;
}

}  // namespace outlinemesh::host
