/*
 * Implements the scratch folders and scoped environment variables declared in its header, plus
 * helpers to read, write and test for whole files. ScopedDataFolder builds its TempFolder first
 * and then a ScopedEnv that points DALVEX_COMMON_APPDATA at it. As a result, the variable is
 * restored before the folder is removed.
 */
#include "support/temp_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dalvex::testing {

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/dalvex-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so pattern then holds the name of the created
  // folder.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Adding owner permissions first lets remove_all enter and delete folders a test left unreadable
  // or unwritable. Errors are ignored so the destructor cannot throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // old_ stays empty when the variable was unset, so the destructor unsets it again.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  Apply(value);
}

ScopedEnv::~ScopedEnv() { Apply(old_); }

void ScopedEnv::Apply(const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
  // tzset makes later local-time conversions use the new TZ value.
  if (name_ == "TZ") ::tzset();
}

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// folder_ is declared before env_, so its path exists by the time env_ is initialised with it.
ScopedDataFolder::ScopedDataFolder() : env_("DALVEX_COMMON_APPDATA", folder_.path()) {}

std::string ScopedDataFolder::data() const { return common() + "/Brannik/Orsel"; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace dalvex::testing
