#include "interface/handles.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace dalvex {
namespace {

// The low bits of a handle name its kind. None is 0, so that an address, which is aligned,
// never names a live object, whatever the host happens to pass.
enum class HandleKind : std::uintptr_t {
  kConnection = 1,
  kNode = 2,
  kTag = 3,
  kString = 4,
  kVector = 5,
};
constexpr unsigned kKindBits = 3;
constexpr std::uintptr_t kKindMask = (std::uintptr_t{1} << kKindBits) - 1;

// 61 bits of serial numbers are never used up; fewer could wrap in a long-running host and
// make an old handle name a new object.
static_assert(sizeof(std::uintptr_t) >= 8);
using Serial = std::uint64_t;

constexpr std::uintptr_t MakeHandle(Serial serial, HandleKind kind) {
  return static_cast<std::uintptr_t>(serial) << kKindBits | static_cast<std::uintptr_t>(kind);
}
constexpr Serial SerialOf(std::uintptr_t handle) { return handle >> kKindBits; }

template <typename Handle>
std::uintptr_t ValueOf(Handle handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}
template <typename Handle>
Handle AsHandle(std::uintptr_t value) {
  return reinterpret_cast<Handle>(value);
}

}  // namespace

// What the registry knows of an open connection. The serial numbers are fixed at open: the
// connection's, then its nodes' in list order, then their tags', node by node.
struct OpenConnection {
  std::unique_ptr<Connection> connection;
  Serial serial = 0;
  Serial serials = 0;             // how many the connection, its nodes and its tags take
  std::vector<Serial> first_tag;  // per node, the serial of its first tag
  // Guarded by the registry's mutex.
  std::uint64_t calls = 0;  // calls that hold the connection
  bool closing = false;     // once set, no call holds it any more
};

class HandleRegistry {
 public:
  static HandleRegistry& Instance() {
    static HandleRegistry registry;
    return registry;
  }

  template <typename Object>
  Object* Hold(std::uintptr_t value, HandleKind kind, CallHold& hold) {
    const std::lock_guard lock(mutex_);
    const Entry* entry = Find(value, kind);
    if (entry == nullptr) return nullptr;
    Enter(hold, *entry->owner);
    return static_cast<Object*>(entry->object);
  }

  bool HoldTags(const orsel2_tag* tags, std::uint32_t count, CallHold& hold, TagRefList& refs) {
    refs.reserve(count);
    const std::lock_guard lock(mutex_);
    for (std::uint32_t i = 0; i < count; ++i) {
      const Entry* entry = Find(ValueOf(tags[i]), HandleKind::kTag);
      if (entry == nullptr) return false;
      Enter(hold, *entry->owner);
      refs.push_back(TagRef{static_cast<const Tag*>(entry->object), i});
    }
    return true;
  }

  void Release(CallHold& hold) noexcept {
    if (hold.first_ == nullptr) return;
    const std::lock_guard lock(mutex_);
    bool wake = Leave(*hold.first_);
    for (OpenConnection* open : hold.others_) wake = Leave(*open) || wake;
    if (wake) call_ended_.notify_all();
  }

  static orsel2_node NodeHandle(const CallHold& hold, std::size_t index) {
    return AsHandle<orsel2_node>(MakeHandle(hold.first_->serial + 1 + index, HandleKind::kNode));
  }

  static orsel2_tag TagHandle(const CallHold& hold, orsel2_node node, std::size_t index) {
    const OpenConnection& open = *hold.first_;
    const Serial position = SerialOf(ValueOf(node)) - open.serial - 1;
    return AsHandle<orsel2_tag>(MakeHandle(open.first_tag[position] + index, HandleKind::kTag));
  }

