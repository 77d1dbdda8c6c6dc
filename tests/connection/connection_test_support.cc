/*
 * Helpers shared by the connection tests for driving the orsel2 C interface: they turn handed-out
 * strings and vectors into std values, format rows, and parse the log file into entries.
 * DataSource gathers settings and definitions and writes them as an XML file named after kName in
 * folder_. It then opens a connection by that name, and node and tag lookups, reads and writes all
 * go through that connection. Log, ClearLog and Messages read or empty the log file beside the
 * settings file, so a test clears it before the calls whose messages it inspects. Close runs
 * before each Open and in the destructor, so a DataSource holds at most one connection.
 */
#include "connection_test_support.h"

#include <fmt/format.h>

#include <ctime>
#include <filesystem>
#include <regex>

#include "common/xml_attribute.h"

namespace dalvex::testing {

// Asks for the size first with a null buffer and copies only on ORSEL2_BUFFER_TOO_SMALL, so any
// other answer leaves the text empty. The string is freed either way, so the caller must not use
// the handle afterwards.
std::string TakeString(orsel2_string string) {
  uint32_t size = 0;
  std::string text;
  if (orsel2_stringCopy(string, nullptr, &size) == ORSEL2_BUFFER_TOO_SMALL) {
    text.resize(size);
    EXPECT_EQ(orsel2_stringCopy(string, text.data(), &size), ORSEL2_OK);
  }
  orsel2_stringFree(string);
  return text;
}

std::string LastError() {
  orsel2_string error = nullptr;
  EXPECT_EQ(orsel2_getLastError(&error), ORSEL2_OK);
  return TakeString(error);
}

// Renders a row for failure messages: {"A", 1.5, unset} gives ["A", 1.5, null]. Any alternative
// that is neither string nor float prints as null.
std::string Describe(const Row& row) {
  std::string text = "[";
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i > 0) text += ", ";
    if (const auto* s = std::get_if<std::string>(&row[i])) {
      text += fmt::format("\"{}\"", *s);
    } else if (const auto* f = std::get_if<float>(&row[i])) {
      text += fmt::format("{}", *f);
    } else {
      text += "null";
    }
  }
  return text + "]";
}

// Reads each element by the type the vector reports; types other than float and string become a
// default-constructed Value. A handle that is not a vector records a failure and gives an empty
// row. Strings fetched here are freed through TakeString, but the vector itself is left to the
// caller.
Row Elements(orsel2_vector vector) {
  Row row;
  uint32_t length = 0;
  if (orsel2_vectorGetLength(vector, &length) != ORSEL2_OK) {
    ADD_FAILURE() << "not a vector";
    return row;
  }
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t type = 0;
    EXPECT_EQ(orsel2_vectorGetType(vector, i, &type), ORSEL2_OK);
    if (type == ORSEL2_TYPE_FLOAT) {
      float number = 0;
      EXPECT_EQ(orsel2_vectorGetFloat(vector, i, &number), ORSEL2_OK);
      row.emplace_back(number);
    } else if (type == ORSEL2_TYPE_STRING) {
      orsel2_string string = nullptr;
      EXPECT_EQ(orsel2_vectorGetString(vector, i, &string), ORSEL2_OK);
      row.emplace_back(TakeString(string));
    } else {
      row.emplace_back();
    }
  }
  return row;
}

// Elements that are neither string nor float are not set, so they keep whatever the newly created
// vector holds at that index.
VectorPtr MakeVector(const Row& row) {
  orsel2_vector vector = nullptr;
  EXPECT_EQ(orsel2_vectorCreate(static_cast<uint32_t>(row.size()), &vector), ORSEL2_OK);
  for (uint32_t i = 0; i < row.size(); ++i) {
    if (const auto* s = std::get_if<std::string>(&row[i])) {
      EXPECT_EQ(orsel2_vectorSetString(vector, i, s->c_str()), ORSEL2_OK);
    } else if (const auto* f = std::get_if<float>(&row[i])) {
      EXPECT_EQ(orsel2_vectorSetFloat(vector, i, *f), ORSEL2_OK);
    }
  }
  return VectorPtr(vector);
}

// Formats seconds since the epoch in UTC, e.g. 0 gives "1970-01-01 00:00:00". The string is sized
// by strftime's returned length, so a failed format yields an empty string.
std::string UtcText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc));
}

