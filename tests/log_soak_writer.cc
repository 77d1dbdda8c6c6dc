// Writes numbered entries to one data source's log as fast as it can, from two threads with a
// logger each, as two connections of one host would. The log rotation test runs two of these
// at once; each prints how many entries it wrote.
//
// log_soak_writer <data source> <size limit> <seconds> <tag>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "logging/orsel_utl.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: log_soak_writer <data source> <size limit> <seconds> <tag>\n", stderr);
    return 2;
  }
  const std::string data_source = argv[1];
  const std::int64_t size_limit = std::atoll(argv[2]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
  const std::string tag = argv[4];
  // Long enough that a file holds a few hundred entries, so that rotations come often.
  const std::string padding(120, '.');
  std::atomic<long> written{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t) {
    writers.emplace_back([&, t] {
      dalvex::OrselUtl log(data_source, size_limit, dalvex::kLogDebug);
      long n = 0;
      while (std::chrono::steady_clock::now() < deadline) {
        log.Log(dalvex::kLogInformation, fmt::format("writer {}{} entry {} {}", tag, t, n, padding),
                "LogSoak::Write", "");
        ++n;
      }
      written += n;
    });
  }
  for (std::thread& writer : writers) writer.join();
  fmt::print("{}\n", written.load());
  return 0;
}
