// Finding and starting other programs, without a shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dalvex::platform {

// The path of `name` in one of `folders` or, when none holds it, on $PATH: the first regular
// file that may be executed. Nothing when there is none.
std::optional<std::string> FindProgram(std::string_view name,
                                       const std::vector<std::string>& folders = {});

// Starts `program` with `arguments` (argv[1...]) and waits for it to end. `input`, when given,
// is written to its standard input. Returns its exit status, or nothing when it could not be
// started or did not exit normally.
std::optional<int> RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                              const std::optional<std::string>& input = std::nullopt);

// Whether a graphical display is there for this process: a Wayland one ($WAYLAND_DISPLAY), an
// X one ($DISPLAY), either.
bool HasWaylandDisplay();
bool HasXDisplay();
inline bool HasDisplay() { return HasWaylandDisplay() || HasXDisplay(); }

}  // namespace dalvex::platform
