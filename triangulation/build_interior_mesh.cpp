#include "frame/kernel_bodies.h"
#include "frame/reports.h"

namespace outlinemesh {

// Not built yet: every call ends with a report instead of pretending to work.
void BuildInteriorMesh(NativeArray*, NativeArray*, NativeArray*, NativeArray*, NativeArray*, int32_t*, int32_t*) {
  ReportNotImplemented("BuildInteriorMesh");
}

}  // namespace outlinemesh
