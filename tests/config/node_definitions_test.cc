#include "config/node_definitions.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace dalvex {
namespace {

class RecordingLogger : public ILogger {
 public:
  void Log(std::int32_t level, std::string_view message, std::string_view context,
           std::string_view) override {
    entries.push_back(std::to_string(level) + " " + std::string(context) + " " +
                      std::string(message));
  }
  std::vector<std::string> entries;
};

TEST(NodeDefinitionsTest, AnElementThatFailsToReadIsLoggedAndSkipped) {
  tinyxml2::XMLDocument document;
  ASSERT_EQ(document.Parse(R"(<settings>
      <BatchNode ViewName="A"/><BatchNode ViewName="Bad"/><Other/><BatchNode ViewName="C"/>
      </settings>)"),
            tinyxml2::XML_SUCCESS);
  RecordingLogger log;
  std::vector<BatchNodeDefinition> read;
  ForEachDefinition(*document.RootElement(), "BatchNode", log,
                    [&](const tinyxml2::XMLElement& element) {
                      BatchNodeDefinition record = ReadBatchNodeDefinition(element);
                      if (record.view_name == "Bad") throw std::length_error("too long");
                      read.push_back(record);
                    });
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].view_name, "C");
  EXPECT_EQ(log.entries,
            (std::vector<std::string>{"2 Configuration::Configuration The element <BatchNode "
                                      "ViewName=\"Bad\"/>\n is invalid: too long"}));

  // Anything that is not a standard exception ends the reading.
  EXPECT_THROW(ForEachDefinition(*document.RootElement(), "BatchNode", log,
                                 [](const tinyxml2::XMLElement&) { throw 42; }),
               int);
}

TEST(NodeDefinitionsTest, WrittenElementsReadBackToTheSameRecords) {
  tinyxml2::XMLDocument document;
  const BatchNodeDefinition batch{"V", "B", "S", "E", "F", "1|2"};
  const BatchDataViewDefinition view{"V", "B", "T", "Val", "F1|F2", "Time", -3};
  const DiscreteNodeDefinition discrete{"N", "V", "L", "B", "T", "Tag", "Val"};
  EXPECT_EQ(ReadBatchNodeDefinition(*WriteBatchNodeDefinition(batch, document)), batch);
  EXPECT_EQ(ReadBatchDataViewDefinition(*WriteBatchDataViewDefinition(view, document)), view);
  EXPECT_EQ(ReadDiscreteNodeDefinition(*WriteDiscreteNodeDefinition(discrete, document)), discrete);
}

}  // namespace
}  // namespace dalvex
