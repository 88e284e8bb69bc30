#pragma once
// tropinets-maps: reads (and, with later subcommands, changes) a folder of map
// files from the command line.

#include <ostream>
#include <string>
#include <vector>

// Runs one command line; args come without the program name. Results go to
// out, messages (UTF-8, Russian) to err. Returns the exit code: 0 done, 1
// nothing to do or nothing found, 2 bad arguments, 3 an I/O error or a file
// that could not be read (nothing changed).
int RunMapsTool(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);
