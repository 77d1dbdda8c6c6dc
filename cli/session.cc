/*
 * Opens one connection through the plug-in's function table and passes every orsel2 result through
 * Call. Call takes the plug-in's error text and the log entries the call added, then throws
 * CallFailure when the result is not ORSEL2_OK. Nodes are read once and cached in nodes_. Tags are
 * read once per node handle and cached in tags_. Resolve turns node and tag names into the tag
 * handles that the read and write methods pass on. Vector objects the plug-in hands out stay in a
 * VectorArray until TakeVector turns them into Values, so an exception part-way still frees them.
 */
#include "session.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "log_silence.h"
#include "time_text.h"

namespace orsel_cli {
namespace {

// Any failing stat counts as absent, including one the process may not search.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The text goes in unchanged; it marks names and batches in call texts and messages.
std::string Quoted(std::string_view text) { return fmt::format("\"{}\"", text); }

// Each address is formatted by FormatTagAddress and joined with ", "; no addresses give an empty
// text.
std::string AddressList(const std::vector<TagAddress>& addresses) {
  std::vector<std::string> texts;
  for (const TagAddress& address : addresses) texts.push_back(FormatTagAddress(address));
  return fmt::format("{}", fmt::join(texts, ", "));
}

// A float goes through FloatText and a text is quoted; the remaining alternative prints as null.
// So {2.5f, "on", null} gives FloatText(2.5f), then "on" in quotes, then null.
std::string ValueList(const std::vector<Value>& values) {
  std::vector<std::string> texts;
  for (const Value& value : values) {
    if (const float* number = std::get_if<float>(&value)) {
      texts.push_back(FloatText(*number));
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      texts.push_back(Quoted(*text));
    } else {
      texts.emplace_back("null");
    }
  }
  return fmt::format("{}", fmt::join(texts, ", "));
}

// "1709272800 = 2024-03-01 06:00:00 UTC": the number passed, and what it means.
std::string TimeArgument(std::int32_t seconds) {
  return fmt::format("{} = {} UTC", seconds, FormatTime(seconds, Zone::kUtc));
}

// A vector of another length than the tag array is the plug-in's fault, not the data's.
void CheckLength(const std::vector<Value>& values, std::size_t tags, std::string_view call) {
  // Four tags answered with three values throws here rather than leaving rows that silently miss a
  // column.
  if (values.size() != tags) {
    throw Failure(
        fmt::format("{} handed out a vector of {} values for {} tags", call, values.size(), tags));
  }
}

// Frees every vector object the plug-in handed out, also when a call failed part-way.
class VectorArray {
 public:
  // Every slot starts null, so a slot the plug-in never filled holds a defined value when the
  // destructor frees it.
  VectorArray(const PluginApi& api, std::size_t size) : api_(api), vectors_(size, nullptr) {}
  ~VectorArray() {
    // Slots handed on by Take are null by then, so each vector is freed once, either here or by
    // TakeVector.
    for (orsel2_vector vector : vectors_) api_.vectorFree(vector);
  }
  orsel2_vector* data() { return vectors_.data(); }
  // Hands vector i to the caller, who frees it.
  orsel2_vector Take(std::size_t i) { return std::exchange(vectors_[i], nullptr); }

