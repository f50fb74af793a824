// The edge mesh kernels through their exports: EmitEdgeMeshOtherEnds,
// EmitEdgeMeshVertices and EmitEdgeMeshTriangles. The batched loops are
// compared byte for byte with plain scalar references written here, on every
// size around the batch boundaries.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/edge_mesh_kernels.h"
#include "host/host_arrays.h"
#include "host/library.h"
#include "host/test_controls.h"
#include "tests/kernel_report_support.h"

using namespace outlinemesh::host::test_controls;

namespace outlinemesh::host {
namespace {

using Edges = std::vector<OutlineEdge>;

// ---------------------------------------------------------------- references

std::vector<Vec2> ReferenceOtherEnds(const std::vector<Vec3>& p, const Edges& edges, std::vector<Vec2> out) {
  // Entries 0 to n - 1 belong to the positions and edge k owns the four from n + 4k on. `out`
  // arrives by value with the caller's starting contents, so an entry that no edge writes comes
  // back as it was given; that is how the tests can tell an untouched outline entry from a written
  // one.
  const size_t n = p.size();
  for (size_t k = 0; k < edges.size(); ++k) {
    const Vec2 a{p[edges[k].from].x, p[edges[k].from].y};
    const Vec2 b{p[edges[k].to].x, p[edges[k].to].y};
    // Edges run in order, so when two of them start at the same vertex the later one decides this
    // entry. The four corner entries below belong to one edge alone and cannot clash.
    out[edges[k].from] = b;
    out[n + 4 * k] = b;
    out[n + 4 * k + 1] = a;
    out[n + 4 * k + 2] = b;
    out[n + 4 * k + 3] = b;
  }
  return out;
}

std::vector<EdgeMeshVertex> ReferenceVertices(const std::vector<Vec3>& p, const Edges& edges,
                                              const std::vector<Vec2>& otherEnds, std::vector<EdgeMeshVertex> out) {
  const size_t n = p.size();
  // Outline vertices keep x and y, get a positive zero for z and the role -1, and take their other
  // end unchanged from the array handed in.
  for (size_t i = 0; i < n; ++i) out[i] = {{p[i].x, p[i].y, 0.0f}, -1.0f, 0.0f, otherEnds[i]};
  for (size_t k = 0; k < edges.size(); ++k) {
    const Vec3 a = p[edges[k].from], b = p[edges[k].to];
    const size_t c = n + 4 * k;
    out[c] = {{a.x, a.y, 0.0f}, 0.0f, 0.0f, otherEnds[c]};
    // Only this corner sits at the edge's `to`; the other three sit at `from`. The roles by corner
    // are 0, 0, 1 and 3, with no 2.
    out[c + 1] = {{b.x, b.y, 0.0f}, 0.0f, 0.0f, otherEnds[c + 1]};
    out[c + 2] = {{a.x, a.y, 0.0f}, 1.0f, 0.0f, otherEnds[c + 2]};
    out[c + 3] = {{a.x, a.y, 0.0f}, 3.0f, 0.0f, otherEnds[c + 3]};
  }
  return out;
}

// Builds the expected index list shape by shape: first six indices for each edge of the shape,
// then three more for each of the same edges. The shape list ends at its length or at its first
// negative entry, whichever comes first.
std::vector<int32_t> ReferenceTriangles(int32_t n, const Edges& edges, const std::vector<int32_t>& starts) {
  std::vector<int32_t> out;
  const int32_t e = static_cast<int32_t>(edges.size());
  // Going through an unsigned 64-bit value makes the remainder land in 0 to 65535 for negative
  // input too: 70000 gives 4464 and -1 gives 65535. A signed remainder would give -1 for the
  // latter.
  auto low = [](int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v) % 65536); };
  for (size_t s = 0; s < starts.size() && starts[s] >= 0; ++s) {
    const int32_t start = starts[s];
    // A shape ends where the next one starts; the last shape, or one followed by a negative entry,
    // runs to the last edge. An end at or below the start makes both loops below skip the shape.
    const int32_t end = s + 1 < starts.size() && starts[s + 1] >= 0 ? starts[s + 1] : e;
    for (int32_t j = start; j < end; ++j) {
      const int64_t q0 = static_cast<int64_t>(n) + 4 * j;
      const int32_t a = low(edges[j].from), b = low(edges[j].to);
      out.insert(out.end(), {a, low(q0), low(q0 + 1), low(q0 + 1), b, a});
    }
    for (int32_t j = start; j < end; ++j) {
      const int64_t q0 = static_cast<int64_t>(n) + 4 * j;
      // Here the offset is added after the reduction, unlike `low(q0 + 1)` above, so these values
      // can pass 65535. With q0 = 65534 they are 65536 and 65537, while with q0 = 65535 the other
      // form wraps q0 + 1 to 0.
      out.insert(out.end(), {low(edges[j].from), low(q0) + 2, low(q0) + 3});
    }
  }
  return out;
}