  orsel2_connection HandOut(std::unique_ptr<Connection> connection) {
    auto open = std::make_unique<OpenConnection>();
    const Connection& opened = *connection;
    open->connection = std::move(connection);
    const std::size_t nodes = opened.NodeCount();
    std::size_t tags = 0;
    for (std::size_t i = 0; i < nodes; ++i) tags += opened.NodeAt(i).TagCount();
    open->serials = 1 + nodes + tags;
    open->serial = Take(open->serials);
    open->first_tag.reserve(nodes);

    // Built outside the lock; published at once.
    Map staged;
    staged.reserve(open->serials);
    const auto stage = [&](Serial serial, HandleKind kind, void* object) {
      staged.emplace(MakeHandle(serial, kind), Entry{object, open.get()});
    };
    stage(open->serial, HandleKind::kConnection, open->connection.get());
    Serial tag = open->serial + 1 + nodes;
    for (std::size_t i = 0; i < nodes; ++i) {
      Node& node = opened.NodeAt(i);
      stage(open->serial + 1 + i, HandleKind::kNode, &node);
      open->first_tag.push_back(tag);
      for (std::size_t j = 0; j < node.TagCount(); ++j)
        stage(tag++, HandleKind::kTag, &node.TagAt(j));
    }
    Publish(staged);
    return AsHandle<orsel2_connection>(MakeHandle(open.release()->serial, HandleKind::kConnection));
  }

  bool Close(std::uintptr_t value) {
    std::unique_ptr<OpenConnection> closed;
    {
      std::unique_lock lock(mutex_);
      const Entry* entry = Find(value, HandleKind::kConnection);
      if (entry == nullptr) return false;
      OpenConnection& open = *entry->owner;
      open.closing = true;
      call_ended_.wait(lock, [&] { return open.calls == 0; });
      Remove(open);
      closed.reset(&open);
    }
    // Destroyed outside the lock: closing the database sessions may take a while.
    closed.reset();
    return true;
  }

  template <typename Object>
  Object* Live(std::uintptr_t value, HandleKind kind) {
    const std::lock_guard lock(mutex_);
    const Entry* entry = Find(value, kind);
    return entry == nullptr ? nullptr : static_cast<Object*>(entry->object);
  }

  template <typename Object>
  std::uintptr_t HandOut(std::unique_ptr<Object> object, HandleKind kind) {
    const std::uintptr_t value = MakeHandle(Take(1), kind);
    {
      const std::lock_guard lock(mutex_);
      entries_.try_emplace(value, Entry{object.get(), nullptr});
    }
    object.release();
    return value;
  }

  void HandOutRows(ValueMatrix& rows, orsel2_vector* out) {
    const Serial first = Take(rows.size());
    Map staged;
    staged.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
      staged.emplace(MakeHandle(first + i, HandleKind::kVector), Entry{rows[i].get(), nullptr});
    Publish(staged);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      out[i] = AsHandle<orsel2_vector>(MakeHandle(first + i, HandleKind::kVector));
      rows[i].release();
    }
  }

  template <typename Object>
  bool Free(std::uintptr_t value, HandleKind kind) {
    std::unique_ptr<Object> freed;
    {
      const std::lock_guard lock(mutex_);
      const Entry* entry = Find(value, kind);
      if (entry == nullptr) return false;
      freed.reset(static_cast<Object*>(entry->object));
      entries_.erase(value);
    }
    return true;
  }

 private:
  struct Entry {
    void* object;
    OpenConnection* owner;  // of a connection, node or tag; null for strings and vectors
  };
  using Map = std::unordered_map<std::uintptr_t, Entry>;

  HandleRegistry() = default;

  Serial Take(Serial count) { return next_serial_.fetch_add(count, std::memory_order_relaxed); }

  // With mutex_ held: the entry of a live handle of that kind, unless its connection is closing.
  const Entry* Find(std::uintptr_t value, HandleKind kind) const {
    if ((value & kKindMask) != static_cast<std::uintptr_t>(kind)) return nullptr;
    const auto found = entries_.find(value);
    if (found == entries_.end()) return nullptr;
    if (found->second.owner != nullptr && found->second.owner->closing) return nullptr;
    return &found->second;
  }

  // With mutex_ held. Each connection is counted once per call.
  static void Enter(CallHold& hold, OpenConnection& open) {
    if (hold.first_ == &open) return;
    if (hold.first_ == nullptr) {
      hold.first_ = &open;
    } else {
      if (std::find(hold.others_.begin(), hold.others_.end(), &open) != hold.others_.end()) return;
      hold.others_.push_back(&open);
    }
    ++open.calls;
  }

  // With mutex_ held; true when a close waits for this call, the last one.
  static bool Leave(OpenConnection& open) { return --open.calls == 0 && open.closing; }

  // Adds every staged entry or, when memory runs out, none. Once there is room, merging moves
  // the entries over without allocating or throwing.
  void Publish(Map& staged) {
    const std::lock_guard lock(mutex_);
    entries_.reserve(entries_.size() + staged.size());
    entries_.merge(staged);
  }

  // With mutex_ held: the handles of the connection, its nodes and its tags.
  void Remove(const OpenConnection& open) {
    const Serial nodes = open.first_tag.size();
    entries_.erase(MakeHandle(open.serial, HandleKind::kConnection));
    for (Serial i = 0; i < nodes; ++i)
      entries_.erase(MakeHandle(open.serial + 1 + i, HandleKind::kNode));
    for (Serial tag = open.serial + 1 + nodes; tag < open.serial + open.serials; ++tag)
      entries_.erase(MakeHandle(tag, HandleKind::kTag));
  }

  std::atomic<Serial> next_serial_{1};
  std::mutex mutex_;
  std::condition_variable call_ended_;  // a call on a closing connection has ended
  Map entries_;                         // guarded by mutex_
};

