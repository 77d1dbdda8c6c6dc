#include "config/configuration.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/hex_codec.h"
#include "common/nearest_name.h"
#include "common/orsel_error.h"
#include "common/password_mask.h"
#include "common/version.h"
#include "config/stored_credentials.h"
#include "database/time_format.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/file_replace.h"
#include "platform/lenient_text.h"

namespace dalvex {
namespace {

// A count (of seconds, of milliseconds) written as digits only, blanks around allowed; nothing for
// anything else (signs, fractions, letters) and for values past 32 bits.
std::optional<std::int32_t> WholeCount(std::string_view text) {
  const std::string_view digits = TrimWhiteSpace(text);
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

constexpr std::string_view kContext = "Configuration::Configuration";
constexpr std::string_view kSaveContext = "Configuration::Save";
// Travels inside the stored credentials; any other word means they were not ours to decrypt.
constexpr std::string_view kCheckWord = "DummyTextKey";
constexpr std::string_view kCredentialsKey = "Credentials";
constexpr const char* kTerminatorKey = "SelectStatementTerminator";
constexpr const char* kWriteableKey = "WriteableField";

// Key to value, ordered byte-wise, the last occurrence of a key winning.
using SettingsMap = std::map<std::string, std::string, std::less<>>;

// A setting with an empty value counts as absent.
const std::string* Find(const SettingsMap& settings, std::string_view key) {
  const auto it = settings.find(key);
  return it == settings.end() || it->second.empty() ? nullptr : &it->second;
}

std::string TrimmedOrEmpty(const SettingsMap& settings, std::string_view key) {
  const std::string* value = Find(settings, key);
  return value != nullptr ? std::string(TrimWhiteSpace(*value)) : std::string();
}

// The line of the occurrence of each key that counts, the last one.
using SettingLines = std::map<std::string, int, std::less<>>;

SettingsMap ReadSettings(const tinyxml2::XMLElement* root, SettingLines& lines) {
  SettingsMap settings;
  if (root == nullptr) return settings;
  for (const tinyxml2::XMLElement* setting = root->FirstChildElement("setting"); setting != nullptr;
       setting = setting->NextSiblingElement("setting")) {
    const char* key = setting->Attribute("key");
    const char* value = setting->Attribute("value");
    if (key == nullptr || value == nullptr) continue;
    settings.insert_or_assign(key, value);
    lines.insert_or_assign(key, setting->GetLineNum());
  }
  return settings;
}

// Every key that a setting of the file is read from; the discrete ones are the legacy node's.
constexpr std::array<std::string_view, 36> kKnownKeys = {
    "DSN",
    "FallbackConnections",
    "Credentials",
    "SqlDialect",
    "DatabaseConnectionPoolSize",
    "QueryTimeout",
    "ReadRetryDelay",
    "DBSchema",
    "LeftPunctuation",
    "RightPunctuation",
    "SelectStatementTerminator",
    "UseLocalTime",
    "ServerSideSampling",
    "CombineStatements",
    "Tables",
    "LookupTable",
    "TagNameField",
    "PDBTableField",
    "PDBTagField",
    "HDBTableField",
    "HDBTagField",
    "WriteableField",
    "TimeField",
    "BatchTable",
    "BatchIDField",
    "StartTimeField",
    "StopTimeField",
    "BatchIDUnitField",
    "DiscreteTable",
    "DiscreteLookupTable",
    "DiscreteTimeField",
    "DiscreteBatchIDField",
    "DiscreteTagNameField",
    "DiscreteValueField",
    "LogFileSize",
    "LogLevel",
};

bool IsKnownKey(std::string_view key) {
  return std::find(kKnownKeys.begin(), kKnownKeys.end(), key) != kKnownKeys.end();
}

std::string UnknownKeyMessage(std::string_view key) {
  if (const std::optional<std::string_view> nearest = NearestName(key, kKnownKeys))
    return fmt::format("The setting {} is not known and is ignored; did you mean {}?", key,
                       *nearest);
  return fmt::format("The setting {} is not known and is ignored.", key);
}

// A whole number, possibly signed, blanks around allowed; nothing for anything else and for
// values past 64 bits.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
  std::string_view digits = TrimWhiteSpace(text);
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::string DialectNames() {
  std::vector<std::string_view> names;
  for (const SqlDialectInfo& entry : SqlDialectTable()) names.push_back(entry.setting_value);
  return fmt::format("{}", fmt::join(names, ", "));
}

constexpr std::array<std::string_view, 5> kLevelNames = {"Critical", "Error", "Warning",
                                                         "Information", "Debug"};

// Every value as written, except what would give the database password away: passwords
// inside connection strings are masked, the stored credentials, which decrypt with the key
// built into the library, are shown only as set or not, and so is the value of a key that
// names a secret (a password written as a setting of its own, which no setting reads).
std::string DumpSettings(const SettingsMap& settings) {
  std::string dump = "Configuration file opened";
  for (const auto& [key, value] : settings) {
    std::string shown;
    if (key == kCredentialsKey && !value.empty()) {
      shown = "(set)";
    } else if (LooksLikeSecretKey(key) && !value.empty()) {
      shown = "***";
    } else {
      shown = HidePasswordAttributes(value);
    }
    fmt::format_to(std::back_inserter(dump), "\n  {}: {}", key, shown);
  }
  return dump;
}

// The single discrete node that files of older releases define with settings; none without
// "DiscreteTable". Saving writes it as a DiscreteNode element, whose attributes are read
// trimmed, so its values are trimmed here too: the file means the same before and after.
std::optional<DiscreteNodeDefinition> LegacyDiscreteNode(const SettingsMap& settings) {
  if (TrimmedOrEmpty(settings, "DiscreteTable").empty()) return std::nullopt;
  return DiscreteNodeDefinition{"ODBCDiscrete",
                                TrimmedOrEmpty(settings, "DiscreteTable"),
                                TrimmedOrEmpty(settings, "DiscreteLookupTable"),
                                TrimmedOrEmpty(settings, "DiscreteBatchIDField"),
                                TrimmedOrEmpty(settings, "DiscreteTimeField"),
                                TrimmedOrEmpty(settings, "DiscreteTagNameField"),
                                TrimmedOrEmpty(settings, "DiscreteValueField")};
}

// The pieces of a "|"-separated list, trimmed, without empty ones.
std::vector<std::string> TrimmedPieces(std::string_view text) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    const std::size_t bar = std::min(text.find('|'), text.size());
    if (const std::string_view piece = TrimWhiteSpace(text.substr(0, bar)); !piece.empty())
      pieces.emplace_back(piece);
    text.remove_prefix(std::min(bar + 1, text.size()));
  }
  return pieces;
}

}  // namespace

