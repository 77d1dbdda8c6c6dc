// Fuzz target: arbitrary bytes as the configuration file of a data source. What loads must
// save and load again to the same file; what does not must fail with one of the loader's own
// errors. Crashes, leaks and undefined behaviour are the sanitizers' to find.
#include <cstdint>
#include <regex>
#include <stdexcept>
#include <string>

#include "common/orsel_error.h"
#include "config/configuration.h"
#include "fuzz_failure.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  dalvex::testing::FuzzFailure("configuration_fuzz", what);
}

// The saved file without its save stamp, with line ends as the parser reads them: a carriage
// return inside a value is written as it is and read back as a line feed.
std::string Comparable(const std::string& xml) {
  static const std::regex kStamp(R"(lastSavedAt="[^"]*")");
  static const std::regex kCarriageReturn("\r\n?");
  return std::regex_replace(std::regex_replace(xml, kStamp, ""), kCarriageReturn, "\n");
}

std::string SaveAndRead(dalvex::Configuration& configuration) {
  configuration.Save();
  return dalvex::testing::ReadFile(configuration.ConfigurationFilePath());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One data folder for the whole run, removed at exit.
  static const dalvex::testing::ScopedDataFolder folder;
  static const std::string path =
      dalvex::platform::JoinPath(dalvex::platform::DataFolder(), "Dalvex_Fuzz.xml");
  dalvex::testing::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));

  std::string first;
  try {
    dalvex::Configuration loaded("Fuzz");
    first = SaveAndRead(loaded);
  } catch (const dalvex::orsel_error& error) {
    if (std::string(error.what()).rfind("The configuration file could not be loaded. ", 0) != 0)
      Fail(std::string("unexpected error: ") + error.what());
    return 0;
  } catch (const std::invalid_argument& error) {
    // Credentials that are not hex text.
    const std::string message = error.what();
    if (message != "odd length" && message != "invalid hex digit")
      Fail("unexpected invalid argument: " + message);
    return 0;
  }
  dalvex::Configuration reloaded("Fuzz");
  const std::string second = SaveAndRead(reloaded);
  if (Comparable(first) != Comparable(second))
    Fail("a saved file loads to different fields:\n" + first + "\n---\n" + second);
  return 0;
}
