// The controlling terminal of the process, for tools that talk to a person.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace dalvex::platform {

// /dev/tty, opened for reading and writing: the person at the terminal, even when standard
// input and output are redirected. Move-only; closes at the end.
class Terminal {
 public:
  // Nothing when the process has no controlling terminal.
  static std::optional<Terminal> Open();

  Terminal(Terminal&&) noexcept = default;
  Terminal& operator=(Terminal&&) noexcept = default;

  void Write(std::string_view text);
  // Shows `prompt`, then reads one line without its end; nothing at end of input. With `echo`
  // off the typed characters are not shown (for passwords): echo goes off before the prompt
  // appears, so that nothing typed after it shows, and the setting is put back afterwards.
  std::optional<std::string> ReadLine(std::string_view prompt, bool echo);

 private:
  explicit Terminal(int fd) : fd_(fd) {}
  UniqueFd fd_;
};

}  // namespace dalvex::platform
