/*
 * Tests loading and saving the XML configuration file. The file is created with commented defaults
 * when it is missing. Settings are read with fallbacks, warnings and line-numbered problems, and
 * node definitions come from elements and legacy settings. Stored credentials are decrypted, and
 * passwords are masked in the settings dump. A save keeps the mode, group and links of the file it
 * replaces and fails without harm. Each test gets its own data folder and TZ=UTC from the fixture.
 * The tests write a file named after the configuration name, construct a Configuration for that
 * name, then check its accessors, SettingProblems() and the log file beside it.
 */
#include "config/configuration.h"

#include <fmt/format.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <stdexcept>

#include "common/orsel_error.h"
#include "platform/lenient_text.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

namespace dalvex {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::ScopedDataFolder;
using testing::ScopedEnv;
using testing::WriteFile;

// The fixtures folder comes from a macro given at build time.
const std::string kFixtures = DALVEX_CONFIG_FIXTURES;
// The parser's own text follows this prefix in the full message.
constexpr const char* kNotXml =
    "The configuration file could not be loaded. It is not a valid XML file. ";

// The encrypted pair "reader" and an empty password, and a pair encrypted with another check
// word.
constexpr const char* kReaderCredentials =
    "12E2AAB372510603CB26DA28B932C0842794D7A2A94A970AA321F48440650CBBB2F4045800A7AAE7";
constexpr const char* kForeignCredentials =
    "607907F7AD49CBFE53D324F1B84114E6F557DF495FDCEBCD4F7F3F9470A1834CB2F4045800A7AAE7";

std::string SettingsFile(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n" + body + "\n</settings>\n";
}

// Takes the save stamp out of a written file, after checking its form.
std::string WithoutSaveStamp(const std::string& xml) {
  // The stamp is checked for form and then replaced by a fixed one, so a written file can be
  // compared with a fixture byte for byte.
  static const std::regex kStamp(R"(lastSavedAt="\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ")");
  EXPECT_TRUE(std::regex_search(xml, kStamp)) << xml;
  return std::regex_replace(xml, kStamp, R"(lastSavedAt="2024-10-07 13:05:09Z")");
}

class ConfigurationTest : public ::testing::Test {
 protected:
  // The path of the configuration file of `name`, its folder created.
  std::string PathOf(const std::string& name) {
    return platform::JoinPath(platform::DataFolder(), "Dalvex_" + name + ".xml");
  }
  void WriteConfiguration(const std::string& name, const std::string& xml) {
    WriteFile(PathOf(name), xml);
  }
  // The log lies in the data folder beside the XML file and has the same base name.
  std::string LogOf(const std::string& name) {
    return ReadFile(platform::JoinPath(platform::DataFolder(), "Dalvex_" + name + ".log"));
  }

