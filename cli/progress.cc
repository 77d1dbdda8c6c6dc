#include "progress.h"

#include <unistd.h>

#include <future>
#include <iostream>

namespace orsel_cli {

bool IsTerminalError(const std::ostream& stream) {
  return &stream == &std::cerr && ::isatty(STDERR_FILENO) == 1;
}

void RunWithProgress(std::ostream& err, bool show, std::string_view label,
                     const std::function<void()>& work, ProgressTiming timing) {
  if (!show) {
    work();
    return;
  }
  // The read is one blocking call, so the only way to speak while it runs is from another
  // thread; the future carries its exception back here.
  std::future<void> done = std::async(std::launch::async, work);
  const auto start = std::chrono::steady_clock::now();
  auto next = start + timing.first;
  bool shown = false;
  while (done.wait_until(next) != std::future_status::ready) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    // "\r" goes back to the line's start; "ESC[K" clears what a longer line left behind.
    err << '\r' << label << "\u2026 " << elapsed.count() << " s\x1b[K" << std::flush;
    shown = true;
    next += timing.interval;
  }
  if (shown) err << "\r\x1b[K" << std::flush;
  done.get();
}

}  // namespace orsel_cli
