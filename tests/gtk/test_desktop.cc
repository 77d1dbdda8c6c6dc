/*
 * Starts Xvfb on a free display and exports DISPLAY, so that GTK and every helper program started
 * later find the server. The screen helpers drive windows by running xdotool, xclip or import as
 * child processes through RunProgram, returning their output and throwing a runtime_error built by
 * StepFailure on any unexpected exit code. ScreenScript runs such steps on its own thread while
 * the test's thread sits in a blocking front-end call; it must be constructed before that call,
 * and Finish must be called after it returns, which joins the thread and hands back the steps'
 * error text, empty on success.
 */
#include "test_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace dalvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

// What a failed step says: the command and what it wrote.
std::runtime_error StepFailure(const std::vector<std::string>& argv, const ProgramResult& result) {
  // Joins the arguments with spaces and appends how it ended: {"xdotool", "key", "Return"} exiting
  // with 1 gives "xdotool key Return: exit 1", then a comma and the error output if there was any.
  std::string command;
  for (const std::string& argument : argv) command += (command.empty() ? "" : " ") + argument;
  return std::runtime_error(command + ": " +
                            (result.exit_code < 0 ? std::string("timed out")
                                                  : "exit " + std::to_string(result.exit_code)) +
                            (result.err.empty() ? "" : ", " + result.err));
}

// Prepends the program name, throws on any non-zero exit and returns standard output unchanged.
std::string Xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProgramResult result = RunProgram(argv);
  if (result.exit_code != 0) throw StepFailure(argv, result);
  return result.out;
}