// ---------------------------------------------------------------- helpers

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  // Empty vectors may have null data(), which memcmp must not get.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Coordinates with the bit patterns a plain float copy could disturb: a
// negative zero, a NaN with a payload, a denormal.
float AwkwardFloat(std::mt19937& random) {
  // Three of the six outcomes are special patterns and the other three an ordinary number. Results
  // built from these must be compared as bytes: a NaN is unequal to itself, and -0.0f equals 0.0f
  // under ==.
  switch (random() % 6) {
    case 0: return -0.0f;
    // The top mantissa bit is clear, which makes this a signalling NaN. Arithmetic on it would
    // normally set that bit, so a kernel that computes with the value instead of moving its bits
    // shows up in the comparison.
    case 1: return std::bit_cast<float>(0x7FA12345u);
    case 2: return std::bit_cast<float>(0x00000003u);
    default: return std::uniform_real_distribution<float>(-100.0f, 100.0f)(random);
  }
}

std::vector<Vec3> RandomPositions(std::mt19937& random, int n) {
  std::vector<Vec3> p(n);
  // A braced list is evaluated left to right, so the draws always go to x, y and z in that order.
  // Function arguments would carry no such promise.
  for (Vec3& v : p) v = {AwkwardFloat(random), AwkwardFloat(random), AwkwardFloat(random)};
  return p;
}

std::vector<Vec2> RandomPairs(std::mt19937& random, size_t n) {
  std::vector<Vec2> p(n);
  for (Vec2& v : p) v = {AwkwardFloat(random), AwkwardFloat(random)};
  return p;
}

// `vertexCount` must not be zero when `count` is positive, since it is the divisor below. Both
// ends are drawn independently, so an edge may start and end on the same vertex and several edges
// may share a start.
Edges RandomEdges(std::mt19937& random, int count, int vertexCount) {
  Edges edges(count);
  for (OutlineEdge& e : edges) {
    e = {static_cast<int32_t>(random() % vertexCount), static_cast<int32_t>(random() % vertexCount)};
  }
  return edges;
}

// The kernels are given outputs with room to spare, filled with a byte
// pattern, so that any write past the layout shows.
constexpr int kSpare = 5;
// Four of these bytes read as the int32_t -286331154 or as a float near -3.7e28. Neither is a
// value the tests expect a kernel to write, so a stray write cannot pass for untouched memory.
constexpr unsigned char kUntouched = 0xEE;

template <typename T>
std::vector<T> Pattern(size_t count) {
  // Filling raw bytes is only meaningful for plain data types, which the vertex, pair and index
  // types used here are. Bytes rather than values are set so that each byte of an element is
  // known.
  std::vector<T> values(count);
  // Not memset: an empty vector's data() may be null, which memset must not get.
  std::fill_n(reinterpret_cast<unsigned char*>(values.data()), count * sizeof(T), kUntouched);
  return values;
}

// Copies the inputs into host arrays, runs the kernel and returns the host calls recorded
// meanwhile. `out` belongs to the caller, so its contents can still be examined when the kernel
// ends in a report. Recording is stopped on the throwing path as well, or it would still be on
// when the next test runs.
std::vector<HostCall> RunVertices(const std::vector<Vec3>& p, const Edges& e, const std::vector<Vec2>& ends,
                                  HostArray<EdgeMeshVertex>& out) {
  HostArray<Vec3> positions(p);
  HostArray<OutlineEdge> edges(e);
  HostArray<Vec2> otherEnds(ends);
  StartRecording();
  try {
    SharedLibrary().Call<Kernel::kEmitEdgeMeshVertices>(positions.record(), edges.record(), otherEnds.record(),
                         out.record());
  } catch (...) {
    StopRecording();
    throw;
  }
  return StopRecording();
}

// ---------------------------------------------------------------- EmitEdgeMeshVertices

