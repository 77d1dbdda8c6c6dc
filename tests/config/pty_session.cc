/*
 * Runs a program under forkpty so that it has a terminal of its own, gathers everything it writes
 * into output_, and lets a test wait for text, type input and collect the exit status. WaitFor
 * searches output_ from seen_ onward and pulls more through ReadSome in 100 ms slices until a 10 s
 * deadline. Finish drains output until the read fails, then reaps the child. The destructor kills
 * and reaps any child that Finish has not reaped.
 */
#include "pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace dalvex::testing {

PtySession::PtySession(const std::string& program, const std::vector<std::string>& arguments) {
  // forkpty returns 0 in the child, the child's pid in the parent, and -1 on failure, so a failed
  // fork leaves child_ at -1.
  child_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
  if (child_ == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
}

PtySession::~PtySession() {
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

bool PtySession::ReadSome(int milliseconds) {
  pollfd ready{master_, POLLIN, 0};
  // A poll that times out or fails counts as the program still running: true, with nothing
  // appended.
  if (::poll(&ready, 1, milliseconds) <= 0) return true;
  char buffer[4096];
  const ssize_t got = ::read(master_, buffer, sizeof buffer);
  if (got <= 0) return errno == EINTR;  // EIO: the program closed the terminal
  output_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool PtySession::WaitFor(std::string_view text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const std::size_t at = output_.find(text, seen_);
    if (at != std::string::npos) {
      // seen_ moves past the match, so a later wait for the same text needs a new occurrence.
      seen_ = at + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline || !ReadSome(100)) return false;
  }
}

void PtySession::Send(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(master_, text.data(), text.size());
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

int PtySession::Finish() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The read fails once the program has ended and closed the terminal.
  while (std::chrono::steady_clock::now() < deadline && ReadSome(100)) {
  }
  // The kill makes the waitpid below return even when the program never ended on its own.
  if (std::chrono::steady_clock::now() >= deadline) ::kill(child_, SIGKILL);
  int status = 0;
  ::waitpid(child_, &status, 0);
  // Resetting child_ keeps the destructor from killing and waiting for a process that is already
  // reaped.
  child_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace dalvex::testing
