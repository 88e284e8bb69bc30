#pragma once
// The generator of the demo game's large labyrinth (demo/labyrinths/large.txt):
// 100 x 100 cells on five levels, written in the demo's labyrinth format.
// The same seed always gives the same text, on every platform: the generator
// draws from its own random sequence, never from the library's distributions.

#include <cstdint>
#include <string>

namespace demo
{

inline constexpr std::uint32_t kLargeLabyrinthSeed = 14;

struct LargeLabyrinthPlan {
    int number = 14; // a large-class labyrinth: 100 x 100
    const char *name = "Лагденойский Лес";
    int size = 100;
    int levels = 5;
};

// The whole labyrinth file. Every cell of every level can be reached from
// every other one (through doors, across one-way passages in their direction,
// over the stairs); the exit lies on the deepest level, and a short way to it
// leads over two stairs from level levels-3 (see demo/README.md).
// Throws std::runtime_error if a plan cannot be laid out.
std::string MakeLargeLabyrinth(std::uint32_t seed, const LargeLabyrinthPlan &plan = {});

} // namespace demo
