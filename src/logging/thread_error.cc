#include "logging/thread_error.h"

#include "logging/ilogger.h"

namespace dalvex {
namespace {

struct ThreadErrors {
  bool watched = false;
  bool noted = false;
  LoggedError first;
};

ThreadErrors& Errors() noexcept {
  thread_local ThreadErrors errors;
  return errors;
}

}  // namespace

void WatchThreadErrors() noexcept {
  ThreadErrors& errors = Errors();
  errors.watched = true;
  errors.noted = false;
}

void UnwatchThreadErrors() noexcept { Errors().watched = false; }

void NoteThreadError(std::int32_t level, std::string_view message, std::string_view context,
                     std::string_view detail) noexcept {
  ThreadErrors& errors = Errors();
  if (!errors.watched || errors.noted) return;
  // Any level that is not one of the five is written as Critical.
  const std::string_view name = LogLevelName(level);
  if (name != "Error" && name != "Critical") return;
  try {
    errors.first.message.assign(message);
    errors.first.context.assign(context);
    errors.first.detail.assign(detail);
    errors.noted = true;
  } catch (...) {
    // Without memory for the copy the call's own exception has to tell.
  }
}

const LoggedError* FirstThreadError() noexcept {
  const ThreadErrors& errors = Errors();
  return errors.noted ? &errors.first : nullptr;
}

}  // namespace dalvex