TEST(EmitEdgeMeshVertices, OneEdgeDropsZAndGivesTheCornerRoles) {
  const std::vector<Vec3> p = {{0, 0, 5}, {2, 0, 7}};
  std::vector<Vec2> ends;
  // Every pair is different, so an entry copied to the wrong vertex is noticed. Six are needed:
  // two positions plus four corners for the one edge.
  for (int i = 0; i < 6; ++i) ends.push_back({10.0f + i, 20.0f + i});
  const auto v = EmitEdgeMeshVertices(SharedLibrary(), p, {{0, 1}}, ends);
  ASSERT_EQ(v.size(), 6u);
  // The first two entries are the outline vertices and the rest the corners of edge 0, of which
  // only the second lies at x = 2.
  const float x[] = {0, 2, 0, 2, 0, 0};
  const float role[] = {-1, -1, 0, 0, 1, 3};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].position.x, x[i]) << i;
    EXPECT_EQ(v[i].position.y, 0.0f) << i;
    // Compared as bits because a negative zero would pass an ordinary comparison with 0.0f.
    EXPECT_EQ(std::bit_cast<uint32_t>(v[i].position.z), 0u) << i;
    EXPECT_EQ(v[i].role, role[i]) << i;
    EXPECT_EQ(std::bit_cast<uint32_t>(v[i].reserved), 0u) << i;
    EXPECT_EQ(v[i].otherEnd.x, 10.0f + i) << i;
    EXPECT_EQ(v[i].otherEnd.y, 20.0f + i) << i;
  }
}

TEST(EmitEdgeMeshVertices, EdgeOnOneVertexPutsAllCornersThere) {
  const std::vector<Vec3> p = {{1, 1, 0}, {4, 5, 0}};
  const auto v = EmitEdgeMeshVertices(SharedLibrary(), p, {{1, 1}}, std::vector<Vec2>(6));
  // With two positions the corners of the only edge are entries 2 to 5. Corner 1 reads `to` and
  // the others `from`, and here both name position 1.
  for (int c = 2; c < 6; ++c) {
    EXPECT_EQ(v[c].position.x, 4.0f);
    EXPECT_EQ(v[c].position.y, 5.0f);
  }
}

TEST(EmitEdgeMeshVertices, NothingToWriteLeavesTheOutputAlone) {
  HostArray<EdgeMeshVertex> out(Pattern<EdgeMeshVertex>(3));
  const auto calls = RunVertices({}, {}, {}, out);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(SameBytes(out.values(), Pattern<EdgeMeshVertex>(3)));
}

// Every outline vertex count 0 ... 17 (the batched loop takes eight at a
// time) with a few edge counts, on awkward float bits, against the scalar
// reference; nothing past N + 4E is touched and no host function is called.
TEST(EmitEdgeMeshVertices, BatchedAndScalarAgreeAroundTheBatchSize) {
  std::mt19937 random(7);
  for (int n = 0; n <= 17; ++n) {
    for (int e : {0, 1, 2, 3, 8, 9}) {
      // With no position there is no valid index an edge could hold, and the kernel would end in a
      // report instead of writing.
      if (n == 0 && e > 0) continue;
      const auto p = RandomPositions(random, n);
      const Edges edges = RandomEdges(random, e, n == 0 ? 1 : n);
      const size_t count = n + 4 * e;
      const auto ends = RandomPairs(random, count);
      HostArray<EdgeMeshVertex> out(Pattern<EdgeMeshVertex>(count + kSpare));
      const auto calls = RunVertices(p, edges, ends, out);
      EXPECT_TRUE(calls.empty());
      const auto expected = ReferenceVertices(p, edges, ends, Pattern<EdgeMeshVertex>(count + kSpare));
      EXPECT_TRUE(SameBytes(out.values(), expected)) << "N " << n << " E " << e;
    }
  }
}

// Indices that would leave an array end the call with the index report for
// that array, before anything is written.
struct VerticesMendCase {
  // Becomes the last part of the test's name, so within a table it must be unique and made only of
  // characters that gtest allows there.
  const char* name;
  int32_t vertexCount;
  Edges edges;
  // The two lengths are given outright instead of derived from N + 4E, so that a case can make
  // either array too short on its own.
  int32_t otherEndsLength;
  int32_t verticesLength;
  std::string message;
};

class EmitEdgeMeshVerticesMend : public testing::TestWithParam<VerticesMendCase> {};

TEST_P(EmitEdgeMeshVerticesMend, ReportsBeforeWriting) {
  const VerticesMendCase& c = GetParam();
  std::mt19937 random(3);
  // Lives outside the lambda so that it survives the exception and can be compared with the
  // pattern afterwards. The random positions and pairs serve only for their counts; their values
  // play no part in the report.
  HostArray<EdgeMeshVertex> out(Pattern<EdgeMeshVertex>(c.verticesLength));
  std::vector<HostCall> calls;
  const KernelReport report = ExpectReport([&] {
    RunVertices(RandomPositions(random, c.vertexCount), c.edges, RandomPairs(random, c.otherEndsLength), out);
  });
  EXPECT_EQ(report.typeName, "System.IndexOutOfRangeException");
  EXPECT_EQ(report.message, c.message);
  EXPECT_TRUE(SameBytes(out.values(), Pattern<EdgeMeshVertex>(c.verticesLength)));
}

