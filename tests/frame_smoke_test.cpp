#include <gtest/gtest.h>

#include "host/host_arrays.h"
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

TEST(FrameSmoke, KernelReportRestoresTheChain) {
  Library& library = SharedLibrary();
  // A shape range past the end of the edges ends the call with a report.
  HostArray<int32_t> shapeStarts({0, 3});
  HostArray<OutlineEdge> edges({{0, 1}});
  try {
    library.Call(Kernel::kFlipShapeWinding, shapeStarts.record(), edges.record());
    FAIL() << "expected a report";
  } catch (const KernelReport& report) {
    EXPECT_EQ(report.typeName, "System.IndexOutOfRangeException");
    EXPECT_EQ(report.chainHeadAtAbort, nullptr);
  }
  EXPECT_EQ(*FrameChainHeadCell(), nullptr);
}

}  // namespace
}  // namespace outlinemesh::host
