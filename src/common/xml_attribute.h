// Texts written into an attribute of a hand-made XML file (data-source files written by the
// demo, the tests and the benches).
#pragma once

#include <string>
#include <string_view>

namespace dalvex {

// `text` with &, <, > and " as entities, fit to stand between double quotes.
std::string XmlAttributeText(std::string_view text);

}  // namespace dalvex
