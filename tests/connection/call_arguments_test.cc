// What the exported functions refuse before any work: null handles and out arguments, counts,
// times and indices, and handles that are not live ones of the expected kind (another kind, a
// closed connection and its nodes and tags, a freed string or vector), all with live handles
// everywhere else, so that each case fails for its own reason.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "connection_test_support.h"
#include "result_codes.h"

namespace dalvex::testing {
namespace {

// A SQLite data source with the node "Tank" and its tags "A" (4) and "B" (5), opened as a host
// opens it, and a string and vectors of two elements and of one that the host made.
class LiveHandlesTest : public ::testing::Test {
 protected:
  // Each ASSERT here ends the test before any handle is used, so the cases below never run against
  // a half-built fixture.
  void SetUp() override {
    db_ = TestDatabase::Create(TestDatabase::Kind::kSqlite);
    ASSERT_NE(db_, nullptr);
    // There is a single row, dated kT0, so reading the current values of A and B gives 4 and 5.
    db_->Execute({R"(CREATE TABLE "Tank" ("TIME" TIMESTAMP, "A" FLOAT, "B" FLOAT))",
                  fmt::format(R"(INSERT INTO "Tank" VALUES ('{}', 4, 5))", UtcText(kT0))});
    // source_ is built here because it needs *db_, which exists only after Create succeeds.
    source_.emplace(*db_);
    // Restricting the tables to "Tank" leaves the connection with exactly one node, which the
    // index checks against the node count rely on.
    source_->Set("Tables", "Tank");
    ASSERT_EQ(source_->Open(), kOk);
    c_ = source_->connection();
    n_ = source_->Node("Tank");
    tags_[0] = source_->Tag("Tank", "A");
    tags_[1] = source_->Tag("Tank", "B");
    // holey_ holds a live tag first and a null second, so a two-tag call given it fails only on
    // its second element.
    holey_[0] = tags_[0];
    // values_ has one element per tag of the two-tag calls; short_values_ is one element short,
    // which makes it the wrong-length case.
    ASSERT_EQ(orsel2_vectorCreate(2, &values_), kOk);
    ASSERT_EQ(orsel2_vectorCreate(1, &short_values_), kOk);
    ASSERT_EQ(orsel2_stringCreate("Tank", &string_), kOk);
  }
  // The boundary test frees short_values_ and string_ itself and sets them to null before this
  // runs.
  void TearDown() override {
    orsel2_vectorFree(values_);
    orsel2_vectorFree(short_values_);
    orsel2_stringFree(string_);
  }

