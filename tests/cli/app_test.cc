// The command line of orsel-cli, in-process: what is refused before the plug-in is loaded.
#include "app.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "errors.h"

namespace orsel_cli {
namespace {

// The exit status and both streams of one in-process run, kept as text so that tests can search
// them.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// The plug-in path names nothing, so a command that got as far as loading it would fail with 1.
CliRun RunWith(std::vector<const char*> arguments) {
  // The program name stands first, as argv[0] would. The plug-in option follows, so each test's
  // own arguments begin with the command.
  arguments.insert(arguments.begin(), {"orsel-cli", "--plugin", "/nonexistent/libdalvex.so"});
  std::ostringstream out, err;
  // No process is started: the status comes back as the return value, and the output goes into the
  // string streams.
  const int status = RunOrselCli(static_cast<int>(arguments.size()), arguments.data(), out, err);
  return {status, out.str(), err.str()};
}

// Each subcommand must answer --help with kExitOk, even though the plug-in path names nothing. Its
// usage must hold an example that begins with "orsel-cli <command> ".
TEST(AppTest, EveryCommandHasHelpWithAnExample) {
  for (const char* command :
       {"check", "nodes", "tags", "current", "history", "write-history", "batches", "batch-times",
        "batch", "write-batch", "discrete", "configure"}) {
    const CliRun run = RunWith({command, "--help"});
    EXPECT_EQ(run.status, kExitOk) << command;
    EXPECT_NE(run.out.find("Example:\n  orsel-cli " + std::string(command) + " "),
              std::string::npos)
        << run.out;
  }
  // The top-level help must explain the NODE/TAG form in which tags are written.
  const CliRun run = RunWith({"--help"});
  EXPECT_EQ(run.status, kExitOk);
  EXPECT_NE(run.out.find("NODE/TAG"), std::string::npos);
}

// Each case pairs bad arguments with a fragment of the expected message. The status must be
// kExitUsage, and no load may have been tried.
TEST(AppTest, MistakesOnTheCommandLineEndWithStatusTwoBeforeAnyLoad) {
  const struct {
    std::vector<const char*> arguments;
    const char* message;  // part of the error output
  } cases[] = {
      {{}, "Subcommands:\n  check"},  // no command: the list of commands
      {{"frobnicate", "X"}, "frobnicate"},
      {{"nodes"}, "DS is required"},
      {{"--csv", "--json", "nodes", "X"}, "excludes"},
      {{"current", "X", "TK101.Level"}, "a tag is written NODE/TAG"},
      {{"history", "X", "--from", "2024-02-30", "--step", "1m", "--count", "2", "N/T"},
       "--from \"2024-02-30\": there is no such day"},
      {{"history", "X", "--from", "2024-03-01", "--step", "1x", "--count", "2", "N/T"},
       "--step \"1x\""},
      {{"history", "X", "--from", "2024-03-01", "--step", "1m", "--count", "0", "N/T"},
       "--count 0"},
      {{"--utc", "history", "X", "--from", "2038-01-19 03:00", "--step", "1h", "--count", "2",
        "N/T"},
       "the last time would lie after 2038"},
      {{"write-history", "X", "--at", "2024-03-01", "N/T"}, "expected NODE/TAG=VALUE"},
      {{"write-history", "X", "--at", "2024-03-01", "N/T=1e39"}, "does not fit a 32-bit float"},
      {{"batches", "X", "N", "--from", "2024-03-02", "--to", "2024-03-01"},
       "--to \"2024-03-01\" lies before --from \"2024-03-02\""},
      {{"batches", "X", "N", "--from", "2024-03-01", "--to", "2038-01-20"},
       "the plug-in takes times from 1970-01-01"},
      {{"batch-times", "X", "N"}, "BATCH is required"},
      {{"batch", "X", "B1", "--at", "yesterday", "N/T"}, "--at \"yesterday\": expected a date"},
      {{"batch", "X", "B1", "T"}, "a tag is written NODE/TAG"},
      {{"write-batch", "X", "B1", "N/T"}, "expected NODE/TAG=VALUE"},
      {{"discrete", "X", "B1", "--origin", "2024-03-01 25:00", "N/T"},
       "--origin \"2024-03-01 25:00\": there is no such day"},
      {{"discrete", "X", "B1", "--origin", "2024-03-01", "N/(h)"},
       "quote the tag in single quotes: 'N/$BatchAge(h)'"},
      {{"discrete", "X", "B1", "--origin", "2024-03-01", "N/T", "M/T"}, "of different nodes"},
      {{"discrete", "X", "B1", "--origin", "2024-03-01"}, "TAG is required"},
      {{"configure", "../etc"}, "may not contain \"/\""},
  };
  for (const auto& c : cases) {
    const CliRun run = RunWith(c.arguments);
    EXPECT_EQ(run.status, kExitUsage) << c.message;
    // The fragment is searched in both streams together, so a case passes whichever stream carries
    // its message.
    EXPECT_NE((run.err + run.out).find(c.message), std::string::npos) << run.err << run.out;
    // "cannot load" is what a failed load writes, as GlobalOptionsMayFollowTheCommand shows. Its
    // absence means parsing refused the arguments before any load.
    EXPECT_EQ(run.err.find("cannot load"), std::string::npos) << run.err;
  }
}

// A plug-in that does not load leaves the program's own version to show.
TEST(AppTest, VersionIsShownWithoutThePlugIn) {
  const CliRun run = RunWith({"--version"});
  EXPECT_EQ(run.status, kExitOk);
  const std::string version = fmt::format("orsel-cli {}.{}.{} ", dalvex::kVersionMajor,
                                          dalvex::kVersionMinor, dalvex::kVersionPatch);
  // rfind at position 0 tests that the output starts with the version. The trailing space keeps
  // 1.2.3 from matching 1.2.30.
  EXPECT_EQ(run.out.rfind(version, 0), 0u) << run.out;
  // When the load fails, the output still says why no plug-in version follows.
  EXPECT_NE(run.out.find("plug-in not loaded: cannot load the plug-in /nonexistent/libdalvex.so"),
            std::string::npos)
      << run.out;
}

// The run reaches the load and fails with kExitFailure instead of kExitUsage, so options placed
// after the command's arguments were accepted.
TEST(AppTest, GlobalOptionsMayFollowTheCommand) {
  const CliRun run = RunWith({"nodes", "X", "--csv", "--utc"});
  EXPECT_EQ(run.status, kExitFailure);
  EXPECT_NE(run.err.find("cannot load the plug-in /nonexistent/libdalvex.so"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace orsel_cli
