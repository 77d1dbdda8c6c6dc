// Dalvex.Config: runs the configuration update flow for the data source named on its command
// line. Its arguments are joined with single spaces, so that a name with spaces arrives whole
// however it was passed.
#include <boost/locale/encoding_errors.hpp>
#include <boost/locale/encoding_utf.hpp>
#include <iostream>
#include <string>

#include "orsel2.h"

int main(int argc, char** argv) {
  std::string name;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) name += ' ';
    name += argv[i];
  }
  std::u16string text;
  try {
    // A byte that is no character is refused, not skipped: skipping it would name another
    // data source, whose credentials would then be written.
    text = boost::locale::conv::utf_to_utf<char16_t>(name, boost::locale::conv::stop);
  } catch (const boost::locale::conv::conversion_error&) {
    std::cerr << "Dalvex.Config: the data-source name is not valid UTF-8 text; nothing was "
                 "changed.\n";
    return 1;
  }
  UpdateODBCConfigurationW(nullptr, nullptr, reinterpret_cast<const orsel2_char16*>(text.c_str()),
                           0);
  return 0;
}