  // tz_ is declared first, so it is constructed before the database and data source and destroyed
  // after them; the whole test therefore runs with TZ set to UTC.
  ScopedEnv tz_{"TZ", "UTC"};
  std::unique_ptr<TestDatabase> db_;
  // source_ is declared after db_, so it is destroyed first and never outlives the database it was
  // built from.
  std::optional<DataSource> source_;
  orsel2_connection c_ = nullptr;
  orsel2_node n_ = nullptr;
  orsel2_tag tags_[2] = {};
  orsel2_tag holey_[2] = {};
  orsel2_vector values_ = nullptr;
  orsel2_vector short_values_ = nullptr;
  orsel2_string string_ = nullptr;
  // A refused call must leave these null; several tests check out_[0] after their refusals.
  orsel2_vector out_[3] = {};
};

using BrowsingArgumentsTest = LiveHandlesTest;

// Each check passes valid arguments except for one null handle, null out pointer or out-of-range
// index. u starts at 7, so any write through it would show afterwards.
TEST_F(BrowsingArgumentsTest, NullsAndFixedAnswers) {
  orsel2_connection out_c = nullptr;
  orsel2_node out_n = nullptr;
  orsel2_tag out_t = nullptr;
  orsel2_string out_s = nullptr;
  uint32_t u = 7;
  const orsel2_tag t = tags_[0];

  EXPECT_EQ(orsel2_connectionOpen(nullptr, &out_c), kInvalid);
  EXPECT_EQ(orsel2_connectionOpen("Plant", nullptr), kInvalid);
  // Closing a null connection is accepted, unlike the null handle in every other call here.
  EXPECT_EQ(orsel2_connectionClose(nullptr), kOk);
  EXPECT_EQ(orsel2_connectionGetNumNodes(nullptr, &u), kInvalid);
  EXPECT_EQ(orsel2_connectionGetNumNodes(c_, nullptr), kInvalid);
  EXPECT_EQ(orsel2_connectionGetNode(nullptr, 0, &out_n), kInvalid);
  EXPECT_EQ(orsel2_connectionGetNode(c_, 0, nullptr), kInvalid);
  // The connection has one node, so index 1 equals the count and is the first index out of range.
  EXPECT_EQ(orsel2_connectionGetNode(c_, 1, &out_n), kInvalid) << "the index of the node count";
  EXPECT_EQ(orsel2_connectionGetCurrentTime(nullptr, &u), kInvalid);
  EXPECT_EQ(orsel2_connectionGetCurrentTime(c_, nullptr), kInvalid);
  orsel2_vector problems = nullptr;
  orsel2_vector hints = nullptr;
  EXPECT_EQ(orsel2_connectionCheckCatalog(nullptr, &problems, &hints), kInvalid);
  EXPECT_EQ(orsel2_connectionCheckCatalog(c_, nullptr, &hints), kInvalid);
  EXPECT_EQ(orsel2_connectionCheckCatalog(c_, &problems, nullptr), kInvalid);
  // A refused CheckCatalog leaves both of its out vectors null, whichever argument caused the
  // refusal.
  EXPECT_EQ(problems, nullptr);
  EXPECT_EQ(hints, nullptr);
  EXPECT_EQ(orsel2_nodeGetName(nullptr, &out_s), kInvalid);
  EXPECT_EQ(orsel2_nodeGetName(n_, nullptr), kInvalid);
  EXPECT_EQ(orsel2_nodeGetNumTags(nullptr, &u), kInvalid);
  EXPECT_EQ(orsel2_nodeGetNumTags(n_, nullptr), kInvalid);
  EXPECT_EQ(orsel2_nodeGetTag(nullptr, 0, &out_t), kInvalid);
  EXPECT_EQ(orsel2_nodeGetTag(n_, 0, nullptr), kInvalid);
  uint32_t tag_count = 0;
  ASSERT_EQ(orsel2_nodeGetNumTags(n_, &tag_count), kOk);
  // Valid indices run from 0 to count - 1; with tag_count tags, index tag_count is one past the
  // end.
  EXPECT_EQ(orsel2_nodeGetTag(n_, tag_count, &out_t), kInvalid) << "the index of the tag count";
  EXPECT_EQ(orsel2_nodeGetNumNodes(nullptr, &u), kInvalid);
  EXPECT_EQ(orsel2_nodeGetNumNodes(n_, nullptr), kInvalid);
  EXPECT_EQ(orsel2_tagGetName(nullptr, &out_s), kInvalid);
  EXPECT_EQ(orsel2_tagGetName(t, nullptr), kInvalid);
  EXPECT_EQ(orsel2_tagGetUpdateTime(nullptr, &u), kInvalid);
  EXPECT_EQ(orsel2_tagGetUpdateTime(t, nullptr), kInvalid);
  EXPECT_EQ(orsel2_tagGetWriteAccess(nullptr, &u), kInvalid);
  EXPECT_EQ(orsel2_tagGetWriteAccess(t, nullptr), kInvalid);
  // All the refusals above had a chance to write u, out_n or out_t, and none may have done so.
  EXPECT_EQ(u, 7u);
  EXPECT_EQ(out_n, nullptr);
  EXPECT_EQ(out_t, nullptr);

  // Nodes have no sub-nodes: the count is 0 and no index is ever valid.
  EXPECT_EQ(orsel2_nodeGetNumNodes(n_, &u), kOk);
  // With a count of 0, index 0 is already past the end, and a call with both a null node and a
  // null out pointer is refused as well.
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(orsel2_nodeGetNode(n_, 0, &out_n), kInvalid);
  EXPECT_EQ(orsel2_nodeGetNode(nullptr, 0, nullptr), kInvalid);
}

// Both times are taken between two reads of this machine's clock in whole seconds, so
// connection_time can't be earlier than before and tag_time can't be later than after.
TEST_F(BrowsingArgumentsTest, TimesAreThisMachinesClock) {
  uint32_t connection_time = 0, tag_time = 0;
  const auto before = static_cast<uint32_t>(time(nullptr));
  EXPECT_EQ(orsel2_connectionGetCurrentTime(c_, &connection_time), kOk);
  EXPECT_EQ(orsel2_tagGetUpdateTime(tags_[0], &tag_time), kOk);
  const auto after = static_cast<uint32_t>(time(nullptr));
  EXPECT_GE(connection_time, before);
  EXPECT_LE(tag_time, after);
}

using DataArgumentsTest = LiveHandlesTest;

// Each call differs from a valid one in one argument: the connection, the tag array, the out
// array, a count of 0, or holey_, whose second tag is null.
TEST_F(DataArgumentsTest, ReadCurrent) {
  EXPECT_EQ(orsel2_connectionReadCurrentData(nullptr, tags_, 2, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadCurrentData(c_, nullptr, 2, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadCurrentData(c_, tags_, 2, nullptr), kInvalid);
  EXPECT_EQ(orsel2_connectionReadCurrentData(c_, tags_, 0, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadCurrentData(c_, holey_, 2, out_), kInvalid);
  EXPECT_EQ(out_[0], nullptr);
}

// The fourth or fifth argument at -1, and the sixth at 0, are each refused on their own; the
// shorter form below refuses a negative fourth argument and a tag array with a null.
TEST_F(DataArgumentsTest, ReadHistorical) {
  EXPECT_EQ(orsel2_connectionReadHistoricalDataEx(nullptr, tags_, 2, 0, 1, 3, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadHistoricalDataEx(c_, nullptr, 2, 0, 1, 3, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadHistoricalDataEx(c_, tags_, 0, 0, 1, 3, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadHistoricalDataEx(c_, tags_, 2, -1, 1, 3, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadHistoricalDataEx(c_, tags_, 2, 0, -1, 3, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadHistoricalDataEx(c_, tags_, 2, 0, 1, 0, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadHistoricalDataEx(c_, tags_, 2, 0, 1, 3, nullptr), kInvalid);
  EXPECT_EQ(orsel2_connectionReadHistoricalDataEx(c_, holey_, 2, 0, 1, 3, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadHistoricalData(c_, tags_, 2, -5, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadHistoricalData(c_, holey_, 2, 5, out_), kInvalid);
  EXPECT_EQ(out_[0], nullptr);
}

// A null batch name and -1 in the numeric argument are refused by the Ex and the discrete reads
// alike, and the shorter batch read also refuses a null name.
TEST_F(DataArgumentsTest, ReadBatchAndDiscrete) {
  EXPECT_EQ(orsel2_connectionReadBatchDataEx(nullptr, tags_, 2, "B1", 0, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadBatchDataEx(c_, nullptr, 2, "B1", 0, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadBatchDataEx(c_, tags_, 2, nullptr, 0, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadBatchDataEx(c_, tags_, 0, "B1", 0, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadBatchDataEx(c_, tags_, 2, "B1", -1, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadBatchDataEx(c_, tags_, 2, "B1", 0, nullptr), kInvalid);
  EXPECT_EQ(orsel2_connectionReadBatchDataEx(c_, holey_, 2, "B1", 0, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadBatchData(c_, tags_, 2, nullptr, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadDiscreteData(nullptr, tags_, 2, "B1", 0, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadDiscreteData(c_, nullptr, 2, "B1", 0, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadDiscreteData(c_, tags_, 2, nullptr, 0, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadDiscreteData(c_, tags_, 0, "B1", 0, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadDiscreteData(c_, tags_, 2, "B1", -1, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadDiscreteData(c_, tags_, 2, "B1", 0, nullptr), kInvalid);
  EXPECT_EQ(orsel2_connectionReadDiscreteData(c_, holey_, 2, "B1", 0, out_), kInvalid);
  EXPECT_EQ(out_[0], nullptr);
}

// good pairs the two-element values_ with each of the two steps given in the sixth argument.
TEST_F(DataArgumentsTest, WriteHistoricalChecksTheFirstValueVector) {
  const orsel2_vector good[2] = {values_, values_};
  // A bad vector at step 0 ends the call before any node is called; later steps are covered
  // in the write tests.
  const orsel2_vector first_null[2] = {nullptr, values_};
  // short_values_ holds one element for two tags, so it is refused as the first step's vector.
  const orsel2_vector first_short[2] = {short_values_, values_};
  EXPECT_EQ(orsel2_connectionWriteHistoricalDataEx(nullptr, tags_, 2, 0, 1, 2, good), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteHistoricalDataEx(c_, nullptr, 2, 0, 1, 2, good), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteHistoricalDataEx(c_, tags_, 0, 0, 1, 2, good), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteHistoricalDataEx(c_, tags_, 2, -1, 1, 2, good), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteHistoricalDataEx(c_, tags_, 2, 0, -1, 2, good), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteHistoricalDataEx(c_, tags_, 2, 0, 1, 0, good), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteHistoricalDataEx(c_, tags_, 2, 0, 1, 2, nullptr), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteHistoricalDataEx(c_, holey_, 2, 0, 1, 2, good), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteHistoricalDataEx(c_, tags_, 2, 0, 1, 2, first_null), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteHistoricalDataEx(c_, tags_, 2, 0, 1, 2, first_short), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteHistoricalData(c_, tags_, 2, 0, nullptr), kInvalid);
  // The shorter form takes one value vector, and a vector of one element for two tags is refused.
  EXPECT_EQ(orsel2_connectionWriteHistoricalData(c_, tags_, 2, 0, short_values_), kInvalid);
}

TEST_F(DataArgumentsTest, WriteBatch) {
  EXPECT_EQ(orsel2_connectionWriteBatchDataEx(nullptr, tags_, 2, "B1", 0, values_), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteBatchDataEx(c_, nullptr, 2, "B1", 0, values_), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteBatchDataEx(c_, tags_, 2, nullptr, 0, values_), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteBatchDataEx(c_, tags_, 0, "B1", 0, values_), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteBatchDataEx(c_, tags_, 2, "B1", -1, values_), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteBatchDataEx(c_, tags_, 2, "B1", 0, nullptr), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteBatchDataEx(c_, tags_, 2, "B1", 0, short_values_), kInvalid)
      << "a value vector one element short";
  EXPECT_EQ(orsel2_connectionWriteBatchDataEx(c_, holey_, 2, "B1", 0, values_), kInvalid);
  EXPECT_EQ(orsel2_connectionWriteBatchData(c_, tags_, 2, "B1", short_values_), kInvalid);
}

// start and stop hold 5 before the calls, so a write through either would show.
TEST_F(DataArgumentsTest, NodeBatchCalls) {
  uint32_t start = 5, stop = 5;
  EXPECT_EQ(orsel2_nodeGetActiveBatches(nullptr, 0, 10, out_), kInvalid);
  EXPECT_EQ(orsel2_nodeGetActiveBatches(n_, -1, 10, out_), kInvalid);
  EXPECT_EQ(orsel2_nodeGetActiveBatches(n_, 0, -1, out_), kInvalid);
  // A first number greater than the second is refused, with 11 against 10.
  EXPECT_EQ(orsel2_nodeGetActiveBatches(n_, 11, 10, out_), kInvalid);
  EXPECT_EQ(orsel2_nodeGetActiveBatches(n_, 0, 10, nullptr), kInvalid);
  EXPECT_EQ(orsel2_nodeGetBatchTimes(nullptr, "B1", 0, &start, &stop), kInvalid);
  EXPECT_EQ(orsel2_nodeGetBatchTimes(n_, nullptr, 0, &start, &stop), kInvalid);
  EXPECT_EQ(orsel2_nodeGetBatchTimes(n_, "B1", -1, &start, &stop), kInvalid);
  EXPECT_EQ(orsel2_nodeGetBatchTimes(n_, "B1", 0, nullptr, &stop), kInvalid);
  EXPECT_EQ(orsel2_nodeGetBatchTimes(n_, "B1", 0, &start, nullptr), kInvalid);
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(out_[0], nullptr);
}

// The kinds of handle, and none for a value that was never a handle.
enum class Kind { kConnection, kNode, kTag, kString, kVector, kNone };

// A handle that a buggy host passes: one of each kind while it is live, each after its
// connection was closed or after it was freed, and an address of the host's own memory.
struct PassedHandle {
  // Text that names the handle in the SCOPED_TRACE of a failing case.
  std::string what;
  Kind kind;
  // True only for handles the fixture keeps open or unfreed; only these are skipped, and only for
  // a parameter of their own kind.
  bool live;
  // The raw pointer handed to the call, whatever its kind.
  void* value;
};

// An exported function with `value` in one of its handle parameters, which expects `kind`;
// every other argument is valid.
struct HandleParameter {
  std::string call;
  Kind kind;
  // Receives the passed value and casts it to the handle type of the parameter under test.
  std::function<orsel2_result(void* value)> run;
};

// What a call could hand out or store; nothing of it may change when a call returns 2.
struct Outputs {
  orsel2_vector vectors[2] = {};
  orsel2_string string = nullptr;
  orsel2_node node = nullptr;
  orsel2_tag tag = nullptr;
  // 7 and the seven '#' characters are the starting values, so a write of 0 or of text can be told
  // apart from no write.
  uint32_t numbers[2] = {7, 7};
  float number = 7;
  char text[8] = "#######";
  // The defaulted comparison covers every field, so a single changed field or byte fails the
  // check.
  bool operator==(const Outputs&) const = default;
};

// static_cast from void* compiles only for pointer handle types, and lets the same raw value be
// fed to a parameter of any kind.
template <typename Handle>
Handle As(void* value) {
  return static_cast<Handle>(value);
}

using BoundaryTest = LiveHandlesTest;

// Every parameter is given every passed handle except the live one of its own kind, and each call
// must return kInvalid and leave every output as it started.
TEST_F(BoundaryTest, EveryHandleParameterRefusesWrongKindsClosedConnectionsAndFreedObjects) {
  // A second connection to the data source, with a node and a tag, then closed; a string and a
  // vector, then freed.
  orsel2_connection closed = nullptr;
  orsel2_node closed_node = nullptr;
  orsel2_tag closed_tag = nullptr;
  // The node and tag are taken before the close, so they are handles that once were valid and now
  // belong to a closed connection.
  ASSERT_EQ(orsel2_connectionOpen(DataSource::kName, &closed), kOk);
  ASSERT_EQ(orsel2_connectionGetNode(closed, 0, &closed_node), kOk);
  ASSERT_EQ(orsel2_nodeGetTag(closed_node, 0, &closed_tag), kOk);
  ASSERT_EQ(orsel2_connectionClose(closed), kOk);
  orsel2_string freed_string = nullptr;
  orsel2_vector freed_vector = nullptr;
  ASSERT_EQ(orsel2_stringCreate("freed", &freed_string), kOk);
  ASSERT_EQ(orsel2_stringFree(freed_string), kOk);
  ASSERT_EQ(orsel2_vectorCreate(2, &freed_vector), kOk);
  ASSERT_EQ(orsel2_vectorFree(freed_vector), kOk);
  // The host's buffer is all zeros, so the check after the loop shows whether any call wrote
  // through it.
  alignas(16) char host_data[64] = {};
  const PassedHandle passed[] = {
      {"a connection", Kind::kConnection, true, c_},
      {"a node", Kind::kNode, true, n_},
      {"a tag", Kind::kTag, true, tags_[0]},
      {"a string", Kind::kString, true, string_},
      {"a vector", Kind::kVector, true, values_},
      {"a closed connection", Kind::kConnection, false, closed},
      {"a node of a closed connection", Kind::kNode, false, closed_node},
      {"a tag of a closed connection", Kind::kTag, false, closed_tag},
      {"a freed string", Kind::kString, false, freed_string},
      {"a freed vector", Kind::kVector, false, freed_vector},
      {"the address of the host's own data", Kind::kNone, false, host_data},
  };

  Outputs out;
  // tags points at the two live tags, so in the connection-handle cases only the connection is
  // wrong.
  const orsel2_tag* tags = tags_;
  // A tag array of a live tag and the one passed.
  orsel2_tag pair[2] = {tags_[0], nullptr};
  const auto tag_array = [&](void* value) {
    pair[1] = As<orsel2_tag>(value);
    return pair;
  };
  const std::vector<HandleParameter> parameters = {
      {"connectionClose", Kind::kConnection,
       [&](void* h) { return orsel2_connectionClose(As<orsel2_connection>(h)); }},
      {"connectionGetNumNodes", Kind::kConnection,
       [&](void* h) {
         return orsel2_connectionGetNumNodes(As<orsel2_connection>(h), &out.numbers[0]);
       }},
      {"connectionGetNode", Kind::kConnection,
       [&](void* h) { return orsel2_connectionGetNode(As<orsel2_connection>(h), 0, &out.node); }},
      {"connectionGetCurrentTime", Kind::kConnection,
       [&](void* h) {
         return orsel2_connectionGetCurrentTime(As<orsel2_connection>(h), &out.numbers[0]);
       }},
      {"connectionReadCurrentData", Kind::kConnection,
       [&](void* h) {
         return orsel2_connectionReadCurrentData(As<orsel2_connection>(h), tags, 2, out.vectors);
       }},
      {"connectionReadHistoricalDataEx", Kind::kConnection,
       [&](void* h) {
         return orsel2_connectionReadHistoricalDataEx(As<orsel2_connection>(h), tags, 2, kT0, 60, 2,
                                                      out.vectors);
       }},
      {"connectionReadHistoricalData", Kind::kConnection,
       [&](void* h) {
         return orsel2_connectionReadHistoricalData(As<orsel2_connection>(h), tags, 2, kT0,
                                                    out.vectors);
       }},
      {"connectionReadBatchDataEx", Kind::kConnection,
       [&](void* h) {
         return orsel2_connectionReadBatchDataEx(As<orsel2_connection>(h), tags, 2, "B1", kT0,
                                                 out.vectors);
       }},
      {"connectionReadBatchData", Kind::kConnection,
       [&](void* h) {
         return orsel2_connectionReadBatchData(As<orsel2_connection>(h), tags, 2, "B1",
                                               out.vectors);
       }},
      {"connectionReadDiscreteData", Kind::kConnection,
       [&](void* h) {
         return orsel2_connectionReadDiscreteData(As<orsel2_connection>(h), tags, 2, "B1", kT0,
                                                  out.vectors);
       }},
      {"connectionWriteHistoricalDataEx", Kind::kConnection,
       [&](void* h) {
         // A step count of 1 matches the one-element array at &values_, and its two elements match
         // the two tags.
         return orsel2_connectionWriteHistoricalDataEx(As<orsel2_connection>(h), tags, 2, kT0, 60,
                                                       1, &values_);
       }},
      {"connectionWriteHistoricalData", Kind::kConnection,
       [&](void* h) {
         return orsel2_connectionWriteHistoricalData(As<orsel2_connection>(h), tags, 2, kT0,
                                                     values_);
       }},
      {"connectionWriteBatchDataEx", Kind::kConnection,
       [&](void* h) {
         return orsel2_connectionWriteBatchDataEx(As<orsel2_connection>(h), tags, 2, "B1", kT0,
                                                  values_);
       }},
      {"connectionWriteBatchData", Kind::kConnection,
       [&](void* h) {
         return orsel2_connectionWriteBatchData(As<orsel2_connection>(h), tags, 2, "B1", values_);
       }},
      {"connectionCheckCatalog", Kind::kConnection,
       [&](void* h) {
         // Both out vectors of the check land in Outputs, so a partial answer would show in the
         // comparison.
         return orsel2_connectionCheckCatalog(As<orsel2_connection>(h), &out.vectors[0],
                                              &out.vectors[1]);
       }},
      {"nodeGetName", Kind::kNode,
       [&](void* h) { return orsel2_nodeGetName(As<orsel2_node>(h), &out.string); }},
      {"nodeGetNumTags", Kind::kNode,
       [&](void* h) { return orsel2_nodeGetNumTags(As<orsel2_node>(h), &out.numbers[0]); }},
      {"nodeGetTag", Kind::kNode,
       [&](void* h) { return orsel2_nodeGetTag(As<orsel2_node>(h), 0, &out.tag); }},
      {"nodeGetNumNodes", Kind::kNode,
       [&](void* h) { return orsel2_nodeGetNumNodes(As<orsel2_node>(h), &out.numbers[0]); }},
      {"nodeGetActiveBatches", Kind::kNode,
       [&](void* h) {
         return orsel2_nodeGetActiveBatches(As<orsel2_node>(h), 0, kT0, out.vectors);
       }},
      {"nodeGetBatchTimes", Kind::kNode,
       [&](void* h) {
         return orsel2_nodeGetBatchTimes(As<orsel2_node>(h), "B1", kT0, &out.numbers[0],
                                         &out.numbers[1]);
       }},
      // A tag alone, and in a tag array.
      {"tagGetName", Kind::kTag,
       [&](void* h) { return orsel2_tagGetName(As<orsel2_tag>(h), &out.string); }},
      {"tagGetUpdateTime", Kind::kTag,
       [&](void* h) { return orsel2_tagGetUpdateTime(As<orsel2_tag>(h), &out.numbers[0]); }},
      {"tagGetWriteAccess", Kind::kTag,
       [&](void* h) { return orsel2_tagGetWriteAccess(As<orsel2_tag>(h), &out.numbers[0]); }},
      {"connectionReadCurrentData (tag array)", Kind::kTag,
       [&](void* h) { return orsel2_connectionReadCurrentData(c_, tag_array(h), 2, out.vectors); }},
      {"connectionReadHistoricalDataEx (tag array)", Kind::kTag,
       [&](void* h) {
         return orsel2_connectionReadHistoricalDataEx(c_, tag_array(h), 2, kT0, 60, 2, out.vectors);
       }},
      {"connectionReadBatchDataEx (tag array)", Kind::kTag,
       [&](void* h) {
         return orsel2_connectionReadBatchDataEx(c_, tag_array(h), 2, "B1", kT0, out.vectors);
       }},
      {"connectionReadDiscreteData (tag array)", Kind::kTag,
       [&](void* h) {
         return orsel2_connectionReadDiscreteData(c_, tag_array(h), 2, "B1", kT0, out.vectors);
       }},
      {"connectionWriteHistoricalDataEx (tag array)", Kind::kTag,
       [&](void* h) {
         return orsel2_connectionWriteHistoricalDataEx(c_, tag_array(h), 2, kT0, 60, 1, &values_);
       }},
      {"connectionWriteBatchDataEx (tag array)", Kind::kTag,
       [&](void* h) {
         return orsel2_connectionWriteBatchDataEx(c_, tag_array(h), 2, "B1", kT0, values_);
       }},
      {"stringCopy", Kind::kString,
       [&](void* h) { return orsel2_stringCopy(As<orsel2_string>(h), out.text, &out.numbers[0]); }},
      {"stringFree", Kind::kString,
       [&](void* h) { return orsel2_stringFree(As<orsel2_string>(h)); }},
      // A vector alone, and as the value vector of a write.
      {"vectorFree", Kind::kVector,
       [&](void* h) { return orsel2_vectorFree(As<orsel2_vector>(h)); }},
      {"vectorGetLength", Kind::kVector,
       [&](void* h) { return orsel2_vectorGetLength(As<orsel2_vector>(h), &out.numbers[0]); }},
      {"vectorGetType", Kind::kVector,
       [&](void* h) { return orsel2_vectorGetType(As<orsel2_vector>(h), 0, &out.numbers[0]); }},
      {"vectorGetFloat", Kind::kVector,
       [&](void* h) { return orsel2_vectorGetFloat(As<orsel2_vector>(h), 0, &out.number); }},
      {"vectorGetString", Kind::kVector,
       [&](void* h) { return orsel2_vectorGetString(As<orsel2_vector>(h), 0, &out.string); }},
      {"vectorSetFloat", Kind::kVector,
       [&](void* h) { return orsel2_vectorSetFloat(As<orsel2_vector>(h), 0, 1.5f); }},
      {"vectorSetString", Kind::kVector,
       [&](void* h) { return orsel2_vectorSetString(As<orsel2_vector>(h), 0, "x"); }},
      {"vectorSetNull", Kind::kVector,
       [&](void* h) { return orsel2_vectorSetNull(As<orsel2_vector>(h), 0); }},
      {"connectionWriteHistoricalDataEx (value vector)", Kind::kVector,
       [&](void* h) {
         // One vector for the single step, which puts the passed value in the only value-vector
         // slot.
         const orsel2_vector values[] = {As<orsel2_vector>(h)};
         return orsel2_connectionWriteHistoricalDataEx(c_, tags, 2, kT0, 60, 1, values);
       }},
      {"connectionWriteHistoricalData (value vector)", Kind::kVector,
       [&](void* h) {
         return orsel2_connectionWriteHistoricalData(c_, tags, 2, kT0, As<orsel2_vector>(h));
       }},
      {"connectionWriteBatchDataEx (value vector)", Kind::kVector,
       [&](void* h) {
         return orsel2_connectionWriteBatchDataEx(c_, tags, 2, "B1", kT0, As<orsel2_vector>(h));
       }},
      {"connectionWriteBatchData (value vector)", Kind::kVector,
       [&](void* h) {
         return orsel2_connectionWriteBatchData(c_, tags, 2, "B1", As<orsel2_vector>(h));
       }},
  };

  // Clearing the log means its size after the loop counts only what these refused calls logged.
  source_->ClearLog();
  for (const HandleParameter& parameter : parameters) {
    for (const PassedHandle& handle : passed) {
      // A live handle of the right kind would be accepted: connectionClose would close c_, and the
      // frees would free the fixture's objects.
      if (handle.live && handle.kind == parameter.kind) continue;
      SCOPED_TRACE(fmt::format("{} given {}", parameter.call, handle.what));
      EXPECT_EQ(parameter.run(handle.value), kInvalid);
      // out is never reset, so a write made by any call also fails the checks of every call after
      // it.
      EXPECT_TRUE(out == Outputs{}) << "an out argument was changed";
    }
  }
  // Nothing was read or written, nor logged; the live handles work as before.
  EXPECT_EQ(source_->Log().size(), 0u);
  // The live tags still read the row seeded in SetUp, so no refused call closed the connection or
  // changed the table.
  EXPECT_EQ(source_->ReadCurrent({tags_[0], tags_[1]}), (Row{F(4), F(5)}));
  uint32_t length = 0;
  EXPECT_EQ(orsel2_vectorGetLength(values_, &length), kOk);
  EXPECT_EQ(length, 2u);
  // A four-byte buffer holds "Tank" exactly; size comes back as the number of bytes copied, 4.
  char text[4];
  uint32_t size = sizeof text;
  EXPECT_EQ(orsel2_stringCopy(string_, text, &size), kOk);
  EXPECT_EQ(std::string(text, size), "Tank");
  for (const char byte : host_data) EXPECT_EQ(byte, 0);

  // The second close, and the second free, of live objects.
  EXPECT_EQ(orsel2_connectionClose(c_), kOk);
  // After the first close, c_ is a closed connection and is refused like one.
  EXPECT_EQ(orsel2_connectionClose(c_), kInvalid);
  EXPECT_EQ(orsel2_vectorFree(short_values_), kOk);
  EXPECT_EQ(orsel2_vectorFree(short_values_), kInvalid);
  // Setting the handle to null keeps TearDown from freeing it a second time; the same holds for
  // string_ below.
  short_values_ = nullptr;
  EXPECT_EQ(orsel2_stringFree(string_), kOk);
  EXPECT_EQ(orsel2_stringFree(string_), kInvalid);
  string_ = nullptr;
}

// Tags of several connections may share a tag array; each is read by its own node, and its
// connection is held for the call like the one the call names.
TEST_F(BoundaryTest, TagOfAnotherOpenConnectionIsReadByItsOwnNode) {
  orsel2_connection other = nullptr;
  orsel2_node other_node = nullptr;
  orsel2_tag other_a = nullptr;
  ASSERT_EQ(orsel2_connectionOpen(DataSource::kName, &other), kOk);
  ASSERT_EQ(orsel2_connectionGetNode(other, 0, &other_node), kOk);
  // Index 1 gives tag "A" of the second connection's only node, as the name check below confirms.
  ASSERT_EQ(orsel2_nodeGetTag(other_node, 1, &other_a), kOk);  // after "TIME"
  orsel2_string name = nullptr;
  ASSERT_EQ(orsel2_tagGetName(other_a, &name), kOk);
  EXPECT_EQ(TakeString(name), "A");
  // The values follow the order of the array, B of this connection and then A of the other: 5,
  // then 4.
  EXPECT_EQ(source_->ReadCurrent({tags_[1], other_a}), (Row{F(5), F(4)}));
  // After this close, other_a belongs to a closed connection, although it still sits in the array
  // beside a live tag.
  ASSERT_EQ(orsel2_connectionClose(other), kOk);

  const orsel2_tag mixed[] = {tags_[1], other_a};
  orsel2_vector values = nullptr;
  // The whole call is refused and values stays null, even though mixed[0] is live.
  EXPECT_EQ(orsel2_connectionReadCurrentData(c_, mixed, 2, &values), kInvalid);
  EXPECT_EQ(values, nullptr);
}

}  // namespace
}  // namespace dalvex::testing
