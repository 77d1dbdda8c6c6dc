#include "interface/call_frame.h"

#include <string>

#include "logging/thread_error.h"

namespace dalvex {
namespace {

// A text kept for the thread. When memory runs out while it is made, a fixed text that needs
// none stands in for it: a frame never throws.
class KeptText {
 public:
  void Set(std::string_view text) noexcept {
    Build([&](std::string& to) { to.assign(text); });
  }

  // The entry's message, without the words the loggers put before a caught exception's, then
  // its context and detail as the first line of the log's entry brackets them.
  void Set(const LoggedError& entry) noexcept {
    Build([&](std::string& to) {
      constexpr std::string_view kCaught = "Exception caught: ";
      std::string_view message = entry.message;
      if (message.starts_with(kCaught)) message.remove_prefix(kCaught.size());
      to.assign(message);
      if (entry.context.empty() && entry.detail.empty()) return;
      to += '\n';
      if (!entry.context.empty()) to.append("[").append(entry.context).append("]");
      if (!entry.context.empty() && !entry.detail.empty()) to += ' ';
      if (!entry.detail.empty()) to.append("[").append(entry.detail).append("]");
    });
  }

  std::string_view Get() const noexcept {
    return fixed_.empty() ? std::string_view(text_) : fixed_;
  }

 private:
  template <typename Fill>
  void Build(Fill fill) noexcept {
    try {
      fill(text_);
      fixed_ = {};
    } catch (...) {
      text_.clear();
      fixed_ = "Not enough memory for the text of the error.";
    }
  }

  std::string text_;
  std::string_view fixed_;
};

// The depth of the frames open on a thread, the exception caught in the call that runs, and the
// last error.
struct ThreadCalls {
  int depth = 0;
  bool caught = false;
  KeptText pending;
  KeptText last;
};

ThreadCalls& Calls() noexcept {
  thread_local ThreadCalls calls;
  return calls;
}

// What a result code means, for a call that returned it without an error of its own.
std::string_view Meaning(orsel2_result result) noexcept {
  switch (result) {
    case ORSEL2_FAILED:
      return "The element holds another kind of value.";
    case ORSEL2_INVALID_ARGUMENT:
      return "Invalid argument: a required handle or pointer is null, a handle is not a live one "
             "of the expected kind, an index is out of range, a count is 0 or a time is "
             "negative.";
    case ORSEL2_NOT_IMPLEMENTED:
      return "The operation is not implemented.";
    case ORSEL2_BUFFER_TOO_SMALL:
      return "The buffer is too small.";
    default:
      return "The call failed.";
  }
}

}  // namespace

CallFrame::CallFrame() noexcept {
  ThreadCalls& calls = Calls();
  if (calls.depth++ > 0) return;
  calls.caught = false;
  WatchThreadErrors();
}

CallFrame::~CallFrame() {
  if (--Calls().depth == 0) UnwatchThreadErrors();
}

void CallFrame::Caught(std::string_view error) noexcept {
  ThreadCalls& calls = Calls();
  if (calls.caught) return;
  calls.caught = true;
  calls.pending.Set(error);
}

orsel2_result CallFrame::End(orsel2_result result) const noexcept {
  ThreadCalls& calls = Calls();
  if (result == ORSEL2_OK || calls.depth != 1) return result;
  if (const LoggedError* logged = FirstThreadError()) {
    calls.last.Set(*logged);
  } else {
    calls.last.Set(calls.caught ? calls.pending.Get() : Meaning(result));
  }
  return result;
}

std::string_view LastError() noexcept { return Calls().last.Get(); }

}  // namespace dalvex