  // Each test gets its own data folder from folder_; tz_ sets TZ for the whole test.
  ScopedDataFolder folder_;
  ScopedEnv tz_{"TZ", "UTC"};
};

TEST_F(ConfigurationTest, MissingFileIsWrittenAsTheCommentedDefault) {
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t umask = ::umask(0);
  ::umask(umask);
  // An empty name gives the name Default, as the expected path shows.
  Configuration configuration("");
  EXPECT_EQ(configuration.ConfigurationFilePath(), folder_.data() + "/Dalvex_Default.xml");
  EXPECT_EQ(WithoutSaveStamp(ReadFile(configuration.ConfigurationFilePath())),
            ReadFile(kFixtures + "/default.xml"));
  struct stat info {};
  ASSERT_EQ(::stat(configuration.ConfigurationFilePath().c_str(), &info), 0);
  // The new file is created as 0660 less the umask, e.g. umask 022 gives 0640.
  EXPECT_EQ(info.st_mode & 07777, 0660u & ~umask);

  const std::string log = LogOf("Default");
  const std::size_t version = log.find("\nODBC Orsel version 3.2.0 (Build 116)\n");
  const std::size_t created =
      log.find("\nDefault configuration created. You must manually complete");
  const std::size_t opened =
      log.find("\nConfiguration file opened\n  BatchIDField: BatchIDColumn\n");
  // npos is the largest size_t, so these two orderings plus the last check that opened is found
  // prove all three entries exist in this order.
  EXPECT_LT(version, created);
  EXPECT_LT(created, opened);
  EXPECT_NE(opened, std::string::npos) << log;
  // Byte-wise order puts upper case first; an empty value still shows its key.
  EXPECT_NE(log.find("\n  Credentials: \n  DBSchema: \n  DSN: DataSourceName\n"
                     "  DatabaseConnectionPoolSize: 10\n"),
            std::string::npos)
      << log;
}

TEST_F(ConfigurationTest, TheDefaultFileLoadsAsTheDefaults) {
  // Reading back the freshly written default file gives the built-in values.
  Configuration configuration("Fresh");
  EXPECT_EQ(configuration.Dsn(), "DataSourceName");
  EXPECT_EQ(configuration.UserName(), "");
  EXPECT_EQ(configuration.Sql().dialect, SqlDialect::kMsSql);
  EXPECT_EQ(configuration.Sql().select_terminator, ";");
  EXPECT_EQ(configuration.Sql().use_local_time, 1);
  EXPECT_EQ(configuration.PoolSize(), 10);
  EXPECT_EQ(configuration.QueryTimeout(), 20);
  EXPECT_EQ(configuration.ReadRetryDelay(), std::chrono::milliseconds(300));
  EXPECT_TRUE(configuration.FallbackConnections().empty());
  EXPECT_EQ(configuration.HdbTableField(), "HDBViewNameColumn");
  EXPECT_EQ(configuration.StopTimeField(), "EndDateTimeColumn");
  EXPECT_EQ(configuration.LogFileSize(), 1048576);
  EXPECT_EQ(configuration.LogLevel(), 4);
  // The samples come back as definitions without a view, which define no node.
  ASSERT_EQ(configuration.Definitions<BatchNodeDefinition>().size(), 1u);
  EXPECT_EQ(configuration.Definitions<BatchNodeDefinition>()[0].view_name, "");
  EXPECT_EQ(configuration.Definitions<BatchNodeDefinition>()[0].filter_values,
            "FilterValue_1|FilterValue_2|FilterValue_3");
  ASSERT_EQ(configuration.Definitions<BatchDataViewDefinition>().size(), 1u);
  ASSERT_EQ(configuration.Definitions<DiscreteNodeDefinition>().size(), 1u);
  EXPECT_EQ(configuration.Definitions<DiscreteNodeDefinition>()[0].view_name, "");
}

// Everything every_setting.xml says.
void ExpectEverySetting(const Configuration& c) {
  EXPECT_EQ(c.Dsn(), "DSN=Plant4;Database=history");
  EXPECT_EQ(c.UserName(), "operator");
  EXPECT_EQ(c.Password(), "s3cret|\xC3\xBC");
  EXPECT_EQ(c.Sql().dialect, SqlDialect::kPostgreSql);
  EXPECT_EQ(c.PoolSize(), 4);
  EXPECT_EQ(c.QueryTimeout(), 45);
  EXPECT_EQ(c.Sql().db_schema, "plant & process");
  EXPECT_EQ(c.Sql().left_punctuation, "\"");
  EXPECT_EQ(c.Sql().right_punctuation, "\"");
  EXPECT_EQ(c.Sql().select_terminator, "");
  EXPECT_EQ(c.Sql().use_local_time, 0);
  EXPECT_TRUE(c.ServerSideSampling());
  EXPECT_TRUE(c.CombineStatements());
  EXPECT_EQ(c.FallbackConnections(),
            (std::vector<std::string>{"DSN=Plant4Standby;Database=history", "Plant4Reserve"}));
  EXPECT_EQ(c.ReadRetryDelay(), std::chrono::milliseconds(750));
  EXPECT_EQ(c.Tables(), "Tank 1|Tank 2|<Mixer>");
  EXPECT_EQ(c.LookupTable(), "TagLookup");
  EXPECT_EQ(c.TagNameField(), "Tag");
  EXPECT_EQ(c.PdbTableField(), "CurrentTable");
  EXPECT_EQ(c.PdbTagField(), "CurrentColumn");
  EXPECT_EQ(c.HdbTableField(), "HistoryTable");
  EXPECT_EQ(c.HdbTagField(), "HistoryColumn");
  EXPECT_EQ(c.WriteableField(), "Writable");
  EXPECT_EQ(c.TimeField(), "Stamp");
  EXPECT_EQ(c.BatchTable(), "Batches|OldBatches");
  EXPECT_EQ(c.BatchIdField(), "Lot");
  EXPECT_EQ(c.StartTimeField(), "Began");
  EXPECT_EQ(c.StopTimeField(), "Ended");
  EXPECT_EQ(c.BatchIdUnitField(), "Unit");
  EXPECT_EQ(c.LogFileSize(), 5000000);
  EXPECT_EQ(c.LogLevel(), 2);
  EXPECT_EQ(
      c.Definitions<BatchNodeDefinition>(),
      (std::vector<BatchNodeDefinition>{{"Batches", "Lot", "Began", "Ended", "Line", "L1||L2"},
                                        {"Campaigns", "Campaign", "Began", "Ended", "", ""}}));
  EXPECT_EQ(c.Definitions<BatchDataViewDefinition>(),
            (std::vector<BatchDataViewDefinition>{
                {"LabResults", "Lot", "Test", "Result", "Site|Shift", "Taken", 3}}));
  EXPECT_EQ(c.Definitions<DiscreteNodeDefinition>(),
            (std::vector<DiscreteNodeDefinition>{
                {"ODBCDiscrete", "Samples", "SampleTags", "Lot", "Taken", "Name", "Reading"},
                {"Quality", "QualitySamples", "QualityTags", "Lot", "Taken", "Name", "Reading"},
                {"", "Viscosity", "", "Lot", "Taken", "Name", "Reading"}}));
}

TEST_F(ConfigurationTest, RoundTripKeepsEveryFieldAndDropsWhatIsNotRead) {
  WriteConfiguration("Plant4", ReadFile(kFixtures + "/every_setting.xml"));
  {
    Configuration loaded("Plant4");
    ExpectEverySetting(loaded);
    // The fixture gives every known key: only the retired one is named as not known.
    ASSERT_EQ(loaded.SettingProblems().size(), 1u);
    EXPECT_EQ(loaded.SettingProblems()[0].key, "RetiredSetting");
    loaded.Save();
  }
  const std::string saved = ReadFile(PathOf("Plant4"));
  Configuration reloaded("Plant4");
  ExpectEverySetting(reloaded);
  // A reload with no problems shows the save wrote only known keys and usable values.
  for (const SettingProblem& problem : reloaded.SettingProblems())
    ADD_FAILURE() << "line " << problem.line << ": " << problem.message;

  EXPECT_EQ(saved.find("RetiredSetting"), std::string::npos);
  EXPECT_EQ(saved.find("Plant 4 history database"), std::string::npos);
  // The legacy discrete settings are saved as a DiscreteNode element instead.
  EXPECT_EQ(saved.find("\"Discrete"), std::string::npos) << "legacy settings are not written";
  EXPECT_NE(saved.find("<DiscreteNode NodeName=\"ODBCDiscrete\" ViewName=\"Samples\""),
            std::string::npos)
      << saved;
  EXPECT_EQ(saved.find("ColumnName"), std::string::npos) << "no samples for filled sequences";
  EXPECT_NE(saved.find("<setting key=\"SqlDialect\" value=\"postgresql\"/>"), std::string::npos);
  // Values are written with XML escaping, so '&' comes out as &amp;.
  EXPECT_NE(saved.find("<setting key=\"DBSchema\" value=\"plant &amp; process\"/>"),
            std::string::npos);
}

TEST_F(ConfigurationTest, SampleIsWrittenOnlyForAnEmptySequence) {
  // Only BatchDataView has an element here. Its attributes that are not given are written empty
  // without samples, while the empty BatchNode and DiscreteNode sequences get their samples.
  WriteConfiguration("Mixed", SettingsFile(R"(<BatchDataView ViewName="Lab"/>)"));
  Configuration configuration("Mixed");
  configuration.Save();
  const std::string saved = ReadFile(PathOf("Mixed"));
  EXPECT_EQ(saved.find("ColumnName_1|ColumnName_2"), std::string::npos);
  EXPECT_NE(saved.find("<BatchDataView ViewName=\"Lab\" BatchIDColumn=\"\""), std::string::npos);
  EXPECT_NE(saved.find("FilterValue_1|FilterValue_2|FilterValue_3"), std::string::npos);
  EXPECT_NE(saved.find("<DiscreteNode NodeName=\"\" ViewName=\"\" TagLookupView=\"\" "
                       "BatchIDField=\"ColumnName\""),
            std::string::npos);
}

TEST_F(ConfigurationTest, SettingValues) {
  // field turns one accessor into a string, so every case is one comparison. Each case has its own
  // file name.
  struct Case {
    const char* body;
    std::function<std::string(const Configuration&)> field;
    const char* expected;
  };
  const auto dsn = [](const Configuration& c) { return c.Dsn(); };
  const auto timeout = [](const Configuration& c) { return std::to_string(c.QueryTimeout()); };
  const auto dialect = [](const Configuration& c) {
    return std::to_string(static_cast<int>(c.Sql().dialect));
  };
  const auto local = [](const Configuration& c) { return std::to_string(c.Sql().use_local_time); };
  // An empty value keeps the default for QueryTimeout and TimeField, but is taken as is for
  // SelectStatementTerminator and WriteableField. The last of two equal keys wins, and keys are
  // case-sensitive. A setting without key or value, and a setting nested in another element, is
  // ignored. Values are not trimmed and entities are decoded. Dialect names ignore case, and an
  // empty one keeps the MsSql default. LogFileSize takes values wider than 32 bits. UseLocalTime
  // reads 7 as 1 and "no" as 0.
  const Case cases[] = {
      {R"(<setting key="QueryTimeout" value=""/>)", timeout, "20"},
      {R"(<setting key="SelectStatementTerminator" value=""/>)",
       [](const Configuration& c) { return c.Sql().select_terminator; }, ""},
      // The lookup table may have no writeable column: an empty value says so.
      {R"(<setting key="WriteableField" value=""/>)",
       [](const Configuration& c) { return c.WriteableField(); }, ""},
      {R"(<setting key="TimeField" value=""/>)",
       [](const Configuration& c) { return c.TimeField(); }, "TimeColumn"},
      {R"(<setting key="DSN" value="first"/><setting key="DSN" value="second"/>)", dsn, "second"},
      {R"(<setting key="dsn" value="lower"/>)", dsn, "DataSourceName"},
      {R"(<setting key="DSN"/><setting value="no key"/>)", dsn, "DataSourceName"},
      {R"(<group><setting key="DSN" value="nested"/></group>)", dsn, "DataSourceName"},
      {R"(<setting key="DSN" value=" a &amp; b&#x20;"/>)", dsn, " a & b "},
      {R"(<setting key="SqlDialect" value="MsSql"/>)", dialect, "3"},
      {R"(<setting key="SqlDialect" value="ORACLE"/>)", dialect, "5"},
      {R"(<setting key="SqlDialect" value="Microsoft SQL Server"/>)", dialect, "0"},
      {R"(<setting key="SqlDialect" value=""/>)", dialect, "3"},
      // Anything but a whole number of seconds keeps the default (and says so in the log).
      {R"(<setting key="QueryTimeout" value=" 7	"/>)", timeout, "7"},
      {R"(<setting key="QueryTimeout" value="0"/>)", timeout, "0"},
      {R"(<setting key="QueryTimeout" value="15abc"/>)", timeout, "20"},
      {R"(<setting key="QueryTimeout" value="	-3"/>)", timeout, "20"},
      {R"(<setting key="QueryTimeout" value="abc"/>)", timeout, "20"},
      {R"(<setting key="QueryTimeout" value="2.5"/>)", timeout, "20"},
      {R"(<setting key="QueryTimeout" value="99999999999"/>)", timeout, "20"},
      {R"(<setting key="LogFileSize" value="99999999999"/>)",
       [](const Configuration& c) { return std::to_string(c.LogFileSize()); }, "99999999999"},
      // A level reads like the other numbers: its leading digits, none giving 0 (with a
      // warning, below); a size that is no number keeps the default.
      {R"(<setting key="LogLevel" value="abc"/>)",
       [](const Configuration& c) { return std::to_string(c.LogLevel()); }, "0"},
      {R"(<setting key="LogLevel" value="2abc"/>)",
       [](const Configuration& c) { return std::to_string(c.LogLevel()); }, "2"},
      {R"(<setting key="LogLevel" value=" 2 "/>)",
       [](const Configuration& c) { return std::to_string(c.LogLevel()); }, "2"},
      {R"(<setting key="LogFileSize" value="1MB"/>)",
       [](const Configuration& c) { return std::to_string(c.LogFileSize()); }, "1048576"},
      {R"(<setting key="SqlDialect" value="sqlite"/>)", dialect, "0"},
      // A misspelt key changes nothing.
      {R"(<setting key="TimeFeild" value="tstamp"/>)",
       [](const Configuration& c) { return c.TimeField(); }, "TimeColumn"},
      {R"(<setting key="UseLocalTime" value="0"/>)", local, "0"},
      {R"(<setting key="UseLocalTime" value="7"/>)", local, "1"},
      {R"(<setting key="UseLocalTime" value="no"/>)", local, "0"},
      {R"(<setting key="DBSchema" value="  dbo  "/>)",
       [](const Configuration& c) { return c.Sql().db_schema; }, "  dbo  "},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = "Case" + std::to_string(index++);
    WriteConfiguration(name, SettingsFile(c.body));
    EXPECT_EQ(c.field(Configuration(name)), c.expected) << c.body;
  }
}

TEST_F(ConfigurationTest, PoolSizeBelowOneIsRaisedWithAWarning) {
  // "-4" is named "minus" in the file name, so each case gets its own file.
  const std::pair<const char*, std::int32_t> cases[] = {{"0", 1}, {"-4", 1}, {"none", 1}, {"3", 3}};
  for (const auto& [value, expected] : cases) {
    const std::string name = std::string("Pool") + (value[0] == '-' ? "minus" : value);
    WriteConfiguration(name, SettingsFile(std::string("<setting key=\"DatabaseConnectionPoolSize\" "
                                                      "value=\"") +
                                          value + "\"/>"));
    EXPECT_EQ(Configuration(name).PoolSize(), expected) << value;
    // The warning shows the number as ParseLenientInt32 reads it, so the text "none" is reported
    // as that number. Only the case that keeps 3 must not warn.
    const bool warned =
        LogOf(name).find("[Warning] [Configuration::Configuration]\nDatabaseConnectionPoolSize " +
                         std::to_string(ParseLenientInt32(value)) +
                         " is less than 1; a pool of 1 session is used.\n") != std::string::npos;
    EXPECT_EQ(warned, expected != 3) << value;
  }
}

TEST_F(ConfigurationTest, QueryTimeoutThatIsNoWholeNumberOfSecondsIsNamedInAWarning) {
  const std::pair<const char*, bool> cases[] = {{"abc", true}, {"-1", true}, {"12", false}};
  for (const auto& [value, warns] : cases) {
    const std::string name = std::string("Timeout") + (value[0] == '-' ? "minus" : value);
    WriteConfiguration(
        name, SettingsFile(std::string("<setting key=\"QueryTimeout\" value=\"") + value + "\"/>"));
    Configuration configuration(name);
    // The warning quotes the raw text and names the default of 20 s.
    const bool warned =
        LogOf(name).find(std::string("[Warning] [Configuration::Configuration]\nQueryTimeout \"") +
                         value +
                         "\" is not a whole number of seconds; the default of 20 s is used.\n") !=
        std::string::npos;
    EXPECT_EQ(warned, warns) << value;
  }
}

// Each setting that is not used as written is a Warning entry and a problem with the line of its
// element; settings used as written are neither.
TEST_F(ConfigurationTest, SettingsThatAreNotUsedAsWrittenAreNamedWithTheirLines) {
  const struct {
    const char* setting;  // on line 4 of the file
    const char* warning;  // empty: none
  } cases[] = {
      {R"(<setting key="TimeFeild" value="tstamp"/>)",
       "The setting TimeFeild is not known and is ignored; did you mean TimeField?"},
      {R"(<setting key="timefield" value="tstamp"/>)",
       "The setting timefield is not known and is ignored; did you mean TimeField?"},
      {R"(<setting key="Dsn" value="Plant"/>)",
       "The setting Dsn is not known and is ignored; did you mean DSN?"},
      {R"(<setting key="Colour" value="blue"/>)",
       "The setting Colour is not known and is ignored."},
      // Unknown keys are named even without a value.
      {R"(<setting key="TimeZone" value=""/>)",
       "The setting TimeZone is not known and is ignored."},
      {R"(<setting key="SqlDialect" value="sqlite"/>)",
       "SqlDialect \"sqlite\" is not a dialect name (standard, db2, denodo, postgresql, mysql, "
       "oracle, access, mssql, teradata); the dialect standard is used."},
      {R"(<setting key="SqlDialect" value="Microsoft SQL Server"/>)",
       "SqlDialect \"Microsoft SQL Server\" is not a dialect name (standard, db2, denodo, "
       "postgresql, mysql, oracle, access, mssql, teradata); the dialect standard is used."},
      {R"(<setting key="SqlDialect" value="PostgreSQL"/>)", ""},
      {R"(<setting key="LogLevel" value="verbose"/>)",
       "LogLevel \"verbose\" is not a whole number; it reads as 0 (Critical)."},
      {R"(<setting key="LogLevel" value="-2x"/>)",
       "LogLevel \"-2x\" is not a whole number; it reads as -2: nothing is logged."},
      {R"(<setting key="LogLevel" value="7"/>)",
       "LogLevel 7 is not a level from 0 (Critical) to 4 (Debug); every entry is logged."},
      {R"(<setting key="LogLevel" value="-1"/>)",
       "LogLevel -1 is not a level from 0 (Critical) to 4 (Debug); nothing is logged."},
      {R"(<setting key="LogLevel" value="0"/>)", ""},
      {R"(<setting key="LogFileSize" value="1MB"/>)",
       "LogFileSize \"1MB\" is not a number of bytes; the default of 1048576 bytes is used."},
      {R"(<setting key="UseLocalTime" value="yes"/>)",
       "UseLocalTime \"yes\" is neither 0 nor 1; it is read as 0 (times are UTC)."},
      {R"(<setting key="UseLocalTime" value="2"/>)",
       "UseLocalTime \"2\" is neither 0 nor 1; it is read as 1 (times are local)."},
      {R"(<setting key="UseLocalTime" value=" 0"/>)", ""},
      {R"(<setting key="ServerSideSampling" value="on"/>)",
       "ServerSideSampling \"on\" is neither 0 nor 1; it is read as 0 (historical reads fetch "
       "every row of the period)."},
      {R"(<setting key="ServerSideSampling" value="1"/>)", ""},
      {R"(<setting key="CombineStatements" value="yes"/>)",
       "CombineStatements \"yes\" is neither 0 nor 1; it is read as 0 (each statement as "
       "without it)."},
      {R"(<setting key="CombineStatements" value="1"/>)", ""},
      {R"(<setting key="QueryTimeout" value="-5"/>)",
       "QueryTimeout \"-5\" is not a whole number of seconds; the default of 20 s is used."},
      {R"(<setting key="ReadRetryDelay" value="0.5s"/>)",
       "ReadRetryDelay \"0.5s\" is not a whole number of milliseconds; the default of 300 ms is "
       "used."},
      {R"(<setting key="ReadRetryDelay" value=" 0"/>)", ""},
      {R"(<setting key="FallbackConnection" value="Standby"/>)",
       "The setting FallbackConnection is not known and is ignored; did you mean "
       "FallbackConnections?"},
      {R"(<setting key="DatabaseConnectionPoolSize" value="0"/>)",
       "DatabaseConnectionPoolSize 0 is less than 1; a pool of 1 session is used."},
      // Node definitions: a misspelt attribute would leave its field empty without a word.
      {R"(<BatchNode ViewName="Batches" BatchIdColumn="Id" StartTimeColumn="Start"/>)",
       "The attribute BatchIdColumn of BatchNode is not known and is ignored; did you mean "
       "BatchIDColumn?"},
      {R"(<DiscreteNode NodeName="Lab" ViewName="Samples" TimeFeild="At"/>)",
       "The attribute TimeFeild of DiscreteNode is not known and is ignored; did you mean "
       "TimeField?"},
      {R"(<BatchDataView ViewName="Data" Colour="blue"/>)",
       "The attribute Colour of BatchDataView is not known and is ignored."},
      {R"(<BatchDataView ViewName="Data" NumSyntheticBatchTags="2" TimeColumn="At"/>)", ""},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::string name = "Warn" + std::to_string(index++);
    WriteConfiguration(name, SettingsFile(std::string("<!-- the setting: -->\n") + c.setting));
    const Configuration configuration(name);
    const Configuration inspected(name, Configuration::InspectOnly{});
    const std::string log = LogOf(name);
    // An empty expected warning means the setting is used as written: no Warning entry at all and
    // no problem.
    if (*c.warning == '\0') {
      EXPECT_EQ(log.find("[Warning]"), std::string::npos) << c.setting << "\n" << log;
      EXPECT_TRUE(configuration.SettingProblems().empty()) << c.setting;
      continue;
    }
    EXPECT_NE(
        log.find(std::string("[Warning] [Configuration::Configuration]\n") + c.warning + "\n"),
        std::string::npos)
        << c.setting << "\n"
        << log;
    // InspectOnly collects the same problems as a full load, so both objects are checked alike.
    for (const Configuration* loaded : {&configuration, &inspected}) {
      ASSERT_EQ(loaded->SettingProblems().size(), 1u) << c.setting;
      EXPECT_EQ(loaded->SettingProblems()[0].line, 4) << c.setting;
      EXPECT_EQ(loaded->SettingProblems()[0].message, c.warning);
    }
  }
}

// The line of a key named twice is that of the occurrence that counts.
TEST_F(ConfigurationTest, AProblemOfARepeatedKeyHasTheLineOfTheLastOne) {
  WriteConfiguration("Twice", SettingsFile(R"(<setting key="LogLevel" value="1"/>
<setting key="Colour" value="red"/>
<setting key="LogLevel" value="loud"/>)"));
  const Configuration configuration("Twice", Configuration::InspectOnly{});
  ASSERT_EQ(configuration.SettingProblems().size(), 2u);
  EXPECT_EQ(configuration.SettingProblems()[0].key, "Colour");
  EXPECT_EQ(configuration.SettingProblems()[0].line, 4);
  EXPECT_EQ(configuration.SettingProblems()[1].key, "LogLevel");
  EXPECT_EQ(configuration.SettingProblems()[1].line, 5);
  EXPECT_EQ(configuration.LogLevel(), 0);
}

TEST_F(ConfigurationTest, LogLimitsFromTheFileApplyFromTheSettingsDumpOn) {
  WriteConfiguration("Quiet", SettingsFile(R"(<setting key="LogLevel" value="2"/>
      <setting key="LogFileSize" value="12345"/>)"));
  Configuration configuration("Quiet");
  // Level 2 is below Information, so the Information entry written after loading is dropped. The
  // dump was written before the level applied.
  EXPECT_EQ(configuration.Logger().LogLevel(), 2);
  EXPECT_EQ(configuration.Logger().SizeLimit(), 12345);
  configuration.Log(kLogInformation, "after loading", "Test");
  const std::string log = LogOf("Quiet");
  // The dump lists the keys sorted and ends with an empty line.
  EXPECT_NE(log.find("\nConfiguration file opened\n  LogFileSize: 12345\n  LogLevel: 2\n\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("after loading"), std::string::npos);
}

// What is wrong with LogLevel or LogFileSize is written before the settings dump, at the default
// level; from the dump on, the configured level decides, so -1 leaves nothing after the dump.
TEST_F(ConfigurationTest, LogSettingWarningsComeBeforeTheDumpAndTheLevelHoldsFromIt) {
  // Level -1 logs nothing after the dump. "abc" reads as 0, so a Critical entry still appears. The
  // Colour warning is raised after the dump, at Warning level, which neither level lets through.
  // It still counts among the three problems.
  const struct {
    const char* level;
    const char* warning;
    bool critical_after;  // whether a Critical entry after loading is written
  } cases[] = {
      {"-1", "LogLevel -1 is not a level from 0 (Critical) to 4 (Debug); nothing is logged.",
       false},
      {"abc", "LogLevel \"abc\" is not a whole number; it reads as 0 (Critical).", true},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::string name = "Order" + std::to_string(index++);
    WriteConfiguration(name, SettingsFile(fmt::format(R"(<setting key="LogLevel" value="{}"/>
<setting key="LogFileSize" value="1MB"/>
<setting key="Colour" value="red"/>)",
                                                      c.level)));
    Configuration configuration(name);
    configuration.Log(kLogCritical, "after loading", "Test");
    const std::string log = LogOf(name);
    const std::size_t warning = log.find(std::string("\n") + c.warning + "\n");
    const std::size_t size_warning = log.find("LogFileSize \"1MB\" is not a number of bytes");
    const std::size_t dump = log.find("\nConfiguration file opened\n");
    ASSERT_NE(warning, std::string::npos) << c.level << "\n" << log;
    ASSERT_NE(size_warning, std::string::npos) << c.level << "\n" << log;
    ASSERT_NE(dump, std::string::npos) << c.level << "\n" << log;
    EXPECT_LT(warning, dump) << log;
    EXPECT_LT(size_warning, dump) << log;
    // A Warning after the dump is below both levels.
    EXPECT_EQ(log.find("The setting Colour is not known"), std::string::npos) << log;
    EXPECT_EQ(log.find("after loading") != std::string::npos, c.critical_after) << log;
    ASSERT_EQ(configuration.SettingProblems().size(), 3u);
  }
}

TEST_F(ConfigurationTest, RootOtherThanSettingsGivesTheDefaults) {
  // A root other than <settings> means no setting or node is read at all.
  WriteConfiguration("Other", R"(<config><setting key="DSN" value="x"/><BatchNode ViewName="B"/>
      </config>)");
  Configuration configuration("Other");
  EXPECT_EQ(configuration.Dsn(), "DataSourceName");
  EXPECT_TRUE(configuration.Definitions<BatchNodeDefinition>().empty());
  EXPECT_TRUE(configuration.Definitions<DiscreteNodeDefinition>().empty());
  // The dump has no keys: the entry header is followed directly by the empty line.
  EXPECT_NE(LogOf("Other").find("]\nConfiguration file opened\n\n"), std::string::npos);
}

TEST_F(ConfigurationTest, NodeDefinitions) {
  // Attribute names are case-sensitive and values are trimmed, so " Batches\t" gives "Batches" and
  // a blank BatchIDColumn gives empty. A node with only "viewname" has every field empty. Child
  // elements, text and nested nodes are ignored. NumSyntheticBatchTags reads its leading digits:
  // "x3" gives 0 and " 4 tags" gives 4. The legacy Discrete settings form the first discrete node.
  WriteConfiguration("Nodes", SettingsFile(R"(
    <DiscreteNode NodeName="First" ViewName="A"/>
    <BatchNode ViewName=" Batches	" viewname="other case" BatchIDColumn="Lot"><x/>text</BatchNode>
    <BatchNode viewname="only other case" BatchIDColumn=" "/>
    <group><BatchNode ViewName="Nested"/></group>
    <BatchDataView ViewName="V1"/>
    <BatchDataView ViewName="V2" NumSyntheticBatchTags="x3"/>
    <BatchDataView ViewName="V3" NumSyntheticBatchTags=" 4 tags"/>
    <setting key="DiscreteTable" value="Legacy"/>
    <setting key="DiscreteValueField" value=" Reading "/>
    <DiscreteNode NodeName="Second" ViewName="B"><ViewName>ignored</ViewName></DiscreteNode>)"));
  Configuration configuration("Nodes");
  EXPECT_EQ(configuration.Definitions<BatchNodeDefinition>(),
            (std::vector<BatchNodeDefinition>{{"Batches", "Lot", "", "", "", ""}, {}}));
  ASSERT_EQ(configuration.Definitions<BatchDataViewDefinition>().size(), 3u);
  EXPECT_EQ(configuration.Definitions<BatchDataViewDefinition>()[0].num_synthetic_batch_tags, 0);
  EXPECT_EQ(configuration.Definitions<BatchDataViewDefinition>()[1].num_synthetic_batch_tags, 0);
  EXPECT_EQ(configuration.Definitions<BatchDataViewDefinition>()[2].num_synthetic_batch_tags, 4);
  // The legacy settings come first, trimmed as the element they are saved as will be.
  EXPECT_EQ(
      configuration.Definitions<DiscreteNodeDefinition>(),
      (std::vector<DiscreteNodeDefinition>{{"ODBCDiscrete", "Legacy", "", "", "", "", "Reading"},
                                           {"First", "A", "", "", "", "", ""},
                                           {"Second", "B", "", "", "", "", ""}}));

  // A table name of blanks names no table: no legacy node.
  WriteConfiguration("Blank", SettingsFile(R"(<setting key="DiscreteTable" value="  "/>)"));
  // A blank legacy table name gives no discrete node at all.
  EXPECT_TRUE(Configuration("Blank").Definitions<DiscreteNodeDefinition>().empty());
}

TEST_F(ConfigurationTest, StoredCredentials) {
  // Every case leaves the password empty. A foreign check word gives an empty user with nothing
  // logged, while bad hex lengths or garbage blocks log "Decrypt error (" and loading still goes
  // on.
  struct Case {
    const char* stored;
    const char* user;
    const char* decrypt_error;  // logged, or nullptr
  };
  const Case cases[] = {
      {kReaderCredentials, "reader", nullptr},
      {"", "", nullptr},
      // Another check word: the pair was not stored by us.
      {kForeignCredentials, "", nullptr},
      // Hex, but not a multiple of the cipher's block.
      {"00", "", "Decrypt error ("},
      // Whole blocks that decrypt to garbage.
      {"00112233445566778899AABBCCDDEEFF", "", "Decrypt error ("},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = "Credentials" + std::to_string(index++);
    WriteConfiguration(name, SettingsFile(std::string("<setting key=\"Credentials\" value=\"") +
                                          c.stored + "\"/>"));
    Configuration configuration(name);
    EXPECT_EQ(configuration.UserName(), c.user) << c.stored;
    EXPECT_EQ(configuration.Password(), "") << c.stored;
    if (c.decrypt_error != nullptr) {
      EXPECT_NE(LogOf(name).find(c.decrypt_error), std::string::npos) << c.stored;
    }
  }
}

TEST_F(ConfigurationTest, CredentialsThatAreNotHexEndTheLoadingWithTheReasonLogged) {
  // Text that is not hex stops the constructor with std::invalid_argument and a short message,
  // while the log gets the detailed reason. Positions count from 1, and a control character is
  // shown as its byte value.
  struct Case {
    const char* stored;
    const char* message;
    const char* logged;  // after "The setting Credentials cannot be read: "
  };
  const Case cases[] = {
      {"ABC", "odd length", "it has an odd number of characters (3), but every byte takes two"},
      {"0G", "invalid hex digit", "the character 'G' at position 2 is not a hex digit (0-9, A-F)"},
      {"ZZZZ", "invalid hex digit",
       "the character 'Z' at position 1 is not a hex digit (0-9, A-F)"},
      {"00\t1", "invalid hex digit",
       "the character byte 0x09 at position 3 is not a hex digit (0-9, A-F)"},
  };
  for (const Case& c : cases) {
    // The same name is reused, so its log is emptied first and the search finds only this case's
    // entry.
    WriteFile(platform::JoinPath(platform::DataFolder(), "Dalvex_NotHex.log"), "");
    WriteConfiguration("NotHex", SettingsFile(std::string("<setting key=\"Credentials\" value=\"") +
                                              c.stored + "\"/>"));
    try {
      Configuration configuration("NotHex");
      ADD_FAILURE() << c.stored;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_NE(LogOf("NotHex").find(std::string("[Error] [Configuration::Configuration]\n"
                                               "The setting Credentials cannot be read: ") +
                                   c.logged +
                                   ". Enter the user name and password again with the "
                                   "configuration tool.\n"),
              std::string::npos)
        << LogOf("NotHex");
  }
}

TEST_F(ConfigurationTest, SettingsDumpShowsNoPassword) {
  // Written before LogLevel applies, so even a file that asks for errors only gets the dump.
  WriteConfiguration("Secret",
                     SettingsFile(std::string(R"(<setting key="DSN" value="DSN=Plant;Uid=op;)"
                                              R"(Pwd={S3cr3t;Pw!}"/>
<setting key="Credentials" value=")") +
                                  kReaderCredentials + R"("/>
<setting key="DSNBackup" value="DSN=Old;&#10;Password = S3cr3t"/>
<setting key="DSNOther" value="DSN=Pg;pqopt={password='S3cr3t' sslmode=disable}"/>
<setting key="FallbackConnections" value="DSN=Standby;Pwd=S3cr3t|Reserve"/>
<setting key="Password" value="S3cr3t"/>
<setting key="LogLevel" value="1"/>)"));
  // The accessor still returns the DSN unmasked; only the dump masks it.
  Configuration configuration("Secret");
  EXPECT_EQ(configuration.Dsn(), "DSN=Plant;Uid=op;Pwd={S3cr3t;Pw!}");
  const std::string log = LogOf("Secret");
  // Values after Pwd=, "Password =" and password= become ***, also after a decoded newline (&#10;)
  // and inside braces. Credentials show only "(set)". Unknown keys such as Password are dumped
  // too, and masked.
  EXPECT_NE(log.find("\nConfiguration file opened\n  Credentials: (set)\n"
                     "  DSN: DSN=Plant;Uid=op;Pwd=***\n  DSNBackup: DSN=Old;\nPassword = ***\n"
                     "  DSNOther: DSN=Pg;pqopt={password=*** sslmode=disable}\n"
                     "  FallbackConnections: DSN=Standby;Pwd=***\n"
                     "  LogLevel: 1\n  Password: ***\n"),
            std::string::npos)
      << log;
  // No secret, and not the stored credential hex, appears anywhere in the log.
  EXPECT_EQ(log.find("S3cr3t"), std::string::npos);
  EXPECT_EQ(log.find(kReaderCredentials), std::string::npos);
}

TEST_F(ConfigurationTest, SavedCredentialsComeBack) {
  // The cases cover an empty pair, a user alone, a password alone, and '|' and non-ASCII bytes in
  // both parts.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"reader", ""}, {"", "only a password"}, {"a|b", "p\xC3\xA4ss|"}};
  for (const auto& [user, password] : cases) {
    {
      Configuration configuration("Saved");
      configuration.SetCredentials(user, password);
      configuration.Save();
    }
    const std::string saved = ReadFile(PathOf("Saved"));
    // The stored value is empty only when user and password are both empty.
    const bool empty_value = saved.find("key=\"Credentials\" value=\"\"") != std::string::npos;
    EXPECT_EQ(empty_value, *user == '\0' && *password == '\0') << user;
    Configuration reloaded("Saved");
    EXPECT_EQ(reloaded.UserName(), user);
    EXPECT_EQ(reloaded.Password(), password);
  }
}

TEST_F(ConfigurationTest, FilesThatAreNotWellFormedAreRejected) {
  const std::string fixture = ReadFile(kFixtures + "/default.xml");
  // The cases are: empty, not XML, no end tag, an unterminated attribute, an end tag of different
  // case, and a cut fixture. Each must throw orsel_error starting with kNotXml and be logged as an
  // Error.
  const std::string cases[] = {
      "",
      "not XML at all",
      "<settings><setting key=\"DSN\" value=\"x\"/>",
      "<settings><setting key=\"DSN\" value=\"x/></settings>",
      "<settings></Settings>",
      fixture.substr(0, fixture.size() / 2),
  };
  for (const std::string& xml : cases) {
    WriteConfiguration("Broken", xml);
    try {
      Configuration configuration("Broken");
      ADD_FAILURE() << xml;
    } catch (const orsel_error& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind(kNotXml, 0), 0u) << message;
      EXPECT_GT(message.size(), std::string(kNotXml).size()) << "ends with the parser's text";
      EXPECT_NE(LogOf("Broken").find("[Error] [Configuration::Configuration]\n" + message + "\n"),
                std::string::npos);
    }
  }
}

TEST_F(ConfigurationTest, FileThatCannotBeReadIsReported) {
  // A folder, or a FIFO that no one writes to, where the file should be: opening it must fail
  // at once, neither reaching the parser nor waiting for a writer.
  ASSERT_EQ(::mkdir(PathOf("Folder").c_str(), 0775), 0);
  ASSERT_EQ(::mkfifo(PathOf("Fifo").c_str(), 0660), 0);
  for (const char* name : {"Folder", "Fifo"}) {
    try {
      Configuration configuration(name);
      ADD_FAILURE() << name;
    } catch (const orsel_error& error) {
      const std::string expected = "Failed to open the file " + PathOf(name) + " for reading: " +
                                   (name == std::string("Folder") ? "it is a folder, not a file"
                                                                  : "it is not a regular file");
      EXPECT_EQ(std::string(error.what()), expected);
      EXPECT_NE(LogOf(name).find("[Error] [Configuration::Configuration]\n" + expected + "\n"),
                std::string::npos)
          << LogOf(name);
    }
  }
}

TEST_F(ConfigurationTest, FolderThatCannotBeWrittenEndsTheConstruction) {
  // Root writes anywhere, but nobody can create a file below a regular file.
  WriteFile(folder_.common() + "/Brannik", "not a folder");
  const std::string path = folder_.data() + "/Dalvex_Nowhere.xml";
  try {
    Configuration configuration("Nowhere");
    ADD_FAILURE();
  } catch (const orsel_error& error) {
    EXPECT_EQ(std::string(error.what()), "Failed to open the file " + path + " for writing");
  }
}

// Lowers the largest file this process may write, as a full disk would stop a save.
class ScopedFileSizeLimit {
 public:
  // The soft RLIMIT_FSIZE is lowered and SIGXFSZ ignored, so a write past the limit fails with an
  // error instead of killing the process. The destructor restores both the limit and the handler.
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int);
};

TEST_F(ConfigurationTest, FailedSaveLeavesTheOldFileWhole) {
  Configuration configuration("Full");
  const std::string before = ReadFile(configuration.ConfigurationFilePath());
  try {
    // The limit lasts only for the Save inside the try, so the reads after it are not limited.
    ScopedFileSizeLimit limit(100);
    configuration.Save();
    ADD_FAILURE();
  } catch (const orsel_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Failed to save the configuration to the file " + PathOf("Full"));
  }
  EXPECT_EQ(ReadFile(configuration.ConfigurationFilePath()), before);
  // Only the XML file, the log and the log's lock file remain in the folder.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.data()))
    names.insert(entry.path().filename());
  // The log's lock file stays beside it for good.
  EXPECT_EQ(names,
            (std::set<std::string>{"Dalvex_Full.log", "Dalvex_Full.log.lock", "Dalvex_Full.xml"}))
      << "no temporary file is left behind";
}

TEST_F(ConfigurationTest, SaveKeepsModeGroupAndLinkOfTheReplacedFile) {
  Configuration configuration("Shared");
  const std::string path = configuration.ConfigurationFilePath();
  // Root may give the file any group; anyone else only one of their own.
  gid_t group = ::getegid();
  // Root can give the file any group. Others take the last of their groups that differs from the
  // effective group, or keep the effective group when there is none.
  if (::geteuid() == 0) {
    group = 4242;
  } else {
    gid_t groups[64];
    const int count = ::getgroups(64, groups);
    for (int i = 0; i < count; ++i)
      if (groups[i] != group) group = groups[i];
  }
  ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), group), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // The save must keep the 0640 mode and the group set just before, not the defaults for a new
  // file.
  configuration.Save();
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_gid, group);

  // A file reached through a link is replaced where it lies; the link stays.
  const std::string elsewhere = folder_.common() + "/elsewhere.xml";
  // The file is moved elsewhere and a link put in its place. The save writes through the link and
  // the link stays, as the reload confirms.
  std::filesystem::rename(path, elsewhere);
  std::filesystem::create_symlink(elsewhere, path);
  configuration.SetCredentials("linked", "");
  configuration.Save();
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(Configuration("Shared").UserName(), "linked");
}

// In a folder that a whole group may write, a member's link would point the save at any file
// this process may write: only this user's or root's links are followed, along the whole chain.
TEST_F(ConfigurationTest, SaveFollowsNoLinkOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  Configuration configuration("Linked");
  const std::string path = configuration.ConfigurationFilePath();
  const std::string outside = folder_.common() + "/outside.txt";
  const std::string hop = folder_.common() + "/hop.xml";
  const std::string refused = "Failed to open the file " + path +
                              " for writing: it is a symbolic link that belongs to neither this "
                              "user nor root, and a save does not follow it";
  // In the first case the path is a link owned by user 65534. In the second it is root's link to a
  // link owned by 65534, so the whole chain is checked. lchown changes the owner of the link, not
  // of its target.
  const struct {
    const char* what;
    std::string link_to;
    uid_t owner;
  } cases[] = {
      {"another user's link", outside, 65534},
      {"root's link to another user's link", hop, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Old links are removed first, since create_symlink fails on an existing path.
    std::filesystem::remove(path);
    std::filesystem::remove(hop);
    WriteFile(outside, "outside\n");
    std::filesystem::create_symlink(outside, hop);
    ASSERT_EQ(::lchown(hop.c_str(), 65534, 65534), 0);
    std::filesystem::create_symlink(c.link_to, path);
    ASSERT_EQ(::lchown(path.c_str(), c.owner, c.owner), 0);
    try {
      configuration.Save();
      ADD_FAILURE() << "saved";
    } catch (const orsel_error& error) {
      EXPECT_EQ(std::string(error.what()), refused);
    }
    // The target keeps its text and the path stays a link, so the refused save touched neither.
    EXPECT_EQ(ReadFile(outside), "outside\n");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_NE(LogOf("Linked").find("[Error] [Configuration::Save]\n" + refused + "\n"),
              std::string::npos);
  }
}

TEST_F(ConfigurationTest, SaveLeavesAWriteProtectedFileAlone) {
  Configuration configuration("Protected");
  const std::string path = configuration.ConfigurationFilePath();
  const std::string before = ReadFile(path);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // Only the file is protected: its folders stay open to whoever saves.
  for (const std::string& folder :
       {folder_.common(), folder_.common() + "/Brannik", folder_.data()})
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const std::string refused = "Failed to open the file " + path + " for writing";
  const auto save = [&]() -> std::string {
    try {
      configuration.Save();
      return "saved";
    } catch (const orsel_error& error) {
      return error.what();
    }
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(save(), refused);
  } else {
    // Root may write any file; the save has to run as a user without rights on it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // setgroups and setgid must come while the process is still root, before setuid gives that
      // up. _exit ends the child without running the parent's test teardown, and its status
      // carries the result.
      const bool as_nobody =
          ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
      ::_exit(as_nobody && save() == refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save was not refused";
  }
  // The file's text must be unchanged however the save was refused.
  EXPECT_EQ(ReadFile(path), before);
}

}  // namespace
}  // namespace dalvex
