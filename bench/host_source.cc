/*
 * Holds one open library connection to a named data source. Browse walks its nodes and tags once,
 * caching each tag handle by node and name, the tag names in order, and one listing line per node;
 * Tags, Listing and TagNames all go through it. The read calls hand the library one result slot
 * per row, then turn the vectors it fills into element texts and free them. ValueRows owns the
 * vectors a history write sends.
 */
#include "host_source.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "data_source_file.h"
#include "library_source.h"

namespace dalvex::bench {
namespace {

// DataFolder()/Brannik/Orsel/Dalvex_NAME.log, beside the data source's XML file.
std::string LogPath(const std::string& name) {
  return (std::filesystem::path(DataFolder()) / "Brannik" / "Orsel" / ("Dalvex_" + name + ".log"))
      .string();
}

// The elements of `rows` one after the other; the rows are freed.
std::vector<std::string> TakeElements(std::vector<orsel2_vector>& rows, bool keep) {
  // Null slots are rows the library left unfilled and are skipped. With keep false the rows are
  // still freed but no text is made. The caller's vector is cleared so it holds no freed pointers.
  std::vector<std::string> elements;
  for (orsel2_vector row : rows) {
    if (row == nullptr) continue;
    if (keep) {
      std::uint32_t length = 0;
      orsel2_vectorGetLength(row, &length);
      for (std::uint32_t k = 0; k < length; ++k) elements.push_back(ElementText(row, k));
    }
    orsel2_vectorFree(row);
  }
  rows.clear();
  return elements;
}

}  // namespace

HostSource::HostSource(const std::string& name) : name_(name) {
  // The error text is taken from the data source's own log, so the message shows why the open
  // failed.
  if (orsel2_connectionOpen(name.c_str(), &connection_) != ORSEL2_OK)
    throw std::runtime_error(fmt::format("cannot open the data source {}: {} (log {})", name,
                                         LastLoggedError(name), LogPath(name)));
}

HostSource::~HostSource() { orsel2_connectionClose(connection_); }

void HostSource::Browse() const {
  // A filled listing means the walk already ran. A data source with no nodes leaves the listing
  // empty, so that walk repeats on every call, finding nothing each time.
  if (!listing_.empty()) return;
  std::uint32_t nodes = 0;
  orsel2_connectionGetNumNodes(connection_, &nodes);
  for (std::uint32_t n = 0; n < nodes; ++n) {
    orsel2_node node = nullptr;
    orsel2_connectionGetNode(connection_, n, &node);
    const std::string node_name = NodeName(node);
    // Indexing creates the entry even for a node without tags, so Tags finds such a node and fails
    // only on the tag name.
    std::map<std::string, orsel2_tag>& by_name = tags_[node_name];
    std::string line = node_name + ":";
    std::uint32_t count = 0;
    orsel2_nodeGetNumTags(node, &count);
    for (std::uint32_t t = 0; t < count; ++t) {
      orsel2_tag tag = nullptr;
      orsel2_nodeGetTag(node, t, &tag);
      const std::string tag_name = TagName(tag);
      // For a repeated tag name, emplace keeps the first handle, while tag_names_ still lists the
      // name twice.
      by_name.emplace(tag_name, tag);
      tag_names_[node_name].push_back(tag_name);
      // A node N with tags a, b gives "N: a,b".
      line += (t == 0 ? " " : ",") + tag_name;
    }
    listing_.push_back(std::move(line));
  }
}

std::vector<orsel2_tag> HostSource::Tags(const std::string& node,
                                         const std::vector<std::string>& names) const {
  Browse();
  const auto found_node = tags_.find(node);
  if (found_node == tags_.end())
    throw std::runtime_error(
        fmt::format("the data source {} has no node {}; see {}", name_, node, LogPath(name_)));
  std::vector<orsel2_tag> tags;
  for (const std::string& name : names) {
    const auto found = found_node->second.find(name);
    if (found == found_node->second.end())
      throw std::runtime_error(fmt::format("the node {} of {} has no tag {}; see {}", node, name_,
                                           name, LogPath(name_)));
    tags.push_back(found->second);
  }
  return tags;
}

std::vector<std::string> HostSource::Listing() const {
  Browse();
  return listing_;
}

std::vector<std::string> HostSource::TagNames(const std::string& node) const {
  Browse();
  const auto found = tag_names_.find(node);
  // An unknown node yields an empty list here, whereas Tags throws for it.
  return found == tag_names_.end() ? std::vector<std::string>{} : found->second;
}

CallValues HostSource::ReadCurrent(const std::vector<orsel2_tag>& tags, bool keep) const {
  // Current data comes back as a single row, so one slot is enough.
  std::vector<orsel2_vector> row(1, nullptr);
  CallValues values;
  values.result = orsel2_connectionReadCurrentData(
      connection_, tags.data(), static_cast<std::uint32_t>(tags.size()), row.data());
  values.elements = TakeElements(row, keep);
  return values;
}

CallValues HostSource::ReadHistory(const std::vector<orsel2_tag>& tags, std::int64_t start,
                                   std::int64_t step, std::uint32_t count, bool keep) const {
  // One slot per time step; the library fills up to `count` rows.
  std::vector<orsel2_vector> rows(count, nullptr);
  CallValues values;
  values.result = orsel2_connectionReadHistoricalDataEx(
      connection_, tags.data(), static_cast<std::uint32_t>(tags.size()),
      static_cast<std::int32_t>(start), static_cast<std::int32_t>(step), count, rows.data());
  values.elements = TakeElements(rows, keep);
  return values;
}

orsel2_result HostSource::WriteHistory(const std::vector<orsel2_tag>& tags, std::int64_t start,
                                       std::int64_t step,
                                       const std::vector<orsel2_vector>& rows) const {
  return orsel2_connectionWriteHistoricalDataEx(
      connection_, tags.data(), static_cast<std::uint32_t>(tags.size()),
      static_cast<std::int32_t>(start), static_cast<std::int32_t>(step),
      static_cast<std::uint32_t>(rows.size()), rows.data());
}

std::string LastLoggedError(const std::string& name) {
  std::ifstream file(LogPath(name));
  std::stringstream text;
  text << file.rdbuf();
  // The whole log is read and LastError picks the error out of that text.
  return LastError(text.str());
}

ValueRows::ValueRows(const std::vector<std::vector<float>>& rows) {
  for (const std::vector<float>& values : rows) {
    orsel2_vector row = nullptr;
    orsel2_vectorCreate(static_cast<std::uint32_t>(values.size()), &row);
    for (std::size_t k = 0; k < values.size(); ++k) {
      // A NaN leaves its element unset instead of storing the NaN.
      if (!std::isnan(values[k]))
        orsel2_vectorSetFloat(row, static_cast<std::uint32_t>(k), values[k]);
    }
    rows_.push_back(row);
  }
}

ValueRows::~ValueRows() {
  // Every vector made in the constructor is freed here, so these rows must outlive any write that
  // uses them.
  for (orsel2_vector row : rows_) orsel2_vectorFree(row);
}

}  // namespace dalvex::bench