// For a short array the report names the first missing index, not the last one needed: two
// positions and one edge need 6 vertices, and a length of 4 gives index 4 rather than 5. The last
// case has a bad endpoint and two empty arrays, and the endpoint is what must be reported.
INSTANTIATE_TEST_SUITE_P(
    Table, EmitEdgeMeshVerticesMend,
    testing::Values(
        VerticesMendCase{"ToPastPositions", 3, {{0, 1}, {1, 3}}, 11, 11, "Index 3 is out of range of '3' Length."},
        VerticesMendCase{"NegativeFrom", 3, {{-2, 1}}, 7, 7, "Index -2 is out of range of '3' Length."},
        VerticesMendCase{"EdgesWithoutPositions", 0, {{0, 0}}, 4, 4, "Index 0 is out of range of '0' Length."},
        VerticesMendCase{"OtherEndsShort", 2, {{0, 1}}, 5, 6, "Index 5 is out of range of '5' Length."},
        VerticesMendCase{"VerticesShort", 2, {{0, 1}}, 6, 4, "Index 4 is out of range of '4' Length."},
        VerticesMendCase{"OutlineVerticesAloneNeedRoom", 9, {}, 9, 8, "Index 8 is out of range of '8' Length."},
        VerticesMendCase{"EndpointsAreTestedFirst", 2, {{0, 2}}, 0, 0, "Index 2 is out of range of '2' Length."}),
    [](const testing::TestParamInfo<VerticesMendCase>& info) { return std::string(info.param.name); });

TEST(EmitEdgeMeshVertices, NarrowedPositionsGiveTheRestrictedReport) {
  HostArray<Vec3> positions(std::vector<Vec3>(4));
  // The array keeps its four entries but only 1 to 2 may be used, and the report then words the
  // failure by that range instead of by the length. The edge's `from` of 0 is outside the range as
  // well, yet the index expected in the message is the -1 of `to`.
  positions.Narrow(1, 2);
  HostArray<OutlineEdge> edges({{0, -1}});
  HostArray<Vec2> ends(std::vector<Vec2>(8));
  HostArray<EdgeMeshVertex> out(std::vector<EdgeMeshVertex>(8));
  const KernelReport report = ExpectReport([&] {
    SharedLibrary().Call<Kernel::kEmitEdgeMeshVertices>(positions.record(), edges.record(), ends.record(),
                         out.record());
  });
  // Only the first line of the message is compared; whatever follows a line break is left open.
  EXPECT_EQ(report.message.substr(0, report.message.find('\n')),
            "Index -1 is out of restricted IJobParallelFor range [1...2] in ReadWriteBuffer.");
}

// An output laid over the edges rewrites them while the kernel runs. Here
// the corners of edge 0 overwrite edge 1 with the bits of a position, which
// would index far past `positions`; the kernel meets it as it reads edge 1.
TEST(EmitEdgeMeshVertices, OutputOverTheEdgesIsCaughtAsEachEdgeIsRead) {
  HostArray<Vec3> positions({{1, 2, 0}, {3, 4, 0}});
  HostArray<Vec2> ends(std::vector<Vec2>(10));
  HostArray<EdgeMeshVertex> out(std::vector<EdgeMeshVertex>(10));
  // Vertex 3 (corner 1 of edge 0, at position 1) starts at byte 84; edge 1
  // sits on its x and y.
  auto* bytes = reinterpret_cast<unsigned char*>(out.values().data());
  const OutlineEdge initial[2] = {{0, 1}, {1, 0}};
  // A vertex takes 28 bytes, so edge 0 lies on bytes 76 to 83, the other end of vertex 2, and edge
  // 1 on bytes 84 to 91. The two outline vertices end at byte 55 and leave both edges whole until
  // the corners are written.
  std::memcpy(bytes + 76, initial, sizeof initial);
  // The record is filled in by hand because it must point into memory owned by `out`, whereas a
  // HostArray is built from values of its own. `lastIndex` is inclusive, hence 1 for two edges.
  // The handle created here has no owner and must be released after the call.
  NativeArray edges = {};
  edges.data = bytes + 76;
  edges.length = 2;
  edges.lastIndex = 1;
  edges.safety = CreateHandle();
  edges.allocator = 1;
  const KernelReport report = ExpectReport([&] {
    SharedLibrary().Call<Kernel::kEmitEdgeMeshVertices>(positions.record(), &edges, ends.record(), out.record());
  });
  ReleaseHandle(edges.safety);
  // Edge 1 now starts with the x of position 1, and the bits of 3.0f read as an integer are
  // 1077936128. A kernel that tested all edges up front and then trusted them would not give this
  // report.
  EXPECT_EQ(report.message,
            "Index " + std::to_string(std::bit_cast<int32_t>(3.0f)) + " is out of range of '2' Length.");
}

