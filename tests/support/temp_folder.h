// Scratch folders and environment settings that tests set for one case and put back.
#pragma once

#include <optional>
#include <string>

namespace dalvex::testing {

// A fresh folder under $TMPDIR, removed with everything in it at the end of the scope.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sets an environment variable for the scope (unsets it when `value` is nothing), then puts the
// old value back. Setting "TZ" also re-reads the time zone.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const std::optional<std::string>& value);
  std::string name_;
  std::optional<std::string> old_;
};

// The value of an environment variable, empty when it is not set.
std::string EnvText(const char* name);

// Points the common application-data folder at its own temporary folder for the scope.
class ScopedDataFolder {
 public:
  ScopedDataFolder();
  const std::string& common() const { return folder_.path(); }
  // "<common>/Brannik/Orsel"
  std::string data() const;

 private:
  TempFolder folder_;
  ScopedEnv env_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);

}  // namespace dalvex::testing
