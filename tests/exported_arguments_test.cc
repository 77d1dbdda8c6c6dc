// The set-up calls, and the argument checks that every exported function makes before any work.
#include <gtest/gtest.h>

#include <string>

#include "orsel2.h"
#include "result_codes.h"

namespace {

using dalvex::testing::kInvalid;
using dalvex::testing::kNotImplemented;
using dalvex::testing::kOk;

// Stand-ins for handles whose objects are never looked at before the checks fail.
template <typename Handle>
Handle Fake() {
  return reinterpret_cast<Handle>(static_cast<uintptr_t>(0x10));
}

TEST(SetUpTest, InitializeAndIdentity) {
  EXPECT_EQ(orsel2_initialize(), kOk);
  EXPECT_EQ(orsel2_initialize(), kOk);
  EXPECT_EQ(orsel2_uninitialize(), kOk);
  EXPECT_EQ(orsel2_uninitialize(), kOk);

  orsel2_string identity = nullptr;
  ASSERT_EQ(orsel2_getIdentity(&identity), kOk);
  char text[64];
  uint32_t size = sizeof text;
  ASSERT_EQ(orsel2_stringCopy(identity, text, &size), kOk);
  EXPECT_EQ(std::string(text, size), "ODBC Orsel version 3.2.0 (Build 116)");
  orsel2_stringFree(identity);
  EXPECT_EQ(orsel2_getIdentity(nullptr), kInvalid);
}

TEST(SetUpTest, DiscreteWriteIsNotImplementedWhateverItIsGiven) {
  EXPECT_EQ(orsel2_connectionWriteDiscreteData(nullptr, nullptr, 0, nullptr, -1, nullptr),
            kNotImplemented);
}

TEST(BrowsingArgumentsTest, NullsAndFixedAnswers) {
  const auto c = Fake<orsel2_connection>();
  const auto n = Fake<orsel2_node>();
  const auto t = Fake<orsel2_tag>();
  orsel2_connection out_c = nullptr;
  orsel2_node out_n = nullptr;
  orsel2_tag out_t = nullptr;
  orsel2_string out_s = nullptr;
  uint32_t u = 7;

  EXPECT_EQ(orsel2_connectionOpen(nullptr, &out_c), kInvalid);
  EXPECT_EQ(orsel2_connectionOpen("Plant", nullptr), kInvalid);
  EXPECT_EQ(orsel2_connectionClose(nullptr), kOk);
  EXPECT_EQ(orsel2_connectionGetNumNodes(nullptr, &u), kInvalid);
  EXPECT_EQ(orsel2_connectionGetNumNodes(c, nullptr), kInvalid);
  EXPECT_EQ(orsel2_connectionGetNode(nullptr, 0, &out_n), kInvalid);
  EXPECT_EQ(orsel2_connectionGetNode(c, 0, nullptr), kInvalid);
  EXPECT_EQ(orsel2_connectionGetCurrentTime(nullptr, &u), kInvalid);
  EXPECT_EQ(orsel2_connectionGetCurrentTime(c, nullptr), kInvalid);
  EXPECT_EQ(orsel2_nodeGetName(nullptr, &out_s), kInvalid);
  EXPECT_EQ(orsel2_nodeGetName(n, nullptr), kInvalid);
  EXPECT_EQ(orsel2_nodeGetNumTags(nullptr, &u), kInvalid);
  EXPECT_EQ(orsel2_nodeGetNumTags(n, nullptr), kInvalid);
  EXPECT_EQ(orsel2_nodeGetTag(nullptr, 0, &out_t), kInvalid);
  EXPECT_EQ(orsel2_nodeGetTag(n, 0, nullptr), kInvalid);
  EXPECT_EQ(orsel2_nodeGetNumNodes(nullptr, &u), kInvalid);
  EXPECT_EQ(orsel2_nodeGetNumNodes(n, nullptr), kInvalid);
  EXPECT_EQ(orsel2_tagGetName(nullptr, &out_s), kInvalid);
  EXPECT_EQ(orsel2_tagGetName(t, nullptr), kInvalid);
  EXPECT_EQ(orsel2_tagGetUpdateTime(nullptr, &u), kInvalid);
  EXPECT_EQ(orsel2_tagGetUpdateTime(t, nullptr), kInvalid);
  EXPECT_EQ(u, 7u);

  // Nodes have no sub-nodes: the count is 0 and no index is ever valid.
  EXPECT_EQ(orsel2_nodeGetNumNodes(n, &u), kOk);
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(orsel2_nodeGetNode(n, 0, &out_n), kInvalid);
  EXPECT_EQ(orsel2_nodeGetNode(nullptr, 0, nullptr), kInvalid);
}

TEST(BrowsingArgumentsTest, TimesAreThisMachinesClock) {
  uint32_t connection_time = 0, tag_time = 0;
  const auto before = static_cast<uint32_t>(time(nullptr));
  EXPECT_EQ(orsel2_connectionGetCurrentTime(Fake<orsel2_connection>(), &connection_time), kOk);
  EXPECT_EQ(orsel2_tagGetUpdateTime(Fake<orsel2_tag>(), &tag_time), kOk);
  const auto after = static_cast<uint32_t>(time(nullptr));
  EXPECT_GE(connection_time, before);
  EXPECT_LE(tag_time, after);
}

class DataArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(orsel2_vectorCreate(2, &values_), kOk);
    ASSERT_EQ(orsel2_vectorCreate(1, &short_values_), kOk);
  }
  void TearDown() override {
    orsel2_vectorFree(values_);
    orsel2_vectorFree(short_values_);
  }
  const orsel2_connection c_ = Fake<orsel2_connection>();
  const orsel2_tag tags_[2] = {Fake<orsel2_tag>(), Fake<orsel2_tag>()};
  const orsel2_tag holey_[2] = {Fake<orsel2_tag>(), nullptr};
  orsel2_vector values_ = nullptr;
  orsel2_vector short_values_ = nullptr;
  orsel2_vector out_[3] = {};
};

