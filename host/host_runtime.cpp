#include "host/host_runtime.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <sstream>
#include <thread>

#include "host/platform.h"
#include "host/test_controls.h"

namespace outlinemesh::host {

KernelReport::KernelReport(std::string type, std::string text, const void* head, bool fromCheck)
    : std::runtime_error(type + ": " + text),
      typeName(std::move(type)),
      message(std::move(text)),
      chainHeadAtAbort(head),
      fromHostCheck(fromCheck) {}

std::string test_controls::HostCall::ToString() const {
  std::ostringstream out;
  out << name << '(';
  bool first = true;
  for (int64_t value : ints) {
    out << (first ? "" : ", ") << value;
    first = false;
  }
  for (double value : reals) {
    out << (first ? "" : ", ") << value;
    first = false;
  }
  out << ')';
  return out.str();
}

namespace {

using test_controls::HandlePolicy;
using test_controls::HostCall;

struct Block {
  int64_t size;
  int32_t alignment;
  int32_t allocator;
  bool mapped;
  size_t mappedBytes;
  // Mapped blocks: what the mapping may hold resident at hand-out, the page
  // faults the process and the handing-out thread had taken then (-1 when not
  // known), and that thread.
  int64_t residentBound;
  int64_t faultsAtHandOut;
  int64_t threadFaultsAtHandOut;
  std::thread::id handedOutTo;
};

// Blocks at or above this size are mapped, so pages never touched stay
// unbacked: some scratch arrays are sized for the worst case.
constexpr int64_t kMapThreshold = 1 << 20;

// A freed mapping kept for reuse.
struct KeptMapping {
  void* pages;
  size_t bytes;
  int64_t residentBound;
};

// The live blocks, in shards: each thread records the blocks it allocates
// in a shard of its own (the shards taken in turn), so that threads
// allocating and freeing at once neither wait for one another nor pass one
// shard's memory between them. A block is nearly always freed on the thread
// that allocated it; another thread finds it by looking through the other
// shards. Each shard counts its own allocations and frees, and the
// statistics are their sums.
struct BlockShard {
  alignas(64) std::mutex mutex;
  std::unordered_map<const void*, Block> blocks;
  int64_t liveBlocks = 0;
  int64_t liveBytes = 0;
  int64_t totalAllocations = 0;
  int64_t totalFrees = 0;
};
constexpr size_t kBlockShards = 64;

// Version cells of handles, in chunks that each thread fills from its own
// shard; a cell never moves or goes away, since handles point at it.
struct CellShard {
  alignas(64) std::mutex mutex;
  std::deque<int32_t> cells;
};
constexpr size_t kCellShards = 16;
constexpr int32_t kSerialRun = 64;

// Each part of the runtime has its own lock, so that the allocator, the
// handles and the block cache, which every kernel call uses, do not queue
// behind one another. A lock is never taken while another is held.
struct Runtime {
  std::array<BlockShard, kBlockShards> blockShards;
  std::mutex errorsMutex;
  std::vector<std::string> errors;

  std::mutex namesMutex;  // names and the clipper
  std::vector<std::string> resolvedNames;
  std::vector<std::string> unresolvedNames;
  ClipperFunctions clipper;
  bool clipperSet = false;

  std::array<CellShard, kCellShards> cellShards;
  // Handle serials are handed to threads in runs of kSerialRun, so that
  // threads making handles at once do not all write one counter.
  alignas(64) std::atomic<int32_t> nextSerial{1};
  alignas(64) std::atomic<int32_t> newHandleFlags{0};
  std::atomic<size_t> nextCellShard{0};
  std::mutex policiesMutex;
  std::unordered_map<const int32_t*, HandlePolicy> policies;
  // Set once any policy is: until then every check knows the answer
  // without taking the policies' lock.
  std::atomic<bool> anyPolicy{false};
  int32_t tempVersionCell = 0;  // the one handle of Temp memory; never retired

