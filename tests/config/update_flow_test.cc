// The configuration update flow as an administrator meets it: Dalvex.Config on a terminal, and
// the host's call that starts it.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/base64.h"
#include "config/configuration.h"
#include "orsel2.h"
#include "platform/paths.h"
#include "pty_session.h"
#include "support/temp_folder.h"

namespace dalvex::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCaption = " - ODBC Data Source Credentials";
constexpr const char* kNote =
    "Leave blank if you are using Windows authentication or if the credentials are provided "
    "elsewhere, such as in the connection settings in 'ODBC Data Sources' in Windows.";

class UpdateFlowTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name, const char* ending) const {
    return fmt::format("{}/Dalvex_{}.{}", folder_.data(), name, ending);
  }
  // A configuration with stored credentials, written by the library itself.
  void Store(const std::string& name, const std::string& user, const std::string& password) {
    Configuration configuration(name);
    configuration.SetCredentials(user, password);
    configuration.Save();
  }
  // What a configuration of `name` reads back: user name and password.
  std::pair<std::string, std::string> Stored(const std::string& name) {
    const Configuration configuration(name, Configuration::InspectOnly{});
    return {configuration.UserName(), configuration.Password()};
  }
  // The answers to the two fields, then the choice.
  // `asked`: the user name prompt has been seen already.
  void Answer(PtySession& tool, const std::string& user, const std::string& password,
              bool asked = false) {
    if (!asked) {
      ASSERT_TRUE(tool.WaitFor("Username")) << tool.Output();
    }
    ASSERT_TRUE(tool.WaitFor(": ")) << tool.Output();
    tool.Send(user + "\n");
    ASSERT_TRUE(tool.WaitFor("Password")) << tool.Output();
    ASSERT_TRUE(tool.WaitFor(": ")) << tool.Output();
    tool.Send(password + "\n");
    ASSERT_TRUE(tool.WaitFor("OK, Cancel or View Log? [O/c/l]: ")) << tool.Output();
  }

  ScopedDataFolder folder_;
};

TEST_F(UpdateFlowTest, NewDataSourceGetsTheDefaultFileAndTheDefaultCaption) {
  PtySession tool(DALVEX_CONFIG_TOOL, {});
  ASSERT_TRUE(tool.WaitFor(std::string("Default") + kCaption)) << tool.Output();
  ASSERT_TRUE(tool.WaitFor("Provide the username and password for the database.")) << tool.Output();
  ASSERT_TRUE(tool.WaitFor(kNote)) << tool.Output();
  Answer(tool, "", "");
  tool.Send("c\n");
  EXPECT_EQ(tool.Finish(), 0) << tool.Output();
  EXPECT_TRUE(fs::exists(PathOf("Default", "xml")));
  EXPECT_EQ(Stored("Default"), (std::pair<std::string, std::string>{"", ""}));
}

TEST_F(UpdateFlowTest, OkStoresTheCredentialsEncryptedAndShowsThePath) {
  PtySession tool(DALVEX_CONFIG_TOOL, {"Plant1"});
  ASSERT_TRUE(tool.WaitFor(std::string("Plant1") + kCaption)) << tool.Output();
  Answer(tool, "operator", "s3cr;et}");
  tool.Send("\n");  // Enter: OK, the default button
  ASSERT_TRUE(
      tool.WaitFor(fmt::format("Open the file {} in a text editor to view or modify the "
                               "settings. This path has been copied to clipboard.",
                               PathOf("Plant1", "xml"))))
      << tool.Output();
  EXPECT_EQ(tool.Finish(), 0);
  EXPECT_EQ(Stored("Plant1"), (std::pair<std::string, std::string>{"operator", "s3cr;et}"}));
  // OK put the path on the clipboard; the password was never shown.
  EXPECT_NE(tool.Output().find("\x1B]52;c;" + Base64Encode(PathOf("Plant1", "xml")) + "\x07"),
            std::string::npos);
  EXPECT_EQ(tool.Output().find("s3cr;et}"), std::string::npos);
}

TEST_F(UpdateFlowTest, StoredCredentialsArePreFilledAndCanBeKeptChangedOrCleared) {
  struct Case {
    const char* user;      // typed into the field
    const char* password;  // likewise
    std::pair<std::string, std::string> stored;
  };
  const Case cases[] = {
      {"", "", {"reader", "old pw"}},        // Enter keeps both
      {"writer", "", {"writer", "old pw"}},  // a new name, the password kept
      {"-", "-", {"", ""}},                  // both cleared: no credentials
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    Store("Plant2", "reader", "old pw");
    PtySession tool(DALVEX_CONFIG_TOOL, {"Plant2"});
    Answer(tool, c.user, c.password);
    EXPECT_NE(tool.Output().find("Username [reader; Enter keeps it, - clears it]: "),
              std::string::npos);
    EXPECT_NE(tool.Output().find("Password [stored; Enter keeps it, - clears it]: "),
              std::string::npos);
    tool.Send("o\n");
    EXPECT_EQ(tool.Finish(), 0);
    EXPECT_EQ(Stored("Plant2"), c.stored);
    if (c.stored.first.empty()) {
      EXPECT_NE(ReadFile(PathOf("Plant2", "xml")).find("key=\"Credentials\" value=\"\""),
                std::string::npos);
    }
  }
}

