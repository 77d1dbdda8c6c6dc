// orsel-cli: a command-line host for Orsel plug-ins.
#include <unistd.h>

#include <iostream>

#include "app.h"

int main(int argc, char** argv) {
  return orsel_cli::RunOrselCli(argc, argv, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
}