TEST_F(DataArgumentsTest, ReadCurrent) {
  EXPECT_EQ(orsel2_connectionReadCurrentData(nullptr, tags_, 2, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadCurrentData(c_, nullptr, 2, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadCurrentData(c_, tags_, 2, nullptr), kInvalid);
  EXPECT_EQ(orsel2_connectionReadCurrentData(c_, tags_, 0, out_), kInvalid);
  EXPECT_EQ(orsel2_connectionReadCurrentData(c_, holey_, 2, out_), kInvalid);
  EXPECT_EQ(out_[0], nullptr);
}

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
}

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
}

TEST_F(DataArgumentsTest, WriteHistoricalChecksTheFirstValueVector) {
  const orsel2_vector good[2] = {values_, values_};
  // A bad vector at step 0 ends the call before any node is called; later steps are covered
  // against a real connection.
  const orsel2_vector first_null[2] = {nullptr, values_};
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

TEST_F(DataArgumentsTest, NodeBatchCalls) {
  const auto n = Fake<orsel2_node>();
  uint32_t start = 5, stop = 5;
  EXPECT_EQ(orsel2_nodeGetActiveBatches(nullptr, 0, 10, out_), kInvalid);
  EXPECT_EQ(orsel2_nodeGetActiveBatches(n, -1, 10, out_), kInvalid);
  EXPECT_EQ(orsel2_nodeGetActiveBatches(n, 0, -1, out_), kInvalid);
  EXPECT_EQ(orsel2_nodeGetActiveBatches(n, 11, 10, out_), kInvalid);
  EXPECT_EQ(orsel2_nodeGetActiveBatches(n, 0, 10, nullptr), kInvalid);
  EXPECT_EQ(orsel2_nodeGetBatchTimes(nullptr, "B1", 0, &start, &stop), kInvalid);
  EXPECT_EQ(orsel2_nodeGetBatchTimes(n, nullptr, 0, &start, &stop), kInvalid);
  EXPECT_EQ(orsel2_nodeGetBatchTimes(n, "B1", -1, &start, &stop), kInvalid);
  EXPECT_EQ(orsel2_nodeGetBatchTimes(n, "B1", 0, nullptr, &stop), kInvalid);
  EXPECT_EQ(orsel2_nodeGetBatchTimes(n, "B1", 0, &start, nullptr), kInvalid);
  EXPECT_EQ(start, 5u);
}

TEST(ConfigurationArgumentsTest, NullsStartNothing) {
  orsel2_string name = nullptr;
  EXPECT_EQ(orsel2_updateConfiguration(nullptr, &name), kInvalid);
  EXPECT_EQ(orsel2_updateConfiguration("Plant", nullptr), kInvalid);
  EXPECT_EQ(name, nullptr);
}

}  // namespace
