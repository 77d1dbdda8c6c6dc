/*
 * Builds the content and button actions of the credentials dialog and hands them to the
 * UserInterface front end, which shows it. DoModal fills a view from the caller's two strings and
 * lets the front end run it. The edited fields are copied back only when the dialog ends with OK.
 * The View Log action falls back to the clipboard when the log cannot be opened.
 */
#include "config/credentials_dialog.h"

#include <fmt/format.h>

#include "logging/orsel_utl.h"
#include "platform/file_ops.h"

namespace dalvex {

std::string CredentialsDialog::Caption() const {
  return fmt::format("{} - {}", utl_.DataSourceName(), "ODBC Data Source Credentials");
}

bool CredentialsDialog::DoModal(std::string& user_name, std::string& password) {
  CredentialsDialogView view{
      .caption = Caption(),
      .explanation = "Provide the username and password for the database.",
      .note =
          "Leave blank if you are using Windows authentication or if the credentials are "
          "provided elsewhere, such as in the connection settings in 'ODBC Data Sources' in "
          "Windows.",
      .user_name = user_name,
      .password = password,
      .view_log = [this] { OnViewLog(); },
      .on_ok = [this] { ui_.CopyToClipboard(utl_.ConfigurationFilePath()); },
  };
  // On Cancel, or when the dialog is closed, both arguments keep the values they were passed. By
  // the time OK returns here, on_ok has already put the configuration file's path on the
  // clipboard.
  if (!ui_.RunCredentialsDialog(view)) return false;
  user_name = std::move(view.user_name);
  password = std::move(view.password);
  return true;
}

void CredentialsDialog::OnViewLog() {
  const std::string& log = utl_.LogFilePath();
  // A missing file skips the open attempt. An open that fails falls through to the same fallback.
  if (platform::PathExists(log) && ui_.OpenWithAssociatedProgram(log)) return;
  ui_.CopyToClipboard(log);
  ui_.ShowMessage(MessageIcon::kInformation,
                  "Log file not found, path to file copied to clipboard.");
}

}  // namespace dalvex
