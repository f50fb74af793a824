// The sweep's fast form: the plain form's steps (sweep_triangulation.cpp),
// taking the same decisions in the same order, on storage that is cheaper to
// change. Three things cost the plain form more than the sweep itself:
// - the band list: an insertion or removal moves every band above it, 120
//   bytes each;
// - the chains: each band's chain has a block of K = 2E entries in its pool,
//   and touching one page per block costs more than the chain's work;
// - the chain copies when a band splits or two merge.
// So the band list is kept in an ordered or a gap form, chains start in
// compact slots, and a band that takes over another's chain takes over its
// storage.
//
// Why the outputs, host calls and reports are the same: the argument for
// raw access is in reference_steps.h. Every shortcut below is taken only
// behind one of the gates that test it (BandAccessPasses, BandEditPasses,
// SearchReadsPass, ChainCopyIsRaw); any other access first puts the storage
// back into the plain form's layout and then makes the plain checked access,
// so the host sees the same checks and reports in the same order. The chain
// views keep the bounds of their own block wherever their data lies, so
// every chain check is the plain one.
#include "triangulation/reference_steps.h"
#include "triangulation/sweep_triangulation.h"

namespace outlinemesh {

namespace {

// ---------------------------------------------------------------------------
// Chain storage. Blocks E ... 2E - 1 of each pool are never a band's, so when
// they have room a chain starts in a compact slot of kCompactChainLength
// entries there, taken from a free list that the chains of removed bands
// return to, and moves to a whole block when it outgrows the slot. Whole
// blocks (0 ... E - 1 and K) are then handed out and returned the same way,
// whichever band's they are named after. There are never more chains in a
// pool than bands, at most E + 1, so a free slot or block is always there.
// A free slot or block keeps the next free one's number in its first entry.

constexpr int32_t kCompactChainLength = 64;

// The compact slots' length, or 0 when the chains stay in their own blocks
// (short chains anyway, or no room for E + 1 slots in blocks E ... 2E - 1).
int32_t ChooseCompactChainLength(const TriangulationState& state) {
  const int64_t e = state.edgeCount;
  const int64_t k = state.chainCapacity;
  if (k <= kCompactChainLength || (e + 1) * kCompactChainLength > e * k) return 0;
  return kCompactChainLength;
}

// The length chosen when the sweep started.
int32_t CompactChainLength(const TriangulationState& state) { return state.compactChainLength; }

int32_t PoolNumber(const TriangulationState& state, const NativeArray& pool) {
  return &pool == &state.lowerChainPool ? 0 : 1;
}

int32_t* CompactChainArea(const TriangulationState& state, const NativeArray& pool) {
  return static_cast<int32_t*>(pool.data) + static_cast<int64_t>(state.edgeCount) * state.chainCapacity;
}

// The compact slot a view points at, or -1 when it points at a block.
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

// A free whole block of the pool, while compact slots are used.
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
// `count` entries fit there and a slot is free, else a whole block.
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

// A chain in a compact slot moves to a whole block with its first `kept`
// entries.
[[gnu::noinline]] void MoveChainToBlock(TriangulationState* state, const NativeArray& pool, ArraySlice* chain,
                                        int32_t kept) {
  if (CompactSlotOf(*state, pool, *chain) < 0) return;
  int32_t* block = TakeChainBlock(state, pool);
  CopyBytes(block, chain->data, static_cast<uint64_t>(kept) * sizeof(int32_t));
  ReleaseChain(state, pool, *chain);
  chain->data = block;
}

// Before a chain's entries up to needed - 1 are written: one in a compact
// slot that would outgrow it moves to a whole block.
inline void MakeChainRoom(TriangulationState* state, const NativeArray& pool, ArraySlice* chain, int32_t kept,
                          int32_t needed) {
  const int32_t length = CompactChainLength(*state);
  if (length == 0 || needed <= length) return;
  MoveChainToBlock(state, pool, chain, kept);
}

// The gate of a chain copy: entries 0 ... count - 1 of the source read and
// written to the destination pass every check without the host.
bool ChainCopyIsRaw(const ArraySlice& destination, const ArraySlice& source, int32_t count) {
  if (count <= 0 || !ReadPasses(source.safety) || !WritePasses(destination.safety)) return false;
  return source.firstIndex <= 0 && destination.firstIndex <= 0 && count - 1 <= source.lastIndex &&
         count - 1 <= destination.lastIndex && source.stride == 4 && destination.stride == 4;
}

// Entries 0 ... count - 1 of one chain copied to another.
void CopyChain(const ArraySlice& destination, const ArraySlice& source, int32_t count) {
  if (ChainCopyIsRaw(destination, source, count)) {
    CopyBytes(destination.data, source.data, static_cast<uint64_t>(count) * sizeof(int32_t));
    return;
  }
  for (int32_t j = 0; j < count; ++j) WriteElement(destination, j, ReadElement<int32_t>(source, j));
}

// Whether a chain copy may instead hand the source's storage to the
// destination: the copy would be raw, and the storage is handed out by the
// free lists (compact slots in use).
bool ChainCanBeTakenOver(const TriangulationState& state, const ArraySlice& destination, const ArraySlice& source,
                         int32_t count) {
  return CompactChainLength(state) != 0 && ChainCopyIsRaw(destination, source, count);
}

// p goes at the end of a chain, after the pops of the vertices it sees; a
// chain in a compact slot that p would overflow moves to a block first.
bool JoinChain(TriangulationState* state, const NativeArray& pool, NativeArray points, ArraySlice* chain,
               int32_t* count, ChainSide side, Vec2 p, int32_t pointIndex) {
  const int32_t n = PopChainSeenBy(state, points, *chain, *count, side, p, pointIndex);
  if (n + 1 > chain->length) return false;
  MakeChainRoom(state, pool, chain, n, n + 1);
  WriteElement(*chain, n, pointIndex);
  *count = n + 1;
  return true;
}

// ---------------------------------------------------------------------------
// The band list. Its memory (8N bands) holds the bands in one of two forms:
// - ordered: each band has a fixed slot, counted down from the top of the
//   memory, and `order` (int32 slot numbers in a room that starts the second
//   quarter) lists them from bottom to top, so an edit moves 4 bytes per
//   band below or above it, whichever are fewer. The sweep starts in this
//   form and keeps it while the bands fit in a quarter of the list; a free
//   slot keeps the next free slot's number in its edge field;
// - with a gap: bands 0 ... gap - 1 at the front, gap ... count - 1 at the
//   back, and an edit moves only the bands between the gap and the edit.
// The plain layout, every band at its own index, is the gap form with the
// gap at the end. Once the ordered form is left, the list keeps the gap form.
struct BandList {
  NativeArray bands;
  int32_t count;
  int32_t gap;
  int32_t* order;  // null in the gap form
  int32_t* orderRoom;
  int32_t orderRoomLength;
  int32_t slotsTaken;
  int32_t firstFreeSlot;
  SweepBand* lastBand;  // the memory's last band: slot 0
};

SweepBand* SlotBand(const BandList& list, int32_t slot) { return list.lastBand - slot; }

// The ordered form holds at most this many bands, so that laying them out
// in order (below the order array) never overwrites a slot or the order.
int32_t OrderedBandLimit(const BandList& list) { return list.bands.length / 4; }

// A list in the plain layout turned into the ordered form, where it fits.
void OrderBands(BandList* list) {
  if (list->order != nullptr || list->gap != list->count || list->bands.length < 8 || list->count < 0 ||
      list->count > OrderedBandLimit(*list)) {
    return;
  }
  // Room for the order to grow by the limit at either end (the room is far
  // smaller than the second and third quarters).
  list->orderRoom = reinterpret_cast<int32_t*>(ElementsOf<SweepBand>(list->bands) + list->bands.length / 4);
  list->orderRoomLength = 3 * OrderedBandLimit(*list) + 2;
  list->order = list->orderRoom + (list->orderRoomLength - list->count) / 2;
  for (int32_t j = 0; j < list->count; ++j) {
    *SlotBand(*list, j) = ElementsOf<SweepBand>(list->bands)[j];
    list->order[j] = j;
  }
  list->slotsTaken = list->count;
  list->firstFreeSlot = -1;
}

// The order's entries moved to the middle of their room, when they reach
// one of its ends.
void CentreOrder(BandList* list) {
  const int32_t n = list->count;
  if (list->order != list->orderRoom && list->order + n != list->orderRoom + list->orderRoomLength) return;
  int32_t* centred = list->orderRoom + (list->orderRoomLength - n) / 2;
  __builtin_memmove(centred, list->order, static_cast<uint64_t>(n) * sizeof(int32_t));
  list->order = centred;
}

// Slot `slot` enters the order at `index`: the entries below it move down,
// or those above it up, whichever are fewer.
void InsertOrderEntry(BandList* list, int32_t index, int32_t slot) {
  CentreOrder(list);
  const int32_t n = list->count;
  if (index < n - index) {
    __builtin_memmove(list->order - 1, list->order, static_cast<uint64_t>(index) * sizeof(int32_t));
    list->order -= 1;
  } else {
    __builtin_memmove(list->order + index + 1, list->order + index,
                      static_cast<uint64_t>(n - index) * sizeof(int32_t));
  }
  list->order[index] = slot;
}

void RemoveOrderEntry(BandList* list, int32_t index) {
  const int32_t n = list->count;
  if (index < n - 1 - index) {
    __builtin_memmove(list->order + 1, list->order, static_cast<uint64_t>(index) * sizeof(int32_t));
    list->order += 1;
  } else {
    __builtin_memmove(list->order + index, list->order + index + 1,
                      static_cast<uint64_t>(n - 1 - index) * sizeof(int32_t));
  }
}

// Lays the ordered form out at the bands' own indices (the gap closed).
void UnorderBands(BandList* list) {
  SweepBand* bands = ElementsOf<SweepBand>(list->bands);
  for (int32_t j = 0; j < list->count; ++j) bands[j] = *SlotBand(*list, list->order[j]);
  list->order = nullptr;
  list->gap = list->count;
}

// Where band j lies in the list's memory.
[[gnu::always_inline]] inline SweepBand* BandAt(const BandList& list, int32_t j) {
  if (list.order != nullptr) return SlotBand(list, list.order[j]);
  return ElementsOf<SweepBand>(list.bands) +
         (j < list.gap ? j : static_cast<int64_t>(j) + list.bands.length - list.count);
}

// Moves the gap so that bands 0 ... to - 1 lie at the front.
void MoveGap(BandList* list, int32_t to) {
  if (to == list->gap) return;
  SweepBand* bands = ElementsOf<SweepBand>(list->bands);
  const int64_t width = static_cast<int64_t>(list->bands.length) - list->count;
  if (to < list->gap) {
    __builtin_memmove(bands + to + width, bands + to, static_cast<uint64_t>(list->gap - to) * sizeof(SweepBand));
  } else {
    __builtin_memmove(bands + list->gap, bands + list->gap + width,
                      static_cast<uint64_t>(to - list->gap) * sizeof(SweepBand));
  }
  list->gap = to;
}

// Every band back at its own index: the plain layout.
void CloseGap(BandList* list) {
  if (list->order != nullptr) {
    UnorderBands(list);
  } else {
    MoveGap(list, list->count);
  }
}

// The gate of one band access: the plain access to band j would pass its
// bounds check and its read or write check (`checkPasses`) without the host.
bool BandAccessPasses(const BandList& list, int32_t j, bool checkPasses) {
  return checkPasses && j >= 0 && j < list.count && WithinBounds(list.bands, j);
}

// The gate of an insertion or removal: every band access of the plain one,
// all between bands `lowest` and `highest`, passes without the host.
bool BandEditPasses(const BandList& list, int32_t lowest, int32_t highest) {
  return PassesWithoutHost(list.bands) && lowest >= 0 && lowest >= list.bands.firstIndex && highest <= list.bands.lastIndex;
}

// The gate of a whole search: every band read of it passes without the host.
bool SearchReadsPass(const BandList& list) {
  return ReadPasses(list.bands.safety) && list.bands.firstIndex <= 0 && list.count - 1 <= list.bands.lastIndex;
}

[[gnu::noinline]] const SweepBand& ReadBandChecked(BandList* list, int32_t j) {
  CloseGap(list);
  CheckBounds(list->bands, j);
  CheckRead(list->bands.safety);
  return ElementsOf<SweepBand>(list->bands)[j];
}

[[gnu::noinline]] void WriteBandChecked(BandList* list, int32_t j, const SweepBand& band) {
  CloseGap(list);
  WriteElement(list->bands, j, band);
}

// Band j, valid until the next band access.
inline const SweepBand& ReadBand(BandList* list, int32_t j) {
  if (__builtin_expect(!BandAccessPasses(*list, j, ReadPasses(list->bands.safety)), 0)) {
    return ReadBandChecked(list, j);
  }
  return *BandAt(*list, j);
}

// WriteBand of a band read from place j whose chains have moved or changed
// length since: only their storage and counts differ from what lies there,
// so behind the gate those four fields are stored one by one (a store of a
// whole record just assembled would wait on the stores of its parts).
inline void WriteBandChains(BandList* list, int32_t j, const SweepBand& band) {
  if (__builtin_expect(!BandAccessPasses(*list, j, WritePasses(list->bands.safety)), 0)) {
    WriteBandChecked(list, j, band);
    return;
  }
  SweepBand* at = BandAt(*list, j);
  at->lower.data = band.lower.data;
  at->lowerCount = band.lowerCount;
  at->upper.data = band.upper.data;
  at->upperCount = band.upperCount;
}

void InsertBand(BandList* list, int32_t index, const SweepBand& band) {
  const int32_t n = list->count;
  if (n >= list->bands.length - 1) return;
  if (index > n || !BandEditPasses(*list, index, n)) {
    CloseGap(list);
    InsertBand(list->bands, index, &list->count, band);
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
      *SlotBand(*list, slot) = band;
      InsertOrderEntry(list, index, slot);
      list->count = n + 1;
      return;
    }
    UnorderBands(list);
  }
  MoveGap(list, index);
  ElementsOf<SweepBand>(list->bands)[index] = band;
  list->gap = index + 1;
  list->count = n + 1;
}

void RemoveBand(BandList* list, int32_t index) {
  const int32_t n = list->count;
  if (n >= list->bands.length) return;
  if (index > n - 1 || !BandEditPasses(*list, index, n - 1)) {
    CloseGap(list);
    RemoveBand(list->bands, index, &list->count);
    list->gap = list->count;
    return;
  }
  if (list->order != nullptr) {
    const int32_t slot = list->order[index];
    RemoveOrderEntry(list, index);
    SlotBand(*list, slot)->edge = list->firstFreeSlot;
    list->firstFreeSlot = slot;
    list->count = n - 1;
    return;
  }
  MoveGap(list, index + 1);
  list->gap = index;
  list->count = n - 1;
}

// Below this magnitude the differences of two coordinates and their
// products are finite.
constexpr float kSmallCoordinate = 0x1p62f;

bool IsSmall(Vec2 v) {
  return v.x < kSmallCoordinate && v.x > -kSmallCoordinate && v.y < kSmallCoordinate && v.y > -kSmallCoordinate;
}

// CompareBandEdge, which a band's comparison with its own edge (the same
// index and ends, as an ending edge's search meets it) answers without the
// arithmetic. With the same left ends both first tests multiply a zero
// difference by finite ones; with the same right ends the second one's two
// products are fl(A x -B) and fl(B x -A), the same finite value. Each value
// is then exactly zero, in the literal form and in the exact-sign one, and
// so is the index difference: the answer is 0.
[[gnu::always_inline]] inline float CompareBandEdgeFast(const SweepBand& b, const BandKey& k) {
  if (b.edge == k.edge && b.left.x == k.left.x && b.left.y == k.left.y && b.right.x == k.right.x &&
      b.right.y == k.right.y && IsSmall(k.left) && IsSmall(k.right)) {
    return 0.0f;
  }
  return CompareBandEdge(b, k);
}

// The edge search on the list: behind the search gate the bands are read
// where they lie, without a check each.
[[gnu::flatten]] int32_t SearchBandEdges(BandList* list, const BandKey& key, int32_t* below) {
  const auto compare = [](const SweepBand& b, const BandKey& k) { return CompareBandEdgeFast(b, k); };
  if (SearchReadsPass(*list)) {
    return SearchBandEdges(
        list->count, key, [&](int32_t j) -> const SweepBand& { return *BandAt(*list, j); }, below, compare);
  }
  return SearchBandEdges(
      list->count, key, [&](int32_t j) -> const SweepBand& { return ReadBand(list, j); }, below, compare);
}

int32_t FindBand(BandList* list, const BandKey& key) {
  int32_t below;
  return SearchBandEdges(list, key, &below);
}

int32_t FindBandBelow(BandList* list, const BandKey& key) {
  int32_t below;
  const int32_t same = SearchBandEdges(list, key, &below);
  return same >= 0 ? same : below;
}

// ---------------------------------------------------------------------------
// The steps.

bool AddPointToBands(TriangulationState* state, BandList* list, NativeArray points, Vec2 p, int32_t pointIndex) {
  const int32_t count = list->count;
  if (count == 0) return false;

  // Behind the search gate the searches read the bands where they lie. The
  // two searches take the same steps until the first band whose edge passes
  // through p (the one goes up on "strictly above", the other down on
  // "strictly below"), so there the second search takes the first one's
  // side tests for the steps they share instead of reading the bands and
  // testing again; the tests are pure, so every decision is the one the
  // plain searches make. Where no edge the first search met passes through
  // p (every side it tested a number clear of zero, where "not strictly
  // below" is "strictly above"), the second search would take every one of
  // its steps the same way and end one band higher: p lies in band lo alone.
  constexpr int32_t kMaxSteps = 32;
  const bool readsPass = SearchReadsPass(*list);
  const auto bandAt = [&](int32_t j) -> const SweepBand& { return readsPass ? *BandAt(*list, j) : ReadBand(list, j); };
  int32_t stepMid[kMaxSteps];
  bool stepBelow[kMaxSteps];
  int32_t steps = 0;
  bool clearOfEveryEdge = readsPass;
  const int32_t lo = LastBandWhere(count, [&](int32_t j) {
    const SweepBand& b = bandAt(j);
    const float side = Side(b.left, b.right, p);
    if (readsPass && steps < kMaxSteps) {
      stepMid[steps] = j;
      stepBelow[steps] = StrictlyBelow(side);
      ++steps;
    } else {
      clearOfEveryEdge = false;
    }
    if (!(side < 0.0f || side > 0.0f) || IsNearZero(side)) clearOfEveryEdge = false;
    return StrictlyAbove(side);
  });
  int32_t step = 0;
  const int32_t hi = clearOfEveryEdge ? lo + 1 : 1 + LastBandWhere(count, [&](int32_t j) {
    bool below;
    if (step < steps && stepMid[step] == j) {
      below = stepBelow[step];
    } else {
      const SweepBand& b = bandAt(j);
      below = StrictlyBelow(Side(b.left, b.right, p));
    }
    ++step;
    return !below;
  });
  if (lo < 0) return false;

  for (int32_t i = lo; i < hi; ++i) {
    SweepBand band = ReadBand(list, i);
    if (!JoinChain(state, state->lowerChainPool, points, &band.lower, &band.lowerCount, ChainSide::kLower, p,
                   pointIndex) ||
        !JoinChain(state, state->upperChainPool, points, &band.upper, &band.upperCount, ChainSide::kUpper, p,
                   pointIndex)) {
      return false;
    }
    WriteBandChains(list, i, band);
  }
  return true;
}

bool StartBand(TriangulationState* state, BandList* list, const SweepEvent& event) {
  const BandKey key{event.location, event.farEnd, event.index};
  const int32_t i = FindBandBelow(list, key);
  if (i < 0) return false;

  SweepBand below = ReadBand(list, i);
  const int32_t v = ReadElement<int32_t>(below.upper, below.upperCount - 1);
  SweepBand above = BandAbove(*state, key);
  if (ChainCanBeTakenOver(*state, above.upper, below.upper, below.upperCount)) {
    // The band above takes over the upper chain with its storage; the band
    // below starts anew.
    above.upper.data = below.upper.data;
    PlaceChain(state, state->upperChainPool, &below.upper, 1);
  } else {
    PlaceChain(state, state->upperChainPool, &above.upper, below.upperCount);
    CopyChain(above.upper, below.upper, below.upperCount);
  }
  above.upperCount = below.upperCount;

  WriteElement(below.upper, 0, v);
  below.upperCount = 1;
  WriteBandChains(list, i, below);

  above.lower = ChainBlock(*state, state->lowerChainPool, key.edge);
  PlaceChain(state, state->lowerChainPool, &above.lower, 1);
  WriteElement(above.lower, 0, v);
  above.lowerCount = 1;
  InsertBand(list, i + 1, above);
  return true;
}

bool EndBand(TriangulationState* state, BandList* list, const SweepEvent& event) {
  const BandKey key{event.farEnd, event.location, event.index};
  const int32_t i = FindBand(list, key);
  if (i < 0) return false;

  const SweepBand above = ReadBand(list, i);
  const SweepBand& belowInList = ReadBand(list, i - 1);
  // The band above goes (RemoveBand removes it unless the list is over
  // full), so its upper chain's storage may become the one below's.
  const ArraySlice belowUpper = belowInList.upper;
  SweepBand below = belowInList;
  below.upperCount = above.upperCount;
  const bool removes = list->count < list->bands.length;
  const bool takesOver = removes && ChainCanBeTakenOver(*state, below.upper, above.upper, above.upperCount);
  if (takesOver) {
    below.upper.data = above.upper.data;
  } else {
    MakeChainRoom(state, state->upperChainPool, &below.upper, 0, above.upperCount);
    CopyChain(below.upper, above.upper, above.upperCount);
  }
  WriteBandChains(list, i - 1, below);

  RemoveBand(list, i);
  // The removed band's chains (or the storage the one below gave up) are
  // not used again.
  if (removes) {
    ReleaseChain(state, state->lowerChainPool, above.lower);
    ReleaseChain(state, state->upperChainPool, takesOver ? belowUpper : above.upper);
  }
  return true;
}

}  // namespace

