#include "data_source_log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/ascii_digit.h"
#include "common/password_mask.h"
#include "platform/file_ops.h"

namespace orsel_cli {
namespace {

constexpr std::array<std::string_view, 5> kLevels = {"Critical", "Error", "Warning", "Information",
                                                     "Debug"};

// "[YYYY-MM-DD HH:MM:SS.mmm+HH:MM]" is 31 characters; checks the shape, not the calendar.
bool IsStamp(std::string_view text) {
  constexpr std::string_view kShape = "[0000-00-00 00:00:00.000+00:00]";
  if (text.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char want = kShape[i];
    const char got = text[i];
    if (want == '0'   ? !dalvex::IsAsciiDigit(got)
        : want == '+' ? got != '+' && got != '-'
                      : got != want)
      return false;
  }
  return true;
}

// The entry that `line` starts, without its message; nothing when it starts none.
std::optional<LogEntry> ParseFirstLine(std::string_view line) {
  if (!IsStamp(line)) return std::nullopt;
  LogEntry entry;
  entry.time = std::string(line.substr(1, 29));
  std::string_view rest = line.substr(31);
  constexpr std::string_view kThread = " [TID:";
  if (rest.substr(0, kThread.size()) != kThread) return std::nullopt;
  rest.remove_prefix(kThread.size());
  const std::size_t thread_end = rest.find("] [");
  if (thread_end == std::string_view::npos || thread_end == 0) return std::nullopt;
  for (char c : rest.substr(0, thread_end))
    if (!dalvex::IsAsciiDigit(c)) return std::nullopt;
  rest.remove_prefix(thread_end + 3);
  const std::size_t level_end = rest.find(']');
  if (level_end == std::string_view::npos) return std::nullopt;
  entry.level = std::string(rest.substr(0, level_end));
  if (LevelRank(entry.level) < 0) return std::nullopt;
  rest.remove_prefix(level_end + 1);
  if (rest.empty()) return entry;
  // " [context] [detail]": the writer brackets each without escaping, so the first "] ["
  // is taken as the border; a lone bracket pair is the context.
  if (rest.size() < 3 || rest.substr(0, 2) != " [" || rest.back() != ']') return std::nullopt;
  const std::string_view inner = rest.substr(2, rest.size() - 3);
  const std::size_t border = inner.find("] [");
  if (border == std::string_view::npos) {
    entry.context = std::string(inner);
  } else {
    entry.context = std::string(inner.substr(0, border));
    entry.detail = std::string(inner.substr(border + 3));
  }
  return entry;
}

void FinishMessage(LogEntry& entry) {
  std::string& m = entry.message;
  while (!m.empty() && m.back() == '\n') m.pop_back();
  // A log written by another build of the plug-in may quote a connection string in clear.
  m = dalvex::HidePasswordAttributes(m);
}

std::optional<struct stat> StatOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// The log's files as the plug-in writes them: a link at their names is not followed.
std::optional<struct stat> LogStatOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// Only a regular file is read, as only such a file is written: a link or a FIFO that someone
// put at the log's name would show another file, or keep orsel-cli waiting for ever.
std::string ReadFrom(const std::string& path, std::int64_t offset) {
  std::string refusal;
  const int fd = dalvex::platform::OpenRegularFile(path, O_RDONLY, refusal);
  if (fd < 0) return "";
  std::string text;
  if (::lseek(fd, offset, SEEK_SET) == offset) {
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace

DataSourceFiles FilesOf(std::string_view data_source) {
  const char* common = std::getenv("DALVEX_COMMON_APPDATA");
  std::string folder = common != nullptr && *common != '\0' ? common : "/var/lib";
  if (folder.back() != '/') folder += '/';
  folder += "Brannik/Orsel";
  const std::string name = data_source.empty() ? "Default" : std::string(data_source);
  return {name, folder, fmt::format("{}/Dalvex_{}.xml", folder, name),
          fmt::format("{}/Dalvex_{}.log", folder, name)};
}

std::vector<std::string> DataSourceNames() {
  constexpr std::string_view kPrefix = "Dalvex_";
  constexpr std::string_view kSuffix = ".xml";
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(FilesOf("").folder, error)) {
    const std::string file = entry.path().filename().string();
    if (file.size() > kPrefix.size() + kSuffix.size() && file.starts_with(kPrefix) &&
        file.ends_with(kSuffix))
      names.push_back(file.substr(kPrefix.size(), file.size() - kPrefix.size() - kSuffix.size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool FileExists(const std::string& path) { return StatOf(path).has_value(); }

int LevelRank(std::string_view level) {
  for (std::size_t i = 0; i < kLevels.size(); ++i)
    if (kLevels[i] == level) return static_cast<int>(i);
  return -1;
}

bool IsProblem(const LogEntry& entry) {
  const int rank = LevelRank(entry.level);
  return rank >= 0 && rank <= LevelRank("Warning");
}

std::vector<LogEntry> ParseLogEntries(std::string_view text) {
  std::vector<LogEntry> entries;
  bool in_entry = false;
  bool first_message_line = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (std::optional<LogEntry> entry = ParseFirstLine(line)) {
      if (in_entry) FinishMessage(entries.back());
      entries.push_back(std::move(*entry));
      in_entry = true;
      first_message_line = true;
      continue;
    }
    if (!in_entry) continue;
    std::string& message = entries.back().message;
    if (!first_message_line) message += '\n';
    message += line;
    first_message_line = false;
  }
  if (in_entry) FinishMessage(entries.back());
  return entries;
}

std::string FormatLogEntry(const LogEntry& entry) {
  std::string text = fmt::format("{} [{}]", entry.time, entry.level);
  if (!entry.context.empty()) text += fmt::format(" [{}]", entry.context);
  if (!entry.detail.empty()) text += fmt::format(" [{}]", entry.detail);
  std::string_view message = entry.message;
  while (true) {
    const std::size_t end = message.find('\n');
    text += fmt::format("\n    {}", message.substr(0, end));
    if (end == std::string_view::npos) break;
    message.remove_prefix(end + 1);
  }
  return text;
}

LogWatch::LogWatch(std::string path) : path_(std::move(path)) { Mark(); }

void LogWatch::Mark() {
  const std::optional<struct stat> info = LogStatOf(path_);
  existed_ = info.has_value();
  inode_ = info ? info->st_ino : 0;
  size_ = info ? static_cast<std::int64_t>(info->st_size) : 0;
}

std::vector<LogEntry> LogWatch::TakeNewEntries() {
  std::vector<LogEntry> entries;
  const std::optional<struct stat> now = LogStatOf(path_);
  std::int64_t start = 0;
  if (now && existed_ && now->st_ino == inode_ && now->st_size >= size_) {
    start = size_;
  } else {
    // Rotated (or truncated, or new): what was left of the old file went to ".bak". Each file
    // is split on its own, so that the note opening the new file joins no entry of the old.
    const std::optional<struct stat> backup = LogStatOf(path_ + ".bak");
    if (existed_ && backup && backup->st_ino == inode_)
      entries = ParseLogEntries(ReadFrom(path_ + ".bak", size_));
  }
  const std::string appended = now ? ReadFrom(path_, start) : std::string();
  for (LogEntry& entry : ParseLogEntries(appended)) entries.push_back(std::move(entry));
  // The mark moves to the end of what was read, not to the size now: entries another
  // process adds meanwhile are read next time.
  existed_ = now.has_value();
  inode_ = now ? now->st_ino : 0;
  size_ = start + static_cast<std::int64_t>(appended.size());
  return entries;
}

}  // namespace orsel_cli
