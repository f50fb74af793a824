// The loading protocol: burst.initialize resolves every kernel's host
// functions, burst.setup_extra installs the abort wrapper.
#pragma once

#include "frame/host_functions.h"

namespace outlinemesh {

enum class Kernel : int;

// Resolves the host names of `kernel` in its fixed order (its row of the
// kernel table), overwriting entries other kernels wrote.
void ResolveKernelHostFunctions(Kernel kernel, Resolver resolver);

// Every kernel's resolution in kernel order, then every statics call.
void InitializeLibrary(Resolver resolver);

// The statics of a kernel: the library keeps no state to set up.
inline void InitializeKernelStatics() {}

void SetupExtra(FrameChainAccessor accessor);

}  // namespace outlinemesh
