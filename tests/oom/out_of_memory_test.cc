// A host's sequence of exported calls, run again and again with the k-th allocation failing,
// for k = 1, 2, ... until the sequence runs through without reaching a k-th allocation. For
// every k each call must return a result code (nothing thrown across the boundary, no
// std::terminate), and the host frees what it was given; LeakSanitizer checks at exit that
// nothing else is left.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "../connection/connection_test_support.h"
#include "config/stored_credentials.h"
#include "failing_allocator.h"
#include "orsel2.h"

namespace dalvex::testing {
namespace {

// Present under the sanitizers: where std::terminate was called from.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

// Where a run is, for the message when a fault ends the process.
std::uint64_t current_k = 0;
std::string_view current_call;

[[noreturn]] void ReportTermination() {
  std::fprintf(stderr, "std::terminate in %.*s with allocation %llu failing\n",
               static_cast<int>(current_call.size()), current_call.data(),
               static_cast<unsigned long long>(current_k));
  if (__sanitizer_print_stack_trace != nullptr) __sanitizer_print_stack_trace();
  std::abort();
}

// What the host saw: each part once the calls that give it have succeeded. A call that
// succeeds gives the right answer even when an allocation failed inside it.
struct Observed {
  std::optional<std::string> identity;
  std::optional<std::string> copied;
  std::optional<Row> vector;
  std::optional<std::vector<Row>> history;
  std::optional<Row> current;
};

// For failure messages.
std::string Shown(const Row& row) { return Describe(row); }
std::string Shown(const std::vector<Row>& rows) {
  std::string text;
  for (const Row& row : rows) text += Describe(row);
  return text;
}
std::string Shown(const std::string& text) { return '"' + text + '"'; }

// The parts of `seen` that differ from `expected`; with `complete`, the missing ones too.
std::vector<std::string> Differences(const Observed& seen, const Observed& expected,
                                     bool complete) {
  std::vector<std::string> found;
  const auto compare = [&](const char* part, const auto& got, const auto& want) {
    if (!got) {
      if (complete) found.push_back(std::string(part) + " missing");
    } else if (*got != *want) {
      found.push_back(std::string(part) + " " + Shown(*got) + " instead of " + Shown(*want));
    }
  };
  compare("identity", seen.identity, expected.identity);
  compare("copied string", seen.copied, expected.copied);
  compare("vector", seen.vector, expected.vector);
  compare("history", seen.history, expected.history);
  compare("current values", seen.current, expected.current);
  return found;
}

// One run of the sequence as a host makes it. Every exported call goes through Call, armed;
// whatever the test does in between is not counted. A call that does not succeed ends the
// sequence, and the host then frees what it holds.
class Host {
 public:
  Host(std::uint64_t k, Exhaustion exhaustion) {
    current_k = k;
    PlanAllocationFailure(k, exhaustion);
  }

  // Runs one exported call. Until an allocation has failed it must give `expected`; the call
  // in which one fails, and every later one, may give ORSEL2_FAILED instead. True when the
  // sequence goes on.
  template <typename Work>
  bool Call(std::string_view what, Work&& work, orsel2_result expected = ORSEL2_OK) {
    current_call = what;
    orsel2_result result = ORSEL2_FAILED;
    try {
      const ArmedAllocations armed;
      result = work();
    } catch (...) {
      Problem(what, "an exception crossed the boundary");
      return false;
    }
    if (result == expected) return result == ORSEL2_OK || result == ORSEL2_BUFFER_TOO_SMALL;
    if (result != ORSEL2_FAILED || !PlannedFailureHappened())
      Problem(what,
              "returned " + std::to_string(result) + " instead of " + std::to_string(expected));
    return false;
  }

  // Takes a string the library handed out: its text, then freed.
  std::optional<std::string> Take(orsel2_string string) {
    strings_.push_back(string);
    uint32_t size = 0;
    if (!Call(
            "orsel2_stringCopy (length)", [&] { return orsel2_stringCopy(string, nullptr, &size); },
            ORSEL2_BUFFER_TOO_SMALL))
      return std::nullopt;
    std::string text(size, '\0');
    if (!Call("orsel2_stringCopy", [&] { return orsel2_stringCopy(string, text.data(), &size); }))
      return std::nullopt;
    FreeStrings();
    return text;
  }