  std::mutex cacheMutex;
  // Oldest first.
  std::vector<KeptMapping> kept;
  BlockCacheSettings keptSettings;
  int64_t keptReuses = 0;
  int64_t freshMappings = 0;
};

Runtime& State() {
  static Runtime runtime;
  return runtime;
}

BlockShard& OwnShard() {
  static std::atomic<size_t> nextShard{0};
  thread_local BlockShard& own = State().blockShards[nextShard.fetch_add(1) % kBlockShards];
  return own;
}

// Removes a live block from the shard that holds it, counting the free
// there; nothing when no shard does.
std::optional<Block> TakeLiveBlock(const void* memory) {
  BlockShard& own = OwnShard();
  auto takeFrom = [memory](BlockShard& shard) -> std::optional<Block> {
    std::lock_guard lock(shard.mutex);
    const auto found = shard.blocks.find(memory);
    if (found == shard.blocks.end()) return std::nullopt;
    const Block block = found->second;
    shard.blocks.erase(found);
    shard.liveBlocks--;
    shard.liveBytes -= block.size;
    shard.totalFrees++;
    return block;
  };
  if (std::optional<Block> block = takeFrom(own)) return block;
  for (BlockShard& shard : State().blockShards) {
    if (&shard == &own) continue;
    if (std::optional<Block> block = takeFrom(shard)) return block;
  }
  return std::nullopt;
}

void AddError(std::string text) {
  Runtime& runtime = State();
  std::lock_guard lock(runtime.errorsMutex);
  runtime.errors.push_back(std::move(text));
}

// Version cells are written by the host from any thread; the library reads
// them in place.
int32_t LoadCell(const int32_t* cell) { return std::atomic_ref<int32_t>(*const_cast<int32_t*>(cell)).load(); }

thread_local void* frameChainHead = nullptr;
thread_local bool insideJob = false;
thread_local bool recording = false;
thread_local std::vector<HostCall> recordedCalls;
thread_local int failAllocationCountdown = 0;

// Records a host call if recording is on on this thread.
void RecordCall(const char* name, std::vector<int64_t> ints, std::vector<double> reals = {}) {
  if (!recording) return;
  recordedCalls.push_back(HostCall{name, std::move(ints), std::move(reals)});
}

// Throws the report of a host check function that refuses an access.
[[noreturn]] void HostCheckFailure(const char* typeName, const char* message) {
  throw KernelReport(typeName, message, frameChainHead, true);
}

int64_t Address(const void* pointer) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer)); }

std::vector<int64_t> HandleArguments(const AtomicSafetyHandle* handle) {
  return {Address(handle->versionCell), handle->expectedVersion, handle->handleTag};
}

HandlePolicy PolicyOf(const AtomicSafetyHandle* handle) {
  Runtime& runtime = State();
  if (!runtime.anyPolicy.load(std::memory_order_acquire)) return HandlePolicy{};
  std::lock_guard lock(runtime.policiesMutex);
  auto found = runtime.policies.find(handle->versionCell);
  return found == runtime.policies.end() ? HandlePolicy{} : found->second;
}

bool Released(const AtomicSafetyHandle* handle) {
  return handle->versionCell == nullptr || (LoadCell(handle->versionCell) & ~7) != handle->expectedVersion;
}

ClipperFunctions InstalledClipper() {
  Runtime& runtime = State();
  std::lock_guard lock(runtime.namesMutex);
  return runtime.clipperSet ? runtime.clipper : DefaultClipperFunctions();
}

// ---- the host functions, with the signatures the library calls them with ----

void BurstAbort(const char* typeName, const char* message) {
  RecordCall("burst_abort", {});
  throw KernelReport(typeName, message, frameChainHead, false);
}

// Takes the smallest kept mapping that fits the request into `block`, or
// answers null. Called with the cache locked.
void* TakeKeptMapping(Runtime& runtime, Block& block) {
  const size_t size = static_cast<size_t>(block.size);
  auto best = runtime.kept.end();
  for (auto entry = runtime.kept.begin(); entry != runtime.kept.end(); ++entry) {
    // Half the mapping at least is asked for: a small block does not hold a
    // large mapping that a later large request would want.
    const bool fits = entry->bytes >= size && entry->bytes / 2 <= size &&
                      reinterpret_cast<uintptr_t>(entry->pages) % static_cast<uintptr_t>(block.alignment) == 0;
    if (fits && (best == runtime.kept.end() || entry->bytes < best->bytes)) best = entry;
  }
  if (best == runtime.kept.end()) return nullptr;
  void* pages = best->pages;
  block.mappedBytes = best->bytes;
  block.residentBound = best->residentBound;
  runtime.kept.erase(best);
  runtime.keptReuses++;
  return pages;
}