 private:
  const PluginApi& api_;
  std::vector<orsel2_vector> vectors_;
};

}  // namespace

// files_ is declared before log_, so LogWatch watches files_.log from before the open, and the
// first TakeNewEntries returns only what the open wrote.
Session::Session(const Plugin& plugin, std::string data_source)
    : plugin_(plugin), api_(plugin.api()), files_(FilesOf(data_source)), log_(files_.log) {
  // Measured before connectionOpen, because the open may write a default configuration; comparing
  // before and after is how the note below is chosen.
  had_configuration_ = Exists(files_.configuration);
  folder_problem_ = DataFolderProblem(files_);
  const std::string call = fmt::format("orsel2_connectionOpen({})", Quoted(data_source));
  const orsel2_result code = api_.connectionOpen(data_source.c_str(), &connection_);
  // LastError is the error of this thread's last call, so it is asked before any other plug-in
  // call.
  std::string error = code == ORSEL2_OK ? std::string() : plugin_.LastError();
  open_entries_ = log_.TakeNewEntries();
  if (code != ORSEL2_OK) {
    connection_ = nullptr;
    CallFailure failure(call, code, files_.log, open_entries_, std::move(error));
    // The note appears only when the file was missing before the open and present after it.
    if (!had_configuration_ && Exists(files_.configuration)) {
      failure.set_note(fmt::format(
          "Data source {} had no configuration file; the plug-in wrote a default one to {}.",
          files_.name, files_.configuration));
    }
    ExplainSilence(failure);
    throw failure;
  }
}

Session::~Session() {
  // A failed close leaves nothing the command could still change.
  if (connection_ != nullptr) api_.connectionClose(connection_);
}

// Commands that only make sense with real settings call this right after opening.
void Session::RequireConfiguration() const {
  if (had_configuration_) return;
  throw Failure(fmt::format(
      "data source {} had no configuration file; the plug-in wrote a default one to {}. Complete "
      "its settings, then run: orsel-cli check {}",
      files_.name, files_.configuration, files_.name));
}

// Entries are drained even on success, so a later failure carries only the entries its own call
// added.
void Session::Call(orsel2_result code, std::string_view call) {
  std::string error = code == ORSEL2_OK ? std::string() : plugin_.LastError();
  std::vector<LogEntry> entries = log_.TakeNewEntries();
  if (code == ORSEL2_OK) return;
  CallFailure failure(std::string(call), code, files_.log, std::move(entries), std::move(error));
  ExplainSilence(failure);
  throw failure;
}

// The silence reason is added after any note already set. After a failed open it goes on a new
// line below the default-configuration note.
void Session::ExplainSilence(CallFailure& failure) const {
  if (!failure.entries().empty()) return;
  const std::string reason = SilentLogReason(files_, folder_problem_);
  if (reason.empty()) return;
  failure.set_note(failure.note().empty() ? reason : failure.note() + "\n" + reason);
}

// The count is read first, then each node's handle, name and tag count by index. nodes_read_ is
// set only after the whole loop succeeded.
const std::vector<NodeInfo>& Session::Nodes() {
  if (nodes_read_) return nodes_;
  std::uint32_t count = 0;
  Call(api_.connectionGetNumNodes(connection_, &count), "orsel2_connectionGetNumNodes(connection)");
  for (std::uint32_t i = 0; i < count; ++i) {
    NodeInfo node;
    Call(api_.connectionGetNode(connection_, i, &node.handle),
         fmt::format("orsel2_connectionGetNode(connection, {})", i));
    orsel2_string name = nullptr;
    Call(api_.nodeGetName(node.handle, &name), fmt::format("orsel2_nodeGetName(node {})", i));
    node.name = plugin_.TakeString(name);
    Call(api_.nodeGetNumTags(node.handle, &node.tag_count),
         fmt::format("orsel2_nodeGetNumTags(node {})", Quoted(node.name)));
    nodes_.push_back(std::move(node));
  }
  nodes_read_ = true;
  return nodes_;
}

// Names are compared exactly, and the first node with the name wins. The failure lists every node
// name quoted, or "none" when the data source has no nodes.
const NodeInfo& Session::FindNode(std::string_view name) {
  const std::vector<NodeInfo>& nodes = Nodes();
  const auto it =
      std::find_if(nodes.begin(), nodes.end(), [&](const NodeInfo& n) { return n.name == name; });
  if (it != nodes.end()) return *it;
  std::vector<std::string> names;
  for (const NodeInfo& node : nodes) names.push_back(Quoted(node.name));
  throw Failure(fmt::format("data source {} has no node {}; its nodes: {}", files_.name,
                            Quoted(name),
                            names.empty() ? "none" : fmt::format("{}", fmt::join(names, ", "))));
}

// Keyed by node handle. A map keeps its elements in place, so the returned reference stays valid
// while other nodes are added. The list is stored only when every tag's handle and name were read.
const std::vector<Session::TagEntry>& Session::Tags(const NodeInfo& node) {
  const auto found = tags_.find(node.handle);
  if (found != tags_.end()) return found->second;
  std::vector<TagEntry> tags;
  tags.reserve(node.tag_count);
  for (std::uint32_t i = 0; i < node.tag_count; ++i) {
    TagEntry tag{"", nullptr};
    Call(api_.nodeGetTag(node.handle, i, &tag.handle),
         fmt::format("orsel2_nodeGetTag(node {}, {})", Quoted(node.name), i));
    orsel2_string name = nullptr;
    Call(api_.tagGetName(tag.handle, &name),
         fmt::format("orsel2_tagGetName(tag {} of node {})", i, Quoted(node.name)));
    tag.name = plugin_.TakeString(name);
    tags.push_back(std::move(tag));
  }
  return tags_.emplace(node.handle, std::move(tags)).first->second;
}

std::vector<std::string> Session::TagNames(const NodeInfo& node) {
  std::vector<std::string> names;
  for (const TagEntry& tag : Tags(node)) names.push_back(tag.name);
  return names;
}

// Same order as Tags(node), so element i belongs to TagNames(node)[i].
std::vector<std::uint32_t> Session::WriteAccess(const NodeInfo& node) {
  std::vector<orsel2_tag> handles;
  for (const TagEntry& tag : Tags(node)) handles.push_back(tag.handle);
  return AccessOf(handles);
}

std::vector<std::uint32_t> Session::WriteAccess(const std::vector<TagAddress>& addresses) {
  return AccessOf(Resolve(addresses));
}

// Prefilled with ORSEL2_WRITE_NONE; the first failing tag throws, and its call text does not say
// which tag it was.
std::vector<std::uint32_t> Session::AccessOf(const std::vector<orsel2_tag>& tags) {
  std::vector<std::uint32_t> access(tags.size(), ORSEL2_WRITE_NONE);
  for (std::size_t i = 0; i < tags.size(); ++i)
    Call(api_.tagGetWriteAccess(tags[i], &access[i]), "orsel2_tagGetWriteAccess");
  return access;
}

// Each address looks up its node, then the first tag of that node with the exact name. A repeated
// address yields its handle twice.
std::vector<orsel2_tag> Session::Resolve(const std::vector<TagAddress>& addresses) {
  std::vector<orsel2_tag> handles;
  for (const TagAddress& address : addresses) {
    const NodeInfo& node = FindNode(address.node);
    const std::vector<TagEntry>& tags = Tags(node);
    const auto it = std::find_if(tags.begin(), tags.end(),
                                 [&](const TagEntry& t) { return t.name == address.tag; });
    if (it == tags.end()) {
      throw Failure(fmt::format(
          "node {} of data source {} has no tag {} (orsel-cli tags {} {} lists its tags)",
          Quoted(node.name), files_.name, Quoted(address.tag), files_.name, Quoted(node.name)));
    }
    handles.push_back(it->handle);
  }
  return handles;
}

// The plug-in answers with one vector holding one value per tag, in the order of `addresses`.
std::vector<Value> Session::ReadCurrent(const std::vector<TagAddress>& addresses) {
  const std::vector<orsel2_tag> tags = Resolve(addresses);
  VectorArray values(api_, 1);
  Call(api_.connectionReadCurrentData(connection_, tags.data(),
                                      static_cast<std::uint32_t>(tags.size()), values.data()),
       fmt::format("orsel2_connectionReadCurrentData(tags: {})", AddressList(addresses)));
  std::vector<Value> result = plugin_.TakeVector(values.Take(0));
  CheckLength(result, addresses.size(), "orsel2_connectionReadCurrentData");
  return result;
}

// One vector per row. With start 1709272800, step 60 and count 3, rows 0, 1 and 2 are at
// 1709272800, 1709272860 and 1709272920. Rows after one that fails to convert or has the wrong
// length stay in `rows` and are freed by its destructor.
std::vector<std::vector<Value>> Session::ReadHistory(const std::vector<TagAddress>& addresses,
                                                     std::int32_t start, std::int32_t step,
                                                     std::uint32_t count) {
  const std::vector<orsel2_tag> tags = Resolve(addresses);
  VectorArray rows(api_, count);
  Call(api_.connectionReadHistoricalDataEx(connection_, tags.data(),
                                           static_cast<std::uint32_t>(tags.size()), start, step,
                                           count, rows.data()),
       fmt::format("orsel2_connectionReadHistoricalDataEx(tags: {}; start {}, step {}, count {})",
                   AddressList(addresses), TimeArgument(start), step, count));
  std::vector<std::vector<Value>> result;
  result.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    result.push_back(plugin_.TakeVector(rows.Take(i)));
    CheckLength(result.back(), addresses.size(), "orsel2_connectionReadHistoricalDataEx");
  }
  return result;
}

