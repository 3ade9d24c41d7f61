/*
 * Hands the arguments after the program name to the command line.
 */
#include "CommandLine/CommandLine.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return tunewright::cli::run(arguments);
}