void* MapBlock(Block& block) {
  block.mapped = true;
  Runtime& runtime = State();
  void* pages = nullptr;
  {
    std::lock_guard lock(runtime.cacheMutex);
    if (block.alignment > 0) pages = TakeKeptMapping(runtime, block);
  }
  if (pages == nullptr) {
    block.mappedBytes = static_cast<size_t>(block.size);
    block.residentBound = 0;
    pages = platform::MapPages(block.mappedBytes);
    if (pages == nullptr) return nullptr;
    std::lock_guard lock(runtime.cacheMutex);
    runtime.freshMappings++;
  }
  block.handedOutTo = std::this_thread::get_id();
  block.threadFaultsAtHandOut = platform::ThreadPageFaults();
  block.faultsAtHandOut = block.threadFaultsAtHandOut >= 0 ? -1 : platform::ProcessPageFaults();
  return pages;
}

// What a mapped block being freed may hold resident: what it held at
// hand-out plus what the faults since then can have brought in. A kernel
// call writes its blocks on the thread that runs it, so a block freed on the
// thread it was handed out to counts that thread's faults, which other
// threads' work does not inflate. Otherwise the faults of the whole process
// count, or the whole mapping where they cannot be told.
int64_t ResidentBound(const Block& block) {
  const int64_t whole = static_cast<int64_t>(block.mappedBytes);
  int64_t before = block.faultsAtHandOut, now = -1;
  if (block.threadFaultsAtHandOut >= 0) {
    if (block.handedOutTo != std::this_thread::get_id()) return whole;
    before = block.threadFaultsAtHandOut;
    now = platform::ThreadPageFaults();
  } else {
    now = platform::ProcessPageFaults();
  }
  // The process count restarts in a forked child.
  if (now < 0 || before < 0 || now < before) return whole;
  const int64_t faulted = (now - before) * platform::BytesPerPageFault();
  return std::min(whole, block.residentBound + faulted);
}

// Removes kept mappings, oldest first, until `reserve` more entries and
// `reserveBytes` more resident bytes fit the settings. Called with the
// cache locked; the caller unmaps what it answers.
std::vector<KeptMapping> EvictKeptMappings(Runtime& runtime, int64_t reserve, int64_t reserveBytes) {
  const BlockCacheSettings& settings = runtime.keptSettings;
  int64_t resident = 0;
  for (const KeptMapping& entry : runtime.kept) resident += entry.residentBound;
  size_t count = 0;
  while (count < runtime.kept.size() &&
         (static_cast<int64_t>(runtime.kept.size() - count) + reserve > settings.maxEntries ||
          resident + reserveBytes > settings.maxResidentBytes)) {
    resident -= runtime.kept[count++].residentBound;
  }
  const auto end = runtime.kept.begin() + static_cast<std::ptrdiff_t>(count);
  std::vector<KeptMapping> evicted(runtime.kept.begin(), end);
  runtime.kept.erase(runtime.kept.begin(), end);
  return evicted;
}

void UnmapAll(const std::vector<KeptMapping>& mappings) {
  for (const KeptMapping& entry : mappings) platform::UnmapPages(entry.pages, entry.bytes);
}

// Keeps a freed mapping for reuse if the settings allow, else unmaps it.
void ReleaseMapping(void* pages, const Block& block) {
  Runtime& runtime = State();
  const int64_t resident = ResidentBound(block);
  BlockCacheSettings settings;
  {
    std::lock_guard lock(runtime.cacheMutex);
    settings = runtime.keptSettings;
  }
  if (settings.maxEntries <= 0 || resident > settings.maxResidentBytes) {
    platform::UnmapPages(pages, block.mappedBytes);
    return;
  }
  // Before the mapping is kept: once kept, another thread may take it.
  if (settings.releasePageContents) platform::ReleasePageContents(pages, block.mappedBytes);
  std::vector<KeptMapping> evicted;
  bool kept = false;
  {
    std::lock_guard lock(runtime.cacheMutex);
    // The settings may have changed meanwhile.
    if (runtime.keptSettings.maxEntries > 0 && resident <= runtime.keptSettings.maxResidentBytes) {
      evicted = EvictKeptMappings(runtime, 1, resident);
      runtime.kept.push_back({pages, block.mappedBytes, resident});
      kept = true;
    }
  }
  UnmapAll(evicted);
  if (!kept) platform::UnmapPages(pages, block.mappedBytes);
}

