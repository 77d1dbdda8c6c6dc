#include "platform/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_ops.h"

namespace dalvex::platform {

std::optional<Terminal> Terminal::Open() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return Terminal(fd);
}

void Terminal::Write(std::string_view text) { WriteAll(fd_.get(), text); }

std::optional<std::string> Terminal::ReadLine(std::string_view prompt, bool echo) {
  termios saved{};
  const bool hide = !echo && ::tcgetattr(fd_.get(), &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the line end still shows, so the next prompt starts a line
    // Without discarding what was typed ahead: that belongs to this answer.
    ::tcsetattr(fd_.get(), TCSANOW, &quiet);
  }
  Write(prompt);
  std::string line;
  bool ended = false;
  for (;;) {
    char c;
    const ssize_t got = ::read(fd_.get(), &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    if (c != '\r') line += c;
  }
  if (hide) ::tcsetattr(fd_.get(), TCSANOW, &saved);
  if (!ended && line.empty()) return std::nullopt;
  return line;
}

}  // namespace dalvex::platform
