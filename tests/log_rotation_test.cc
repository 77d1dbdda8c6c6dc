// Two processes writing one data source's log: every backup is a whole, full file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "log_text.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace dalvex {
namespace {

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

}  // namespace
}  // namespace dalvex
