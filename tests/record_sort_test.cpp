// The merge sort of the fill's internal steps gives exactly the straight
// insertion sort's result: for records with many ties under a strict weak
// order (stability), and for sweep events, whose fast sort must fall back to
// the insertion sort when a coordinate is not finite or the buffer is short.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "triangulation/record_sort.h"
#include "triangulation/sweep_events.h"

namespace outlinemesh {
namespace {

struct Keyed {
  int32_t key;
  int32_t payload;  // not compared: shows where equal keys went
};

bool KeyLess(const Keyed& x, const Keyed& y) { return x.key < y.key; }

TEST(RecordSort, MergeSortIsTheInsertionSortOnTies) {
  std::mt19937 random(5);
  for (int round = 0; round < 400; ++round) {
    const int32_t count = static_cast<int32_t>(random() % 300);
    const int32_t keys = 1 + static_cast<int32_t>(random() % 20);
    std::vector<Keyed> records(count);
    for (int32_t i = 0; i < count; ++i) records[i] = {static_cast<int32_t>(random() % keys), i};
    // Some inputs nearly sorted, as the fill's lists are.
    if (round % 3 == 0) InsertionSortRecords(records.data(), 0, count / 2, KeyLess);
    std::vector<Keyed> plain = records;
    std::vector<Keyed> fast = records;
    std::vector<Keyed> buffer(count);
    InsertionSortRecords(plain.data(), 0, count, KeyLess);
    MergeSortRecords(fast.data(), count, buffer.data(), KeyLess);
    // An empty vector's data() may be null, which memcmp must not get.
    ASSERT_TRUE(count == 0 || std::memcmp(plain.data(), fast.data(), count * sizeof(Keyed)) == 0) << "round " << round;
  }
}

// Events on a small grid of places, so that locations, kinds and far-end
// directions (also collinear ones) tie often.
std::vector<SweepEvent> RandomEvents(std::mt19937& random, int32_t count) {
  std::vector<SweepEvent> events;
  auto coordinate = [&] { return static_cast<float>(static_cast<int>(random() % 5)) * 0.5f; };
  for (int32_t i = 0; i < count; ++i) {
    const Vec2 location{coordinate(), coordinate()};
    const int32_t kind = static_cast<int32_t>(random() % 3);
    SweepEvent event{location, Vec2{0, 0}, i, kind};
    if (kind != kSweepPoint) {
      const float dx = 0.5f + static_cast<float>(random() % 3);
      const float sideways = static_cast<float>(static_cast<int>(random() % 5) - 2);
      event.farEnd = {kind == kSweepEdgeStart ? location.x + dx : location.x - dx, location.y + sideways};
    }
    events.push_back(event);
  }
  std::shuffle(events.begin(), events.end(), random);
  return events;
}

TEST(RecordSort, FastEventSortGivesTheInsertionOrder) {
  std::mt19937 random(11);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  struct Variant {
    const char* name;
    float poison;   // written into one coordinate unless 0
    bool shortBuffer;
  } variants[] = {{"finite", 0, false}, {"a NaN", nan, false}, {"an infinity", infinity, false},
                  {"a short buffer", 0, true}};
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    for (int round = 0; round < 200; ++round) {
      const int32_t count = 2 + static_cast<int32_t>(random() % 200);
      std::vector<SweepEvent> events = RandomEvents(random, count);
      if (variant.poison != 0) {
        SweepEvent& e = events[random() % count];
        (random() % 2 == 0 ? e.location.y : e.farEnd.x) = variant.poison;
      }
      std::vector<SweepEvent> plain = events;
      std::vector<SweepEvent> fast = events;
      std::vector<SweepEvent> buffer(count);
      SortSweepEvents(plain.data(), 0, count - 1);
      const int64_t bufferBytes = static_cast<int64_t>(variant.shortBuffer ? count - 1 : count) * sizeof(SweepEvent);
      SortSweepEventsWithBuffer(fast.data(), count, buffer.data(), bufferBytes);
      ASSERT_EQ(0, std::memcmp(plain.data(), fast.data(), count * sizeof(SweepEvent))) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace outlinemesh
