// A line on standard error that shows a long call is still running.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string_view>

namespace orsel_cli {

struct ProgressTiming {
  std::chrono::milliseconds first{1000};  // calls shorter than this show nothing
  std::chrono::milliseconds interval{1000};
};

// Whether `stream` is this process's standard error and that is a terminal. Only a terminal
// shows a line rewritten in place as one line; in a pipe or a file it would be noise.
bool IsTerminalError(const std::ostream& stream);

// Runs `work` and returns when it has ended, throwing what it threw. With `show`, the work runs
// on a worker thread while this one writes "LABEL… N s" to `err` once the work has taken
// `timing.first`, rewrites it every `timing.interval`, and erases it when the work ends.
void RunWithProgress(std::ostream& err, bool show, std::string_view label,
                     const std::function<void()>& work, ProgressTiming timing = {});

}  // namespace orsel_cli
