// The configuration update flow: ask for a data source's credentials, save them, and tell the
// administrator where the file is.
#pragma once

#include <memory>
#include <string_view>

#include "config/user_interface.h"

namespace dalvex {

class Configuration;

// Shows the credentials dialog, pre-filled only when a user name is stored. Cancel saves
// nothing; OK saves the entries (both empty: no stored credentials) and shows the path of the
// file, which OK has put on the clipboard. Throws what Configuration::Save throws.
void RunUpdateFlow(Configuration& configuration, UserInterface& ui);

// The whole flow for the data source named by `command_line` (UTF-16; empty: "Default"): builds
// its configuration, writing the default file when there is none, and runs the flow. A name
// that holds a lone surrogate is refused like any other bad name. Every failure is shown as a
// message box, never thrown.
void UpdateConfiguration(std::u16string_view command_line, UserInterface& ui) noexcept;

// The GTK front end when a display is there and the module beside this library loads, else
// the terminal.
std::unique_ptr<UserInterface> ChooseUserInterface();

}  // namespace dalvex