TEST_F(UpdateFlowTest, CancelLeavesTheFileByteForByte) {
  Store("Plant3", "reader", "pw");
  const std::string before = ReadFile(PathOf("Plant3", "xml"));
  PtySession tool(DALVEX_CONFIG_TOOL, {"Plant3"});
  Answer(tool, "someone else", "other");
  tool.Send("c\n");
  EXPECT_EQ(tool.Finish(), 0);
  EXPECT_EQ(ReadFile(PathOf("Plant3", "xml")), before);
}

TEST_F(UpdateFlowTest, ANameWithSpacesArrivesWhole) {
  PtySession tool(DALVEX_CONFIG_TOOL, {"Line", "7", "North"});
  ASSERT_TRUE(tool.WaitFor(std::string("Line 7 North") + kCaption)) << tool.Output();
  Answer(tool, "", "");
  tool.Send("c\n");
  EXPECT_EQ(tool.Finish(), 0);
  EXPECT_TRUE(fs::exists(PathOf("Line 7 North", "xml")));
}

TEST_F(UpdateFlowTest, ViewLogWithoutALogCopiesItsPathAndSaysSo) {
  PtySession tool(DALVEX_CONFIG_TOOL, {"Plant4"});
  ASSERT_TRUE(tool.WaitFor("Username")) << tool.Output();
  // Opening the configuration has logged already: take the log away, as before any entry.
  fs::remove(PathOf("Plant4", "log"));
  Answer(tool, "", "", /*asked=*/true);
  tool.Send("l\n");
  ASSERT_TRUE(tool.WaitFor("Log file not found, path to file copied to clipboard."))
      << tool.Output();
  EXPECT_NE(tool.Output().find("\x1B]52;c;" + Base64Encode(PathOf("Plant4", "log")) + "\x07"),
            std::string::npos);
  // The dialog stays open.
  ASSERT_TRUE(tool.WaitFor("OK, Cancel or View Log? [O/c/l]: ")) << tool.Output();
  tool.Send("l\n");
  ASSERT_TRUE(tool.WaitFor("Log file not found")) << tool.Output();
  tool.Send("c\n");
  EXPECT_EQ(tool.Finish(), 0);
}

TEST_F(UpdateFlowTest, ViewLogWithoutADisplayShowsWhereTheLogIs) {
  PtySession tool(DALVEX_CONFIG_TOOL, {"Plant5"});
  Answer(tool, "", "");
  tool.Send("l\n");
  ASSERT_TRUE(tool.WaitFor("The log file is " + PathOf("Plant5", "log"))) << tool.Output();
  tool.Send("c\n");
  EXPECT_EQ(tool.Finish(), 0);
}

TEST_F(UpdateFlowTest, AFileThatCannotBeReadIsShownAsAnError) {
  fs::create_directories(PathOf("Folder", "xml"));
  PtySession tool(DALVEX_CONFIG_TOOL, {"Folder"});
  ASSERT_TRUE(
      tool.WaitFor("Error: An error occurred accessing the configuration file:\r\n\r\n"
                   "Failed to open the file " +
                   PathOf("Folder", "xml") + " for reading: it is a folder, not a file"))
      << tool.Output();
  EXPECT_EQ(tool.Finish(), 0);
}

// A name that is no text would lose a byte or a unit on the way between UTF-8 and UTF-16 and
// name another data source, whose credentials the flow would then write: refused before any
// file is touched, on either side.
TEST_F(UpdateFlowTest, NamesThatAreNoTextAreRefusedBeforeAnyFileIsTouched) {
  PtySession tool(DALVEX_CONFIG_TOOL, {"A\xFF"
                                       "B"});
  ASSERT_TRUE(
      tool.WaitFor("Dalvex.Config: the data-source name is not valid UTF-8 text; nothing "
                   "was changed."))
      << tool.Output();
  EXPECT_EQ(tool.Finish(), 1);

  // The library's entry point with a lone surrogate, without a terminal or a display, where
  // the refusal goes to standard error; and with the name it would have become.
  const auto run = [](const std::u16string& command_line) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      UpdateODBCConfigurationW(nullptr, nullptr,
                               reinterpret_cast<const orsel2_char16*>(command_line.c_str()), 0);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
  };
  run(std::u16string{u'A', char16_t(0xDCFF), u'B'});
  EXPECT_FALSE(fs::exists(PathOf("AB", "xml")));
  EXPECT_FALSE(fs::exists(PathOf("AB", "log")));
  run(u"AB");
  EXPECT_TRUE(fs::exists(PathOf("AB", "xml")));
}

// The host's call: in a child process without a controlling terminal, as a service runs.
TEST_F(UpdateFlowTest, TheHostsCallStartsTheToolAndWaitsForIt) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();             // no controlling terminal: the tool says so and cancels
    ::unsetenv("DISPLAY");  // nor a display, where the tool would open a window
    ::unsetenv("WAYLAND_DISPLAY");
    orsel2_string name = nullptr;
    const orsel2_result result = orsel2_updateConfiguration("Plant 6", &name);
    char text[32] = {};
    std::uint32_t size = sizeof text;
    const bool same = name != nullptr && orsel2_stringCopy(name, text, &size) == ORSEL2_OK &&
                      std::string(text, size) == "Plant 6";
    orsel2_stringFree(name);
    ::_exit(result == ORSEL2_OK && same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The tool ran for that data source: its default file is there.
  EXPECT_TRUE(fs::exists(PathOf("Plant 6", "xml")));
}

}  // namespace
}  // namespace dalvex::testing