// xdotool matches titles as extended regular expressions.
std::string ExactTitlePattern(std::string_view title) {
  // Anchors both ends and escapes each metacharacter, so "Dalvex.Config" becomes
  // "^Dalvex\.Config$" and matches only that exact title.
  std::string pattern = "^";
  for (const char c : title) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

std::vector<std::string> VisibleWindows(std::string_view title) {
  // Exit code 1 only says that nothing matched.
  const std::vector<std::string> argv{"xdotool", "search", "--onlyvisible", "--name",
                                      ExactTitlePattern(title)};
  const ProgramResult result = RunProgram(argv);
  if (result.exit_code != 0 && result.exit_code != 1) throw StepFailure(argv, result);
  std::vector<std::string> windows;
  std::size_t start = 0;
  // xdotool prints one window id per line; empty lines are skipped and the order is kept.
  while (start < result.out.size()) {
    std::size_t end = result.out.find('\n', start);
    if (end == std::string::npos) end = result.out.size();
    if (end > start) windows.push_back(result.out.substr(start, end - start));
    start = end + 1;
  }
  return windows;
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  const std::optional<std::string> program = FindProgram("Xvfb");
  if (!program) throw std::runtime_error("Xvfb is not installed");
  // -displayfd 3 makes Xvfb choose a free display and write its number, ended by a newline, to
  // descriptor 3.
  std::vector<std::string> arguments{*program,       "-displayfd", "3",   "-screen", "0",
                                     "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
  // Built before the fork, so the child allocates nothing before exec.
  std::vector<char*> argument_pointers = Pointers(arguments);
  int number_pipe[2];
  // Both ends close on exec; in the child, dup2 onto 3 gives a copy without that flag, and when
  // the write end already is 3 the flag is cleared explicitly.
  if (::pipe2(number_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The server goes with this program however it ends, a crash or a timeout included.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl took effect; the check catches that case.
    if (::getppid() != parent) ::_exit(1);
    // It writes the display number it found free to descriptor 3.
    if (number_pipe[1] == 3) {
      ::fcntl(3, F_SETFD, 0);
    } else {
      ::dup2(number_pipe[1], 3);
    }
    // The server's own output is discarded; 127 reports a failed exec.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(argument_pointers[0], argument_pointers.data());
    ::_exit(127);
  }
  ::close(number_pipe[1]);
  // The parent closed its write end first, so read sees end of file if Xvfb exits without writing.
  if (pid_ < 0) {
    ::close(number_pipe[0]);
    throw std::runtime_error("fork failed");
  }
  std::string number;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos) {
    pollfd fd{number_pipe[0], POLLIN, 0};
    const int ready = ::poll(&fd, 1, RemainingMilliseconds(deadline));
    if (ready < 0 && errno == EINTR) continue;
    char buffer[16];
    const ssize_t got = ready > 0 ? ::read(number_pipe[0], buffer, sizeof buffer) : 0;
    // Zero after poll means the deadline passed; zero or less from read means end of file or an
    // error; both end the wait.
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(number_pipe[0]);
  // Without a whole line the server is killed and reaped before throwing, so no process is left
  // behind.
  if (number.find('\n') == std::string::npos) {
    ::kill(pid_, SIGKILL);
    WaitForExit(pid_);
    throw std::runtime_error("Xvfb did not say which display it serves");
  }
  // Only the digits before the newline are kept: "99\n" gives ":99".
  name_ = ":" + number.substr(0, number.find('\n'));
  ::setenv("DISPLAY", name_.c_str(), 1);
}

// Terminates the server and waits for it, so the display is gone once the object is.
VirtualDisplay::~VirtualDisplay() {
  ::kill(pid_, SIGTERM);
  WaitForExit(pid_);
}

namespace screen {

// Polls every 100 ms and returns the first matching window; the search runs at least once even
// with a zero timeout.
std::string WaitForWindow(std::string_view title, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const std::vector<std::string> windows = VisibleWindows(title);
    if (!windows.empty()) return windows.front();
    if (Clock::now() > deadline)
      throw std::runtime_error("no window \"" + std::string(title) + "\" appeared");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool WindowShown(std::string_view title) { return !VisibleWindows(title).empty(); }

void WaitUntilGone(std::string_view title, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (WindowShown(title)) {
    if (Clock::now() > deadline)
      throw std::runtime_error("the window \"" + std::string(title) + "\" stayed");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string WindowTitle(const std::string& window) {
  std::string title = Xdotool({"getwindowname", window});
  // xdotool ends the name with a newline, which is removed.
  if (!title.empty() && title.back() == '\n') title.pop_back();
  return title;
}

// --sync makes xdotool wait until the window actually has focus before keys are sent.
void Focus(const std::string& window) { Xdotool({"windowfocus", "--sync", window}); }

void PressKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments{"key", "--delay", "50"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Xdotool(arguments);
}

void Type(std::string_view text) { Xdotool({"type", "--delay", "50", std::string(text)}); }

std::string ClipboardText() {
  const std::vector<std::string> argv{"xclip", "-selection", "clipboard", "-out"};
  const ProgramResult result = RunProgram(argv);
  if (result.exit_code != 0) throw StepFailure(argv, result);
  return result.out;
}

void SaveScreenshot(const std::string& window, const std::string& png_path) {
  const std::vector<std::string> argv{"import", "-window", window, png_path};
  const ProgramResult result = RunProgram(argv);
  if (result.exit_code != 0) throw StepFailure(argv, result);
}

}  // namespace screen

// The thread starts at once, so the steps race the caller's next call, as intended for a blocking
// dialog.
ScreenScript::ScreenScript(std::function<void()> steps)
    : thread_([this, steps = std::move(steps)] { Run(steps); }) {}

ScreenScript::~ScreenScript() {
  // Joins if Finish was never called, so the thread never outlives the object.
  if (thread_.joinable()) Finish();
}

void ScreenScript::Run(const std::function<void()>& steps) {
  try {
    steps();
  } catch (const std::exception& error) {
    failure_ = error.what();
  }
  std::unique_lock lock(mutex_);
  // After the steps, waits up to 10 seconds for Finish; if the front-end call never returns, the
  // process aborts with a message instead of hanging.
  if (!returned_changed_.wait_for(lock, std::chrono::seconds(10), [this] { return returned_; })) {
    std::fprintf(stderr, "the front end call did not return after the screen steps%s%s\n",
                 failure_.empty() ? "" : ", which failed: ", failure_.c_str());
    std::abort();
  }
}

// returned_ is set under the lock and notified afterwards; the join makes the failure_ written by
// the thread visible before it is returned.
std::string ScreenScript::Finish() {
  {
    std::lock_guard lock(mutex_);
    returned_ = true;
  }
  returned_changed_.notify_all();
  thread_.join();
  return failure_;
}

}  // namespace dalvex::testing
