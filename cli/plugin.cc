/*
 * Loads an Orsel plug-in with dlopen and wraps its C interface. The constructor resolves every
 * function listed in ORSEL_CLI_FUNCTIONS, fails with a list of all that are missing, then calls
 * initialize; the destructor calls uninitialize. TakeString and TakeVector copy plug-in strings
 * and vectors into C++ values and free the plug-in's object on every path, including a throw.
 * MakeVector builds a plug-in vector and passes ownership to its caller. A result other than OK
 * becomes a CallFailure, whose Reason gives a short message by which failed tags are grouped.
 */
#include "plugin.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <filesystem>
#include <memory>

// The library folder relative to the bin folder in an install; the build defines it.
#ifndef ORSEL_CLI_LIBDIR_FROM_BINDIR
#define ORSEL_CLI_LIBDIR_FROM_BINDIR "../lib"
#endif

namespace orsel_cli {
namespace {

// Frees a string or vector object however the scope ends.
template <typename Handle, typename Free>
auto Owned(Handle handle, Free free) {
  // The deleter keeps the plug-in's free function, so the unique_ptr calls it on the handle when
  // it goes out of scope.
  auto deleter = [free](Handle h) { free(h); };
  return std::unique_ptr<std::remove_pointer_t<Handle>, decltype(deleter)>(handle, deleter);
}

}  // namespace

std::string ResultCodeText(orsel2_result code) {
  switch (code) {
    case ORSEL2_OK:
      return "0 (OK)";
    case ORSEL2_FAILED:
      return "1 (failed)";
    case ORSEL2_INVALID_ARGUMENT:
      return "2 (invalid argument)";
    case ORSEL2_NOT_IMPLEMENTED:
      return "3 (not implemented)";
    case ORSEL2_BUFFER_TOO_SMALL:
      return "4 (buffer too small)";
    default:
      // A code outside those listed is still printed, with its number.
      return fmt::format("{} (not a result code of orsel2.h)", code);
  }
}

CallFailure::CallFailure(std::string call, orsel2_result code, std::string log_path,
                         std::vector<LogEntry> entries, std::string error)
    : Failure(fmt::format("{} returned {}", call, ResultCodeText(code))),
      call_(std::move(call)),
      code_(code),
      log_path_(std::move(log_path)),
      entries_(std::move(entries)),
      error_(std::move(error)) {}

std::string CallFailure::Reason() const {
  // Keeps the first line of the plug-in's error. For "column x does not exist; " the trailing ";"
  // and spaces go, leaving "column x does not exist".
  std::string reason = error_.substr(0, error_.find('\n'));
  // psqlODBC ends its first line with a ";" before the statement.
  while (!reason.empty() && (reason.back() == ';' || reason.back() == ' ')) reason.pop_back();
  // Without an error text, the call and its result code serve as the reason.
  return reason.empty() ? what() : reason;
}

void Check(orsel2_result code, std::string_view call) {
  // A failure from Check carries no log path and no log entries.
  if (code != ORSEL2_OK) throw CallFailure(std::string(call), code, "", {});
}

Plugin::Plugin(std::string path) : path_(std::move(path)) {
  // RTLD_NOW makes an unresolved symbol fail the load here rather than at its first call;
  // RTLD_LOCAL keeps the plug-in's symbols from resolving symbols of later loads.
  handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    throw Failure(fmt::format("cannot load the plug-in {}: {} (--plugin PATH names another)", path_,
                              why != nullptr ? why : "unknown reason"));
  }
  std::vector<std::string> missing;
  // Casts the symbol to the pointer type of the api_ member it is stored in, and collects each
  // missing name, so one error can list them all.
  const auto resolve = [&](auto& function, const char* name) {
    function =
        reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle_, name));
    if (function == nullptr) missing.emplace_back(name);
  };
#define ORSEL_CLI_RESOLVE(name) resolve(api_.name, "orsel2_" #name);
  // Expands to one resolve call per function in the list, each named with the "orsel2_" prefix.
  ORSEL_CLI_FUNCTIONS(ORSEL_CLI_RESOLVE)
#undef ORSEL_CLI_RESOLVE
  if (!missing.empty()) {
    throw Failure(
        fmt::format("{} is not an Orsel plug-in: it lacks {}", path_, fmt::join(missing, ", ")));
  }
  // Initialize runs only once every function has been found.
  Check(api_.initialize(), "orsel2_initialize()");
}

Plugin::~Plugin() {
  if (api_.uninitialize != nullptr) api_.uninitialize();
}

std::string Plugin::Identity() const {
  orsel2_string identity = nullptr;
  Check(api_.getIdentity(&identity), "orsel2_getIdentity(identity)");
  return TakeString(identity);
}

