// An Orsel plug-in loaded with dlopen, reached only through the functions of orsel2.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data_source_log.h"
#include "errors.h"
#include "orsel2.h"
#include "value_text.h"

namespace orsel_cli {

// Every orsel2_ function of the header; a plug-in must export them all.
// clang-format off
#define ORSEL_CLI_FUNCTIONS(X) \
  X(initialize) \
  X(uninitialize) \
  X(getIdentity) \
  X(stringCreate) \
  X(stringCopy) \
  X(stringFree) \
  X(vectorCreate) \
  X(vectorFree) \
  X(vectorGetLength) \
  X(vectorGetType) \
  X(vectorGetFloat) \
  X(vectorGetString) \
  X(vectorSetFloat) \
  X(vectorSetString) \
  X(vectorSetNull) \
  X(connectionOpen) \
  X(connectionClose) \
  X(connectionGetNumNodes) \
  X(connectionGetNode) \
  X(connectionGetCurrentTime) \
  X(nodeGetName) \
  X(nodeGetNumTags) \
  X(nodeGetTag) \
  X(nodeGetNumNodes) \
  X(nodeGetNode) \
  X(tagGetName) \
  X(tagGetUpdateTime) \
  X(tagGetWriteAccess) \
  X(connectionReadCurrentData) \
  X(connectionReadHistoricalDataEx) \
  X(connectionReadHistoricalData) \
  X(connectionReadBatchDataEx) \
  X(connectionReadBatchData) \
  X(connectionReadDiscreteData) \
  X(connectionWriteHistoricalDataEx) \
  X(connectionWriteHistoricalData) \
  X(connectionWriteBatchDataEx) \
  X(connectionWriteBatchData) \
  X(connectionWriteDiscreteData) \
  X(nodeGetActiveBatches) \
  X(nodeGetBatchTimes) \
  X(updateConfiguration) \
  X(getLastError) \
  X(connectionCheckCatalog)
// clang-format on

// The plug-in's functions, each typed as orsel2.h declares it.
struct PluginApi {
#define ORSEL_CLI_MEMBER(name) decltype(&::orsel2_##name) name = nullptr;
  ORSEL_CLI_FUNCTIONS(ORSEL_CLI_MEMBER)
#undef ORSEL_CLI_MEMBER
};

// "3 (not implemented)": a result code and what it means.
std::string ResultCodeText(orsel2_result code);

// A call that did not return ORSEL2_OK: which call, its code, the plug-in's text of its error
// (orsel2_getLastError), and the entries it added to the data source's log, which are shown to
// the user (empty when there is no data source yet).
class CallFailure : public Failure {
 public:
  CallFailure(std::string call, orsel2_result code, std::string log_path,
              std::vector<LogEntry> entries, std::string error = {});

  const std::string& call() const { return call_; }
  orsel2_result code() const { return code_; }
  // The plug-in's text of the error; empty when it was not asked.
  const std::string& error() const { return error_; }
  // Why the call failed, in one line: the first line of the plug-in's text, or, without one,
  // what() itself.
  std::string Reason() const;
  const std::string& log_path() const { return log_path_; }
  const std::vector<LogEntry>& entries() const { return entries_; }
  // What the administrator should know beyond the log, e.g. that the data source is new.
  const std::string& note() const { return note_; }
  void set_note(std::string note) { note_ = std::move(note); }

 private:
  std::string call_;
  orsel2_result code_;
  std::string log_path_;
  std::vector<LogEntry> entries_;
  std::string error_;
  std::string note_;
};

// The plug-in, loaded and initialised for the life of the object. It is never unloaded:
// drivers that the plug-in loaded may still run code of it at exit, and leak reports need its
// symbols.
class Plugin {
 public:
  // Throws Failure when the file cannot be loaded, lacks an orsel2_ function, or does not
  // initialise.
  explicit Plugin(std::string path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const PluginApi& api() const { return api_; }
  const std::string& path() const { return path_; }

  // What orsel2_getIdentity hands out.
  std::string Identity() const;
  // The text of the last error of this thread's calls (orsel2_getLastError); empty when even
  // that call fails. Ask it right after the call that failed.
  std::string LastError() const;

  // The text of a string object, which is freed.
  std::string TakeString(orsel2_string string) const;
  // The elements of a vector object, which is freed; throws CallFailure when an element cannot
  // be read.
  std::vector<Value> TakeVector(orsel2_vector vector) const;
  // A new vector object holding `values`; the caller frees it.
  orsel2_vector MakeVector(const std::vector<Value>& values) const;

 private:
  std::string path_;
  void* handle_ = nullptr;
  PluginApi api_;
};

// The plug-in next to the program: "<folder of the program>/../lib/libdalvex.so", or in the
// installed library folder when that is another one and holds it.
std::string DefaultPluginPath();

// Throws CallFailure (with no log entries) unless `code` is ORSEL2_OK.
void Check(orsel2_result code, std::string_view call);

}  // namespace orsel_cli
