#include "host/host_runtime.h"

namespace outlinemesh::host {

// The polygon clipper is not wired in yet: the clipper entries report that
// no clipper is available.
ClipperFunctions DefaultClipperFunctions() { return {}; }

}  // namespace outlinemesh::host
