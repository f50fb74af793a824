/*
 * Fills the host function table in two steps: first the resolver's answers, then the accessor and
 * the abort wrapper, which needs the host's abort already resolved.
 */
#include "frame/initialization.h"

#include "frame/call_frame.h"
#include "frame/kernel_table.h"

namespace outlinemesh {

void ResolveKernelHostFunctions(Kernel kernel, Resolver resolver) {
  const KernelDescription& description = KernelOf(kernel);
  for (int i = 0; i < description.hostNameCount; ++i) {
    const HostName name = description.hostNames[i];
    hostFunctions.entries[name] = resolver(HostFunctionName(name));
  }
}

void InitializeLibrary(Resolver resolver) {
  for (int kernel = 0; kernel < kKernelCount; ++kernel) {
    ResolveKernelHostFunctions(static_cast<Kernel>(kernel), resolver);
  }
  for (int kernel = 0; kernel < kKernelCount; ++kernel) InitializeKernelStatics();
}

void SetupExtra(FrameChainAccessor accessor) {
  hostFunctions.accessor = accessor;
  // Must come before the next line, or AbortWrapper would call itself. A second SetupExtra without
  // a fresh resolution in between would do the same.
  hostFunctions.savedAbort = reinterpret_cast<AbortFunction>(hostFunctions.entries[kBurstAbort]);
  hostFunctions.entries[kBurstAbort] = reinterpret_cast<void*>(&AbortWrapper);
}

}  // namespace outlinemesh
