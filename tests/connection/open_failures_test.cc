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
#include "config/stored_credentials.h"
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

// What a member of the data folder's group can put where a file of a data source belongs.
enum class Planted { kLinkToAFile, kDanglingLink, kFifo };

// Makes `planted` at `path`: a link to `outside` (a file) or to `missing` (nothing), or a FIFO.
void Plant(Planted planted, const std::string& path, const std::string& outside,
           const std::string& missing) {
  switch (planted) {
    case Planted::kLinkToAFile:
      fs::create_symlink(outside, path);
      break;
    case Planted::kDanglingLink:
      fs::create_symlink(missing, path);
      break;
    case Planted::kFifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0660), 0);
      break;
  }
}

// Nothing is written through a link at the log, its backup or its lock, and nothing waits on a
// FIFO there (a wait fails the test by its time limit): the open fails and says why on
// standard error, as the log cannot hold it.
TEST_F(OpenFailureTest, ALinkOrFifoAtAFileOfTheLogFailsTheOpenAndIsNotWrittenThrough) {
  const std::string outside = files_.path() + "/outside.txt";
  const std::string missing = files_.path() + "/missing.txt";
  // Past the size limit that applies while the file is read: the first entry would rotate it.
  const std::string full_log(static_cast<std::size_t>(kDefaultLogFileSize) + 1, 'x');
  for (const char* ending : {"log", "log.bak", "log.lock"}) {
    for (const auto& [planted, kind] : {std::pair{Planted::kLinkToAFile, "a symbolic link"},
                                        std::pair{Planted::kDanglingLink, "a symbolic link"},
                                        std::pair{Planted::kFifo, "a FIFO"}}) {
      const std::string path = PathOf("Planted", ending);
      SCOPED_TRACE(fmt::format("{} at {}", kind, path));
      fs::remove_all(folder_.data());
      Write("Planted", {{"DSN", ""}});
      WriteFile(outside, "outside\n");
      const bool log_planted = std::string(ending) == "log";
      if (!log_planted) WriteFile(PathOf("Planted", "log"), full_log);
      Plant(planted, path, outside, missing);

      ::testing::internal::CaptureStderr();
      EXPECT_EQ(Open("Planted"), ORSEL2_FAILED);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                fmt::format("Dalvex: The log {} is not written: {} is {}, not a regular file; "
                            "remove it.\n",
                            PathOf("Planted", "log"), path, kind));
      EXPECT_EQ(ReadFile(outside), "outside\n");
      EXPECT_FALSE(FileExists(missing));
      EXPECT_EQ(fs::symlink_status(path).type(),
                planted == Planted::kFifo ? fs::file_type::fifo : fs::file_type::symlink);
      if (!log_planted) {
        EXPECT_TRUE(ReadFile(PathOf("Planted", "log")) == full_log)
            << "the log was written or rotated";
      }
    }
  }
}

// A save follows a link at the configuration file only when the link is this user's or root's;
// a FIFO there is refused without waiting for a writer.
TEST_F(OpenFailureTest, AnotherUsersLinkOrAFifoAtTheConfigurationFileFailsTheOpen) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  const std::string missing = files_.path() + "/missing.xml";
  const std::string xml = PathOf("Planted", "xml");
  const std::pair<Planted, std::string> cases[] = {
      // No file yet: the open would write the default one where the link points.
      {Planted::kDanglingLink,
       "Failed to open the file {} for writing: it is a symbolic link that belongs to neither "
       "this user nor root, and a save does not follow it"},
      {Planted::kFifo, "Failed to open the file {} for reading: it is not a regular file"},
  };
  for (const auto& [planted, reason] : cases) {
    SCOPED_TRACE(reason);
    fs::remove_all(folder_.data());
    fs::create_directories(folder_.data());
    Plant(planted, xml, "", missing);
    if (planted != Planted::kFifo) {
      ASSERT_EQ(::lchown(xml.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(Open("Planted"), ORSEL2_FAILED);
    EXPECT_FALSE(FileExists(missing));
    const std::string logged = fmt::format(fmt::runtime(reason), xml);
    bool found = false;
    for (const LogEntry& entry : ParseLog(LogText("Planted")))
      found = found || (entry.level == "Error" && entry.message == logged);
    EXPECT_TRUE(found) << LogText("Planted");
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
  struct SecretCase {
    std::string dsn;
    std::string secret = kSecret;
    // A further setting: a password written as a setting of its own, which nothing reads.
    std::pair<std::string, std::string> setting = {"DBSchema", ""};
  };
  std::vector<SecretCase> cases = {
      {sqlite + "Uid=probe;Pwd={S3cr3t;Pw!}"},
      {sqlite + "Password=S3cr3t"},
      {sqlite + "PASSWORD={S3cr3t;x}"},
      {sqlite + " Pwd = S3cr3t"},
      {sqlite + "Pwd=S3cr3t;Pw!"},
      {sqlite + "pwd={S3cr3t}}Pw}"},
      {sqlite + "\nPwd=S3cr3t"},
      {sqlite + "\r\n  OldPwd = S3cr3t"},
      {sqlite + "pqopt={sslmode=disable password='S3cr3t'}"},
      {sqlite, kSecret, {"Password", kSecret}},
      {"DSN=DalvexNoSuchSource;PWD=S3cr3t"},
      {"DSN=DalvexNoSuchSource;Password={S3cr3t;Pw!}"},
      {"DSN=DalvexNoSuchSource;\nPwd=S3cr3t"},
  };
  if (const std::optional<PgServer> server = FindPgServer()) {
    // The server answers with a failed authentication.
    cases.push_back(
        {fmt::format("DSN={};Uid={};Password={{S3cr3t;Pw!}}", server->dsn, server->user)});
    cases.push_back({fmt::format("DSN={};Uid={};PWD=S3cr3t;Pw!", server->dsn, server->user)});
    cases.push_back({fmt::format("DSN={};Uid={};\nPwd=S3cr3t", server->dsn, server->user)});
    // The driver hands these options on to the server's client library, which logs in with them.
    cases.push_back({fmt::format("DSN={};Uid={};pqopt={{password='{}'}}", server->dsn, server->user,
                                 server->password),
                     server->password});
  }
  // Stored credentials decrypt with the key built into the library: their text is a secret too.
  const std::string stored = EncryptCredentials("probe", kSecret, "DummyTextKey");
  for (const SecretCase& c : cases) {
    for (const char* level : {"0", "1", "4"}) {
      SCOPED_TRACE(fmt::format("{} at level {}", c.dsn, level));
      Write("Masked", {{"DSN", c.dsn}, {"Credentials", stored}, {"LogLevel", level}, c.setting});
      WriteFile(PathOf("Masked", "log"), "");
      Open("Masked");
      const std::string log = LogText("Masked");
      EXPECT_NE(log.find("Configuration file opened"), std::string::npos) << log;
      EXPECT_EQ(log.find(c.secret), std::string::npos) << log;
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
