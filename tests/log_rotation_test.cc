// Two processes writing one data source's log: every backup is a whole, full file, and a
// process stopped while it holds the log's lock holds up nobody else's entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "log_text.h"
#include "logging/log_file.h"
#include "logging/orsel_utl.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace dalvex {
namespace {

using testing::ParsedLog;
using testing::ParseWholeLog;
using testing::ReadFile;

// DALVEX_SOAK_SECONDS, or 3: a run by hand may ask for 30.
int SoakSeconds() {
  const char* text = std::getenv("DALVEX_SOAK_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 3;
}

// The whole content of the file, or nothing when there is none. One open, so that a rename
// between two reads can never mix two files.
std::optional<std::string> ReadIfPresent(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
    content.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return content;
}

TEST(LogRotationTest, TwoProcessesRotateWithoutLosingOrTearingABackup) {
  testing::ScopedDataFolder folder;
  constexpr std::int64_t kLimit = 64 * 1024;
  const int seconds = SoakSeconds();
  const std::string log_path = folder.data() + "/Dalvex_Soak.log";
  const std::string backup_path = log_path + ".bak";

  std::vector<testing::ProgramResult> results(2);
  std::atomic<int> running{2};
  std::vector<std::thread> children;
  for (int i = 0; i < 2; ++i) {
    children.emplace_back([&, i] {
      results[i] = testing::RunProgram({DALVEX_LOG_SOAK_WRITER, "Soak", std::to_string(kLimit),
                                        std::to_string(seconds), i == 0 ? "A" : "B"},
                                       std::chrono::seconds(seconds + 60));
      --running;
    });
  }

  int samples = 0, rotations = 0, bad_samples = 0;
  std::size_t smallest = std::numeric_limits<std::size_t>::max();
  std::size_t last_seen = 0;
  while (running > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::optional<std::string> backup = ReadIfPresent(backup_path);
    if (!backup) continue;
    ++samples;
    smallest = std::min(smallest, backup->size());
    const std::size_t seen = std::hash<std::string>()(*backup);
    rotations += seen != last_seen;
    last_seen = seen;
    const bool whole = ParseWholeLog(*backup).has_value();
    const bool full = static_cast<std::int64_t>(backup->size()) > kLimit;
    if ((!whole || !full) && ++bad_samples <= 3) {
      ADD_FAILURE() << "a backup of " << backup->size() << " bytes" << (whole ? "" : ", not whole")
                    << (full ? "" : ", not above the limit") << ":\n"
                    << backup->substr(0, 300);
    }
  }
  for (std::thread& child : children) child.join();

  long entries = 0;
  for (const testing::ProgramResult& result : results) {
    EXPECT_EQ(result.exit_code, 0) << result.err;
    entries += std::atol(result.out.c_str());
  }
  std::cout << "[ figures  ] " << seconds << " s, " << entries << " entries written, " << samples
            << " backups sampled, " << rotations << " rotations seen, " << bad_samples
            << " bad, smallest backup " << (samples > 0 ? smallest : 0) << " bytes\n";
  EXPECT_GT(rotations, 1) << "the writers were too slow to rotate; the test proved nothing";
  EXPECT_TRUE(ParseWholeLog(ReadFile(log_path))) << "the log is not whole";
  const std::string backup = ReadFile(backup_path);
  EXPECT_TRUE(ParseWholeLog(backup)) << "the backup is not whole";
  EXPECT_GT(static_cast<std::int64_t>(backup.size()), kLimit);
}

// A program stopped by Ctrl-Z, or a machine's process frozen otherwise, at the moment it holds
// the lock: this process's entries still reach the file, unrotated while it is held, and
// rotation resumes once the lock is free.
TEST(LogRotationTest, AProcessStoppedWhileHoldingTheLockHoldsUpNoEntry) {
  testing::ScopedDataFolder folder;
  // So small that every entry would rotate the file if it could.
  OrselUtl log("Frozen", /*size_limit=*/100, kLogDebug);
  const std::string lock_path = LogLockPath(log.LogFilePath());
  const std::string backup_path = log.LogFilePath() + ".bak";

  const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Only async-signal-safe calls in the child of a threaded process.
    if (::flock(fd, LOCK_EX) != 0) ::_exit(1);
    ::kill(::getpid(), SIGSTOP);
    ::_exit(0);
  }
  ::close(fd);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
  ASSERT_TRUE(WIFSTOPPED(status));

  // Without a bound on the wait every entry would hang for as long as the holder is stopped;
  // the future's limit turns that into a failure instead of a hung test.
  constexpr int kEntries = 20;
  std::future<double> writing = std::async(std::launch::async, [&] {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kEntries; ++i)
      log.Log(kLogInformation, "entry " + std::to_string(i), "Frozen::Write", "");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  const bool done = writing.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  ::kill(holder, SIGKILL);
  ::waitpid(holder, &status, 0);
  ASSERT_TRUE(done) << "entries wait for a lock that a stopped process holds";
  std::cout << "[ figures  ] " << kEntries << " entries beside a stopped holder in "
            << writing.get() << " s\n";

  const std::optional<ParsedLog> parsed = ParseWholeLog(ReadFile(log.LogFilePath()));
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->banner);
  EXPECT_EQ(parsed->entries.size(), static_cast<std::size_t>(kEntries));
  EXPECT_FALSE(testing::FileExists(backup_path));

  // The holder is gone and its lock with it: the next entry rotates.
  log.Log(kLogInformation, "after", "Frozen::Write", "");
  EXPECT_EQ(ParseWholeLog(ReadFile(backup_path))->entries.size(),
            static_cast<std::size_t>(kEntries));
  const std::optional<ParsedLog> fresh = ParseWholeLog(ReadFile(log.LogFilePath()));
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->banner);
  ASSERT_EQ(fresh->entries.size(), 1u);
  EXPECT_EQ(fresh->entries[0].message, "after");
}

}  // namespace
}  // namespace dalvex