// Works in two passes: the first finds each head line and the offset where its body begins, and
// the second takes each body up to the next head or the end of the text.
std::vector<LogEntry> ParseLog(const std::string& text) {
  // "[2024-10-03 14:05:09.042+02:00] [TID:5124] [Debug] [context] [detail]" on a line of its
  // own, then the message, then an empty line.
  static const std::regex kHead(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d\] \[TID:(\d+)\] \[(\w+)\])"
      R"((?: \[([^\n]*?)\])?(?: \[(NodeName:[^\n]*)\])?)");
  // start is the offset of the head line; body is the offset just past its newline.
  struct Head {
    std::size_t start, body;
    LogEntry entry;
  };
  std::vector<Head> heads;
  for (std::size_t line = 0; line < text.size();) {
    std::size_t end = text.find('\n', line);
    if (end == std::string::npos) end = text.size();
    std::smatch match;
    const std::string current = text.substr(line, end - line);
    // Group 1 is the thread id and group 2 the level; the optional context and NodeName groups
    // come out empty when the line lacks them.
    if (std::regex_match(current, match, kHead)) {
      heads.push_back(
          {line, end + 1, {match[2], match[3], match[4], "", std::stoull(match[1].str())}});
    }
    line = end + 1;
  }
  std::vector<LogEntry> entries;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    // A message runs up to the next head line, so a message line that itself matched the head
    // pattern would start a new entry.
    const std::size_t stop = i + 1 < heads.size() ? heads[i + 1].start : text.size();
    std::string message =
        heads[i].body < stop ? text.substr(heads[i].body, stop - heads[i].body) : "";
    // Drops the blank line that closes each entry; a message without it is kept as is, for example
    // the last one in a file still being written.
    if (message.size() >= 2 && message.ends_with("\n\n")) message.resize(message.size() - 2);
    heads[i].entry.message = std::move(message);
    entries.push_back(std::move(heads[i].entry));
  }
  return entries;
}

// Defaults come from the test database: its connection string, dialect, schema and quoting. Pool
// size 2, query timeout 20 and log level 4 hold until a test calls Set. The vector keeps its
// order, so the XML lists these first and then any keys that Set appends.
DataSource::DataSource(const TestDatabase& db)
    : settings_{
          {"DSN", db.connection_string()},
          {"SqlDialect",
           std::string(SqlDialectEntry(static_cast<std::int32_t>(db.sql_settings().dialect))
                           .setting_value)},
          {"DBSchema", db.schema()},
          {"LeftPunctuation", db.sql_settings().left_punctuation},
          {"RightPunctuation", db.sql_settings().right_punctuation},
          {"SelectStatementTerminator", ";"},
          {"UseLocalTime", "0"},
          {"DatabaseConnectionPoolSize", "2"},
          {"QueryTimeout", "20"},
          {"Tables", ""},
          {"LookupTable", ""},
          {"TagNameField", ""},
          {"PDBTableField", ""},
          {"PDBTagField", ""},
          {"HDBTableField", ""},
          {"HDBTagField", ""},
          {"WriteableField", ""},
          {"TimeField", "TIME"},
          {"LogFileSize", "100000000"},
          {"LogLevel", "4"},
      } {}

DataSource::~DataSource() { Close(); }

void DataSource::Close() {
  orsel2_connectionClose(connection_);
  connection_ = nullptr;
}

// Replaces an existing key's value in place, keeping its position; an unknown key is appended.
void DataSource::Set(const std::string& key, const std::string& value) {
  for (auto& [k, v] : settings_) {
    if (k == key) {
      v = value;
      return;
    }
  }
  settings_.emplace_back(key, value);
}

// Only values are escaped through XmlAttributeText; element and attribute names are written as
// given.
void DataSource::AddDefinition(const std::string& element,
                               const std::vector<std::pair<std::string, std::string>>& attributes) {
  std::string xml = "<" + element;
  for (const auto& [name, value] : attributes)
    xml += fmt::format(" {}=\"{}\"", name, XmlAttributeText(value));
  definitions_.push_back(xml + "/>");
}

// Points the lookup settings at table "Lookup" and its columns as CreateLookup builds them;
// PDBTableField and PDBTagField stay empty.
void DataSource::UseLookupTable() {
  Set("LookupTable", "Lookup");
  Set("TagNameField", "TagName");
  Set("HDBTableField", "HTable");
  Set("HDBTagField", "HColumn");
  Set("WriteableField", "Writeable");
}

// Settings changed after Open take effect only at the next Open. Close runs before opening, so a
// second Open replaces the earlier connection.
orsel2_result DataSource::Open() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n";
  for (const auto& [key, value] : settings_) {
    xml += fmt::format("  <setting key=\"{}\" value=\"{}\"/>\n", XmlAttributeText(key),
                       XmlAttributeText(value));
  }
  for (const std::string& definition : definitions_) xml += "  " + definition + "\n";
  xml += "</settings>\n";
  std::filesystem::create_directories(folder_.data());
  WriteFile(fmt::format("{}/Dalvex_{}.xml", folder_.data(), kName), xml);
  Close();
  return orsel2_connectionOpen(kName, &connection_);
}