// The vector MakeVector builds sits in a VectorArray, so it is freed after the call even when Call
// throws. The count of values is not checked against the count of tags here.
void Session::WriteHistory(const std::vector<TagAddress>& addresses, std::int32_t time,
                           const std::vector<Value>& values) {
  const std::vector<orsel2_tag> tags = Resolve(addresses);
  VectorArray vector(api_, 1);
  vector.data()[0] = plugin_.MakeVector(values);
  Call(api_.connectionWriteHistoricalData(connection_, tags.data(),
                                          static_cast<std::uint32_t>(tags.size()), time,
                                          vector.data()[0]),
       fmt::format("orsel2_connectionWriteHistoricalData(tags: {}; time {}; values: {})",
                   AddressList(addresses), TimeArgument(time), ValueList(values)));
}

// Every element must be a text that ParseActiveBatch accepts. A parse failure is thrown again with
// the element's index in front of its message.
std::vector<BatchPeriod> Session::ActiveBatches(const NodeInfo& node, std::int32_t from,
                                                std::int32_t to) {
  VectorArray batches(api_, 1);
  Call(api_.nodeGetActiveBatches(node.handle, from, to, batches.data()),
       fmt::format("orsel2_nodeGetActiveBatches(node {}, from {}, to {})", Quoted(node.name),
                   TimeArgument(from), TimeArgument(to)));
  const std::vector<Value> entries = plugin_.TakeVector(batches.Take(0));
  std::vector<BatchPeriod> result;
  result.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto* entry = std::get_if<std::string>(&entries[i]);
    if (entry == nullptr) {
      throw Failure(fmt::format(
          "orsel2_nodeGetActiveBatches handed out a vector whose element {} is not a text", i));
    }
    try {
      result.push_back(ParseActiveBatch(*entry));
    } catch (const Failure& e) {
      throw Failure(
          fmt::format("orsel2_nodeGetActiveBatches handed out, as element {}, {}", i, e.what()));
    }
  }
  return result;
}

