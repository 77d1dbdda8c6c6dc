// orsel-cli: a command-line host for Orsel plug-ins.
#include <iostream>

#include "app.h"

int main(int argc, char** argv) { return orsel_cli::RunOrselCli(argc, argv, std::cout, std::cerr); }
