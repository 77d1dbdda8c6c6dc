// Opens that fail, and what they leave behind: a reason in the log for every failure, no file
// for a name that is refused, and never a password.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/xml_attribute.h"
#include "connection_test_support.h"
#include "logging/orsel_utl.h"

namespace dalvex::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSecret = "S3cr3t";

std::string SettingsFile(const std::vector<std::pair<std::string, std::string>>& settings) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n";
  for (const auto& [key, value] : settings) {
    xml += fmt::format("  <setting key=\"{}\" value=\"{}\"/>\n", key, XmlAttributeText(value));
  }
  return xml + "</settings>\n";
}

// Every path below `root`, relative to it.
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> paths;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    paths.insert(fs::relative(entry.path(), root).string());
  return paths;
}

class OpenFailureTest : public ::testing::Test {
 public:
  std::string PathOf(const std::string& name, const char* ending) const {
    return fmt::format("{}/Dalvex_{}.{}", folder_.data(), name, ending);
  }
  void Write(const std::string& name,
             const std::vector<std::pair<std::string, std::string>>& settings) {
    fs::create_directories(folder_.data());
    WriteFile(PathOf(name, "xml"), SettingsFile(settings));
  }
  std::string LogText(const std::string& name) const {
    return FileExists(PathOf(name, "log")) ? ReadFile(PathOf(name, "log")) : std::string();
  }
  // Opens `name` as a host does; closes what opened.
  static orsel2_result Open(const std::string& name) {
    orsel2_connection connection = nullptr;
    const orsel2_result result = orsel2_connectionOpen(name.c_str(), &connection);
    orsel2_connectionClose(connection);
    return result;
  }

  ScopedDataFolder folder_;
  TempFolder files_;
};

TEST_F(OpenFailureTest, NamesThatWouldLeaveTheDataFolderAreRefusedBeforeAnyFileIsTouched) {
  // A folder that a traversal could pass through, as an attacker would prepare it.
  fs::create_directories(folder_.data() + "/Dalvex_x");
  const std::set<std::string> before = Tree(folder_.common());
  const std::string names[] = {
      "x/../../../../trav",
      "../trav",
      "Dalvex_x/../trav",
      "a\\..\\trav",
      "/etc/trav",
      "..",
      "line\nbreak",
      "tab\tname",
      "\x1B[31mred",
      std::string(201, 'n'),
      // Not text: on its way through UTF-16 it would lose the byte and name Dalvex_AB.
      "A\xFF"
      "B",
      "Plant\xC3",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    orsel2_connection connection = reinterpret_cast<orsel2_connection>(0x5A);
    EXPECT_EQ(orsel2_connectionOpen(name.c_str(), &connection), ORSEL2_INVALID_ARGUMENT);
    EXPECT_EQ(connection, reinterpret_cast<orsel2_connection>(0x5A));
    orsel2_string returned = nullptr;
    EXPECT_EQ(orsel2_updateConfiguration(name.c_str(), &returned), ORSEL2_INVALID_ARGUMENT);
    EXPECT_EQ(returned, nullptr);
  }
  EXPECT_EQ(Tree(folder_.common()), before);
  const fs::path outside = fs::path(folder_.common()).parent_path();
  for (const char* file : {"trav.xml", "trav.log", "Dalvex_trav.xml", "Dalvex_trav.log"})
    EXPECT_FALSE(fs::exists(outside / file)) << file;
  // The longest name that is allowed still gets its files.
  const std::string longest(200, 'n');
  Open(longest);
  EXPECT_TRUE(FileExists(PathOf(longest, "xml")));
  EXPECT_TRUE(FileExists(PathOf(longest, "log")));
}

struct ReasonCase {
  const char* name;
  std::function<void(OpenFailureTest&)> prepare;
  std::string reason;  // {xml} stands for the configuration file's path
};

TEST_F(OpenFailureTest, EveryFailedOpenLogsItsReasonAtError) {
  const auto credentials = [](const char* stored) {
    return [stored](OpenFailureTest& test) {
      test.Write("Hex", {{"DSN", ""}, {"Credentials", stored}});
    };
  };
  const ReasonCase cases[] = {
      {"Hex", credentials("ZZZZ"),
       "The setting Credentials cannot be read: the character 'Z' at position 1 is not a hex "
       "digit (0-9, A-F)."},
      {"Hex", credentials("ABC"),
       "The setting Credentials cannot be read: it has an odd number of characters (3), but "
       "every byte takes two."},
      {"Folder",
       [](OpenFailureTest& test) { fs::create_directories(test.PathOf("Folder", "xml")); },
       "Failed to open the file {xml} for reading: it is a folder, not a file"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.reason);
    c.prepare(*this);
    WriteFile(PathOf(c.name, "log"), "");
    EXPECT_EQ(Open(c.name), ORSEL2_FAILED);
    const std::string reason =
        fmt::format(fmt::runtime(c.reason), fmt::arg("xml", PathOf(c.name, "xml")));
    bool found = false;
    for (const LogEntry& entry : ParseLog(LogText(c.name)))
      found = found || (entry.level == "Error" && entry.message.starts_with(reason));
    EXPECT_TRUE(found) << LogText(c.name);
  }
}

