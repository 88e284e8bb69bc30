// tropinets-demo-makelarge [--seed N] OUT: writes the large demo labyrinth
// (demo/labyrinths/large.txt is its output for the default seed) and checks
// that the demo game reads it.

#include "labyrinth.h"
#include "largelab.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

// Exit codes tell the stages apart: 2 for bad arguments, 1 when the seed gives no readable
// labyrinth, 3 when the output cannot be written, 0 on success.
int main(int argc, char **argv)
{
    std::uint32_t seed = demo::kLargeLabyrinthSeed;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A trailing --seed without a value fails this test and, as it begins with a dash, ends in
        // the usage message.
        if (arg == "--seed" && i + 1 < argc) {
            char *end = nullptr;
            const unsigned long n = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || n > 0xFFFFFFFFul) {
                std::cerr << "--seed takes a number 0..4294967295\n";
                return 2;
            }
            seed = static_cast<std::uint32_t>(n);
        } else if (out.empty() && !arg.empty() && arg[0] != '-') {
            out = arg;
        } else {
            std::cerr << "usage: tropinets-demo-makelarge [--seed N] OUT\n";
            return 2;
        }
    }
    if (out.empty()) {
        std::cerr << "usage: tropinets-demo-makelarge [--seed N] OUT\n";
        return 2;
    }
    std::string text;
    try {
        text = demo::MakeLargeLabyrinth(seed);
        // The parsed result is dropped; the call is here to throw on unreadable text before OUT is
        // opened and truncated.
        demo::ParseLabyrinth(text);
    } catch (const std::exception &e) {
        std::cerr << "seed " << seed << ": " << e.what() << "\n";
        return 1;
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes the buffer, so a late write error also reaches the test below.
    file.close();
    if (!file) {
        std::cerr << out << ": cannot be written\n";
        return 3;
    }
    return 0;
}