// The plug-in writes the start and stop as unsigned seconds; FromBatchTimes turns them, with the
// batch name, into a BatchPeriod.
BatchPeriod Session::BatchTimes(const NodeInfo& node, const std::string& batch, std::int32_t time) {
  std::uint32_t start = 0;
  std::uint32_t stop = 0;
  Call(api_.nodeGetBatchTimes(node.handle, batch.c_str(), time, &start, &stop),
       fmt::format("orsel2_nodeGetBatchTimes(node {}, batch {}, time {})", Quoted(node.name),
                   Quoted(batch), TimeArgument(time)));
  return FromBatchTimes(batch, start, stop);
}

std::vector<Value> Session::ReadBatch(const std::vector<TagAddress>& addresses,
                                      const std::string& batch, std::int32_t time) {
  const std::vector<orsel2_tag> tags = Resolve(addresses);
  VectorArray values(api_, 1);
  Call(api_.connectionReadBatchDataEx(connection_, tags.data(),
                                      static_cast<std::uint32_t>(tags.size()), batch.c_str(), time,
                                      values.data()),
       fmt::format("orsel2_connectionReadBatchDataEx(tags: {}; batch {}, time {})",
                   AddressList(addresses), Quoted(batch), TimeArgument(time)));
  std::vector<Value> result = plugin_.TakeVector(values.Take(0));
  CheckLength(result, addresses.size(), "orsel2_connectionReadBatchDataEx");
  return result;
}