void* MallocTracked(int64_t size, int32_t alignment, int32_t allocator, int32_t zero, int64_t zero64) {
  RecordCall("UnsafeUtility::MallocTracked", {size, alignment, allocator, zero, zero64});
  if (failAllocationCountdown > 0 && --failAllocationCountdown == 0) return nullptr;
  if (size < 0) return nullptr;
  Block block{size, alignment, allocator, false, 0, 0, -1, -1, {}};
  void* memory = nullptr;
  if (size >= kMapThreshold) {
    memory = MapBlock(block);
    if (memory == nullptr) return nullptr;
  } else {
    const size_t align = alignment > 16 ? static_cast<size_t>(alignment) : 16;
    // A zero-byte block still gets an address of its own, so that every
    // block can be told apart and freed once.
    memory = platform::AllocateAligned(align, size > 0 ? static_cast<size_t>(size) : 1);
    if (memory == nullptr) return nullptr;
  }
  BlockShard& shard = OwnShard();
  std::lock_guard lock(shard.mutex);
  shard.blocks[memory] = block;
  shard.liveBlocks++;
  shard.liveBytes += size;
  shard.totalAllocations++;
  return memory;
}

void FreeBlock(void* memory, int32_t allocator) {
  const std::optional<Block> live = TakeLiveBlock(memory);
  if (!live) {
    AddError("free of a block that is not live: " + std::to_string(Address(memory)));
    return;
  }
  const Block& block = *live;
  if (block.allocator != allocator) {
    AddError("free with label " + std::to_string(allocator) + " of a block allocated with " +
             std::to_string(block.allocator));
  }
  if (block.mapped) {
    ReleaseMapping(memory, block);
  } else {
    platform::FreeAligned(memory);
  }
}

void FreeTracked(void* memory, int32_t allocator) {
  RecordCall("UnsafeUtility::FreeTracked", {Address(memory), allocator});
  FreeBlock(memory, allocator);
}

bool AreHandlesPatched() {
  RecordCall("JobsUtility::get_AreHandlesPatched", {});
  return insideJob;
}

// The two handle makers record the handle they are given, so that tests can
// see the library hands them a zeroed one.
void CreateHandleFunction(AtomicSafetyHandle* handle) {
  RecordCall("AtomicSafetyHandle::Create_Injected", HandleArguments(handle));
  *handle = CreateHandle();
}

void GetTempMemoryHandle(AtomicSafetyHandle* handle) {
  RecordCall("AtomicSafetyHandle::GetTempMemoryHandle_Injected", HandleArguments(handle));
  Runtime& runtime = State();
  handle->versionCell = &runtime.tempVersionCell;
  handle->expectedVersion = LoadCell(&runtime.tempVersionCell) & ~7;
  handle->handleTag = 0;
}

void SetNestedContainer(AtomicSafetyHandle* handle, bool nested) {
  RecordCall("AtomicSafetyHandle::SetNestedContainer_Injected", {Address(handle), nested});
}

bool IsDefaultValue(AtomicSafetyHandle* handle) {
  RecordCall("AtomicSafetyHandle::IsDefaultValue", {Address(handle)});
  return handle->versionCell == nullptr && handle->expectedVersion == 0 && handle->handleTag == 0;
}

bool IsTempMemoryHandle(AtomicSafetyHandle* handle) {
  RecordCall("AtomicSafetyHandle::IsTempMemoryHandle_Injected", HandleArguments(handle));
  return handle->versionCell == &State().tempVersionCell;
}

void CheckRead(AtomicSafetyHandle* handle) {
  RecordCall("AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected", HandleArguments(handle));
  if (Released(handle)) {
    HostCheckFailure("System.ObjectDisposedException", "host: the array was released before this read");
  }
  if (PolicyOf(handle).denyReads) {
    HostCheckFailure("System.InvalidOperationException", "host: reading this array is not allowed here");
  }
}