CallHold::~CallHold() { HandleRegistry::Instance().Release(*this); }

Connection* Hold(orsel2_connection handle, CallHold& hold) {
  return HandleRegistry::Instance().Hold<Connection>(ValueOf(handle), HandleKind::kConnection,
                                                     hold);
}

Node* Hold(orsel2_node handle, CallHold& hold) {
  return HandleRegistry::Instance().Hold<Node>(ValueOf(handle), HandleKind::kNode, hold);
}

const Tag* Hold(orsel2_tag handle, CallHold& hold) {
  return HandleRegistry::Instance().Hold<const Tag>(ValueOf(handle), HandleKind::kTag, hold);
}

bool HoldTags(const orsel2_tag* tags, std::uint32_t count, CallHold& hold, TagRefList& refs) {
  return HandleRegistry::Instance().HoldTags(tags, count, hold, refs);
}

orsel2_node NodeHandle(const CallHold& hold, std::size_t index) {
  return HandleRegistry::NodeHandle(hold, index);
}

orsel2_tag TagHandle(const CallHold& hold, orsel2_node node, std::size_t index) {
  return HandleRegistry::TagHandle(hold, node, index);
}

orsel2_connection HandOut(std::unique_ptr<Connection> connection) {
  return HandleRegistry::Instance().HandOut(std::move(connection));
}

bool Close(orsel2_connection handle) { return HandleRegistry::Instance().Close(ValueOf(handle)); }

orsel2_string_object* Live(orsel2_string handle) {
  return HandleRegistry::Instance().Live<orsel2_string_object>(ValueOf(handle),
                                                               HandleKind::kString);
}

orsel2_vector_object* Live(orsel2_vector handle) {
  return HandleRegistry::Instance().Live<orsel2_vector_object>(ValueOf(handle),
                                                               HandleKind::kVector);
}

orsel2_string HandOut(std::unique_ptr<orsel2_string_object> string) {
  return AsHandle<orsel2_string>(
      HandleRegistry::Instance().HandOut(std::move(string), HandleKind::kString));
}

orsel2_vector HandOut(std::unique_ptr<orsel2_vector_object> vector) {
  return AsHandle<orsel2_vector>(
      HandleRegistry::Instance().HandOut(std::move(vector), HandleKind::kVector));
}

void HandOutRows(ValueMatrix& rows, orsel2_vector* out) {
  HandleRegistry::Instance().HandOutRows(rows, out);
}

bool Free(orsel2_string handle) {
  return HandleRegistry::Instance().Free<orsel2_string_object>(ValueOf(handle),
                                                               HandleKind::kString);
}

bool Free(orsel2_vector handle) {
  return HandleRegistry::Instance().Free<orsel2_vector_object>(ValueOf(handle),
                                                               HandleKind::kVector);
}

}  // namespace dalvex
