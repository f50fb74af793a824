// A host built without a polygon clipper (the Windows cross build, see
// host/CMakeLists.txt): the runtime's clipper entries then report that no
// clipper is available, unless a test installs scripted ones.
#if defined(OUTLINEMESH_HOST_WITHOUT_CLIPPER)

#include "host/host_runtime.h"

namespace outlinemesh::host {

ClipperFunctions DefaultClipperFunctions() { return {}; }

}  // namespace outlinemesh::host

#endif
