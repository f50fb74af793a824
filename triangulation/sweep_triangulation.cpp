// The first stage of the interior fill: a vertical line sweeps from left to
// right over the points and the non-vertical edges. The edges the line
// crosses cut the plane into bands; each band keeps the lower and upper
// convex chain of the points it has received, and a new point is joined to
// every chain vertex it sees. Triangles never cross a band's edges, so they
// never cross an outline edge.
#include "frame/array_operations.h"
#include "frame/int32_arithmetic.h"
#include "triangulation/geometric_tests.h"
#include "triangulation/reference_steps.h"
#include "triangulation/stages.h"
#include "triangulation/sweep_triangulation.h"

namespace outlinemesh {

namespace {

// A scratch array's length does not fit in int32. The report is the one an
// array given a negative length makes, which is what the wrapped 32-bit
// product usually is; it is made as well where the product wraps to a
// non-negative but too small value.
void ReportLengthOverflow() { Report(exception_type::kArgumentOutOfRange, "lengthLength must be >= 0"); }

// -2^-16: the first band's edge lies this far (relative to x0) left of the
// leftmost point.
constexpr float kFirstBandOffset = -1.52587890625e-05f;
static_assert(kFirstBandOffset == -0x1p-16f);

bool StrictlyAbove(float side) { return side < 0.0f && !IsNearZero(side); }
bool StrictlyBelow(float side) { return side > 0.0f && !IsNearZero(side); }

// Chain storage. Each band's chain has a block of K entries in its pool,
// block e for the band of edge e and block K for the first band, but most
// chains stay short, and touching one page per block costs more than the
// sweep itself. Blocks E ... 2E - 1 are never a band's, so when they have
// room a chain starts in a compact slot there, taken from a free list that
// the chains of removed bands return to, and moves to a whole block when it
// outgrows the slot. Whole blocks (0 ... E - 1 and K) are then handed out and
// returned the same way, whichever band's they are named after: a band that
// takes over another's chain (a new band the upper chain of the one below
// it, a merged band the upper chain of the one it absorbs) takes over its
// storage instead of copying it. There are never more chains in a pool than
// bands, at most E + 1, so a free block is always there. The views keep the
// range of their block, so every bounds check, read check and write check
// is the same; only raw memory moves.
constexpr int32_t kCompactChainLength = 64;

int32_t CompactChainLength(const TriangulationState& state) {
  if (kReferenceSteps) return 0;
  const int64_t e = state.edgeCount;
  const int64_t k = state.chainCapacity;
  if (k <= kCompactChainLength || (e + 1) * kCompactChainLength > e * k) return 0;
  return kCompactChainLength;
}

int32_t PoolNumber(const TriangulationState& state, const NativeArray& pool) {
  return &pool == &state.lowerChainPool ? 0 : 1;
}

int32_t* CompactChainArea(const TriangulationState& state, const NativeArray& pool) {
  return static_cast<int32_t*>(pool.data) + static_cast<int64_t>(state.edgeCount) * state.chainCapacity;
}

// The compact slot a view points at, or -1 when it points at its block.
int64_t CompactSlotOf(const TriangulationState& state, const NativeArray& pool, const ArraySlice& chain) {
  const int32_t length = CompactChainLength(state);
  if (length == 0) return -1;
  const int64_t offset = static_cast<const int32_t*>(chain.data) - CompactChainArea(state, pool);
  if (offset < 0 || offset >= (static_cast<int64_t>(state.edgeCount) + 1) * length) return -1;
  return offset / length;
}

// The whole block a view points at (0 ... E - 1, or K), or -1.
int64_t ChainBlockOf(const TriangulationState& state, const NativeArray& pool, const ArraySlice& chain) {
  const int64_t k = state.chainCapacity;
  const int64_t offset = static_cast<const int32_t*>(chain.data) - static_cast<const int32_t*>(pool.data);
  if (offset == k * k) return k;
  if (offset < 0 || offset >= static_cast<int64_t>(state.edgeCount) * k || offset % k != 0) return -1;
  return offset / k;
}

// A free whole block of the pool (see above), while compact slots are used.
int32_t* TakeChainBlock(TriangulationState* state, const NativeArray& pool) {
  const int32_t p = PoolNumber(*state, pool);
  const int64_t k = state->chainCapacity;
  int32_t* entries = static_cast<int32_t*>(pool.data);
  int64_t block;
  if (state->chainBlocksTaken[p] > 0 && state->firstFreeChainBlock[p] >= 0) {
    block = state->firstFreeChainBlock[p];
    state->firstFreeChainBlock[p] = entries[block * k];
  } else {
    const int32_t taken = state->chainBlocksTaken[p]++;
    if (taken == 0) state->firstFreeChainBlock[p] = -1;
    block = taken < state->edgeCount ? taken : k;
  }
  return entries + block * k;
}

// Points a view just made at storage of its own: a compact slot when
// `count` entries fit there and a slot is free (the E + 1 slots are as many
// as there can be bands), else a whole block.
void PlaceChain(TriangulationState* state, const NativeArray& pool, ArraySlice* chain, int32_t count) {
  const int32_t length = CompactChainLength(*state);
  if (length == 0) return;
  const int32_t p = PoolNumber(*state, pool);
  int32_t* area = CompactChainArea(*state, pool);
  int64_t slot;
  if (count > length) {
    chain->data = TakeChainBlock(state, pool);
    return;
  }
  if (state->chainSlotsTaken[p] > 0 && state->firstFreeChainSlot[p] >= 0) {
    slot = state->firstFreeChainSlot[p];
    state->firstFreeChainSlot[p] = area[slot * length];
  } else if (state->chainSlotsTaken[p] <= state->edgeCount) {
    slot = state->chainSlotsTaken[p]++;
    if (slot == 0) state->firstFreeChainSlot[p] = -1;
  } else {
    chain->data = TakeChainBlock(state, pool);
    return;
  }
  chain->data = area + slot * length;
}

// Returns a view's storage to its free list; its chain is not used again.
void ReleaseChain(TriangulationState* state, const NativeArray& pool, const ArraySlice& chain) {
  if (CompactChainLength(*state) == 0) return;
  const int32_t p = PoolNumber(*state, pool);
  const int64_t slot = CompactSlotOf(*state, pool, chain);
  if (slot >= 0) {
    CompactChainArea(*state, pool)[slot * CompactChainLength(*state)] = state->firstFreeChainSlot[p];
    state->firstFreeChainSlot[p] = static_cast<int32_t>(slot);
    return;
  }
  const int64_t block = ChainBlockOf(*state, pool, chain);
  if (block < 0) return;
  static_cast<int32_t*>(pool.data)[block * state->chainCapacity] = state->firstFreeChainBlock[p];
  state->firstFreeChainBlock[p] = static_cast<int32_t>(block);
}

// Before a chain's entries up to needed - 1 are written: one in a compact
// slot that would outgrow it moves to a whole block with its first `kept`
// entries.
void MakeChainRoom(TriangulationState* state, const NativeArray& pool, ArraySlice* chain, int32_t kept,
                   int32_t needed) {
  const int32_t length = CompactChainLength(*state);
  if (length == 0 || needed <= length || CompactSlotOf(*state, pool, *chain) < 0) return;
  int32_t* block = TakeChainBlock(state, pool);
  CopyBytes(block, chain->data, static_cast<uint64_t>(kept) * sizeof(int32_t));
  ReleaseChain(state, pool, *chain);
  chain->data = block;
}

// Entries 0 ... count - 1 of one chain copied to another with one raw copy,
// in place of the entry-by-entry checked reads and writes: those make no
// host call and cannot fail while both checks pass without the host and
// every index is in both views' ranges.
bool ChainCopyIsRaw(const ArraySlice& destination, const ArraySlice& source, int32_t count) {
  if (kReferenceSteps || count <= 0) return false;
  if (!ReadPasses(source.safety) || !WritePasses(destination.safety)) return false;
  return source.firstIndex <= 0 && destination.firstIndex <= 0 && count - 1 <= source.lastIndex &&
         count - 1 <= destination.lastIndex && source.stride == 4 && destination.stride == 4;
}

bool CopyChainRaw(const ArraySlice& destination, const ArraySlice& source, int32_t count) {
  if (!ChainCopyIsRaw(destination, source, count)) return false;
  CopyBytes(destination.data, source.data, static_cast<uint64_t>(count) * sizeof(int32_t));
  return true;
}

// Whether a chain copy may instead hand the source's storage to the
// destination: the copy would be raw, and the storage is handed out by the
// free lists (compact slots in use).
bool ChainCanBeTakenOver(const TriangulationState& state, const ArraySlice& destination, const ArraySlice& source,
                         int32_t count) {
  return CompactChainLength(state) != 0 && ChainCopyIsRaw(destination, source, count);
}

}  // namespace

void AppendTriangle(TriangulationState* state, int32_t a, int32_t b, int32_t c) {
  const int32_t t = state->triangleCount;
  state->triangleCount = t + 1;
  WriteElement(state->triangles, t, Triangle{a, b, c});
}

float CompareHullEdge(const SweepHull& h, const HullKey& k) {
  // First the left end of whichever edge starts further right against the
  // other edge's line, then the right end of whichever ends further left;
  // collinear edges are told apart by index.
  float x;
  if (k.left.x > h.left.x) {
    x = Side(h.left, h.right, k.left);
  } else {
    x = KeyLineCross(h.left, k.left, k.right);
  }
  if (IsNearZero(x)) {
    if (h.right.x > k.right.x) {
      x = Side(h.left, h.right, k.right);
    } else {
      x = KeyLineCross(h.right, k.left, k.right);
    }
  }
  if (IsNearZero(x)) x = static_cast<float>(WrappingDifference(h.edge, k.edge));
  return x;
}

// Bands [first, last) of the list move by `by` places with one raw move, in
// place of the band-by-band checked copies: those make no host call and
// cannot fail while the list's read and write checks pass without the host
// and every band they touch lies in the list's range.
bool MoveBandsRaw(const NativeArray& hulls, int32_t first, int32_t last, int32_t by) {
  if (kReferenceSteps || !ReadPasses(hulls.safety) || !WritePasses(hulls.safety)) return false;
  if (first < hulls.firstIndex || first + by < hulls.firstIndex || last - 1 > hulls.lastIndex ||
      last - 1 + by > hulls.lastIndex) {
    return false;
  }
  if (last > first) {
    SweepHull* bands = ElementsOf<SweepHull>(hulls);
    __builtin_memmove(bands + first + by, bands + first, static_cast<uint64_t>(last - first) * sizeof(SweepHull));
  }
  return true;
}

void InsertHull(NativeArray hulls, int32_t index, int32_t* hullCount, const SweepHull& hull) {
  const int32_t n = *hullCount;
  if (n >= hulls.length - 1) return;
  if (index > n || !MoveBandsRaw(hulls, index, n, 1)) {
    for (int32_t k = n - 1; k >= index; --k) WriteElement(hulls, k + 1, ReadElement<SweepHull>(hulls, k));
  }
  WriteElement(hulls, index, hull);
  *hullCount = n + 1;
}

void RemoveHull(NativeArray hulls, int32_t index, int32_t* hullCount) {
  int32_t n = *hullCount;
  if (n >= hulls.length) return;
  n = n - 1;
  if (index + 1 > n + 1 || !MoveBandsRaw(hulls, index + 1, n + 1, -1)) {
    for (int32_t k = index + 1; k <= n; ++k) WriteElement(hulls, k - 1, ReadElement<SweepHull>(hulls, k));
  }
  *hullCount = n;
}

namespace {

// The band list as the sweep keeps it between events. Moving every band
// above an insertion or removal, 120 bytes each, costs more than the rest of
// the sweep, so the list's memory holds the bands in one of two other forms:
// - ordered: each band has a fixed slot in the top quarter of the memory,
//   and `order` (int32 slot numbers in the second quarter) lists them from
//   bottom to top, so an edit moves 4 bytes per band above it. The sweep
//   starts in this form and keeps it while the bands fit in a quarter of
//   the list;
// - with a gap: bands 0 ... gap - 1 at the front, gap ... count - 1 at the
//   back, and an edit moves only the bands between the gap and the edit.
// Either is used only while a band access would pass its bounds, read and
// write checks without calling the host; those accesses have no effect that
// anyone sees, and the version word cannot change while no host function is
// called. Any other access first puts every band back at its own index (the
// gap closed, the plain list) and then runs the plain checked access, so the
// host sees the same checks and reports in the same order; the list then
// keeps the gap form.
struct BandList {
  NativeArray hulls;
  int32_t count;
  int32_t gap;
  int32_t* order;  // null in the gap form
  int32_t slotsTaken;
  int32_t firstFreeSlot;
};

BandList PlainBandList(NativeArray hulls, int32_t hullCount) {
  return BandList{hulls, hullCount, hullCount, nullptr, 0, -1};
}

SweepHull* SlotBand(const BandList& list, int32_t slot) {
  return ElementsOf<SweepHull>(list.hulls) + (static_cast<int64_t>(list.hulls.length) - 1 - slot);
}

// The ordered form holds at most this many bands, so that laying them out
// in order (below the order array) never overwrites a slot or the order.
int32_t OrderedBandLimit(const BandList& list) { return list.hulls.length / 4; }

// Turns a list whose bands 0 ... count - 1 lie at their own indices into the
// ordered form, when it is allowed and fits.
void OrderBands(BandList* list) {
  if (kReferenceSteps || list->order != nullptr || list->gap != list->count || list->hulls.length < 8 ||
      list->count < 0 || list->count > OrderedBandLimit(*list)) {
    return;
  }
  list->order = reinterpret_cast<int32_t*>(ElementsOf<SweepHull>(list->hulls) + list->hulls.length / 4);
  for (int32_t j = 0; j < list->count; ++j) {
    *SlotBand(*list, j) = ElementsOf<SweepHull>(list->hulls)[j];
    list->order[j] = j;
  }
  list->slotsTaken = list->count;
  list->firstFreeSlot = -1;
}

// Lays the ordered form out at the bands' own indices (the gap closed).
void UnorderBands(BandList* list) {
  SweepHull* bands = ElementsOf<SweepHull>(list->hulls);
  for (int32_t j = 0; j < list->count; ++j) bands[j] = *SlotBand(*list, list->order[j]);
  list->order = nullptr;
  list->gap = list->count;
}

// Where band j lies in the list's memory.
SweepHull* BandAt(const BandList& list, int32_t j) {
  if (list.order != nullptr) return SlotBand(list, list.order[j]);
  return ElementsOf<SweepHull>(list.hulls) +
         (j < list.gap ? j : static_cast<int64_t>(j) + list.hulls.length - list.count);
}

// Moves the gap so that bands 0 ... to - 1 lie at the front.
void MoveGap(BandList* list, int32_t to) {
  if (to == list->gap) return;
  SweepHull* bands = ElementsOf<SweepHull>(list->hulls);
  const int64_t width = static_cast<int64_t>(list->hulls.length) - list->count;
  if (to < list->gap) {
    __builtin_memmove(bands + to + width, bands + to, static_cast<uint64_t>(list->gap - to) * sizeof(SweepHull));
  } else {
    __builtin_memmove(bands + list->gap, bands + list->gap + width,
                      static_cast<uint64_t>(to - list->gap) * sizeof(SweepHull));
  }
  list->gap = to;
}

// Every band back at its own index: the plain list.
void CloseGap(BandList* list) {
  if (list->order != nullptr) {
    UnorderBands(list);
  } else {
    MoveGap(list, list->count);
  }
}

// True when the plain access to band j would pass its bounds check and its
// read or write check (`checkPasses`) without the host.
bool BandAccessPasses(const BandList& list, int32_t j, bool checkPasses) {
  return !kReferenceSteps && checkPasses && j >= 0 && j < list.count && WithinBounds(list.hulls, j);
}

[[gnu::noinline]] const SweepHull& ReadBandChecked(BandList* list, int32_t j) {
  CloseGap(list);
  CheckBounds(list->hulls, j);
  CheckRead(list->hulls.safety);
  return ElementsOf<SweepHull>(list->hulls)[j];
}

[[gnu::noinline]] void WriteBandChecked(BandList* list, int32_t j, const SweepHull& hull) {
  CloseGap(list);
  WriteElement(list->hulls, j, hull);
}

// Band j, valid until the next band access.
inline const SweepHull& ReadBand(BandList* list, int32_t j) {
  if (__builtin_expect(!BandAccessPasses(*list, j, ReadPasses(list->hulls.safety)), 0)) {
    return ReadBandChecked(list, j);
  }
  return *BandAt(*list, j);
}

inline void WriteBand(BandList* list, int32_t j, const SweepHull& hull) {
  if (__builtin_expect(!BandAccessPasses(*list, j, WritePasses(list->hulls.safety)), 0)) {
    WriteBandChecked(list, j, hull);
    return;
  }
  *BandAt(*list, j) = hull;
}

// True when every band access of a plain insertion or removal, all between
// bands `lowest` and `highest`, passes its checks without the host.
bool BandEditPasses(const BandList& list, int32_t lowest, int32_t highest) {
  return !kReferenceSteps && ReadPasses(list.hulls.safety) && WritePasses(list.hulls.safety) && lowest >= 0 &&
         lowest >= list.hulls.firstIndex && highest <= list.hulls.lastIndex;
}

// InsertHull on the list: the bands index ... count - 1 move up by one.
void InsertBand(BandList* list, int32_t index, const SweepHull& hull) {
  const int32_t n = list->count;
  if (n >= list->hulls.length - 1) return;
  if (index > n || !BandEditPasses(*list, index, n)) {
    CloseGap(list);
    InsertHull(list->hulls, index, &list->count, hull);
    list->gap = list->count;
    return;
  }
  if (list->order != nullptr) {
    if (n + 1 <= OrderedBandLimit(*list)) {
      int32_t slot = list->firstFreeSlot;
      if (slot >= 0) {
        list->firstFreeSlot = SlotBand(*list, slot)->edge;
      } else {
        slot = list->slotsTaken++;
      }
      *SlotBand(*list, slot) = hull;
      __builtin_memmove(list->order + index + 1, list->order + index,
                        static_cast<uint64_t>(n - index) * sizeof(int32_t));
      list->order[index] = slot;
      list->count = n + 1;
      return;
    }
    UnorderBands(list);
  }
  MoveGap(list, index);
  ElementsOf<SweepHull>(list->hulls)[index] = hull;
  list->gap = index + 1;
  list->count = n + 1;
}

// RemoveHull on the list: the bands index + 1 ... count - 1 move down by one.
void RemoveBand(BandList* list, int32_t index) {
  const int32_t n = list->count;
  if (n >= list->hulls.length) return;
  if (index > n - 1 || !BandEditPasses(*list, index, n - 1)) {
    CloseGap(list);
    RemoveHull(list->hulls, index, &list->count);
    list->gap = list->count;
    return;
  }
  if (list->order != nullptr) {
    // A free slot keeps the next free slot's number in its edge field.
    const int32_t slot = list->order[index];
    __builtin_memmove(list->order + index, list->order + index + 1,
                      static_cast<uint64_t>(n - 1 - index) * sizeof(int32_t));
    SlotBand(*list, slot)->edge = list->firstFreeSlot;
    list->firstFreeSlot = slot;
    list->count = n - 1;
    return;
  }
  MoveGap(list, index + 1);
  list->gap = index;
  list->count = n - 1;
}

// A comparison that is not a number (a far end with a NaN coordinate) goes
// the way of "below", so that every search ends.
int32_t FindBand(BandList* list, const HullKey& key) {
  int32_t lo = 0;
  int32_t hi = list->count - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) >> 1;
    const float x = CompareHullEdge(ReadBand(list, mid), key);
    if (x == 0.0f) return mid;
    if (x < 0.0f) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return -1;
}

int32_t FindBandBelow(BandList* list, const HullKey& key) {
  int32_t lo = 0;
  int32_t hi = list->count - 1;
  int32_t found = -1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) >> 1;
    const float x = CompareHullEdge(ReadBand(list, mid), key);
    if (x == 0.0f) return mid;
    if (x < 0.0f) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

// True when every band read of a search over the whole list passes its
// checks without the host.
bool SearchReadsPass(const BandList& list) {
  return !kReferenceSteps && ReadPasses(list.hulls.safety) && list.hulls.firstIndex <= 0 &&
         list.count - 1 <= list.hulls.lastIndex;
}

bool AddPointToBands(TriangulationState* state, BandList* list, NativeArray points, Vec2 p, int32_t pointIndex) {
  const int32_t hullCount = list->count;
  if (hullCount == 0) return false;

  // The two searches take the same steps until the first band whose edge
  // passes through p (the one goes up on "strictly above", the other down on
  // "strictly below"). While every band read of the searches passes its
  // checks without the host, those reads have no effect that anyone sees, so
  // the second search takes the first one's side tests for the steps they
  // share instead of reading the bands and testing again; the tests are pure,
  // so every decision is the one the plain searches make.
  constexpr int32_t kMaxSteps = 32;
  const bool reuseSteps = SearchReadsPass(*list);
  int32_t stepMid[kMaxSteps];
  bool stepBelow[kMaxSteps];
  int32_t steps = 0;

  // lo: the last band that p lies strictly above, the band that holds p.
  int32_t lo = -1;
  {
    int32_t first = 0;
    int32_t last = hullCount - 1;
    while (first <= last) {
      const int32_t mid = (first + last) >> 1;
      const SweepHull& hull = ReadBand(list, mid);
      const float side = Side(hull.left, hull.right, p);
      if (reuseSteps && steps < kMaxSteps) {
        stepMid[steps] = mid;
        stepBelow[steps] = StrictlyBelow(side);
        ++steps;
      }
      if (StrictlyAbove(side)) {
        lo = mid;
        first = mid + 1;
      } else {
        last = mid - 1;
      }
    }
  }
  // hi: the first band that p lies strictly below. Bands lo + 1 ... hi - 1
  // have edges through p, so p joins them too.
  int32_t hi = hullCount;
  {
    int32_t first = 0;
    int32_t last = hullCount - 1;
    int32_t step = 0;
    while (first <= last) {
      const int32_t mid = (first + last) >> 1;
      bool below;
      if (step < steps && stepMid[step] == mid) {
        below = stepBelow[step];
      } else {
        const SweepHull& hull = ReadBand(list, mid);
        below = StrictlyBelow(Side(hull.left, hull.right, p));
      }
      ++step;
      if (below) {
        hi = mid;
        last = mid - 1;
      } else {
        first = mid + 1;
      }
    }
  }
  if (lo < 0 || hi < 0) return false;
  if (lo >= hi) return true;

  for (int32_t i = lo; i < hi; ++i) {
    SweepHull hull = ReadBand(list, i);

    // Pop the lower chain while p sees its last segment from below
    // (p strictly right of it), emitting one triangle per pop.
    int32_t n = hull.lowerCount;
    while (n >= 2) {
      const int32_t ia = ReadElement<int32_t>(hull.lower, n - 2);
      const Vec2 a = ReadElement<Vec2>(points, ia);
      const int32_t ib = ReadElement<int32_t>(hull.lower, n - 1);
      const Vec2 b = ReadElement<Vec2>(points, ib);
      const float s = Side(a, b, p);
      if (IsNearZero(s) || s <= 0.0f) break;
      AppendTriangle(state, ib, ia, pointIndex);
      n = n - 1;
    }
    if (n + 1 > hull.lower.length) return false;
    MakeChainRoom(state, state->lowerChainPool, &hull.lower, n, n + 1);
    WriteElement(hull.lower, n, pointIndex);
    hull.lowerCount = n + 1;

    // The same for the upper chain, from above (p strictly left of it).
    n = hull.upperCount;
    while (n >= 2) {
      const int32_t ia = ReadElement<int32_t>(hull.upper, n - 2);
      const Vec2 a = ReadElement<Vec2>(points, ia);
      const int32_t ib = ReadElement<int32_t>(hull.upper, n - 1);
      const Vec2 b = ReadElement<Vec2>(points, ib);
      const float s = Side(a, b, p);
      if (IsNearZero(s) || s >= 0.0f) break;
      AppendTriangle(state, ia, ib, pointIndex);
      n = n - 1;
    }
    if (n + 1 > hull.upper.length) return false;
    MakeChainRoom(state, state->upperChainPool, &hull.upper, n, n + 1);
    WriteElement(hull.upper, n, pointIndex);
    hull.upperCount = n + 1;

    WriteBand(list, i, hull);
  }
  return true;
}

bool StartBand(TriangulationState* state, BandList* list, const SweepEvent& event) {
  const HullKey key{event.location, event.farEnd, event.index};
  const int32_t i = FindBandBelow(list, key);
  if (i < 0) return false;

  SweepHull below = ReadBand(list, i);
  const int32_t v = ReadElement<int32_t>(below.upper, below.upperCount - 1);
  const int32_t k = state->chainCapacity;

  // The band above the new edge takes over the old upper chain ...
  SweepHull above;
  FillBytes(&above, 0, sizeof(above));
  above.left = key.left;
  above.right = key.right;
  above.edge = key.edge;
  above.upper = SliceNativeArray(state->upperChainPool, WrappingProduct(key.edge, k), k, sizeof(int32_t));
  if (ChainCanBeTakenOver(*state, above.upper, below.upper, below.upperCount)) {
    // ... with the storage it lies in; the band below starts anew.
    above.upper.data = below.upper.data;
    PlaceChain(state, state->upperChainPool, &below.upper, 1);
  } else {
    PlaceChain(state, state->upperChainPool, &above.upper, below.upperCount);
    if (!CopyChainRaw(above.upper, below.upper, below.upperCount)) {
      for (int32_t j = 0; j < below.upperCount; ++j) {
        WriteElement(above.upper, j, ReadElement<int32_t>(below.upper, j));
      }
    }
  }
  above.upperCount = below.upperCount;

  // ... and the band below restarts its upper chain at v.
  WriteElement(below.upper, 0, v);
  below.upperCount = 1;
  WriteBand(list, i, below);

  above.lower = SliceNativeArray(state->lowerChainPool, WrappingProduct(key.edge, k), k, sizeof(int32_t));
  PlaceChain(state, state->lowerChainPool, &above.lower, 1);
  WriteElement(above.lower, 0, v);
  above.lowerCount = 1;

  InsertBand(list, i + 1, above);
  return true;
}

bool EndBand(TriangulationState* state, BandList* list, const SweepEvent& event) {
  const HullKey key{event.farEnd, event.location, event.index};
  const int32_t i = FindBand(list, key);
  if (i < 0) return false;

  // The bands on either side of the ending edge merge: the lower one keeps
  // its edge and lower chain and takes the upper chain of the one above.
  const SweepHull above = ReadBand(list, i);
  SweepHull below = ReadBand(list, i - 1);
  below.upperCount = above.upperCount;
  // The band above goes (RemoveBand removes it unless the list is over
  // full), so its upper chain's storage may become the one below's.
  const ArraySlice belowUpper = below.upper;
  const bool takesOver = list->count < list->hulls.length &&
                         ChainCanBeTakenOver(*state, below.upper, above.upper, above.upperCount);
  if (takesOver) {
    below.upper.data = above.upper.data;
  } else {
    MakeChainRoom(state, state->upperChainPool, &below.upper, 0, above.upperCount);
    if (!CopyChainRaw(below.upper, above.upper, above.upperCount)) {
      for (int32_t j = 0; j < above.upperCount; ++j) {
        WriteElement(below.upper, j, ReadElement<int32_t>(above.upper, j));
      }
    }
  }
  WriteBand(list, i - 1, below);

  const int32_t bandsBefore = list->count;
  RemoveBand(list, i);
  // The removed band's chains (or the storage the one below gave up) are
  // not used again.
  if (list->count < bandsBefore) {
    ReleaseChain(state, state->lowerChainPool, above.lower);
    ReleaseChain(state, state->upperChainPool, takesOver ? belowUpper : above.upper);
  }
  return true;
}

}  // namespace

