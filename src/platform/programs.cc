/*
 * Finds executables and runs them directly with posix_spawn, with no shell, and reports whether
 * display variables are set. FindProgram checks the caller's folders first, then each $PATH entry.
 * RunProgram does no $PATH search of its own, so it needs a path, such as the one FindProgram
 * returns. When input is given, it goes to the child's standard input through a pipe. RunProgram
 * then waits for the child and returns its exit status.
 */
#include "platform/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file_ops.h"
#include "platform/paths.h"

extern char** environ;

namespace dalvex::platform {
namespace {

// stat follows links, so a link to an executable regular file counts, while a folder with its
// execute bit set does not.
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> FindProgram(std::string_view name,
                                       const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    const std::string path = JoinPath(folder, name);
    if (IsExecutableFile(path)) return path;
  }
  const char* path_variable = std::getenv("PATH");
  std::string_view rest = path_variable != nullptr ? path_variable : "";
  // Empty entries, as in "a::b" or a leading colon, are skipped rather than read as the current
  // folder.
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty()) continue;
    const std::string path = JoinPath(folder, name);
    if (IsExecutableFile(path)) return path;
  }
  return std::nullopt;
}

std::optional<int> RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                              const std::optional<std::string>& input) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must outlive the spawn; data() gives the
  // non-const char* that posix_spawn's signature asks for.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) {
    // Both ends are close-on-exec, so the child keeps only the copy that dup2 makes on its
    // standard input and sees end of input once this process closes the write end.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return std::nullopt;
    }
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  }
  pid_t child = 0;
  const int spawned =
      ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (input) {
    ::close(pipe_fds[0]);
    if (spawned == 0) {
      // A reader that quits early must not end this process with SIGPIPE.
      struct sigaction ignore {
      }, previous{};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGPIPE, &ignore, &previous);
      WriteAll(pipe_fds[1], *input);
      ::sigaction(SIGPIPE, &previous, nullptr);
    }
    ::close(pipe_fds[1]);
  }
  // Failure to start still comes after both pipe ends are closed, so no descriptor leaks.
  if (spawned != 0) return std::nullopt;
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // A child killed by a signal gives nothing; one that calls exit(3) gives 3.
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

namespace {

// A variable set to the empty string counts as unset.
bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool HasWaylandDisplay() { return IsSet("WAYLAND_DISPLAY"); }

bool HasXDisplay() { return IsSet("DISPLAY"); }

}  // namespace dalvex::platform
