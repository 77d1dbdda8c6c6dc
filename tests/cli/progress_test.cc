// The progress line of long reads: shown while the work runs, erased after it, absent when not
// asked for, and the work's exception passed on.
#include "progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orsel_cli {
namespace {

// A stream that tells the work when the first line has arrived, so that the test waits for
// the line rather than guessing how long to sleep.
class SignallingBuffer : public std::stringbuf {
 public:
  std::atomic<bool> written{false};

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    const std::streamsize put = std::stringbuf::xsputn(text, count);
    written = true;
    return put;
  }
  int_type overflow(int_type c) override {
    written = true;
    return std::stringbuf::overflow(c);
  }
};

void WaitFor(const std::atomic<bool>& flag) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

constexpr ProgressTiming kAtOnce{std::chrono::milliseconds(0), std::chrono::milliseconds(5)};

TEST(ProgressTest, ALineWhileTheWorkRunsIsErasedWhenItEnds) {
  SignallingBuffer buffer;
  std::ostream err(&buffer);
  int result = 0;
  RunWithProgress(
      err, true, "reading 5000000 samples",
      [&] {
        WaitFor(buffer.written);
        result = 42;
      },
      kAtOnce);
  EXPECT_EQ(result, 42);
  const std::string text = buffer.str();
  EXPECT_EQ(text.rfind("\rreading 5000000 samples\u2026 0 s\x1b[K", 0), 0u) << text;
  // The line's last state is cleared, leaving the cursor at the start of an empty line.
  EXPECT_EQ(text.substr(text.size() - 4), "\r\x1b[K") << text;
}

TEST(ProgressTest, NothingWhenNotShownAndTheWorksExceptionPassesOn) {
  std::ostringstream err;
  RunWithProgress(
      err, false, "reading", [] {}, kAtOnce);
  EXPECT_EQ(err.str(), "");
  for (const bool show : {false, true}) {
    EXPECT_THROW(RunWithProgress(
                     err, show, "reading", [] { throw std::runtime_error("lost"); }, kAtOnce),
                 std::runtime_error)
        << show;
  }
}

}  // namespace
}  // namespace orsel_cli