// The stage's steps on a plain list: its gap stays closed, or is closed
// again before they return.
int32_t FindHull(NativeArray hulls, int32_t hullCount, const HullKey& key) {
  BandList list = PlainBandList(hulls, hullCount);
  return FindBand(&list, key);
}

int32_t FindHullBelow(NativeArray hulls, int32_t hullCount, const HullKey& key) {
  BandList list = PlainBandList(hulls, hullCount);
  return FindBandBelow(&list, key);
}

bool AddSweepPoint(TriangulationState* state, NativeArray hulls, int32_t hullCount, NativeArray points, Vec2 p,
                   int32_t pointIndex) {
  BandList list = PlainBandList(hulls, hullCount);
  return AddPointToBands(state, &list, points, p, pointIndex);
}

bool StartSweepEdge(TriangulationState* state, NativeArray hulls, int32_t* hullCount, NativeArray points,
                    const SweepEvent& event) {
  BandList list = PlainBandList(hulls, *hullCount);
  const bool handled = StartBand(state, &list, event);
  CloseGap(&list);
  *hullCount = list.count;
  return handled;
}

bool EndSweepEdge(TriangulationState* state, NativeArray hulls, int32_t* hullCount, NativeArray points,
                  const SweepEvent& event) {
  BandList list = PlainBandList(hulls, *hullCount);
  const bool handled = EndBand(state, &list, event);
  CloseGap(&list);
  *hullCount = list.count;
  return handled;
}

