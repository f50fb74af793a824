#include "frame/call_frame.h"

namespace outlinemesh {

extern "C" __attribute__((visibility("hidden"))) void AbortWrapper(const char* typeName,
                                                                   const char* message) {
  FrameRecord** head = hostFunctions.accessor();
  FrameRecord* top = *head;
  // On targets with non-volatile vector registers, their values are loaded
  // from top->savedVectorState here (platform layer); none on this target.
  *head = top->previous;
  hostFunctions.savedAbort(typeName, message);
  // The host's abort does not return.
  __builtin_unreachable();
}

}  // namespace outlinemesh
