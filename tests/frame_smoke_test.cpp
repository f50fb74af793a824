#include <gtest/gtest.h>

#include "host/host_arrays.h"
#include "host/library.h"
#include "host/topology_kernels.h"

namespace outlinemesh::host {
namespace {

// Library::Call takes a kernel's arguments as its signature in the kernel
// table does: a call whose arguments do not convert does not compile.
template <Kernel kernel, typename... Args>
concept Callable = requires(const Library& library, Args... args) { library.Call<kernel>(args...); };

static_assert(Callable<Kernel::kFlipShapeWinding, NativeArray*, NativeArray*>);
static_assert(!Callable<Kernel::kFlipShapeWinding, NativeArray*>, "too few arguments");
static_assert(!Callable<Kernel::kFlipShapeWinding, NativeArray*, NativeArray*, NativeArray*>, "too many");
static_assert(Callable<Kernel::kMeasureLocalBounds, NativeArray*, LocalBounds*>);
static_assert(!Callable<Kernel::kMeasureLocalBounds, NativeArray*, Vec3*>, "wrong result record");
static_assert(!Callable<Kernel::kMeasureLocalBounds, LocalBounds*, NativeArray*>, "arguments swapped");
static_assert(Callable<Kernel::kBuildInteriorMesh, NativeArray*, NativeArray*, NativeArray*, NativeArray*,
                       NativeArray*, int32_t*, int32_t*>);
static_assert(!Callable<Kernel::kBuildInteriorMesh, NativeArray*, NativeArray*, NativeArray*, NativeArray*,
                        NativeArray*, int32_t, int32_t>,
              "counts where their addresses belong");
// The bool-sized flag of BuildOutlinesFromTriangles takes a bool or a word.
static_assert(Callable<Kernel::kBuildOutlinesFromTriangles, NativeArray*, NativeArray*, bool, NativeArray*,
                       NativeArray*, NativeArray*, NativeArray*>);
static_assert(!Callable<Kernel::kBuildOutlinesFromTriangles, NativeArray*, NativeArray*, NativeArray*,
                        NativeArray*, NativeArray*, NativeArray*, NativeArray*>,
              "an array where the flag belongs");

TEST(FrameSmoke, LoadsAndMeasuresThroughTheExport) {
  Library& library = SharedLibrary();
  const LocalBounds bounds = MeasureLocalBounds(library, {{-1, 4, 0}, {3, 0, 0}});
  EXPECT_EQ(bounds.center.x, 1.0f);
  EXPECT_EQ(bounds.center.y, 2.0f);
  EXPECT_EQ(bounds.extents.x, 2.0f);
  EXPECT_EQ(bounds.extents.y, 2.0f);
  EXPECT_EQ(*FrameChainHeadCell(), nullptr);
}

TEST(FrameSmoke, KernelReportRestoresTheChain) {
  Library& library = SharedLibrary();
  // A shape range past the end of the edges ends the call with a report.
  HostArray<int32_t> shapeStarts({0, 3});
  HostArray<OutlineEdge> edges({{0, 1}});
  try {
    library.Call<Kernel::kFlipShapeWinding>(shapeStarts.record(), edges.record());
    FAIL() << "expected a report";
  } catch (const KernelReport& report) {
    EXPECT_EQ(report.typeName, "System.IndexOutOfRangeException");
    EXPECT_EQ(report.chainHeadAtAbort, nullptr);
  }
  EXPECT_EQ(*FrameChainHeadCell(), nullptr);
}

}  // namespace
}  // namespace outlinemesh::host
