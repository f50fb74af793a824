// MeasureLocalBounds through its export: the box of x and y as centre and
// half size, with the NaN and infinity behaviour of its comparisons, z never
// read and no host call made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/library.h"
#include "host/test_controls.h"
#include "host/topology_kernels.h"

namespace outlinemesh {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct BoundsCase {
  const char* what;
  std::vector<Vec2> points;
  Vec2 center;
  Vec2 extents;
};

const BoundsCase kCases[] = {
    {"empty", {}, {0, 0}, {0, 0}},
    {"one point", {{3, -2}}, {3, -2}, {0, 0}},
    {"two points", {{-1, 4}, {3, 0}}, {1, 2}, {2, 2}},
    {"order does not matter", {{3, 0}, {-1, 4}, {1, 1}}, {1, 2}, {2, 2}},
    {"NaN x last", {{1, 1}, {kNaN, 2}}, {kNaN, 1.5f}, {kNaN, 0.5f}},
    {"NaN replaced by the next x", {{1, 0}, {kNaN, 0}, {5, 0}}, {5, 0}, {0, 0}},
    {"NaN x first", {{kNaN, 0}, {2, 0}, {7, 0}}, {4.5f, 0}, {2.5f, 0}},
    {"NaN y in the middle", {{0, -8}, {0, kNaN}, {0, 2}, {0, 4}}, {0, 3}, {0, 1}},
    {"NaN only", {{kNaN, kNaN}}, {kNaN, kNaN}, {kNaN, kNaN}},
    // centre = min + extent, not the mean of min and max.
    {"float32 rounding", {{-0x1.37928ep+3f, 0}, {0x1.aff5dep+2f, 0}}, {-0x1.7e5e8p+0f, 0}, {0x1.07c6bep+3f, 0}},
    {"size overflows", {{-3e38f, 0}, {3e38f, 0}}, {kInf, 0}, {kInf, 0}},
    {"both infinities", {{-kInf, 1}, {kInf, 1}}, {kNaN, 1}, {kInf, 0}},
    {"one infinite point", {{kInf, -kInf}}, {kNaN, kNaN}, {kNaN, kNaN}},
    {"negative zero", {{-0.0f, -0.0f}}, {0.0f, 0.0f}, {0.0f, 0.0f}},
};

// Equal bit for bit, or both NaN.
bool Same(float actual, float expected) {
  if (std::isnan(expected)) return std::isnan(actual);
  return std::memcmp(&actual, &expected, sizeof actual) == 0;
}

std::string Text(const LocalBounds& b) {
  return "center (" + std::to_string(b.center.x) + ", " + std::to_string(b.center.y) + ", " +
         std::to_string(b.center.z) + ") extents (" + std::to_string(b.extents.x) + ", " +
         std::to_string(b.extents.y) + ", " + std::to_string(b.extents.z) + ")";
}

// Calls the export on `positions` with every byte of the result set first.
LocalBounds Measure(const std::vector<Vec3>& positions, NativeArray record) {
  LocalBounds result;
  std::memset(&result, 0xC3, sizeof result);
  host::SharedLibrary().Call<host::Kernel::kMeasureLocalBounds>(&record, &result);
  return result;
}

NativeArray UncheckedRecord(const std::vector<Vec3>& positions) {
  NativeArray record = {};
  record.data = positions.empty() ? nullptr : const_cast<Vec3*>(positions.data());
  record.length = static_cast<int32_t>(positions.size());
  record.firstIndex = 0;
  record.lastIndex = record.length - 1;
  return record;
}

TEST(MeasureLocalBounds, CasesWithAnyZ) {
  const float zs[] = {0.0f, 9.0f, -1e30f, kNaN, kInf};
  for (const BoundsCase& c : kCases) {
    for (float z : zs) {
      std::vector<Vec3> positions;
      for (const Vec2& p : c.points) positions.push_back({p.x, p.y, z});
      const LocalBounds bounds = Measure(positions, UncheckedRecord(positions));
      const bool same = Same(bounds.center.x, c.center.x) && Same(bounds.center.y, c.center.y) &&
                        Same(bounds.center.z, 0.0f) && Same(bounds.extents.x, c.extents.x) &&
                        Same(bounds.extents.y, c.extents.y) && Same(bounds.extents.z, 0.0f);
      EXPECT_TRUE(same) << c.what << " with z " << z << ": " << Text(bounds);
    }
  }
}

TEST(MeasureLocalBounds, ReadsOnlyDataAndLengthAndCallsNoHostFunction) {
  // Three positions in memory, a record that claims two, a narrowed range and
  // no safety handle at all: the kernel takes no checks.
  std::vector<Vec3> positions = {{1, 1, 0}, {3, 5, 0}, {100, 100, 0}};
  NativeArray record = UncheckedRecord(positions);
  record.length = 2;
  record.firstIndex = 7;
  record.lastIndex = -3;
  record.allocator = 0;
  host::test_controls::StartRecording();
  const LocalBounds bounds = Measure(positions, record);
  EXPECT_TRUE(host::test_controls::StopRecording().empty());
  EXPECT_TRUE(Same(bounds.center.x, 2) && Same(bounds.center.y, 3) && Same(bounds.extents.x, 1) &&
              Same(bounds.extents.y, 2))
      << Text(bounds);
  EXPECT_EQ(positions[2].x, 100.0f);
}

TEST(MeasureLocalBounds, ThroughTheTypedWrapper) {
  const LocalBounds bounds = host::MeasureLocalBounds(host::SharedLibrary(), {{-1, 4, 7}, {3, 0, -7}});
  EXPECT_EQ(bounds.center.x, 1.0f);
  EXPECT_EQ(bounds.center.y, 2.0f);
  EXPECT_EQ(bounds.extents.x, 2.0f);
  EXPECT_EQ(bounds.extents.y, 2.0f);
  EXPECT_EQ(bounds.center.z, 0.0f);
  EXPECT_EQ(bounds.extents.z, 0.0f);
}

}  // namespace
}  // namespace outlinemesh