// The host's form that writes into the caller's memory: over memory holding
// a byte pattern (as fresh, unwritten memory may), every one of the N + 4E
// vertices is written, nothing past them, and the caller's inputs are left as
// they were; the vector form gives the same bytes.
TEST(EmitEdgeMeshVerticesInto, WritesEveryVertexOfUnwrittenMemoryAndNothingPast) {
  std::mt19937 random(11);
  // Spelling out std::pair for the first element fixes the type of the whole list; the bare braces
  // after it could not be deduced alone. The counts cover no edges at all, and outlines one past a
  // multiple of eight.
  for (const auto [n, e] : {std::pair{1, 0}, {2, 1}, {9, 9}, {17, 3}}) {
    const auto p = RandomPositions(random, n);
    const Edges edges = RandomEdges(random, e, n);
    const size_t count = EdgeMeshVertexCount(p, edges);
    const auto ends = RandomPairs(random, count);
    // `p` and `edges` are const, but that does not stop a kernel from writing through their
    // addresses, so copies are kept to compare with.
    const auto positionsBefore = p;
    const Edges edgesBefore = edges;
    std::vector<EdgeMeshVertex> out = Pattern<EdgeMeshVertex>(count + kSpare);
    EmitEdgeMeshVerticesInto(SharedLibrary(), p, edges, ends, out.data());
    const auto expected = ReferenceVertices(p, edges, ends, Pattern<EdgeMeshVertex>(count + kSpare));
    EXPECT_TRUE(SameBytes(out, expected)) << "N " << n << " E " << e;
    // Drops the spare entries, already checked above, because SameBytes also compares sizes and
    // the vector form returns just N + 4E vertices.
    out.resize(count);
    EXPECT_TRUE(SameBytes(EmitEdgeMeshVertices(SharedLibrary(), p, edges, ends), out)) << "N " << n << " E " << e;
    EXPECT_TRUE(SameBytes(p, positionsBefore) && SameBytes(edges, edgesBefore));
  }
}

// A report comes out of the host's form before any vertex is written.
TEST(EmitEdgeMeshVerticesInto, ReportsBeforeWriting) {
  // Two positions and one edge need six other ends; the call below passes five, so index 5 is the
  // first one missing.
  const std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0}};
  std::vector<EdgeMeshVertex> out = Pattern<EdgeMeshVertex>(6);
  const KernelReport report = ExpectReport(
      [&] { EmitEdgeMeshVerticesInto(SharedLibrary(), p, {{0, 1}}, std::vector<Vec2>(5), out.data()); });
  EXPECT_EQ(report.message, "Index 5 is out of range of '5' Length.");
  EXPECT_TRUE(SameBytes(out, Pattern<EdgeMeshVertex>(6)));
}

// ---------------------------------------------------------------- EmitEdgeMeshOtherEnds

std::vector<HostCall> RunOtherEnds(const std::vector<Vec3>& p, const Edges& e, HostArray<Vec2>& out) {
  // The kernel takes five arrays. The third and fourth get the same single entry in every test,
  // and the tests judge only `out` and the recorded calls. As in RunVertices, recording is stopped
  // before an exception leaves.
  HostArray<Vec3> positions(p);
  HostArray<OutlineEdge> edges(e);
  HostArray<int32_t> third({0});
  HostArray<uint8_t> fourth({1});
  StartRecording();
  try {
    SharedLibrary().Call<Kernel::kEmitEdgeMeshOtherEnds>(positions.record(), edges.record(), third.record(),
                         fourth.record(), out.record());
  } catch (...) {
    StopRecording();
    throw;
  }
  return StopRecording();
}

// Compares bits, so 0.0f and -0.0f differ and a NaN equals an identical NaN. This relies on Vec2
// holding nothing but its two floats, with no padding.
bool operator==(Vec2 a, Vec2 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(EmitEdgeMeshOtherEnds, ClosedTriangle) {
  const Vec2 A{1, 2}, B{3, 4}, C{5, 6};
  const auto ends = EmitEdgeMeshOtherEnds(SharedLibrary(), {{1, 2, 9}, {3, 4, 9}, {5, 6, 9}},
                                          {{0, 1}, {1, 2}, {2, 0}});
  // The first three entries give, for each vertex, the end of the edge starting there. Then each
  // edge contributes its end, its start and its end twice, so edge 0 from A to B gives B, A, B, B.
  const std::vector<Vec2> expected = {B, C, A, B, A, B, B, C, B, C, C, A, C, A, A};
  EXPECT_TRUE(SameBytes(ends, expected));
}

// `keep` is what the output holds before the kernel runs. In the open chain vertex 2 starts no
// edge, so its entry must still hold `keep`. With edges {0, 1} and {0, 2} entry 0 is written
// twice, and the end of the second edge, (2, 0), must remain.
TEST(EmitEdgeMeshOtherEnds, OutlineEntriesOnlyForEdgeStartsAndTheLastEdgeDecides) {
  const Vec2 keep{-7, -7};
  const auto chain = EmitEdgeMeshOtherEnds(SharedLibrary(), {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1}, {1, 2}}, keep);
  EXPECT_TRUE(chain[2] == keep);
  const auto shared = EmitEdgeMeshOtherEnds(SharedLibrary(), {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1}, {0, 2}}, keep);
  EXPECT_TRUE(shared[0] == (Vec2{2, 0}));
}

