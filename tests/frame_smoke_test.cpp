#include <gtest/gtest.h>

#include "host/library.h"
#include "host/topology_kernels.h"

namespace outlinemesh::host {
namespace {

TEST(FrameSmoke, LoadsAndMeasuresThroughTheExport) {
  Library& library = SharedLibrary();
  const LocalBounds bounds = MeasureLocalBounds(library, {{-1, 4, 0}, {3, 0, 0}});
  EXPECT_EQ(bounds.center.x, 1.0f);
  EXPECT_EQ(bounds.center.y, 2.0f);
  EXPECT_EQ(bounds.extents.x, 2.0f);
  EXPECT_EQ(bounds.extents.y, 2.0f);
  EXPECT_EQ(*FrameChainHeadCell(), nullptr);
}

TEST(FrameSmoke, UnbuiltKernelReportsAndRestoresTheChain) {
  Library& library = SharedLibrary();
  NativeArray a = {}, b = {};
  try {
    library.Call(Kernel::kFlipShapeWinding, &a, &b);
    FAIL() << "expected a report";
  } catch (const KernelReport& report) {
    EXPECT_EQ(report.typeName, "System.NotImplementedException");
    EXPECT_EQ(report.chainHeadAtAbort, nullptr);
  }
}

}  // namespace
}  // namespace outlinemesh::host
