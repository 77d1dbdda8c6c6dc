/*
 * Runs a child program for tests and gathers its standard output and error. RunProgram builds the
 * argument and environment arrays with ChangedEnvironment and Pointers. It connects two
 * close-on-exec pipes to the child's output streams through posix_spawn file actions. It then
 * polls both pipes until each reaches end of file or the deadline from RemainingMilliseconds
 * passes. On timeout the child is killed; whenever the child was started, WaitForExit reaps it.
 * FindProgram checks each PATH folder for an executable file of that name.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace dalvex::testing {
namespace {

// Keeps each inherited variable whose name is not a key of changes, then appends the keys that
// carry a value, so a key mapped to nothing drops the variable. The name is the text before the
// first '='; an entry without '=' is matched whole.
std::vector<std::string> ChangedEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (changes.count(text.substr(0, text.find('='))) == 0) result.push_back(text);
  }
  for (const auto& [name, value] : changes)
    if (value) result.push_back(name + "=" + *value);
  return result;
}

// Owns the file actions so they are destroyed on every return path out of RunProgram.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

int RemainingMilliseconds(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  // Repeats the wait when a signal interrupts it. A child ended by a signal gives 128 plus the
  // signal's number, for example 137 for SIGKILL (9).
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The pointers alias each string's buffer, so texts must outlive them and must not be resized
// meanwhile. The final nullptr ends the array as exec expects.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::map<std::string, std::optional<std::string>>& environment) {
  // Copied because Pointers needs writable strings, which the const argv cannot give.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = ChangedEnvironment(environment);
  std::vector<char*> argument_pointers = Pointers(arguments);
  std::vector<char*> variable_pointers = Pointers(variables);

  int out_pipe[2], err_pipe[2];
  // Close-on-exec stops the child from inheriting any pipe end except the two duplicated onto its
  // stdout and stderr, whose dup2 copies lose the flag. Without it, a stray write end in the child
  // would keep the reads here from ever seeing end of file.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  SpawnActions actions;
  ::posix_spawn_file_actions_adddup2(actions.get(), out_pipe[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), err_pipe[1], STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawnp searches PATH for a name without '/'. Afterwards the parent closes its own write
  // ends, because end of file only arrives when no process holds one open.
  const int spawned = ::posix_spawnp(&pid, argument_pointers[0], actions.get(), nullptr,
                                     argument_pointers.data(), variable_pointers.data());
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // 127 is the status shells give for a command that cannot be run.
    return ProgramResult{127, "", argv[0] + ": cannot start"};
  }

  ProgramResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  bool timed_out = false;
  // Both pipes are drained in one loop. Otherwise a child blocked on a full stderr pipe could
  // stall a parent waiting on stdout, or the reverse.
  while (open_count > 0) {
    const int ready = ::poll(fds, 2, RemainingMilliseconds(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // Zero ready descriptors means the deadline passed. Any poll failure other than EINTR ends the
    // loop the same way.
    if (ready <= 0) {
      timed_out = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe reports POLLHUP in revents; its read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      // A read of 0 is end of file, and an error other than EINTR also retires the pipe. After
      // EINTR the pipe is left for the next poll.
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // After a timeout some read ends may still be open.
  for (pollfd& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  // The child is killed before the wait; otherwise WaitForExit would block until it ended by
  // itself.
  if (timed_out) ::kill(pid, SIGKILL);
  const int exit_code = WaitForExit(pid);
  // A timed-out run reports -1, whatever the killed child's status was.
  result.exit_code = timed_out ? -1 : exit_code;
  return result;
}

std::optional<std::string> FindProgram(std::string_view name) {
  const char* path = std::getenv("PATH");
  // With PATH unset, the search falls back to /usr/bin and then /bin.
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::string candidate = std::string(folders.substr(0, colon)) + "/" + std::string(name);
    // X_OK only checks that the candidate may be executed, not that it is a regular file.
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

bool ProgramOnPath(std::string_view name) { return FindProgram(name).has_value(); }

}  // namespace dalvex::testing