TEST(EmitEdgeMeshOtherEnds, AgreesWithTheScalarReferenceOnEverySize) {
  std::mt19937 random(11);
  for (int e = 0; e <= 42; ++e) {
    // At least one vertex, so the edges always have something to index, and at most 12. From 13
    // edges on some start must repeat, which also tests that the batched loop lets the last edge
    // win.
    const int n = 1 + static_cast<int>(random() % 12);
    const auto p = RandomPositions(random, n);
    const Edges edges = RandomEdges(random, e, n);
    const size_t count = n + 4 * e;
    HostArray<Vec2> out(Pattern<Vec2>(count + kSpare));
    EXPECT_TRUE(RunOtherEnds(p, edges, out).empty());
    EXPECT_TRUE(SameBytes(out.values(), ReferenceOtherEnds(p, edges, Pattern<Vec2>(count + kSpare)))) << e;
  }
}

struct OtherEndsMendCase {
  const char* name;
  int32_t vertexCount;
  Edges edges;
  int32_t otherEndsLength;
  std::string message;
};

class EmitEdgeMeshOtherEndsMend : public testing::TestWithParam<OtherEndsMendCase> {};

TEST_P(EmitEdgeMeshOtherEndsMend, ReportsBeforeWriting) {
  const OtherEndsMendCase& c = GetParam();
  std::mt19937 random(5);
  HostArray<Vec2> out(Pattern<Vec2>(c.otherEndsLength));
  const KernelReport report = ExpectReport([&] { RunOtherEnds(RandomPositions(random, c.vertexCount), c.edges, out); });
  EXPECT_EQ(report.typeName, "System.IndexOutOfRangeException");
  EXPECT_EQ(report.message, c.message);
  EXPECT_TRUE(SameBytes(out.values(), Pattern<Vec2>(c.otherEndsLength)));
}

// The first two cases have an output of the full size, so only the endpoint can be at fault. In
// the last, three positions and two edges need 11 entries, and a length of 10 gives index 10.
INSTANTIATE_TEST_SUITE_P(
    Table, EmitEdgeMeshOtherEndsMend,
    testing::Values(OtherEndsMendCase{"FromPastPositions", 2, {{0, 1}, {2, 0}}, 10, "Index 2 is out of range of '2' Length."},
                    OtherEndsMendCase{"NegativeTo", 2, {{0, -5}}, 6, "Index -5 is out of range of '2' Length."},
                    OtherEndsMendCase{"OtherEndsShort", 3, {{0, 1}, {1, 2}}, 10, "Index 10 is out of range of '10' Length."}),
    [](const testing::TestParamInfo<OtherEndsMendCase>& info) { return std::string(info.param.name); });

// One position would have an outline entry in the layout, but those entries are written only
// through an edge that starts there. With no edges even entry 0 keeps its pattern.
TEST(EmitEdgeMeshOtherEnds, NoEdgesWritesNothingAndTestsNothing) {
  HostArray<Vec2> out(Pattern<Vec2>(2));
  EXPECT_TRUE(RunOtherEnds({{1, 1, 1}}, {}, out).empty());
  EXPECT_TRUE(SameBytes(out.values(), Pattern<Vec2>(2)));
}

// ---------------------------------------------------------------- EmitEdgeMeshTriangles

std::vector<HostCall> RunTriangles(int32_t n, const Edges& e, const std::vector<int32_t>& starts,
                                   HostArray<int32_t>& out) {
  // Only the length of `positions` is read.
  HostArray<Vec3> positions(std::vector<Vec3>(static_cast<size_t>(n)));
  HostArray<OutlineEdge> edges(e);
  HostArray<int32_t> shapeStarts(starts);
  // Passed empty, and the kernel is still expected to finish without a report.
  HostArray<uint8_t> unused;
  StartRecording();
  try {
    SharedLibrary().Call<Kernel::kEmitEdgeMeshTriangles>(positions.record(), edges.record(), shapeStarts.record(),
                         unused.record(), out.record());
  } catch (...) {
    StopRecording();
    throw;
  }
  return StopRecording();
}

