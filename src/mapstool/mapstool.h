#pragma once
// tropinets-maps: reads (and, with later subcommands, changes) a folder of map
// files from the command line.

#include <ostream>
#include <span>
#include <string>
#include <vector>

struct Command;

// Runs one command line; args come without the program name. Results go to
// out, messages (UTF-8, Russian) to err. Returns the exit code: 0 done, 1
// nothing to do or nothing found, 2 bad arguments, 3 an I/O error or a file
// that could not be read (nothing changed). `extra` adds subcommands that live
// outside the core (export, which paints with Qt); the help lists them last.
int RunMapsTool(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
                std::span<const Command *const> extra = {});