Configuration::Configuration(std::string_view data_source)
    : data_source_(data_source),
      log_(data_source, kDefaultLogFileSize, kDefaultLogLevel),
      path_(log_.ConfigurationFilePath()) {
  Log(kLogInformation, VersionText(), kContext);
  // A log that may not be written was not left by chance: the data source does not open until
  // whoever may write in the data folder has removed what stands there.
  if (std::string refusal = log_.LogRefusal(); !refusal.empty()) throw orsel_error(refusal);
  if (!platform::PathExists(path_)) {
    Save();
    Log(kLogInformation,
        "Default configuration created. You must manually complete the settings in the XML-file "
        "using a text editor. See the Orsel user guide for instructions.",
        kContext);
  }
  Load(/*apply_log_limits=*/true);
}

// A level below Critical: the utility object logs nothing at all.
Configuration::Configuration(std::string_view data_source, InspectOnly)
    : data_source_(data_source),
      log_(data_source, kDefaultLogFileSize, -1),
      path_(log_.ConfigurationFilePath()) {
  if (!platform::PathExists(path_))
    throw orsel_error(fmt::format("There is no configuration file {}", path_));
  Load(/*apply_log_limits=*/false);
}

void Configuration::Log(std::int32_t level, std::string_view message, std::string_view context) {
  log_.Log(level, message, context, "");
}

void Configuration::Warn(std::string_view key, int line, std::string message) {
  Log(kLogWarning, message, kContext);
  setting_problems_.push_back({std::string(key), line, std::move(message)});
}

void Configuration::Fail(const std::string& message, std::string_view context) {
  // The caller sees only a failed open; the log is where the administrator finds the cause.
  Log(kLogError, message, context);
  throw orsel_error(message);
}

void Configuration::SetCredentials(std::string user_name, std::string password) {
  user_name_ = std::move(user_name);
  password_ = std::move(password);
}

std::array<Configuration::TextSetting, 3> Configuration::SqlTextSettings() {
  return {{{"DBSchema", &sql_.db_schema},
           {"LeftPunctuation", &sql_.left_punctuation},
           {"RightPunctuation", &sql_.right_punctuation}}};
}