void CheckWrite(AtomicSafetyHandle* handle) {
  RecordCall("AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected", HandleArguments(handle));
  if (Released(handle)) {
    HostCheckFailure("System.ObjectDisposedException", "host: the array was released before this write");
  }
  if (PolicyOf(handle).denyWrites) {
    HostCheckFailure("System.InvalidOperationException", "host: writing this array is not allowed here");
  }
}

void CheckDeallocate(AtomicSafetyHandle* handle) {
  RecordCall("AtomicSafetyHandle::CheckDeallocateAndThrow_Injected", HandleArguments(handle));
  if (Released(handle)) {
    HostCheckFailure("System.ObjectDisposedException", "host: the array was already released");
  }
  if (PolicyOf(handle).denyDispose) {
    HostCheckFailure("System.InvalidOperationException", "host: this array may not be disposed here");
  }
}

void ReleaseHandleFunction(AtomicSafetyHandle* handle) {
  RecordCall("AtomicSafetyHandle::Release_Injected", HandleArguments(handle));
  ReleaseHandle(*handle);
}

void ClipperExecuteEntry(void** outPoints, int32_t* outPointCount, void** outSizes, int32_t* outPathCount,
                         const void* points, int32_t pointCount, const int32_t* sizes, const void* params,
                         int32_t pathCount, const void* settings, float scale, bool flag, void* record) {
  RecordCall("Clipper2D::Internal_Execute_Injected",
             {Address(outPoints), Address(outPointCount), Address(outSizes), Address(outPathCount), Address(points),
              pointCount, Address(sizes), Address(params), pathCount, Address(settings), flag, Address(record)},
             {scale});
  ClipperFunctions functions = InstalledClipper();
  if (functions.execute == nullptr) {
    HostCheckFailure("System.NotSupportedException", "host: no polygon clipper is available");
  }
  functions.execute(outPoints, outPointCount, outSizes, outPathCount, points, pointCount, sizes, params, pathCount,
                    settings, scale, flag, record);
}

void ClipperCleanupEntry(void* points, void* sizes) {
  RecordCall("Clipper2D::Internal_Execute_Cleanup", {Address(points), Address(sizes)});
  ClipperFunctions functions = InstalledClipper();
  if (functions.cleanup != nullptr) functions.cleanup(points, sizes);
}

void ClipperOffsetExecuteEntry(void** outPoints, int32_t* outPointCount, void** outSizes, int32_t* outPathCount,
                               const void* points, int32_t pointCount, const int32_t* sizes, const void* params,
                               int32_t pathCount, double distance, double miterLimit, double arcTolerance,
                               double fourth, double scale, bool flag) {
  RecordCall("ClipperOffset2D::Internal_Execute",
             {Address(outPoints), Address(outPointCount), Address(outSizes), Address(outPathCount), Address(points),
              pointCount, Address(sizes), Address(params), pathCount, flag},
             {distance, miterLimit, arcTolerance, fourth, scale});
  ClipperFunctions functions = InstalledClipper();
  if (functions.offsetExecute == nullptr) {
    HostCheckFailure("System.NotSupportedException", "host: no polygon offsetter is available");
  }
  functions.offsetExecute(outPoints, outPointCount, outSizes, outPathCount, points, pointCount, sizes, params,
                          pathCount, distance, miterLimit, arcTolerance, fourth, scale, flag);
}

void ClipperOffsetCleanupEntry(void* points, void* sizes) {
  RecordCall("ClipperOffset2D::Internal_Execute_Cleanup", {Address(points), Address(sizes)});
  ClipperFunctions functions = InstalledClipper();
  if (functions.offsetCleanup != nullptr) functions.offsetCleanup(points, sizes);
}

struct NamedFunction {
  const char* name;
  void* function;
};

