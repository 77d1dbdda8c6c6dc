/*
 * Runs the credentials dialog and messages as line prompts on a terminal opened once at
 * construction, and writes to standard error when none opened. AskField gives each field its keep,
 * clear or replace rule. RunCredentialsDialog asks for the user name, then the password, then
 * loops on the button choice. Clipboard and file opening go outside through the terminal's escape
 * sequence and programs found by platform::FindProgram.
 */
#include "config/terminal_user_interface.h"

#include <fmt/format.h>

#include <cstdio>

#include "common/base64.h"
#include "platform/programs.h"

namespace dalvex {

TerminalUserInterface::TerminalUserInterface() : terminal_(platform::Terminal::Open()) {}

std::optional<std::string> TerminalUserInterface::AskField(const char* label,
                                                           const std::string& value, bool hidden) {
  // The hint shows a stored hidden value only as "stored", never its text. A visible one appears
  // in full, e.g. "Username [scada; Enter keeps it, - clears it]: ". An empty value gets no hint.
  const std::string shown = value.empty() ? std::string()
                            : hidden      ? " [stored; Enter keeps it, - clears it]"
                                     : fmt::format(" [{}; Enter keeps it, - clears it]", value);
  std::optional<std::string> line =
      terminal_->ReadLine(fmt::format("{}{}: ", label, shown), /*echo=*/!hidden);
  // End of input makes RunCredentialsDialog return false, so it counts as Cancel.
  if (!line) return std::nullopt;
  if (line->empty()) return value;
  if (*line == "-") return std::string();
  return line;
}

bool TerminalUserInterface::RunCredentialsDialog(CredentialsDialogView& view) {
  if (!terminal_) {
    std::fprintf(stderr, "%s: no terminal to ask for the credentials on; nothing was changed.\n",
                 view.caption.c_str());
    return false;
  }
  terminal_->Write(fmt::format("{}\n{}\n\n{}\n{}\n\n", view.caption,
                               std::string(view.caption.size(), '='), view.explanation, view.note));
  const std::optional<std::string> user_name = AskField("Username", view.user_name, false);
  if (!user_name) return false;
  const std::optional<std::string> password = AskField("Password", view.password, true);
  if (!password) return false;
  // Repeats until OK, Cancel or end of input. View Log, and any answer not recognised, come back
  // to this prompt.
  for (;;) {
    const std::optional<std::string> choice =
        terminal_->ReadLine("OK, Cancel or View Log? [O/c/l]: ", /*echo=*/true);
    if (!choice) return false;
    // Enter chooses OK, the default button.
    if (choice->empty() || *choice == "o" || *choice == "O" || *choice == "ok") {
      // on_ok runs before the entries are written into the view, so it still sees the pre-filled
      // user name and password.
      view.on_ok();
      view.user_name = *user_name;
      view.password = *password;
      return true;
    }
    // Only the single letters cancel; a longer answer such as "cancel" is asked again.
    if (*choice == "c" || *choice == "C") return false;
    if (*choice == "l" || *choice == "L") view.view_log();
  }
}

void TerminalUserInterface::ShowMessage(MessageIcon icon, std::string_view text) {
  const std::string message =
      fmt::format("\n{}{}\n", icon == MessageIcon::kError ? "Error: " : "", text);
  if (terminal_) {
    terminal_->Write(message);
  } else {
    std::fputs(message.c_str(), stderr);
  }
}

void TerminalUserInterface::CopyToClipboard(std::string_view text) {
  // Most terminal emulators put this on the clipboard of the machine the person sits at, also
  // over ssh.
  if (terminal_) terminal_->Write(fmt::format("\x1B]52;c;{}\x07", Base64Encode(text)));
  const std::string input(text);
  // Wayland comes first. When wl-copy is found, xclip is not tried; without wl-copy, an X display
  // is tried next.
  if (platform::HasWaylandDisplay()) {
    if (const std::optional<std::string> program = platform::FindProgram("wl-copy")) {
      // `input` is passed to the clipboard program as its input.
      platform::RunProgram(*program, {}, input);
      return;
    }
  }
  if (platform::HasXDisplay()) {
    if (const std::optional<std::string> program = platform::FindProgram("xclip"))
      platform::RunProgram(*program, {"-selection", "clipboard"}, input);
  }
}

bool TerminalUserInterface::OpenWithAssociatedProgram(const std::string& path) {
  if (platform::HasDisplay()) {
    if (const std::optional<std::string> program = platform::FindProgram("xdg-open"))
      return platform::RunProgram(*program, {path}) == 0;
  }
  // Without a display or xdg-open, printing the path counts as success, since the person can open
  // it by hand.
  ShowMessage(MessageIcon::kInformation, fmt::format("The log file is {}", path));
  return true;
}

}  // namespace dalvex
