/*
 * Passes the command line, without the program name, to RunMapsTool and returns its exit code;
 * TROP_MAPS_EXPORT adds ExportCommand.
 */
#include "mapstool/mapstool.h"

#ifdef TROP_MAPS_EXPORT
#include "mapstool/export.h"
#endif

#include <iostream>

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
#ifdef TROP_MAPS_EXPORT
    const Command *const extra[] = {&ExportCommand};
    return RunMapsTool(args, std::cout, std::cerr, extra);
#else
    return RunMapsTool(args, std::cout, std::cerr);
#endif
}
