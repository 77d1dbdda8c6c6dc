// The first error that the calling thread logs while it is watched. The frame of the exported
// calls watches each call, so that a call that fails can tell its host the error that its log
// entry holds (orsel2_getLastError), also when LogLevel keeps the entry out of the file or the
// file folds it into a count of repeats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dalvex {

struct LoggedError {
  std::string message;
  std::string context;
  std::string detail;
};

// Starts watching the calling thread, forgetting what was noted before.
void WatchThreadErrors() noexcept;
// Stops watching it.
void UnwatchThreadErrors() noexcept;
// Notes the entry when the thread is watched, it is the first one of the watch and its level is
// written as "Error" or "Critical". OrselUtl::Log hands it every entry before its level filter. An
// entry that cannot be copied for lack of memory is not noted.
void NoteThreadError(std::int32_t level, std::string_view message, std::string_view context,
                     std::string_view detail) noexcept;
// The first error noted since the watch began; null when there is none.
const LoggedError* FirstThreadError() noexcept;

}  // namespace dalvex