std::array<Configuration::TextSetting, 7> Configuration::LookupTableSettings() {
  return {{{"LookupTable", &lookup_table_},
           {"TagNameField", &tag_name_field_},
           {"PDBTableField", &pdb_table_field_},
           {"PDBTagField", &pdb_tag_field_},
           {"HDBTableField", &hdb_table_field_},
           {"HDBTagField", &hdb_tag_field_},
           {kWriteableKey, &writeable_field_}}};
}

std::array<Configuration::TextSetting, 5> Configuration::LegacyBatchSettings() {
  return {{{"BatchTable", &batch_table_},
           {"BatchIDField", &batch_id_field_},
           {"StartTimeField", &start_time_field_},
           {"StopTimeField", &stop_time_field_},
           {"BatchIDUnitField", &batch_id_unit_field_}}};
}

void Configuration::Load(bool apply_log_limits) {
  tinyxml2::XMLDocument document(/*processEntities=*/true, tinyxml2::PRESERVE_WHITESPACE);
  std::string why;
  platform::FilePtr file = platform::OpenRegularFileForReading(path_, &why);
  if (!file) Fail(fmt::format("Failed to open the file {} for reading: {}", path_, why), kContext);
  const tinyxml2::XMLError parsed = document.LoadFile(file.get());
  file.reset();
  if (parsed != tinyxml2::XML_SUCCESS) {
    Fail(fmt::format("The configuration file could not be loaded. It is not a valid XML file. {}",
                     document.ErrorStr()),
         kContext);
  }

  // A document without a settings element is valid: everything keeps its default.
  const tinyxml2::XMLElement* root = document.FirstChildElement("settings");
  SettingLines lines;
  const SettingsMap settings = ReadSettings(root, lines);
  const auto line_of = [&](std::string_view key) {
    const auto it = lines.find(key);
    return it == lines.end() ? 0 : it->second;
  };
  const auto warn = [&](std::string_view key, std::string message) {
    Warn(key, line_of(key), std::move(message));
  };
  // The log's own settings come first: what is wrong with them is written at the default level,
  // before the dump, and from the dump on only what the configured level admits is written.
  if (const std::string* value = Find(settings, "LogFileSize")) {
    if (const std::optional<std::int64_t> bytes = WholeNumber(*value)) {
      log_file_size_ = *bytes;
    } else {
      warn("LogFileSize",
           fmt::format("LogFileSize \"{}\" is not a number of bytes; the default of {} bytes is "
                       "used.",
                       *value, kDefaultLogFileSize));
    }
  }
  if (const std::string* value = Find(settings, "LogLevel")) {
    // Read like every other number: a file that has always logged Critical entries for a
    // mistyped level keeps doing so.
    log_level_ = ParseLenientInt32(*value);
    const std::string reading =
        log_level_ < kLogCritical ? fmt::format("{}: nothing is logged", log_level_)
        : log_level_ > kLogDebug
            ? fmt::format("{}: every entry is logged", log_level_)
            : fmt::format("{} ({})", log_level_, kLevelNames[static_cast<std::size_t>(log_level_)]);
    if (!WholeNumber(*value)) {
      warn("LogLevel",
           fmt::format("LogLevel \"{}\" is not a whole number; it reads as {}.", *value, reading));
    } else if (log_level_ < kLogCritical || log_level_ > kLogDebug) {
      warn("LogLevel",
           fmt::format("LogLevel {} is not a level from 0 (Critical) to 4 (Debug); {}.", log_level_,
                       log_level_ < kLogCritical ? "nothing is logged" : "every entry is logged"));
    }
  }
  Log(kLogInformation, DumpSettings(settings), kContext);
  if (apply_log_limits) {
    log_.SetSizeLimit(log_file_size_);
    log_.SetLogLevel(log_level_);
  }
  // A misspelt key would otherwise leave its setting at the default without a word.
  for (const auto& [key, value] : settings)
    if (!IsKnownKey(key)) warn(key, UnknownKeyMessage(key));

  const auto take_text = [&](std::string_view key, std::string& field) {
    if (const std::string* value = Find(settings, key)) field = *value;
  };
  const auto take_int32 = [&](std::string_view key, std::int32_t& field) {
    if (const std::string* value = Find(settings, key)) field = ParseLenientInt32(*value);
  };

  take_text("DSN", dsn_);
  if (const std::string* value = Find(settings, "FallbackConnections")) {
    fallback_connections_ = *value;
    fallback_list_ = TrimmedPieces(*value);
  }
  if (const std::string* stored = Find(settings, kCredentialsKey)) {
    std::string user_name, password, check_word;
    try {
      DecryptCredentials(log_, *stored, user_name, password, check_word);
    } catch (const std::invalid_argument& error) {
      Log(kLogError,
          fmt::format("The setting Credentials cannot be read: {}. Enter the user name and "
                      "password again with the configuration tool.",
                      HexTextProblem(*stored).value_or(error.what())),
          kContext);
      throw;
    }
    if (check_word == kCheckWord) SetCredentials(std::move(user_name), std::move(password));
  }
  if (const std::string* value = Find(settings, "SqlDialect")) {
    const SqlDialectInfo& entry = ParseSqlDialect(*value);
    sql_.dialect = entry.dialect;
    if (!EqualsIgnoringCase(*value, entry.setting_value)) {
      warn("SqlDialect",
           fmt::format("SqlDialect \"{}\" is not a dialect name ({}); the dialect {} is used.",
                       *value, DialectNames(), entry.setting_value));
    }
  }
  take_int32("DatabaseConnectionPoolSize", pool_size_);
  if (pool_size_ < 1) {
    // Every borrower would wait for ever on a pool without sessions.
    warn("DatabaseConnectionPoolSize",
         fmt::format("DatabaseConnectionPoolSize {} is less than 1; a pool of 1 session is used.",
                     pool_size_));
    pool_size_ = 1;
  }
  if (const std::string* value = Find(settings, "QueryTimeout")) {
    // A lenient reading would turn "abc" or "-1" into no timeout at all, silently.
    if (const std::optional<std::int32_t> seconds = WholeCount(*value)) {
      query_timeout_ = *seconds;
    } else {
      warn("QueryTimeout",
           fmt::format("QueryTimeout \"{}\" is not a whole number of seconds; the default of {} s "
                       "is used.",
                       *value, kDefaultQueryTimeout));
      query_timeout_ = kDefaultQueryTimeout;
    }
  }
  if (const std::string* value = Find(settings, "ReadRetryDelay")) {
    if (const std::optional<std::int32_t> milliseconds = WholeCount(*value)) {
      read_retry_delay_ = *milliseconds;
    } else {
      warn("ReadRetryDelay",
           fmt::format("ReadRetryDelay \"{}\" is not a whole number of milliseconds; the default "
                       "of {} ms is used.",
                       *value, kDefaultReadRetryDelay.count()));
    }
  }
  for (const TextSetting& setting : SqlTextSettings()) take_text(setting.key, *setting.field);
  // The one setting whose empty value counts: statements are then sent without a terminator.
  if (const auto it = settings.find(kTerminatorKey); it != settings.end())
    sql_.select_terminator = it->second;
  if (const std::string* value = Find(settings, "UseLocalTime")) {
    sql_.use_local_time = ParseLenientInt32(*value) != 0 ? 1 : 0;
    const std::optional<std::int64_t> flag = WholeNumber(*value);
    if (!flag || (*flag != 0 && *flag != 1)) {
      warn("UseLocalTime",
           fmt::format("UseLocalTime \"{}\" is neither 0 nor 1; it is read as {} ({}).", *value,
                       sql_.use_local_time,
                       sql_.use_local_time != 0 ? "times are local" : "times are UTC"));
    }
  }
  if (const std::string* value = Find(settings, "ServerSideSampling")) {
    const std::optional<std::int64_t> flag = WholeNumber(*value);
    server_side_sampling_ = flag && *flag == 1;
    if (!flag || (*flag != 0 && *flag != 1)) {
      warn("ServerSideSampling",
           fmt::format("ServerSideSampling \"{}\" is neither 0 nor 1; it is read as 0 (historical "
                       "reads fetch every row of the period).",
                       *value));
    }
  }
  if (const std::string* value = Find(settings, "CombineStatements")) {
    const std::optional<std::int64_t> flag = WholeNumber(*value);
    combine_statements_ = flag && *flag == 1;
    if (!flag || (*flag != 0 && *flag != 1)) {
      warn("CombineStatements",
           fmt::format("CombineStatements \"{}\" is neither 0 nor 1; it is read as 0 (each "
                       "statement as without it).",
                       *value));
    }
  }
  for (const TextSetting& setting : LookupTableSettings()) take_text(setting.key, *setting.field);
  // An empty value says that the lookup table has no writeable column (every tag is read-only).
  // Taken as absent, it would select the default column from a table that has none, and the
  // lookup-table node could never be built without one.
  if (const auto it = settings.find(kWriteableKey); it != settings.end())
    writeable_field_ = it->second;
  take_text("TimeField", time_field_);
  for (const TextSetting& setting : LegacyBatchSettings()) take_text(setting.key, *setting.field);

  if (root != nullptr) {
    // Read before the DiscreteNode elements, so that it stays the first discrete node.
    if (auto legacy = LegacyDiscreteNode(settings))
      std::get<std::vector<DiscreteNodeDefinition>>(definitions_).push_back(std::move(*legacy));
    ReadDefinitions(
        *root, log_,
        [&](const tinyxml2::XMLElement& element, std::string message) {
          Warn(element.Name(), element.GetLineNum(), std::move(message));
        },
        definitions_);
  }
  take_text("Tables", tables_);
  // The log's settings are read first; whoever reads the problems reads them down the file.
  std::stable_sort(
      setting_problems_.begin(), setting_problems_.end(),
      [](const SettingProblem& a, const SettingProblem& b) { return a.line < b.line; });
}

