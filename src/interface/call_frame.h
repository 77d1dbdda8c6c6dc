// The frame of every exported function: no exception ever reaches the host, and a call that
// fails leaves the text of its error for the calling thread (orsel2_getLastError).
#pragma once

#include <exception>
#include <new>
#include <string_view>

#include "orsel2.h"

namespace dalvex {

// The calling thread's record of one call, which watches the errors that the thread logs while
// the call runs (logging/thread_error.h). A frame opened while another is open on the thread (an
// export that calls another, or a helper that runs its work guarded) is part of the outer call:
// only the outermost frame ends a call.
class CallFrame {
 public:
  CallFrame() noexcept;
  ~CallFrame();
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  // The error of an exception that ended work of this call. The first one caught is kept: a
  // handler that turns one failure into another has logged the first.
  static void Caught(std::string_view error) noexcept;

  // Ends the work with `result`: when the outermost frame ends with another result than
  // ORSEL2_OK, the thread's last error becomes the first error that the call logged (its
  // message, without "Exception caught: ", then the entry's context and detail on a line of
  // their own), else the message of the exception caught during the call, else what the result
  // code means. Returns `result`.
  orsel2_result End(orsel2_result result) const noexcept;
};

// The thread's last error: empty until a call on the thread has failed. Valid until the next
// exported call on the thread.
std::string_view LastError() noexcept;

// The frame of every exported function, its argument checks included: runs `work` and returns
// its result. Any exception, the library's own, the database's, an exhausted allocation or
// anything else, becomes ORSEL2_FAILED; the component that threw has already logged what it
// knows, and that entry becomes the last error (CallFrame::End).
template <typename Work>
orsel2_result Guarded(Work&& work) noexcept {
  CallFrame frame;
  try {
    return frame.End(work());
  } catch (const std::bad_alloc&) {
    CallFrame::Caught("Not enough memory.");
  } catch (const std::exception& error) {
    CallFrame::Caught(error.what());
  } catch (...) {
    CallFrame::Caught("An exception of an unknown kind was caught.");
  }
  return frame.End(ORSEL2_FAILED);
}

}  // namespace dalvex
