#pragma once
// A demo labyrinth as read from its text file (the format is in demo/README.md).
// Coordinates follow the game: x is the column from 1 (west), y the row from 1
// (north); levels count from 0 (the entry level) downwards.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace demo
{

// What a side of a cell is. Doors carry the number of their picture ("go5_s.gif").
// A one-way passage is an Open side on the cell it leads out of and a Wall on
// the cell it leads into; both halves carry oneWay.
struct Side {
    enum Kind { Wall, Open, Door } kind = Wall;
    int door = 0; // 10, 5, 2, 4, 3, 6 or 7 when kind is Door
    bool oneWay = false;
};

enum class Thing { None, StairsDown, StairsUp, Exit, Trap, Flag, Monster, Loot, Chest };

struct Cell {
    Side north, south, west, east;
    Thing thing = Thing::None;
    int chest = 0; // lock picture number ("unlock_5_s.gif") when thing is Chest: 2..8 or 10
};

enum class Direction { West = 1, East = 2, North = 3, South = 4 };

struct Level {
    int width = 0, height = 0;
    std::vector<Cell> cells; // row by row from the north-west corner

    bool Contains(int x, int y) const { return x >= 1 && x <= width && y >= 1 && y <= height; }
    const Cell &At(int x, int y) const { return cells[(y - 1) * width + (x - 1)]; }
    Cell &At(int x, int y) { return cells[(y - 1) * width + (x - 1)]; }
};

struct Labyrinth {
    int number = 0; // position in the program's labyrinth list, 1..20
    std::string name;
    int startLevel = 0, startX = 0, startY = 0;
    std::vector<Level> levels;
};

class LabyrinthError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The side of a cell that a move in that direction crosses.
const Side &SideOf(const Cell &cell, Direction dir);

// Grid side length of the program's size class for a labyrinth number, 0 if none.
int GridSideFor(int number);

// Parses one labyrinth file (UTF-8). Throws LabyrinthError naming the line.
Labyrinth ParseLabyrinth(std::string_view text);

// Reads every "*.txt" in dir, ordered by number. Throws LabyrinthError naming
// the file on a bad file, a repeated number or an empty folder.
std::vector<Labyrinth> LoadLabyrinths(const std::filesystem::path &dir);

} // namespace demo
