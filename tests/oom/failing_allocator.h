// A replacement of the global operator new that fails on request, for out-of-memory tests.
// Linking failing_allocator.cc into a test program replaces every form of operator new and
// delete in the whole process, the plug-in and the C++ libraries it uses included.
//
// Only operator new is counted: the ODBC driver manager, the drivers and other C libraries
// allocate with malloc, which this does not see, so their own out-of-memory paths are not
// exercised here.
#pragma once

#include <cstdint>

namespace dalvex::testing {

// How long memory stays exhausted once the planned allocation has failed.
enum class Exhaustion {
  kOneAllocation,  // only the planned allocation fails; the next one succeeds
  kRestOfCall,     // every allocation fails until the armed stretch ends (see ArmedAllocations)
};

// Plans that the k-th allocation counted from now fails (k >= 1; 0 plans none) and resets the
// count. One thread plans, arms and asks.
void PlanAllocationFailure(std::uint64_t k, Exhaustion exhaustion);
// Allocations counted since the last plan.
std::uint64_t CountedAllocations();
// Whether the planned allocation has failed since the last plan.
bool PlannedFailureHappened();

// Counts the calling thread's allocations (and lets the planned one fail) for the scope;
// allocations outside any such scope, and those of other threads, are neither counted nor
// failed. Under Exhaustion::kRestOfCall, memory comes back
// when the scope ends.
class ArmedAllocations {
 public:
  ArmedAllocations();
  ~ArmedAllocations();
  ArmedAllocations(const ArmedAllocations&) = delete;
  ArmedAllocations& operator=(const ArmedAllocations&) = delete;
};

}  // namespace dalvex::testing