  // The elements of a vector the host holds.
  std::optional<Row> Elements(orsel2_vector vector) {
    uint32_t length = 0;
    if (!Call("orsel2_vectorGetLength", [&] { return orsel2_vectorGetLength(vector, &length); }))
      return std::nullopt;
    Row row;
    for (uint32_t i = 0; i < length; ++i) {
      uint32_t type = ORSEL2_TYPE_NULL;
      if (!Call("orsel2_vectorGetType", [&] { return orsel2_vectorGetType(vector, i, &type); }))
        return std::nullopt;
      if (type == ORSEL2_TYPE_FLOAT) {
        float number = 0;
        if (!Call("orsel2_vectorGetFloat",
                  [&] { return orsel2_vectorGetFloat(vector, i, &number); }))
          return std::nullopt;
        row.emplace_back(number);
      } else if (type == ORSEL2_TYPE_STRING) {
        orsel2_string element = nullptr;
        if (!Call("orsel2_vectorGetString",
                  [&] { return orsel2_vectorGetString(vector, i, &element); }))
          return std::nullopt;
        const std::optional<std::string> text = Take(element);
        if (!text) return std::nullopt;
        row.emplace_back(*text);
      } else {
        row.emplace_back();
      }
    }
    return row;
  }

  void Hold(orsel2_vector vector) { vectors_.push_back(vector); }
  void Hold(orsel2_connection connection) { connection_ = connection; }

  // Frees every string and vector and closes the connection; then the run is over.
  void Finish() {
    FreeStrings();
    for (orsel2_vector vector : vectors_)
      Call("orsel2_vectorFree", [&] { return orsel2_vectorFree(vector); });
    vectors_.clear();
    Call("orsel2_connectionClose", [&] { return orsel2_connectionClose(connection_); });
    connection_ = nullptr;
    current_call = "the test";
  }

  const std::vector<std::string>& problems() const { return problems_; }

 private:
  void FreeStrings() {
    for (orsel2_string string : strings_)
      Call("orsel2_stringFree", [&] { return orsel2_stringFree(string); });
    strings_.clear();
  }

  void Problem(std::string_view what, const std::string& problem) {
    problems_.push_back(std::string(what) + ": " + problem);
  }

  std::vector<orsel2_string> strings_;
  std::vector<orsel2_vector> vectors_;
  orsel2_connection connection_ = nullptr;
  std::vector<std::string> problems_;
};

// The host's sequence: value handles, then a data source opened, browsed, read and closed.
// Stops at the first call that does not succeed; the caller then frees what the host holds.
void RunSequence(Host& host, Observed& seen) {
  orsel2_string identity = nullptr;
  if (!host.Call("orsel2_getIdentity", [&] { return orsel2_getIdentity(&identity); })) return;
  const std::optional<std::string> identity_text = host.Take(identity);
  if (!identity_text) return;
  seen.identity = identity_text;

  orsel2_string created = nullptr;
  if (!host.Call("orsel2_stringCreate", [&] { return orsel2_stringCreate("Tank 1 °C", &created); }))
    return;
  const std::optional<std::string> copied = host.Take(created);
  if (!copied) return;
  seen.copied = copied;

  orsel2_vector vector = nullptr;
  if (!host.Call("orsel2_vectorCreate", [&] { return orsel2_vectorCreate(3, &vector); })) return;
  host.Hold(vector);
  if (!host.Call("orsel2_vectorSetString",
                 [&] { return orsel2_vectorSetString(vector, 0, "abc"); }) ||
      !host.Call("orsel2_vectorSetFloat", [&] { return orsel2_vectorSetFloat(vector, 1, 2.5f); }) ||
      !host.Call("orsel2_vectorSetNull", [&] { return orsel2_vectorSetNull(vector, 2); }))
    return;
  const std::optional<Row> elements = host.Elements(vector);
  if (!elements) return;
  seen.vector = elements;

  orsel2_connection connection = nullptr;
  if (!host.Call("orsel2_connectionOpen",
                 [&] { return orsel2_connectionOpen(DataSource::kName, &connection); }))
    return;
  host.Hold(connection);

  // Browsing: the node "Tank" and its tags "A" and "B". A node left out because memory ran
  // out while it was built ends the sequence as it would end a host's.
  uint32_t nodes = 0;
  if (!host.Call("orsel2_connectionGetNumNodes",
                 [&] { return orsel2_connectionGetNumNodes(connection, &nodes); }))
    return;
  orsel2_node tank = nullptr;
  for (uint32_t i = 0; i < nodes && tank == nullptr; ++i) {
    orsel2_node node = nullptr;
    orsel2_string name = nullptr;
    if (!host.Call("orsel2_connectionGetNode",
                   [&] { return orsel2_connectionGetNode(connection, i, &node); }) ||
        !host.Call("orsel2_nodeGetName", [&] { return orsel2_nodeGetName(node, &name); }))
      return;
    const std::optional<std::string> text = host.Take(name);
    if (!text) return;
    if (*text == "Tank") tank = node;
  }
  if (tank == nullptr) return;
  uint32_t tag_count = 0;
  if (!host.Call("orsel2_nodeGetNumTags", [&] { return orsel2_nodeGetNumTags(tank, &tag_count); }))
    return;
  orsel2_tag tags[2] = {nullptr, nullptr};
  for (uint32_t i = 0; i < tag_count; ++i) {
    orsel2_tag tag = nullptr;
    orsel2_string name = nullptr;
    uint32_t updated = 0;
    if (!host.Call("orsel2_nodeGetTag", [&] { return orsel2_nodeGetTag(tank, i, &tag); }) ||
        !host.Call("orsel2_tagGetName", [&] { return orsel2_tagGetName(tag, &name); }))
      return;
    const std::optional<std::string> text = host.Take(name);
    if (!text) return;
    if (*text == "A") tags[0] = tag;
    if (*text == "B") tags[1] = tag;
    if (!host.Call("orsel2_tagGetUpdateTime",
                   [&] { return orsel2_tagGetUpdateTime(tag, &updated); }))
      return;
  }
  if (tags[0] == nullptr || tags[1] == nullptr) return;

  orsel2_vector rows[3] = {nullptr, nullptr, nullptr};
  if (!host.Call("orsel2_connectionReadHistoricalDataEx", [&] {
        return orsel2_connectionReadHistoricalDataEx(connection, tags, 2, kT0, 60, 3, rows);
      }))
    return;
  for (orsel2_vector row : rows) host.Hold(row);
  std::vector<Row> history;
  for (orsel2_vector row : rows) {
    const std::optional<Row> values = host.Elements(row);
    if (!values) return;
    history.push_back(*values);
  }
  seen.history = history;

  orsel2_vector current = nullptr;
  uint32_t now = 0;
  if (!host.Call("orsel2_connectionReadCurrentData",
                 [&] { return orsel2_connectionReadCurrentData(connection, tags, 2, &current); }))
    return;
  host.Hold(current);
  const std::optional<Row> current_values = host.Elements(current);
  if (!current_values) return;
  seen.current = current_values;
  host.Call("orsel2_connectionGetCurrentTime",
            [&] { return orsel2_connectionGetCurrentTime(connection, &now); });
}

struct ExhaustionCase {
  const char* name;
  Exhaustion exhaustion;
};
// The case's name in test listings, instead of its bytes.
void PrintTo(const ExhaustionCase& c, std::ostream* os) { *os << c.name; }

class OutOfMemoryTest : public ::testing::TestWithParam<ExhaustionCase> {
 protected:
  void SetUp() override {
    db_ = TestDatabase::Create(TestDatabase::Kind::kSqlite);
    ASSERT_NE(db_, nullptr);
    db_->Execute({R"(CREATE TABLE "Tank" ("TIME" TIMESTAMP, "A" FLOAT, "B" VARCHAR(10)))",
                  R"(INSERT INTO "Tank" VALUES ('2024-03-01 00:00:00', 1, 'old'))",
                  R"(INSERT INTO "Tank" VALUES ('2024-03-01 00:01:00', 1.5, 'x'))"});
    source_.emplace(*db_);
    source_->Set("Tables", "Tank");
    // The SQLite driver ignores them; they take the decryption through its allocations.
    source_->Set("Credentials", EncryptCredentials("oom", "secret", "DummyTextKey"));
    ASSERT_EQ(source_->Open(), ORSEL2_OK);  // writes the file; the sequence opens it again
    source_->Close();
  }