struct TrianglesCase {
  const char* name;
  int32_t vertexCount;
  Edges edges;
  std::vector<int32_t> shapeStarts;
  std::vector<int32_t> indices;
};

class EmitEdgeMeshTrianglesCases : public testing::TestWithParam<TrianglesCase> {};

TEST_P(EmitEdgeMeshTrianglesCases, WritesNineIndicesPerCoveredEdge) {
  const TrianglesCase& c = GetParam();
  // The output has five entries more than the case lists, and the expected list is extended with
  // the same pattern. One comparison then covers both the indices and the memory after them.
  HostArray<int32_t> out(Pattern<int32_t>(c.indices.size() + kSpare));
  EXPECT_TRUE(RunTriangles(c.vertexCount, c.edges, c.shapeStarts, out).empty());
  std::vector<int32_t> expected = c.indices;
  const auto tail = Pattern<int32_t>(kSpare);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(out.values(), expected);
}

const Edges kTriangle = {{0, 1}, {1, 2}, {2, 0}};

// In ClosedTriangle N is 3, so the edges have their corners at 3, 7 and 11. Edge 0 gives 0, 3, 4,
// 4, 1, 0, and its remaining three indices, 0, 5, 6, come only after the sixes of all three edges.
// In TwoShapes the first shape, edges 0 and 1, is finished with its threes before edge 2 begins.
INSTANTIATE_TEST_SUITE_P(
    Table, EmitEdgeMeshTrianglesCases,
    testing::Values(
        TrianglesCase{"NoShapes", 3, kTriangle, {}, {}},
        TrianglesCase{"OnlyAnEndMarker", 3, kTriangle, {-1}, {}},
        TrianglesCase{"ClosedTriangle",
                      3,
                      kTriangle,
                      {0},
                      {0, 3, 4, 4, 1, 0, 1, 7, 8, 8, 2, 1, 2, 11, 12, 12, 0, 2, 0, 5, 6, 1, 9, 10, 2, 13, 14}},
        TrianglesCase{"TwoShapes",
                      3,
                      kTriangle,
                      {0, 2},
                      {0, 3, 4, 4, 1, 0, 1, 7, 8, 8, 2, 1, 0, 5, 6, 1, 9, 10, 2, 11, 12, 12, 0, 2, 2, 13, 14}},
        TrianglesCase{"NegativeEntryEndsShapeAndList",
                      3,
                      kTriangle,
                      {0, -1, 2},
                      {0, 3, 4, 4, 1, 0, 1, 7, 8, 8, 2, 1, 2, 11, 12, 12, 0, 2, 0, 5, 6, 1, 9, 10, 2, 13, 14}},
        TrianglesCase{"BackwardShapeIsEmpty",
                      3,
                      kTriangle,
                      {2, 1},
                      {1, 7, 8, 8, 2, 1, 2, 11, 12, 12, 0, 2, 1, 9, 10, 2, 13, 14}},
        // Vertex number 70000 is written as 4464; q0 = 65534 gives third
        // triangle corners 65536 and 65537, with no second reduction.
        TrianglesCase{"SixteenBitValues", 65534, {{70000, 1}}, {0},
                      {4464, 65534, 65535, 65535, 1, 4464, 4464, 65536, 65537}},
        TrianglesCase{"CornerOneWrapsOnItsOwn", 65535, {{3, 65536}}, {0}, {3, 65535, 0, 0, 0, 3, 3, 65537, 65538}}),
    [](const testing::TestParamInfo<TrianglesCase>& info) { return std::string(info.param.name); });