const NamedFunction kHostFunctions[] = {
    {"burst_abort", reinterpret_cast<void*>(&BurstAbort)},
    {"Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked", reinterpret_cast<void*>(&MallocTracked)},
    {"Unity.Jobs.LowLevel.Unsafe.JobsUtility::get_AreHandlesPatched", reinterpret_cast<void*>(&AreHandlesPatched)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected",
     reinterpret_cast<void*>(&CheckWrite)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::Create_Injected",
     reinterpret_cast<void*>(&CreateHandleFunction)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::GetTempMemoryHandle_Injected",
     reinterpret_cast<void*>(&GetTempMemoryHandle)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::SetNestedContainer_Injected",
     reinterpret_cast<void*>(&SetNestedContainer)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::IsDefaultValue", reinterpret_cast<void*>(&IsDefaultValue)},
    {"Unity.Collections.LowLevel.Unsafe.UnsafeUtility::FreeTracked", reinterpret_cast<void*>(&FreeTracked)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckDeallocateAndThrow_Injected",
     reinterpret_cast<void*>(&CheckDeallocate)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::IsTempMemoryHandle_Injected",
     reinterpret_cast<void*>(&IsTempMemoryHandle)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::Release_Injected",
     reinterpret_cast<void*>(&ReleaseHandleFunction)},
    {"UnityEngine.U2D.Clipper2D::Internal_Execute_Cleanup", reinterpret_cast<void*>(&ClipperCleanupEntry)},
    {"UnityEngine.U2D.ClipperOffset2D::Internal_Execute", reinterpret_cast<void*>(&ClipperOffsetExecuteEntry)},
    {"UnityEngine.U2D.ClipperOffset2D::Internal_Execute_Cleanup", reinterpret_cast<void*>(&ClipperOffsetCleanupEntry)},
    {"UnityEngine.U2D.Clipper2D::Internal_Execute_Injected", reinterpret_cast<void*>(&ClipperExecuteEntry)},
    {"Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected",
     reinterpret_cast<void*>(&CheckRead)},
};

}  // namespace

void* ResolveHostFunction(const char* name) {
  Runtime& runtime = State();
  {
    std::lock_guard lock(runtime.namesMutex);
    runtime.resolvedNames.emplace_back(name);
    for (const std::string& missing : runtime.unresolvedNames) {
      if (missing == name) return nullptr;
    }
  }
  for (const NamedFunction& entry : kHostFunctions) {
    if (std::strcmp(entry.name, name) == 0) return entry.function;
  }
  return nullptr;
}

void** FrameChainHeadCell() { return &frameChainHead; }

std::vector<std::string> test_controls::ResolvedNames() {
  Runtime& runtime = State();
  std::lock_guard lock(runtime.namesMutex);
  return runtime.resolvedNames;
}

void test_controls::ClearResolvedNames() {
  Runtime& runtime = State();
  std::lock_guard lock(runtime.namesMutex);
  runtime.resolvedNames.clear();
}

void test_controls::SetUnresolvedNames(std::vector<std::string> names) {
  Runtime& runtime = State();
  std::lock_guard lock(runtime.namesMutex);
  runtime.unresolvedNames = std::move(names);
}

void test_controls::StartRecording() {
  recordedCalls.clear();
  recording = true;
}

std::vector<HostCall> test_controls::StopRecording() {
  recording = false;
  return std::move(recordedCalls);
}

bool test_controls::IsRecording() { return recording; }

AllocatorStats Allocations() {
  Runtime& runtime = State();
  AllocatorStats stats;
  for (BlockShard& shard : runtime.blockShards) {
    std::lock_guard lock(shard.mutex);
    stats.liveBlocks += shard.liveBlocks;
    stats.liveBytes += shard.liveBytes;
    stats.totalAllocations += shard.totalAllocations;
    stats.totalFrees += shard.totalFrees;
  }
  std::lock_guard lock(runtime.errorsMutex);
  stats.errors = runtime.errors;
  return stats;
}

void test_controls::ResetAllocationErrors() {
  Runtime& runtime = State();
  std::lock_guard lock(runtime.errorsMutex);
  runtime.errors.clear();
}

bool test_controls::IsLiveBlock(const void* block) {
  for (BlockShard& shard : State().blockShards) {
    std::lock_guard lock(shard.mutex);
    if (shard.blocks.count(block) != 0) return true;
  }
  return false;
}

void test_controls::FailAllocationAfter(int n) { failAllocationCountdown = n; }

void SetBlockCacheSettings(const BlockCacheSettings& settings) {
  Runtime& runtime = State();
  std::vector<KeptMapping> evicted;
  {
    std::lock_guard lock(runtime.cacheMutex);
    runtime.keptSettings = settings;
    evicted = EvictKeptMappings(runtime, 0, 0);
  }
  UnmapAll(evicted);
}

