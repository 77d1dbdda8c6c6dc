/*
 * Returns the Linux thread id from gettid, widened to 64 bits.
 */
#include "platform/thread_id.h"

#include <unistd.h>

namespace dalvex::platform {

std::uint64_t CurrentThreadId() { return static_cast<std::uint64_t>(::gettid()); }

}  // namespace dalvex::platform
