// Which data-source names may become file names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dalvex {

// The name is part of the names of the data source's files, so it must not lead out of the
// data folder or make a file name that a person cannot type.
inline constexpr std::size_t kMaxDataSourceNameBytes = 200;

// Why `name` cannot name a data source, as a sentence that names the offending character or
// piece; nothing when it can. Refused: "/" and "\", a ".." piece, control characters (below
// U+0020, and DEL), bytes that are not valid UTF-8 and more than kMaxDataSourceNameBytes
// bytes. The empty name is fine: it stands for "Default".
std::optional<std::string> DataSourceNameProblem(std::string_view name);

}  // namespace dalvex
