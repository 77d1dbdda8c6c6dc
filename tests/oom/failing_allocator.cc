/*
 * Replaces every global operator new and delete with versions that take memory from malloc or
 * posix_memalign. While the calling thread is inside an ArmedAllocations scope, each allocation is
 * counted, and the one chosen by PlanAllocationFailure returns null. Throwing forms turn that null
 * into std::bad_alloc, while nothrow forms pass it on. Under kRestOfCall, every armed allocation
 * after the failure also fails until the scope ends. Plan, arm and read the results on one thread,
 * since the shared state is not synchronised.
 */
#include "failing_allocator.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace dalvex::testing {
namespace {

// Plain globals: operator new runs before any constructor, and one thread plans and arms.
struct State {
  bool failed;     // the planned allocation has failed
  bool exhausted;  // Exhaustion::kRestOfCall after the failure, until disarmed
  Exhaustion exhaustion;
  std::uint64_t count;
  std::uint64_t fail_at;
};
// Zero-initialised at compile time and never armed before a scope exists, so allocations made
// during static start-up pass straight through.
constinit State state{};
// Per thread, so that a thread of the library's own that allocates meanwhile is left alone.
constinit thread_local bool armed = false;

bool ShouldFail() {
  if (!armed) return false;
  if (state.exhausted) return true;
  // The pre-increment makes k count from 1. With fail_at 3, the first two armed allocations
  // succeed and the third fails.
  if (++state.count != state.fail_at) return false;
  state.failed = true;
  // With kOneAllocation the fourth allocation succeeds, because count has already passed fail_at.
  state.exhausted = state.exhaustion == Exhaustion::kRestOfCall;
  return true;
}

void* Allocate(std::size_t size, std::size_t alignment) noexcept {
  if (ShouldFail()) return nullptr;
  // A zero-byte request must still return a distinct non-null block, so at least one byte is asked
  // for.
  size = std::max<std::size_t>(size, 1);
  if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return std::malloc(size);
  void* memory = nullptr;
  // posix_memalign needs an alignment of at least sizeof(void*), so smaller values are raised. A
  // non-zero return becomes null, which the throwing forms turn into std::bad_alloc.
  return posix_memalign(&memory, std::max(alignment, sizeof(void*)), size) == 0 ? memory : nullptr;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* memory = Allocate(size, alignment);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

constexpr std::size_t kPlain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

}  // namespace

void PlanAllocationFailure(std::uint64_t k, Exhaustion exhaustion) {
  state = State{false, false, exhaustion, 0, k};
}

std::uint64_t CountedAllocations() { return state.count; }

bool PlannedFailureHappened() { return state.failed; }

ArmedAllocations::ArmedAllocations() { armed = true; }

ArmedAllocations::~ArmedAllocations() {
  // Only the exhaustion is cleared here; failed and count stay readable after the scope ends.
  armed = false;
  state.exhausted = false;
}

}  // namespace dalvex::testing

using dalvex::testing::Allocate;
using dalvex::testing::AllocateOrThrow;
using dalvex::testing::kPlain;

void* operator new(std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}

// Every block, aligned or not, came from malloc or posix_memalign.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
