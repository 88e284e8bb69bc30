// tropinets-demo-labmaps LABYRINTH.txt DIR: the program's four map files for a
// demo labyrinth, every cell seen (see truthmap.h). DIR must hold no map files.

#include "labyrinth.h"
#include "truthmap.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: tropinets-demo-labmaps LABYRINTH.txt DIR\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 3;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        const demo::Labyrinth lab = demo::ParseLabyrinth(text.str());
        demo::WriteTruthMaps(lab, argv[2]);
    } catch (const demo::LabyrinthError &e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 3;
    }
    return 0;
}