void Session::WriteBatch(const std::vector<TagAddress>& addresses, const std::string& batch,
                         std::int32_t time, const std::vector<Value>& values) {
  const std::vector<orsel2_tag> tags = Resolve(addresses);
  VectorArray vector(api_, 1);
  vector.data()[0] = plugin_.MakeVector(values);
  Call(api_.connectionWriteBatchDataEx(connection_, tags.data(),
                                       static_cast<std::uint32_t>(tags.size()), batch.c_str(), time,
                                       vector.data()[0]),
       fmt::format("orsel2_connectionWriteBatchDataEx(tags: {}; batch {}, time {}; values: {})",
                   AddressList(addresses), Quoted(batch), TimeArgument(time), ValueList(values)));
}

// One vector per tag. Their lengths are not checked, since each series may hold a different number
// of samples.
std::vector<std::vector<Value>> Session::ReadDiscrete(const std::vector<TagAddress>& addresses,
                                                      const std::string& batch,
                                                      std::int32_t origin) {
  const std::vector<orsel2_tag> tags = Resolve(addresses);
  VectorArray series(api_, tags.size());
  Call(api_.connectionReadDiscreteData(connection_, tags.data(),
                                       static_cast<std::uint32_t>(tags.size()), batch.c_str(),
                                       origin, series.data()),
       fmt::format("orsel2_connectionReadDiscreteData(tags: {}; batch {}, time {})",
                   AddressList(addresses), Quoted(batch), TimeArgument(origin)));
  std::vector<std::vector<Value>> result;
  result.reserve(tags.size());
  for (std::size_t i = 0; i < tags.size(); ++i)
    result.push_back(plugin_.TakeVector(series.Take(i)));
  return result;
}

// The plug-in fills two vectors: slot 0 holds the problem lines and slot 1 holds the hints. An
// element of slot 1 without a NUL byte is rejected before it is split.
Session::CatalogProblems Session::CheckCatalog() {
  VectorArray found(api_, 2);
  Call(api_.connectionCheckCatalog(connection_, &found.data()[0], &found.data()[1]),
       "orsel2_connectionCheckCatalog(connection)");
  // Every element is a text; a hint is the node's name, a NUL byte and the hint.
  const auto texts = [&](std::size_t i, std::string_view what) {
    std::vector<std::string> result;
    std::vector<Value> elements = plugin_.TakeVector(found.Take(i));
    for (std::size_t k = 0; k < elements.size(); ++k) {
      auto* text = std::get_if<std::string>(&elements[k]);
      if (text == nullptr || (i == 1 && text->find('\0') == std::string::npos)) {
        throw Failure(
            fmt::format("orsel2_connectionCheckCatalog handed out {} whose element {} is not {}",
                        what, k, i == 1 ? "a node name and a hint" : "a text"));
      }
      result.push_back(std::move(*text));
    }
    return result;
  };
  CatalogProblems result;
  result.problems = texts(0, "problems");
  // A hint "Kiln" NUL "text" is split at its first NUL into the key "Kiln" and the value "text".
  // emplace keeps the first hint when a node name repeats.
  for (const std::string& hint : texts(1, "hints")) {
    const std::size_t border = hint.find('\0');
    result.read_hints.emplace(hint.substr(0, border), hint.substr(border + 1));
  }
  return result;
}

}  // namespace orsel_cli
