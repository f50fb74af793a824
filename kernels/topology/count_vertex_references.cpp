#include "frame/kernel_bodies.h"
#include "frame/reports.h"

namespace outlinemesh {

// Not built yet: every call ends with a report instead of pretending to work.
void CountVertexReferences(void*, NativeArray*, int32_t, uint8_t*, int32_t*, NativeArray*) {
  ReportNotImplemented("CountVertexReferences");
}

}  // namespace outlinemesh
