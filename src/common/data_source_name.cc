#include "common/data_source_name.h"

#include <fmt/format.h>

#include "common/utf8_text.h"

namespace dalvex {

std::optional<std::string> DataSourceNameProblem(std::string_view name) {
  if (name.size() > kMaxDataSourceNameBytes) {
    return fmt::format("The data-source name is {} bytes long; at most {} are allowed.",
                       name.size(), kMaxDataSourceNameBytes);
  }
  // A name that is no text would be changed on its way through UTF-16, into another data
  // source's name.
  if (std::optional<std::string> problem = InvalidUtf8Problem(name))
    return fmt::format("The data-source name is not valid UTF-8 text ({}).", *problem);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c == '\\') {
      return fmt::format("The data-source name may not contain \"{}\" (at position {}).",
                         static_cast<char>(c), i + 1);
    }
    if (c < 0x20 || c == 0x7F) {
      return fmt::format(
          "The data-source name may not contain the control character 0x{:02X} (at position {}).",
          c, i + 1);
    }
  }
  // With "/" refused, any ".." could only ever be a piece of a path: refused as a whole.
  if (const std::size_t dots = name.find(".."); dots != std::string_view::npos) {
    return fmt::format("The data-source name may not contain \"..\" (at position {}).", dots + 1);
  }
  return std::nullopt;
}

}  // namespace dalvex
