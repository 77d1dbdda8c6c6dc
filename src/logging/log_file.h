// Opening a log file for one entry, rotating it to ".bak" when it has grown past its limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_ops.h"

namespace dalvex {

// When the file is strictly larger than `size_limit` bytes, replaces "<path>.bak" with it and
// starts a new file with a banner. Failures of the size query, delete and rename are ignored.
// Nothing is returned when the file cannot be opened.
std::optional<platform::AppendFile> OpenLogWithRotation(std::int64_t size_limit,
                                                        const std::string& path);

}  // namespace dalvex
