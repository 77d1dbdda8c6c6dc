/*
 * Checks how node definitions are read from and written to XML settings elements.
 * ForEachDefinition hands each child with the given name to a callback. When the callback throws a
 * standard exception, it logs the element and the message and moves on to the next element. Any
 * other exception stops the loop and reaches the caller. A write followed by a read must give back
 * equal lists, with no log entries and no calls to the error callback.
 */
#include "config/node_definitions.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace dalvex {
namespace {

// Stores each log call as one "level context message" string, dropping the fourth argument, so a
// test can compare whole entries.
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
  std::vector<std::string> read;
  ForEachDefinition(*document.RootElement(), "BatchNode", log,
                    [&](const tinyxml2::XMLElement& element) {
                      const std::string view = element.Attribute("ViewName");
                      if (view == "Bad") throw std::length_error("too long");
                      read.push_back(view);
                    });
  // The Other element never reaches the callback, so only A and C are collected.
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1], "C");
  // The entry has level 2, then the context, then the element printed as XML with a trailing
  // newline, then the exception text.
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
  tinyxml2::XMLElement* settings = document.NewElement("settings");
  document.InsertEndChild(settings);
  DefinitionLists written;
  std::get<std::vector<BatchNodeDefinition>>(written).push_back({"V", "B", "S", "E", "F", "1|2"});
  std::get<std::vector<BatchDataViewDefinition>>(written).push_back(
      {"V", "B", "T", "Val", "F1|F2", "Time", -3});
  std::get<std::vector<DiscreteNodeDefinition>>(written).push_back(
      {"N", "V", "L", "B", "T", "Tag", "Val"});
  WriteDefinitions(written, *settings, document);

  RecordingLogger log;
  DefinitionLists read;
  // This error callback fails the test if it is called, since written elements should always read
  // back without complaint.
  ReadDefinitions(
      *settings, log,
      [](const tinyxml2::XMLElement&, std::string message) { ADD_FAILURE() << message; }, read);
  EXPECT_EQ(read, written);
  EXPECT_TRUE(log.entries.empty());
}

}  // namespace
}  // namespace dalvex