void Configuration::Save() {
  tinyxml2::XMLDocument document(/*processEntities=*/true, tinyxml2::PRESERVE_WHITESPACE);
  document.InsertEndChild(document.NewDeclaration());
  tinyxml2::XMLElement* root = document.NewElement("settings");
  document.InsertEndChild(root);
  root->SetAttribute("lastSavedVersion", VersionText().c_str());
  root->SetAttribute(
      "lastSavedAt",
      fmt::format("{}Z", FormatUtcTime(platform::NowSeconds(), kDateTimePattern)).c_str());

  const auto comment = [&](const char* text) { root->InsertEndChild(document.NewComment(text)); };
  const auto setting = [&](const char* key, const std::string& value) {
    tinyxml2::XMLElement* element = document.NewElement("setting");
    element->SetAttribute("key", key);
    element->SetAttribute("value", value.c_str());
    root->InsertEndChild(element);
  };
  const auto settings = [&](const auto& text_settings) {
    for (const TextSetting& text : text_settings) setting(text.key, *text.field);
  };

  comment(" Connection settings: ");
  setting("DSN", dsn_);
  // Absent unless someone chose them, like ReadRetryDelay below.
  if (fallback_connections_) setting("FallbackConnections", *fallback_connections_);
  setting("SqlDialect",
          std::string(SqlDialectEntry(static_cast<std::int32_t>(sql_.dialect)).setting_value));
  setting("Credentials", user_name_.empty() && password_.empty()
                             ? std::string()
                             : EncryptCredentials(user_name_, password_, kCheckWord));
  setting("DatabaseConnectionPoolSize", std::to_string(pool_size_));
  setting("QueryTimeout", std::to_string(query_timeout_));
  if (read_retry_delay_) setting("ReadRetryDelay", std::to_string(*read_retry_delay_));
  settings(SqlTextSettings());
  setting(kTerminatorKey, sql_.select_terminator);
  comment(" Database specific: ");
  setting("UseLocalTime", sql_.use_local_time != 0 ? "1" : "0");
  // Off is the default and not written, so that a file only names it when someone chose it.
  if (server_side_sampling_) setting("ServerSideSampling", "1");
  if (combine_statements_) setting("CombineStatements", "1");
  comment(" Optional: Direct mode settings: ");
  setting("Tables", tables_);
  comment(" Optional: Lookup view mode settings: ");
  settings(LookupTableSettings());
  comment(" Time column in PDB/HDB views, and Direct Mode views: ");
  setting("TimeField", time_field_);
  comment(" Optional: Batch node settings: ");
  settings(LegacyBatchSettings());
  WriteDefinitions(definitions_, *root, document);
  comment(" Log file settings: ");
  setting("LogFileSize", std::to_string(log_file_size_));
  setting("LogLevel", std::to_string(log_level_));

  tinyxml2::XMLPrinter printer;
  document.Print(&printer);
  const std::string_view text(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
  switch (platform::ReplaceFileContents(path_, text)) {
    case platform::ReplaceResult::kCannotCreate:
      Fail(fmt::format("Failed to open the file {} for writing", path_), kSaveContext);
    case platform::ReplaceResult::kWriteFailed:
      Fail(fmt::format("Failed to save the configuration to the file {}", path_), kSaveContext);
    case platform::ReplaceResult::kForeignLink:
      Fail(fmt::format("Failed to open the file {} for writing: it is a symbolic link that "
                       "belongs to neither this user nor root, and a save does not follow it",
                       path_),
           kSaveContext);
    case platform::ReplaceResult::kReplaced:
      break;
  }
  Log(kLogInformation, fmt::format("Configuration saved to {}", path_), kSaveContext);
}

}  // namespace dalvex
