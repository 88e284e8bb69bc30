// tropinets-scan on the map files of the current directory; see scantool.h.

#include "scan/replay/scantool.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    return RunScanTool(std::vector<std::string>(argv + 1, argv + argc), ".", stdout, stderr);
}