// Names come in the connection's node order, so an index here is the index that
// orsel2_connectionGetNode takes.
std::vector<std::string> DataSource::NodeNames() const {
  std::vector<std::string> names;
  uint32_t count = 0;
  EXPECT_EQ(orsel2_connectionGetNumNodes(connection_, &count), ORSEL2_OK);
  for (uint32_t i = 0; i < count; ++i) {
    orsel2_node node = nullptr;
    orsel2_string name = nullptr;
    EXPECT_EQ(orsel2_connectionGetNode(connection_, i, &node), ORSEL2_OK);
    EXPECT_EQ(orsel2_nodeGetName(node, &name), ORSEL2_OK);
    names.push_back(TakeString(name));
  }
  return names;
}

// Returns the first node with that name. When none matches, it records a failure and returns null.
orsel2_node DataSource::Node(std::string_view name) const {
  const std::vector<std::string> names = NodeNames();
  for (uint32_t i = 0; i < names.size(); ++i) {
    if (names[i] != name) continue;
    orsel2_node node = nullptr;
    EXPECT_EQ(orsel2_connectionGetNode(connection_, i, &node), ORSEL2_OK);
    return node;
  }
  ADD_FAILURE() << "no node " << name;
  return nullptr;
}

std::vector<std::string> DataSource::TagNames(std::string_view node_name) const {
  std::vector<std::string> names;
  const orsel2_node node = Node(node_name);
  uint32_t count = 0;
  if (node == nullptr || orsel2_nodeGetNumTags(node, &count) != ORSEL2_OK) return names;
  for (uint32_t i = 0; i < count; ++i) {
    orsel2_tag tag = nullptr;
    orsel2_string name = nullptr;
    EXPECT_EQ(orsel2_nodeGetTag(node, i, &tag), ORSEL2_OK);
    EXPECT_EQ(orsel2_tagGetName(tag, &name), ORSEL2_OK);
    names.push_back(TakeString(name));
  }
  return names;
}

// The position in TagNames matches the index for orsel2_nodeGetTag. A missing node gives no names,
// so the loop falls through to the failure.
orsel2_tag DataSource::Tag(std::string_view node_name, std::string_view tag_name) const {
  const std::vector<std::string> names = TagNames(node_name);
  const orsel2_node node = Node(node_name);
  for (uint32_t i = 0; i < names.size(); ++i) {
    if (names[i] != tag_name) continue;
    orsel2_tag tag = nullptr;
    EXPECT_EQ(orsel2_nodeGetTag(node, i, &tag), ORSEL2_OK);
    return tag;
  }
  ADD_FAILURE() << "no tag " << tag_name << " in node " << node_name;
  return nullptr;
}

std::string DataSource::LogPath() const {
  return fmt::format("{}/Dalvex_{}.log", folder_.data(), kName);
}

// Rereads and parses the whole file on each call, so entries logged since the last call are
// included.
std::vector<LogEntry> DataSource::Log() const { return ParseLog(ReadFile(LogPath())); }

void DataSource::ClearLog() const { WriteFile(LogPath(), ""); }

// Returns what follows the prefix: with "Exception caught: " and the message "Exception caught:
// Query timed out", it gives "Query timed out".
std::vector<std::string> DataSource::Messages(std::string_view prefix) const {
  std::vector<std::string> found;
  for (const LogEntry& entry : Log()) {
    if (entry.message.starts_with(prefix)) found.push_back(entry.message.substr(prefix.size()));
  }
  return found;
}

// A failed read records a failure; if no vector was handed out, the row is empty. Otherwise
// VectorPtr frees the vector after it is converted.
Row DataSource::ReadCurrent(const std::vector<orsel2_tag>& tags) const {
  orsel2_vector values = nullptr;
  EXPECT_EQ(orsel2_connectionReadCurrentData(connection_, tags.data(),
                                             static_cast<uint32_t>(tags.size()), &values),
            ORSEL2_OK);
  if (values == nullptr) return {};
  const VectorPtr owned(values);
  return Elements(values);
}

// There is one output slot per step. Slots left null are skipped, so a partial failure yields
// fewer rows than count.
std::vector<Row> DataSource::ReadHistory(const std::vector<orsel2_tag>& tags, std::int32_t start,
                                         std::int32_t step, std::uint32_t count) const {
  std::vector<orsel2_vector> out(count, nullptr);
  EXPECT_EQ(orsel2_connectionReadHistoricalDataEx(connection_, tags.data(),
                                                  static_cast<uint32_t>(tags.size()), start, step,
                                                  count, out.data()),
            ORSEL2_OK);
  std::vector<Row> rows;
  for (orsel2_vector vector : out) {
    if (vector == nullptr) continue;
    const VectorPtr owned(vector);
    rows.push_back(Elements(vector));
  }
  return rows;
}

// Returns the result unchecked so tests can expect failures. The vector built from the row is
// freed when values goes out of scope.
orsel2_result DataSource::Write(const std::vector<orsel2_tag>& tags, std::int32_t time,
                                const Row& row) const {
  const VectorPtr values = MakeVector(row);
  return orsel2_connectionWriteHistoricalData(
      connection_, tags.data(), static_cast<uint32_t>(tags.size()), time, values.get());
}

}  // namespace dalvex::testing
