// The frame of every exported function: no exception ever reaches the host.
#pragma once

#include "orsel2.h"

namespace dalvex {

// Runs the work of an exported function after its argument checks. Any exception, the
// library's own, the database's, an exhausted allocation or anything else, becomes
// ORSEL2_FAILED; the component that threw has already logged what it knows. Functions that
// are not guarded by contract run through it too: they copy texts and make objects, and an
// exhausted allocation must not cross the boundary either.
template <typename Work>
orsel2_result Guarded(Work&& work) noexcept {
  try {
    return work();
  } catch (...) {
    return ORSEL2_FAILED;
  }
}

}  // namespace dalvex