bool SweepBandsFast(TriangulationState* state, NativeArray bands, NativeArray points, NativeArray events,
                    int32_t eventCount) {
  // Until band 0 is written the band list is free scratch memory, which the
  // event sort uses for its runs and keys.
  SortSweepEventsWithBuffer(ElementsOf<SweepEvent>(events), eventCount, bands.data,
                            static_cast<int64_t>(bands.length) * static_cast<int64_t>(sizeof(SweepBand)));
  state->compactChainLength = ChooseCompactChainLength(*state);
  SweepBand first = FirstBand(*state, ReadElement<SweepEvent>(events, 0));
  PlaceChain(state, state->lowerChainPool, &first.lower, 0);
  PlaceChain(state, state->upperChainPool, &first.upper, 0);
  WriteElement(bands, 0, first);
  BandList list{bands, 1, 1, nullptr, nullptr, 0, 0, -1,
                bands.length > 0 ? ElementsOf<SweepBand>(bands) + (static_cast<int64_t>(bands.length) - 1) : nullptr};
  OrderBands(&list);

  for (int32_t j = 0; j < eventCount; ++j) {
    const SweepEvent event = ReadElement<SweepEvent>(events, j);
    bool handled;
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
    if (!handled) return false;
  }
  return true;
}

}  // namespace outlinemesh
