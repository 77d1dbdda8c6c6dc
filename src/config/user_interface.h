// The user interface of the configuration update flow: the credentials dialog, message boxes,
// the clipboard and opening a file with its associated program. Two front ends implement it:
// the terminal, built into the library, and GTK 3, a module of its own loaded when a display
// is there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dalvex {

// What the credentials dialog shows and returns. The front end lays it out; the flow decides
// what the buttons do.
struct CredentialsDialogView {
  std::string caption;             // "<data source> - ODBC Data Source Credentials"
  std::string explanation;         // the first text above the fields
  std::string note;                // the second text above the fields
  std::string user_name;           // in: the pre-filled field; out: what was entered
  std::string password;            // likewise, shown hidden
  std::function<void()> view_log;  // the View Log button; the dialog stays open
  std::function<void()> on_ok;     // called before the dialog closes with OK
};

enum class MessageIcon { kError, kInformation };

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // Runs the dialog modally; true when it ended with OK (the view then holds the entries).
  virtual bool RunCredentialsDialog(CredentialsDialogView& view) = 0;
  // A modal message; returns when the user has seen it.
  virtual void ShowMessage(MessageIcon icon, std::string_view text) = 0;
  // Puts `text` on the clipboard so that it outlives the flow where the platform allows.
  // Failures are silent.
  virtual void CopyToClipboard(std::string_view text) = 0;
  // Opens the file with the program the desktop associates with it; false when it could not.
  virtual bool OpenWithAssociatedProgram(const std::string& path) = 0;
};

// The symbol that the GTK module exports: a new front end, or null when GTK cannot start (no
// usable display).
inline constexpr const char* kCreateGtkUserInterfaceSymbol = "DalvexCreateGtkUserInterface";
using CreateGtkUserInterfaceFunction = UserInterface* (*)();

}  // namespace dalvex