BlockCacheSettings GetBlockCacheSettings() {
  Runtime& runtime = State();
  std::lock_guard lock(runtime.cacheMutex);
  return runtime.keptSettings;
}

void DrainBlockCache() {
  Runtime& runtime = State();
  std::vector<KeptMapping> evicted;
  {
    std::lock_guard lock(runtime.cacheMutex);
    evicted.swap(runtime.kept);
  }
  UnmapAll(evicted);
}

BlockCacheStats BlockCache() {
  Runtime& runtime = State();
  std::lock_guard lock(runtime.cacheMutex);
  BlockCacheStats stats;
  stats.entries = static_cast<int64_t>(runtime.kept.size());
  for (const KeptMapping& entry : runtime.kept) {
    stats.mappedBytes += static_cast<int64_t>(entry.bytes);
    stats.residentBoundBytes += entry.residentBound;
  }
  stats.reuses = runtime.keptReuses;
  stats.freshMappings = runtime.freshMappings;
  return stats;
}

void test_controls::SetInsideJob(bool inside) { insideJob = inside; }

AtomicSafetyHandle CreateHandle() {
  Runtime& runtime = State();
  // Each thread takes cells from one shard, picked the first time it asks.
  thread_local const size_t shardIndex = runtime.nextCellShard.fetch_add(1) % kCellShards;
  // The thread's run of serials [serial, runEnd); a single thread gets
  // 1, 2, 3, ... as from one counter.
  thread_local int32_t nextOwnSerial = 0, runEnd = 0;
  if (nextOwnSerial == runEnd) {
    nextOwnSerial = runtime.nextSerial.fetch_add(kSerialRun);
    runEnd = nextOwnSerial + kSerialRun;
  }
  const int32_t serial = nextOwnSerial++;
  const int32_t version = serial << 3;
  const int32_t flags = runtime.newHandleFlags.load();
  int32_t* cell = nullptr;
  {
    CellShard& shard = runtime.cellShards[shardIndex];
    std::lock_guard lock(shard.mutex);
    cell = &shard.cells.emplace_back(version | flags);
  }
  if (flags != 0) {
    std::lock_guard lock(runtime.policiesMutex);
    runtime.policies[cell] = HandlePolicy{(flags & 1) != 0, (flags & 2) != 0};
    runtime.anyPolicy.store(true, std::memory_order_release);
  }
  return AtomicSafetyHandle{cell, version, serial};
}

void ReleaseHandle(const AtomicSafetyHandle& handle) {
  Runtime& runtime = State();
  // The Temp memory handle is shared by every Temp array and is never retired.
  if (handle.versionCell == nullptr || handle.versionCell == &runtime.tempVersionCell) return;
  std::atomic_ref<int32_t>(*handle.versionCell).fetch_add(8);
}

void test_controls::SetHandlePolicy(const AtomicSafetyHandle& handle, HandlePolicy policy) {
  Runtime& runtime = State();
  std::lock_guard lock(runtime.policiesMutex);
  runtime.policies[handle.versionCell] = policy;
  runtime.anyPolicy.store(true, std::memory_order_release);
  std::atomic_ref<int32_t> cell(*handle.versionCell);
  int32_t word = cell.load() & ~3;
  if (policy.routeReads) word |= 1;
  if (policy.routeWrites) word |= 2;
  cell.store(word);
}

void test_controls::SetNewHandleFlags(int32_t flagBits) { State().newHandleFlags.store(flagBits & 3); }

void DisposeLibraryArray(NativeArray* array) {
  if (array->data == nullptr) return;
  FreeBlock(array->data, array->allocator);
  ReleaseHandle(array->safety);
  array->data = nullptr;
  array->allocator = 0;
}

int32_t test_controls::VersionWord(const AtomicSafetyHandle& handle) { return LoadCell(handle.versionCell); }

void test_controls::SetClipperFunctions(const ClipperFunctions& functions) {
  Runtime& runtime = State();
  std::lock_guard lock(runtime.namesMutex);
  runtime.clipper = functions;
  runtime.clipperSet = true;
}

void test_controls::UseDefaultClipper() {
  Runtime& runtime = State();
  std::lock_guard lock(runtime.namesMutex);
  runtime.clipperSet = false;
}

}  // namespace outlinemesh::host