bool SweepTriangulate(TriangulationState* state, NativeArray points, int32_t pointCount, NativeArray edges,
                      int32_t edgeCount) {
  state->edgeCount = edgeCount;
  state->chainCapacity = WrappingProduct(2, edgeCount);
  state->pointCount = pointCount;
  state->triangleCount = 0;
  const int32_t k = state->chainCapacity;
  const int32_t allocator = state->allocator;

  // Triangles are read only below triangleCount, each written by
  // AppendTriangle first.
  state->triangles = AllocateNativeArray(kTriangleCapacity, allocator, sizeof(Triangle), 4, kClearedUnread);

  // Each pool holds K + 1 blocks of K entries. When the true size does not
  // fit in int32 the call ends with the length report, also where the 32-bit
  // product would wrap to a non-negative but too small value.
  const int32_t poolLength = WrappingProduct(k, WrappingSum(k, 1));
  const int64_t trueK = 2 * static_cast<int64_t>(edgeCount);
  if (trueK * (trueK + 1) != poolLength) ReportLengthOverflow();
  // The chains are read only below their counts, where they have been
  // written, so the pools' pages need not be touched.
  state->lowerChainPool = AllocateNativeArray(poolLength, allocator, sizeof(int32_t), 4, kClearedUnread);
  state->upperChainPool = AllocateNativeArray(poolLength, allocator, sizeof(int32_t), 4, kClearedUnread);

  // The band list is read only below hullCount, where every band has been
  // written. Until band 0 is written it is free scratch memory, which the
  // event sort uses for its runs.
  const int32_t hullCapacity = WrappingProduct(8, pointCount);
  if (8 * static_cast<int64_t>(pointCount) != hullCapacity) ReportLengthOverflow();
  NativeArray hulls = AllocateNativeArray(hullCapacity, allocator, sizeof(SweepHull), 8, kClearedUnread);
  // Events are read only below eventCount, where BuildSweepEvents wrote them.
  NativeArray events = AllocateNativeArray(WrappingSum(pointCount, WrappingProduct(2, edgeCount)), allocator,
                                           sizeof(SweepEvent), 4, kClearedUnread);

  const int32_t eventCount = BuildSweepEvents(points, edges, state, events);
  SortSweepEventsFast(ElementsOf<SweepEvent>(events), eventCount, hulls.data,
                      static_cast<int64_t>(hulls.length) * static_cast<int64_t>(sizeof(SweepHull)));

  // The first band: a short vertical edge pointing down, just left of the
  // leftmost point, so that every point lies strictly above it.
  const SweepEvent first = ReadElement<SweepEvent>(events, 0);
  const float x0 = first.location.x;
  const float magnitude = x0 < 0.0f ? -x0 : x0;
  const float bandX = x0 + (magnitude + 1.0f) * kFirstBandOffset;
  SweepHull band;
  FillBytes(&band, 0, sizeof(band));
  band.left = Vec2{bandX, 1.0f};
  band.right = Vec2{bandX, 0.0f};
  band.edge = -1;
  band.lower = SliceNativeArray(state->lowerChainPool, WrappingProduct(k, k), k, sizeof(int32_t));
  band.upper = SliceNativeArray(state->upperChainPool, WrappingProduct(k, k), k, sizeof(int32_t));
  PlaceChain(state, state->lowerChainPool, &band.lower, 0);
  PlaceChain(state, state->upperChainPool, &band.upper, 0);
  WriteElement(hulls, 0, band);
  // The list keeps its gap from event to event; it is disposed unread.
  BandList list = PlainBandList(hulls, 1);
  OrderBands(&list);

  bool handled = true;
  for (int32_t j = 0; j < eventCount && handled; ++j) {
    const SweepEvent event = ReadElement<SweepEvent>(events, j);
    switch (event.kind) {
      case kSweepPoint:
        handled = AddPointToBands(state, &list, points, event.location, event.index);
        break;
      case kSweepEdgeStart:
        handled = StartBand(state, &list, event);
        break;
      default:
        handled = EndBand(state, &list, event);
        break;
    }
  }

  DisposeNativeArray(&events);
  DisposeNativeArray(&hulls);
  return handled;
}

}  // namespace outlinemesh
