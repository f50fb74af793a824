// CountVertexReferences: per-vertex slot counts and consecutive slot numbers
// for a list of outline edges, handed back as a new Persistent array.
#include "frame/array_operations.h"
#include "frame/kernel_table.h"

namespace outlinemesh {

namespace {

struct VertexRemap {
  int32_t slotCount;
  int32_t firstSlot;
  int32_t extra0;
  int32_t extra1;
};

static_assert(sizeof(VertexRemap) == 16);
static_assert(offsetof(VertexRemap, firstSlot) == 4 && offsetof(VertexRemap, extra0) == 8 &&
              offsetof(VertexRemap, extra1) == 12);

// The counting passes index `remap` with the edges' endpoints and no
// per-element checks. One scan ahead of them makes sure no endpoint can
// address memory outside `remap`, so the passes themselves stay free of
// tests. The first bad endpoint in the order the passes would use it (every
// `from`, then every `to`) is the one reported.
void RequireEndpointsInside(const OutlineEdge* edges, int32_t edgeCount, const NativeArray& remap) {
  if (__builtin_expect(!AnyEndpointOutside(edges, edgeCount, remap.length), 1)) return;
  for (int32_t k = 0; k < edgeCount; ++k) {
    if (!IndexInside(edges[k].from, remap.length)) ReportIndexOutOfRange(remap, edges[k].from);
  }
  for (int32_t k = 0; k < edgeCount; ++k) {
    if (!IndexInside(edges[k].to, remap.length)) ReportIndexOutOfRange(remap, edges[k].to);
  }
}

}  // namespace

void CountVertexReferences(void* unused, NativeArray* edges, int32_t vertexCount, uint8_t* hasBranches,
                           int32_t* totalSlots, NativeArray* remap) {
  const int32_t edgeCount = edges->length;
  *totalSlots = 0;
  *hasBranches = 0;
  if (vertexCount < 0) Report(exception_type::kArgumentOutOfRange, "lengthLength must be >= 0");

  AllocateNativeArrayInto(remap, vertexCount, kAllocatorPersistent, sizeof(VertexRemap), 4, Fill::kNone);
  // Both arrays are then worked on through their element addresses directly.
  CheckWrite(remap->safety);
  CheckWrite(edges->safety);
  VertexRemap* records = ElementsOf<VertexRemap>(*remap);
  const OutlineEdge* edgeList = ElementsOf<OutlineEdge>(*edges);
  RequireEndpointsInside(edgeList, edgeCount, *remap);

  for (int32_t i = 0; i < vertexCount; ++i) records[i] = VertexRemap{0, -1, 0, 0};

  int32_t slots = 0;
  uint32_t branches = 0;
  for (int32_t k = 0; k < edgeCount; ++k) {
    const int32_t count = ++records[edgeList[k].from].slotCount;
    branches |= static_cast<uint32_t>(count >= 2);
    ++slots;
  }
  for (int32_t k = 0; k < edgeCount; ++k) {
    VertexRemap& record = records[edgeList[k].to];
    const int32_t onlyEnds = record.slotCount == 0;
    record.slotCount += onlyEnds;
    slots += onlyEnds;
  }
  int32_t next = 0;
  for (int32_t i = 0; i < vertexCount; ++i) {
    if (records[i].slotCount > 0) {
      records[i].firstSlot = next;
      next += records[i].slotCount;
    }
  }
  *totalSlots = slots;
  *hasBranches = branches != 0 ? 1 : 0;
}

}  // namespace outlinemesh