TEST_F(OpenFailureTest, UnreadableFileLogsTheSystemsText) {
  Write("Locked", {{"DSN", ""}});
  ASSERT_EQ(::chmod(PathOf("Locked", "xml").c_str(), 0), 0);
  orsel2_result result = ORSEL2_OK;
  if (::geteuid() != 0) {
    result = Open("Locked");
  } else {
    // Root reads any file: open as an ordinary user in a child process, which may write the
    // log in the data folder.
    for (const std::string& folder :
         {folder_.common(), folder_.common() + "/Brannik", folder_.data()})
      ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
      ::_exit(Open("Locked"));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    result = static_cast<orsel2_result>(WEXITSTATUS(status));
  }
  EXPECT_EQ(result, ORSEL2_FAILED);
  const std::string expected = fmt::format(
      "Failed to open the file {} for reading: Permission denied", PathOf("Locked", "xml"));
  EXPECT_NE(LogText("Locked").find("[Error] [Configuration::Configuration]\n" + expected + "\n"),
            std::string::npos)
      << LogText("Locked");
}

TEST_F(OpenFailureTest, PasswordsReachNoLogEntryAtAnyLevel) {
  const std::string sqlite = SqliteConnectionString(files_.path() + "/plain.sqlite");
  std::vector<std::string> dsns = {
      sqlite + "Uid=probe;Pwd={S3cr3t;Pw!}",
      sqlite + "Password=S3cr3t",
      sqlite + "PASSWORD={S3cr3t;x}",
      sqlite + " Pwd = S3cr3t",
      sqlite + "Pwd=S3cr3t;Pw!",
      sqlite + "pwd={S3cr3t}}Pw}",
      "DSN=DalvexNoSuchSource;PWD=S3cr3t",
      "DSN=DalvexNoSuchSource;Password={S3cr3t;Pw!}",
  };
  if (const std::optional<PgServer> server = FindPgServer()) {
    // The server answers with a failed authentication.
    dsns.push_back(fmt::format("DSN={};Uid={};Password={{S3cr3t;Pw!}}", server->dsn, server->user));
    dsns.push_back(fmt::format("DSN={};Uid={};PWD=S3cr3t;Pw!", server->dsn, server->user));
  }
  // Stored credentials decrypt with the key built into the library: their text is a secret too.
  const std::string stored = OrselUtl::EncryptCredentials("probe", kSecret, "DummyTextKey");
  for (const std::string& dsn : dsns) {
    for (const char* level : {"1", "4"}) {
      SCOPED_TRACE(fmt::format("{} at level {}", dsn, level));
      Write("Masked", {{"DSN", dsn}, {"Credentials", stored}, {"LogLevel", level}});
      WriteFile(PathOf("Masked", "log"), "");
      Open("Masked");
      const std::string log = LogText("Masked");
      EXPECT_NE(log.find("Configuration file opened"), std::string::npos) << log;
      EXPECT_EQ(log.find(kSecret), std::string::npos) << log;
      EXPECT_EQ(log.find(stored), std::string::npos) << log;
    }
  }
}

// The fake driver of tests/database/declining_driver.c stands in for a driver whose connect
// returns without a connection and without an error.
TEST_F(OpenFailureTest, DriverThatDeclinesToConnectFailsTheOpen) {
  const char* ini = std::getenv("ODBCINI");
  const std::string own_ini = files_.path() + "/odbc.ini";
  WriteFile(own_ini,
            fmt::format("{}\n[DalvexDeclines]\nDriver={}\n",
                        ini != nullptr ? ReadFile(ini) : std::string(), DALVEX_DECLINING_DRIVER));
  ScopedEnv odbc_ini("ODBCINI", own_ini);
  Write("Declines", {{"DSN", "DalvexDeclines"}, {"Tables", "T"}});
  EXPECT_EQ(Open("Declines"), ORSEL2_FAILED);
  std::vector<std::string> failures;
  for (const LogEntry& entry : ParseLog(LogText("Declines"))) {
    if (entry.level == "Error") failures.push_back(entry.context + ": " + entry.message);
  }
  EXPECT_EQ(failures, (std::vector<std::string>{
                          "OrselODBCUtl::OpenDBConnection: Unable to open database connection "
                          "with connection string: DSN=DalvexDeclines;",
                          "Connection::Connection: Exception caught: Could not connect to data "
                          "source.",
                      }));
}

}  // namespace
}  // namespace dalvex::testing
