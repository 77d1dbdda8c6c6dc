// The host of the failover suite (scripts/failover). It loads the plug-in with dlopen and
// reaches it only through orsel2.h, as a monitoring station does, and for a given time:
//   - reads three tags of one data source every 0.2 s,
//   - writes a history row through another every 0.5 s, each with the next sequence number
//     (and the time base + sequence, so that every row has a time of its own),
//   - reads the endless view of a SQLite data source, over and over, beside them.
// Every call becomes one line of OUT/calls.tsv:
//   kind <TAB> start (ms since 1970) <TAB> duration (ms) <TAB> result <TAB> sequence <TAB> error
// with kind read, write or sqlite and result ok, failed or unfinished (a call that had not
// returned when the host gave up waiting for it). dalvex_failover_report turns it into figures.
//
//   dalvex_failover_host PLUGIN OUT SECONDS READER WRITER SQLITE
//
// READER and WRITER name data sources whose node failover_history has the tags seq, a and b;
// SQLITE one whose node endless has the tag v. They are opened before the run starts.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "orsel2.h"

namespace {

using Clock = std::chrono::steady_clock;

// The functions of orsel2.h that this host calls.
// clang-format off
#define FAILOVER_HOST_FUNCTIONS(X) \
  X(initialize) \
  X(uninitialize) \
  X(stringCopy) \
  X(stringFree) \
  X(vectorCreate) \
  X(vectorFree) \
  X(vectorGetType) \
  X(vectorGetFloat) \
  X(vectorSetFloat) \
  X(connectionOpen) \
  X(connectionClose) \
  X(connectionGetNumNodes) \
  X(connectionGetNode) \
  X(nodeGetName) \
  X(nodeGetNumTags) \
  X(nodeGetTag) \
  X(tagGetName) \
  X(connectionReadCurrentData) \
  X(connectionWriteHistoricalData) \
  X(getLastError)
// clang-format on

struct Api {
#define FAILOVER_HOST_MEMBER(name) decltype(&::orsel2_##name) name = nullptr;
  FAILOVER_HOST_FUNCTIONS(FAILOVER_HOST_MEMBER)
#undef FAILOVER_HOST_MEMBER
};

Api api;

void Load(const std::string& path) {
  // Never closed: drivers the plug-in loaded may run code of it until exit.
  void* plugin = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
#define FAILOVER_HOST_RESOLVE(name)                                                  \
  api.name = reinterpret_cast<decltype(api.name)>(::dlsym(plugin, "orsel2_" #name)); \
  if (api.name == nullptr) throw std::runtime_error(path + " lacks orsel2_" #name);
  FAILOVER_HOST_FUNCTIONS(FAILOVER_HOST_RESOLVE)
#undef FAILOVER_HOST_RESOLVE
}

std::string TakeString(orsel2_string string) {
  uint32_t size = 0;
  std::string text;
  if (api.stringCopy(string, nullptr, &size) == ORSEL2_BUFFER_TOO_SMALL) {
    text.resize(size);
    if (api.stringCopy(string, text.data(), &size) != ORSEL2_OK) text.clear();
  }
  api.stringFree(string);
  return text;
}

// The first line of the calling thread's last error, without tabs.
std::string LastError() {
  orsel2_string error = nullptr;
  if (api.getLastError(&error) != ORSEL2_OK) return "";
  std::string text = TakeString(error);
  text = text.substr(0, text.find('\n'));
  for (char& c : text) {
    if (c == '\t' || c == '\r') c = ' ';
  }
  return text;
}

int64_t EpochMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

orsel2_connection Open(const std::string& name) {
  orsel2_connection connection = nullptr;
  if (api.connectionOpen(name.c_str(), &connection) != ORSEL2_OK) {
    throw std::runtime_error("cannot open the data source " + name + ": " + LastError());
  }
  return connection;
}

// The tags `names` of node `node_name`, in that order.
std::vector<orsel2_tag> Tags(orsel2_connection connection, const std::string& node_name,
                             const std::vector<std::string>& names) {
  uint32_t nodes = 0;
  api.connectionGetNumNodes(connection, &nodes);
  for (uint32_t n = 0; n < nodes; ++n) {
    orsel2_node node = nullptr;
    orsel2_string name = nullptr;
    if (api.connectionGetNode(connection, n, &node) != ORSEL2_OK ||
        api.nodeGetName(node, &name) != ORSEL2_OK || TakeString(name) != node_name) {
      continue;
    }
    uint32_t count = 0;
    api.nodeGetNumTags(node, &count);
    std::vector<orsel2_tag> tags(names.size(), nullptr);
    for (uint32_t t = 0; t < count; ++t) {
      orsel2_tag tag = nullptr;
      orsel2_string tag_name = nullptr;
      if (api.nodeGetTag(node, t, &tag) != ORSEL2_OK ||
          api.tagGetName(tag, &tag_name) != ORSEL2_OK) {
        continue;
      }
      const std::string text = TakeString(tag_name);
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) tags[i] = tag;
      }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (tags[i] == nullptr)
        throw std::runtime_error("node " + node_name + " has no tag " + names[i]);
    }
    return tags;
  }
  throw std::runtime_error("the data source has no node " + node_name);
}

class CallLog {
 public:
  explicit CallLog(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
    if (file_ == nullptr) throw std::runtime_error("cannot write " + path);
  }
  // Flushed line by line: the report reads what there is, however the host ends.
  void Add(const char* kind, int64_t start, int64_t milliseconds, const char* result, long sequence,
           const std::string& error) {
    std::lock_guard lock(mutex_);
    std::fprintf(file_, "%s\t%lld\t%lld\t%s\t%ld\t%s\n", kind, static_cast<long long>(start),
                 static_cast<long long>(milliseconds), result, sequence, error.c_str());
    std::fflush(file_);
  }

 private:
  std::mutex mutex_;
  std::FILE* file_;
};

// One kind of call made every `period` until the run ends; a call that overruns its slot makes
// the next one start at once, and the slots it covered are skipped.
class Worker {
 public:
  Worker(const char* kind, std::chrono::milliseconds period, CallLog& log)
      : kind_(kind), period_(period), log_(log) {}

  // `call` returns the result code and sets the sequence to log.
  template <typename Call>
  void Run(Clock::time_point end, Call call) {
    thread_ = std::thread([this, end, call] {
      const Clock::time_point begin = Clock::now();
      for (Clock::time_point next = begin; next < end;) {
        std::this_thread::sleep_until(next);
        long sequence = 0;
        started_ms_ = EpochMilliseconds();
        busy_ = true;
        const Clock::time_point start = Clock::now();
        const orsel2_result result = call(sequence);
        const Clock::time_point stop = Clock::now();
        const std::string error = result == ORSEL2_OK ? "" : LastError();
        busy_ = false;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(stop - start);
        log_.Add(kind_, started_ms_, ms.count(), result == ORSEL2_OK ? "ok" : "failed", sequence,
                 error);
        next += period_;
        if (next < stop) next += (stop - next) / period_ * period_ + period_;
      }
      done_ = true;
    });
  }

  bool done() const { return done_; }
  // Logs the call still running as unfinished and lets the thread go.
  void GiveUp() {
    if (busy_) {
      log_.Add(kind_, started_ms_, EpochMilliseconds() - started_ms_, "unfinished", 0, "");
    }
    thread_.detach();
  }
  void Join() { thread_.join(); }

 private:
  const char* kind_;
  std::chrono::milliseconds period_;
  CallLog& log_;
  std::thread thread_;
  std::atomic<bool> done_ = false;
  std::atomic<bool> busy_ = false;
  std::atomic<int64_t> started_ms_ = 0;
};

orsel2_result ReadAndFree(orsel2_connection connection, const std::vector<orsel2_tag>& tags,
                          long& sequence) {
  orsel2_vector values = nullptr;
  const orsel2_result result = api.connectionReadCurrentData(
      connection, tags.data(), static_cast<uint32_t>(tags.size()), &values);
  float value = 0;
  uint32_t type = 0;
  if (result == ORSEL2_OK && api.vectorGetType(values, 0, &type) == ORSEL2_OK &&
      type == ORSEL2_TYPE_FLOAT && api.vectorGetFloat(values, 0, &value) == ORSEL2_OK) {
    sequence = std::lround(value);
  }
  api.vectorFree(values);
  return result;
}

int Run(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: dalvex_failover_host PLUGIN OUT SECONDS READER WRITER SQLITE\n");
    return 2;
  }
  Load(argv[1]);
  const std::string out = argv[2];
  const int seconds = std::atoi(argv[3]);
  if (api.initialize() != ORSEL2_OK) throw std::runtime_error("orsel2_initialize failed");

  const orsel2_connection reader = Open(argv[4]);
  const orsel2_connection writer = Open(argv[5]);
  const orsel2_connection sqlite = Open(argv[6]);
  const std::vector<orsel2_tag> read_tags = Tags(reader, "failover_history", {"seq", "a", "b"});
  const std::vector<orsel2_tag> write_tags = Tags(writer, "failover_history", {"seq", "a", "b"});
  const std::vector<orsel2_tag> slow_tags = Tags(sqlite, "endless", {"v"});

  CallLog log(out + "/calls.tsv");
  const int32_t base = static_cast<int32_t>(std::time(nullptr));
  long next_sequence = 1;
  orsel2_vector row = nullptr;
  api.vectorCreate(3, &row);

  using std::chrono::milliseconds;
  Worker reads("read", milliseconds(200), log);
  Worker writes("write", milliseconds(500), log);
  Worker slow("sqlite", milliseconds(200), log);
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  std::printf("host: running for %d s\n", seconds);
  std::fflush(stdout);
  reads.Run(end, [&](long& sequence) { return ReadAndFree(reader, read_tags, sequence); });
  writes.Run(end, [&](long& sequence) {
    sequence = next_sequence++;
    api.vectorSetFloat(row, 0, static_cast<float>(sequence));
    api.vectorSetFloat(row, 1, static_cast<float>(sequence % 100));
    api.vectorSetFloat(row, 2, static_cast<float>(sequence * 2));
    return api.connectionWriteHistoricalData(writer, write_tags.data(), 3,
                                             base + static_cast<int32_t>(sequence), row);
  });
  slow.Run(end, [&](long& sequence) { return ReadAndFree(sqlite, slow_tags, sequence); });

  // The driver script thaws the servers at the end of the run; a call that is still held a
  // minute later is counted as unfinished, and the host leaves without closing.
  std::this_thread::sleep_until(end);
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
  while (!(reads.done() && writes.done() && slow.done()) && Clock::now() < give_up) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  if (!(reads.done() && writes.done() && slow.done())) {
    for (Worker* worker : {&reads, &writes, &slow}) {
      if (!worker->done()) worker->GiveUp();
    }
    std::printf("host: calls still running a minute after the end; leaving without closing\n");
    std::fflush(stdout);
    ::_exit(0);
  }
  for (Worker* worker : {&reads, &writes, &slow}) worker->Join();
  api.vectorFree(row);
  for (orsel2_connection connection : {reader, writer, sqlite}) api.connectionClose(connection);
  api.uninitialize();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "host: %s\n", e.what());
    return 1;
  }
}