std::string Plugin::LastError() const {
  orsel2_string error = nullptr;
  // Returns empty rather than throwing when the plug-in cannot give its error text.
  if (api_.getLastError(&error) != ORSEL2_OK) return "";
  try {
    return TakeString(error);
  } catch (const Failure&) {
    return "";
  }
}

std::string Plugin::TakeString(orsel2_string string) const {
  // The string is freed even when a Check below throws.
  const auto owned = Owned(string, api_.stringFree);
  uint32_t size = 0;
  // Asks for the size with no buffer. The code takes OK to mean nothing needs copying, an empty
  // string, and BUFFER_TOO_SMALL to leave the needed size in `size`.
  const orsel2_result code = api_.stringCopy(string, nullptr, &size);
  if (code == ORSEL2_OK) return "";
  if (code != ORSEL2_BUFFER_TOO_SMALL) Check(code, "orsel2_stringCopy(string, null, 0)");
  std::string text(size, '\0');
  Check(api_.stringCopy(string, text.data(), &size),
        fmt::format("orsel2_stringCopy(string, buffer, {})", text.size()));
  // Trims the buffer to the size the second copy reports.
  text.resize(size);
  return text;
}

std::vector<Value> Plugin::TakeVector(orsel2_vector vector) const {
  const auto owned = Owned(vector, api_.vectorFree);
  uint32_t length = 0;
  Check(api_.vectorGetLength(vector, &length), "orsel2_vectorGetLength(vector)");
  std::vector<Value> values;
  values.reserve(length);
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t type = 0;
    Check(api_.vectorGetType(vector, i, &type), fmt::format("orsel2_vectorGetType(vector, {})", i));
    switch (type) {
      case ORSEL2_TYPE_FLOAT: {
        float value = 0;
        Check(api_.vectorGetFloat(vector, i, &value),
              fmt::format("orsel2_vectorGetFloat(vector, {})", i));
        values.emplace_back(value);
        break;
      }
      case ORSEL2_TYPE_STRING: {
        orsel2_string text = nullptr;
        Check(api_.vectorGetString(vector, i, &text),
              fmt::format("orsel2_vectorGetString(vector, {})", i));
        // TakeString also frees the element's string.
        values.emplace_back(TakeString(text));
        break;
      }
      case ORSEL2_TYPE_NULL:
        values.emplace_back(std::monostate{});
        break;
      // A type this code cannot map is a Failure rather than a guessed value.
      default:
        throw Failure(
            fmt::format("orsel2_vectorGetType(vector, {}) gave type {}, which orsel2.h "
                        "does not define",
                        i, type));
    }
  }
  return values;
}

orsel2_vector Plugin::MakeVector(const std::vector<Value>& values) const {
  orsel2_vector vector = nullptr;
  Check(api_.vectorCreate(static_cast<uint32_t>(values.size()), &vector),
        fmt::format("orsel2_vectorCreate({})", values.size()));
  // Frees the vector if any set fails; release on success hands it to the caller, who must free
  // it.
  auto owned = Owned(vector, api_.vectorFree);
  for (uint32_t i = 0; i < values.size(); ++i) {
    const Value& value = values[i];
    if (const float* number = std::get_if<float>(&value)) {
      Check(api_.vectorSetFloat(vector, i, *number),
            fmt::format("orsel2_vectorSetFloat(vector, {}, {})", i, FloatText(*number)));
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      Check(api_.vectorSetString(vector, i, text->c_str()),
            fmt::format("orsel2_vectorSetString(vector, {}, \"{}\")", i, *text));
    } else {
      Check(api_.vectorSetNull(vector, i), fmt::format("orsel2_vectorSetNull(vector, {})", i));
    }
  }
  return owned.release();
}

std::string DefaultPluginPath() {
  std::error_code error;
  // /proc/self/exe names this executable on Linux; without it, the bare library name leaves the
  // search to dlopen.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "libdalvex.so";
  // The build tree keeps the plug-in in ../lib; an install in its library folder, which is a
  // multiarch one below /usr.
  const std::filesystem::path build = self.parent_path() / ".." / "lib" / "libdalvex.so";
  const std::filesystem::path installed =
      self.parent_path() / ORSEL_CLI_LIBDIR_FROM_BINDIR / "libdalvex.so";
  // The build tree's path wins unless only the installed one exists; when neither exists, the
  // build path is returned and the load error names it.
  const bool only_installed =
      !std::filesystem::exists(build, error) && std::filesystem::exists(installed, error);
  return (only_installed ? installed : build).lexically_normal().string();
}

}  // namespace orsel_cli
