/*
 * Drives the credentials update. UpdateConfiguration checks the command-line name, builds the
 * Configuration and calls RunUpdateFlow. RunUpdateFlow fills a CredentialsDialog, saves on OK and
 * tells where the file is. Every exception of the whole flow ends as an error message.
 * ChooseUserInterface finds a factory by symbol in the GTK module beside this library and falls
 * back to the terminal front end.
 */
#include "config/update_flow.h"

#include <fmt/format.h>

#include <exception>

#include "common/data_source_name.h"
#include "common/orsel_error.h"
#include "config/configuration.h"
#include "config/credentials_dialog.h"
#include "config/terminal_user_interface.h"
#include "platform/paths.h"
#include "platform/programs.h"
#include "platform/shared_module.h"
#include "platform/utf16.h"

namespace dalvex {

void RunUpdateFlow(Configuration& configuration, UserInterface& ui) {
  CredentialsDialog dialog(configuration.Logger(), ui);
  // A password without its user name is not shown: both fields then start empty.
  std::string user_name, password;
  // The password is copied only together with a non-empty user name.
  if (!configuration.UserName().empty()) {
    user_name = configuration.UserName();
    password = configuration.Password();
  }
  if (!dialog.DoModal(user_name, password)) return;
  // The strings are moved; nothing reads them afterwards.
  configuration.SetCredentials(std::move(user_name), std::move(password));
  configuration.Save();
  ui.ShowMessage(MessageIcon::kInformation,
                 fmt::format("Open the file {} in a text editor to view or modify the settings. "
                             "This path has been copied to clipboard.\n\nRefer to the Orsel user "
                             "guide to learn how to set up your connection.",
                             configuration.ConfigurationFilePath()));
}

void UpdateConfiguration(std::u16string_view command_line, UserInterface& ui) noexcept {
  try {
    // Checked before any file is touched, as for an open. Skipping a lone surrogate would
    // make another data source's name of it.
    const std::optional<std::string> name = platform::ExactUtf8(command_line);
    // ExactUtf8 gives nothing when the text holds a lone surrogate.
    if (!name) throw orsel_error("The data-source name is not valid UTF-16 text.");
    if (std::optional<std::string> problem = DataSourceNameProblem(*name))
      throw orsel_error(*problem);
    Configuration configuration(*name);
    RunUpdateFlow(configuration, ui);
  } catch (const std::exception& error) {
    // ShowMessage may itself throw, and an exception escaping this noexcept function would end the
    // program.
    try {
      ui.ShowMessage(
          MessageIcon::kError,
          fmt::format("An error occurred accessing the configuration file:\n\n{}", error.what()));
    } catch (...) {
      // Nothing is left to tell the user with.
    }
  } catch (...) {
  }
}

std::unique_ptr<UserInterface> ChooseUserInterface() {
  if (platform::HasDisplay()) {
    if (const std::optional<std::string> folder = platform::FolderOfThisModule()) {
      void* symbol = platform::LoadModuleSymbol(platform::JoinPath(*folder, "libdalvex-gtk.so"),
                                                kCreateGtkUserInterfaceSymbol);
      if (symbol != nullptr) {
        // The factory's pointer is owned by the unique_ptr from here on. A null result, meaning
        // GTK could not start, falls through to the terminal.
        UserInterface* gtk = reinterpret_cast<CreateGtkUserInterfaceFunction>(symbol)();
        if (gtk != nullptr) return std::unique_ptr<UserInterface>(gtk);
      }
    }
  }
  return std::make_unique<TerminalUserInterface>();
}

}  // namespace dalvex