// Shapes of every size around the batch boundaries (eight edges at a time,
// from 41 edges on), with vertex numbers that cross 65536 inside a batch,
// shape lists ended by their length or by a negative entry.
TEST(EmitEdgeMeshTriangles, BatchedAndScalarAgreeAroundTheBatchBoundaries) {
  std::mt19937 random(13);
  const std::vector<int> sizes = {0, 1, 7, 8, 9, 16, 17, 40, 41, 42, 48, 49, 57, 100};
  // With N = 65455 edge 20 has its first corner at 65535, so the next corner wraps to 0 within the
  // edge. With N = 65354 edge 45 starts at 65534, where only the unreduced last two corners pass
  // 65535. With 200000 the corners are beyond 65536 from the first edge on.
  for (int32_t n : {3, 65536 - 4 * 20 - 1, 65536 - 4 * 45 - 2, 200000}) {
    for (bool endMarker : {false, true}) {
      std::vector<int32_t> starts;
      int32_t total = 0;
      for (int size : sizes) {
        // The start is stored before the size is added, so the shapes follow each other without
        // gaps and cover each edge once. The size of 0 produces two equal starts, an empty shape
        // at the head of the list.
        starts.push_back(total);
        total += size;
      }
      if (endMarker) starts.push_back(-1);
      Edges edges(total);
      // `from` may be any 32-bit pattern, negative ones included, and `to` runs far beyond the
      // positions. That is allowed here because this kernel writes the numbers reduced to 16 bits
      // and does not use them to look up a position.
      for (OutlineEdge& e : edges) e = {static_cast<int32_t>(random()), static_cast<int32_t>(random() % 300000)};
      const auto expected = ReferenceTriangles(n, edges, starts);
      // Checks the reference itself: the sizes add up to 435 edges, so it must yield 3915 indices.
      ASSERT_EQ(expected.size(), 9u * total);
      HostArray<int32_t> out(Pattern<int32_t>(expected.size() + kSpare));
      EXPECT_TRUE(RunTriangles(n, edges, starts, out).empty());
      std::vector<int32_t> got(out.values().begin(), out.values().begin() + expected.size());
      EXPECT_EQ(got, expected) << "N " << n;
      EXPECT_TRUE(std::equal(out.values().end() - kSpare, out.values().end(), Pattern<int32_t>(kSpare).begin()));
    }
  }
  // One shape of each size alone, starting past edge 0.
  for (int size = 38; size <= 50; ++size) {
    // Three extra edges lie before the start, so the shape covers edges 3 to size + 2 and has
    // exactly `size` of them. With N = 65500 the first corner of edge 9 falls on 65536 and is
    // written as 0.
    Edges edges = RandomEdges(random, size + 3, 1000);
    const std::vector<int32_t> starts = {3};
    const auto expected = ReferenceTriangles(65500, edges, starts);
    HostArray<int32_t> out(Pattern<int32_t>(expected.size()));
    RunTriangles(65500, edges, starts, out);
    EXPECT_EQ(out.values(), expected) << size;
  }
}

struct TrianglesMendCase {
  const char* name;
  int32_t edgeCount;
  std::vector<int32_t> shapeStarts;
  int32_t indicesLength;
  std::string message;
};

class EmitEdgeMeshTrianglesMend : public testing::TestWithParam<TrianglesMendCase> {};

TEST_P(EmitEdgeMeshTrianglesMend, ReportsBeforeWriting) {
  const TrianglesMendCase& c = GetParam();
  std::mt19937 random(17);
  // The whole output must still hold the pattern after the report, even when an earlier shape in
  // the list was valid, so ranges and room have to be tested for all shapes before the first index
  // is written.
  HostArray<int32_t> out(Pattern<int32_t>(c.indicesLength));
  const KernelReport report =
      ExpectReport([&] { RunTriangles(4, RandomEdges(random, c.edgeCount, 4), c.shapeStarts, out); });
  EXPECT_EQ(report.typeName, "System.IndexOutOfRangeException");
  EXPECT_EQ(report.message, c.message);
  EXPECT_EQ(out.values(), Pattern<int32_t>(c.indicesLength));
}

// A range past the edges is reported at its first bad index: 0 to 5 over three edges gives 3,
// while 4 to 6 gives its own start, 4. A short output is measured over all shapes at nine indices
// per edge, so three edges need 27 and a length of 26 gives index 26.
INSTANTIATE_TEST_SUITE_P(
    Table, EmitEdgeMeshTrianglesMend,
    testing::Values(
        TrianglesMendCase{"RangePastTheEdges", 3, {0, 5}, 100, "Index 3 is out of range of '3' Length."},
        TrianglesMendCase{"LaterShapePastTheEdges", 4, {0, 2, 5, 3}, 100, "Index 4 is out of range of '4' Length."},
        TrianglesMendCase{"StartPastTheEdges", 3, {4, 6}, 100, "Index 4 is out of range of '3' Length."},
        TrianglesMendCase{"IndicesShort", 2, {0}, 17, "Index 17 is out of range of '17' Length."},
        TrianglesMendCase{"IndicesShortForTheSecondShape", 3, {0, 2}, 26, "Index 26 is out of range of '26' Length."}),
    [](const testing::TestParamInfo<TrianglesMendCase>& info) { return std::string(info.param.name); });

// A range that covers no edge touches nothing, whatever its numbers.
TEST(EmitEdgeMeshTriangles, EmptyRangesPastTheEdgesAreAccepted) {
  // Shape 0 would run from 7 down to 0 and is empty, although 7 lies past the only edge. Shape 1
  // covers edge 0, whose corners start at 4, and fills the nine entries exactly.
  HostArray<int32_t> out(Pattern<int32_t>(9));
  EXPECT_TRUE(RunTriangles(4, {{0, 1}}, {7, 0}, out).empty());
  EXPECT_EQ(out.values(), (std::vector<int32_t>{0, 4, 5, 5, 1, 0, 0, 6, 7}));
}

}  // namespace
}  // namespace outlinemesh::host
