#include "frame/kernel_bodies.h"
#include "frame/reports.h"

namespace outlinemesh {

// Not built yet: every call ends with a report instead of pretending to work.
void EmitEdgeMeshTriangles(NativeArray*, NativeArray*, NativeArray*, NativeArray*, NativeArray*) {
  ReportNotImplemented("EmitEdgeMeshTriangles");
}

}  // namespace outlinemesh
