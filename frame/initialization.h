// The loading protocol: burst.initialize resolves every kernel's host
// functions, burst.setup_extra installs the abort wrapper.
#pragma once

#include "frame/host_functions.h"

namespace outlinemesh {

// Resolves the host names of kernel `kernel` (0 for K1 ... 9 for K10) in
// that kernel's fixed order, overwriting entries other kernels wrote.
void ResolveKernelHostFunctions(int kernel, Resolver resolver);

// Every kernel's resolution in kernel order, then every statics call.
void InitializeLibrary(Resolver resolver);

// The statics of a kernel: the library keeps no state to set up.
inline void InitializeKernelStatics() {}

void SetupExtra(FrameChainAccessor accessor);

}  // namespace outlinemesh