  ScopedEnv tz_{"TZ", "UTC"};
  std::unique_ptr<TestDatabase> db_;
  std::optional<DataSource> source_;
};

TEST_P(OutOfMemoryTest, EveryCallReturnsAResultAndNothingLeaks) {
  const Observed expected{
      "ODBC Orsel version 3.2.0 (Build 116)",
      "Tank 1 °C",
      Row{S("abc"), F(2.5f), kNull},
      std::vector<Row>{{F(1), S("old")}, {F(1.5f), S("x")}, {F(1.5f), S("x")}},
      Row{F(1.5f), S("x")},
  };
  std::set_terminate(ReportTermination);
  for (std::uint64_t k = 1;; ++k) {
    Host host(k, GetParam().exhaustion);
    Observed seen;
    RunSequence(host, seen);
    host.Finish();
    // Nothing failed: the whole sequence ran through.
    const bool complete = !PlannedFailureHappened();
    for (const std::string& problem : host.problems())
      ADD_FAILURE() << "allocation " << k << " failing: " << problem;
    for (const std::string& difference : Differences(seen, expected, complete))
      ADD_FAILURE() << "allocation " << k << " failing: " << difference;
    if (!complete) continue;
    std::printf("%s: tried k = 1 to %llu (the sequence makes %llu allocations)\n", GetParam().name,
                static_cast<unsigned long long>(k),
                static_cast<unsigned long long>(CountedAllocations()));
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(Exhaustion, OutOfMemoryTest,
                         ::testing::Values(ExhaustionCase{"OneAllocation",
                                                          Exhaustion::kOneAllocation},
                                           ExhaustionCase{"RestOfCall", Exhaustion::kRestOfCall}),
                         [](const ::testing::TestParamInfo<ExhaustionCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dalvex::testing
