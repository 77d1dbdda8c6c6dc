// CredentialsDialog: the dialog that asks for the database user name and password of a data
// source, with its buttons' behaviour, whatever front end shows it.
#pragma once

#include <string>

#include "config/user_interface.h"

namespace dalvex {

class OrselUtl;

class CredentialsDialog {
 public:
  // `utl` names the data source and its files; both must outlive the dialog.
  CredentialsDialog(const OrselUtl& utl, UserInterface& ui) : utl_(utl), ui_(ui) {}

  // Shows the dialog with the fields pre-filled from `user_name` and `password`; true when it
  // ended with OK, which has put the configuration file's path on the clipboard and the
  // entries into the two arguments.
  bool DoModal(std::string& user_name, std::string& password);

  // "<data source> - ODBC Data Source Credentials"
  std::string Caption() const;

  // View Log: opens the log file when something is there; otherwise (or when it cannot be
  // opened) puts its path on the clipboard and says so.
  void OnViewLog();

 private:
  const OrselUtl& utl_;
  UserInterface& ui_;
};

}  // namespace dalvex
