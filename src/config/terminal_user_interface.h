// TerminalUserInterface: the update flow on the controlling terminal, for machines without a
// display or without the GTK module.
#pragma once

#include <optional>

#include "config/user_interface.h"
#include "platform/terminal.h"

namespace dalvex {

// The dialog becomes prompts (the password read without echo) and a choice of OK, Cancel or
// View Log; messages are printed. The clipboard is set with the terminal's OSC 52 sequence, and
// with wl-copy or xclip where a display and the program are there. Without a terminal at all
// the dialog says so in one line on standard error and counts as cancelled.
class TerminalUserInterface final : public UserInterface {
 public:
  TerminalUserInterface();

  bool RunCredentialsDialog(CredentialsDialogView& view) override;
  void ShowMessage(MessageIcon icon, std::string_view text) override;
  void CopyToClipboard(std::string_view text) override;
  // With a display, xdg-open; without one, the path is printed for the person to open.
  bool OpenWithAssociatedProgram(const std::string& path) override;

 private:
  // Asks for a field: Enter keeps `value`, a single "-" clears it. Nothing at end of input.
  std::optional<std::string> AskField(const char* label, const std::string& value, bool hidden);

  std::optional<platform::Terminal> terminal_;
};

}  // namespace dalvex
