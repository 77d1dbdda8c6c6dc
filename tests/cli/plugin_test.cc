// The plug-in as orsel-cli loads it: by path, through dlopen, as any host does.
#include "plugin.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace orsel_cli {
namespace {

using dalvex::testing::TempFolder;
using dalvex::testing::WriteFile;

// Loads the plug-in from the path the build supplies and compares its identity text whole, so any
// change in the version or build number it reports fails here.
TEST(PluginTest, LoadsThePluginAndReadsItsIdentity) {
  Plugin plugin(DALVEX_PLUGIN_PATH);
  EXPECT_EQ(plugin.Identity(), "ODBC Orsel version 3.2.0 (Build 116)");
}

TEST(PluginTest, ValuesSurviveTheTripThroughVectorObjects) {
  Plugin plugin(DALVEX_PLUGIN_PATH);
  // One value of each kind a Value can hold: a float, the empty monostate that stands for null,
  // text with a non-ASCII letter, empty text kept apart from null, and negative zero.
  const std::vector<Value> values = {48.3f, std::monostate{}, std::string("Tür zu"), std::string(),
                                     -0.0f};
  // MakeVector followed by TakeVector must give back the same list in the same order; an empty
  // list must come back empty.
  EXPECT_EQ(plugin.TakeVector(plugin.MakeVector(values)), values);
  EXPECT_TRUE(plugin.TakeVector(plugin.MakeVector({})).empty());
}

// Returns the message of the Failure that the constructor throws, or an empty string when the file
// loads; a plug-in that loads is released again at the end of the try block.
std::string LoadFailure(const std::string& path) {
  try {
    Plugin plugin(path);
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

TEST(PluginTest, SaysWhyAFileIsNoPlugin) {
  TempFolder folder;
  // A file with a library's name but text inside, so that loading fails on its content and not
  // because the file is missing.
  WriteFile(folder.path() + "/text.so", "not a library\n");
  const std::string missing = LoadFailure(folder.path() + "/missing.so");
  EXPECT_NE(missing.find("cannot load the plug-in " + folder.path() + "/missing.so"),
            std::string::npos)
      << missing;
  EXPECT_NE(LoadFailure(folder.path() + "/text.so").find("cannot load the plug-in"),
            std::string::npos);
  // A real library that is not a plug-in: it lacks every function.
  const std::string other = LoadFailure(OTHER_LIBRARY_PATH);
  // The message lists each function the library lacks, starting with orsel2_initialize and
  // orsel2_uninitialize; find checks only the start of that list.
  EXPECT_NE(other.find("is not an Orsel plug-in: it lacks orsel2_initialize, orsel2_uninitialize"),
            std::string::npos)
      << other;
}

TEST(PluginTest, ResultCodesInWords) {
  // Codes 0 to 4 each have their own words; any other code, 5 here, gets the fallback text that
  // names orsel2.h.
  const std::pair<orsel2_result, const char*> cases[] = {{0, "0 (OK)"},
                                                         {1, "1 (failed)"},
                                                         {2, "2 (invalid argument)"},
                                                         {3, "3 (not implemented)"},
                                                         {4, "4 (buffer too small)"},
                                                         {5, "5 (not a result code of orsel2.h)"}};
  for (const auto& [code, text] : cases) EXPECT_EQ(ResultCodeText(code), text);
}

// Codes that the plug-in gives whatever the state of the library: a missing handle, and the
// discrete write, which it never implements.
TEST(PluginTest, AFailingCallNamesItselfAndItsCode) {
  Plugin plugin(DALVEX_PLUGIN_PATH);
  uint32_t count = 0;
  try {
    // Check throws CallFailure when the call returns anything but OK; its message joins the label,
    // the code and the code's words, and code() keeps the number.
    Check(plugin.api().connectionGetNumNodes(nullptr, &count),
          "orsel2_connectionGetNumNodes(null)");
    // Reached only when Check did not throw.
    ADD_FAILURE() << "no failure";
  } catch (const CallFailure& e) {
    EXPECT_EQ(std::string(e.what()),
              "orsel2_connectionGetNumNodes(null) returned 2 (invalid argument)");
    EXPECT_EQ(e.code(), ORSEL2_INVALID_ARGUMENT);
  }
  try {
    // Every argument is null or zero; the expected code is 3 whatever they are.
    Check(plugin.api().connectionWriteDiscreteData(nullptr, nullptr, 0, nullptr, 0, nullptr),
          "orsel2_connectionWriteDiscreteData()");
    ADD_FAILURE() << "no failure";
  } catch (const CallFailure& e) {
    EXPECT_EQ(std::string(e.what()),
              "orsel2_connectionWriteDiscreteData() returned 3 (not implemented)");
  }
}

}  // namespace
}  // namespace orsel_cli
