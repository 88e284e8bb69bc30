#pragma once
// Levels written as text, for the route and merge cases: a case is a folder of
// such files (input, other input, expected) that one data-driven test walks.
//
//   # a comment; blank lines are ignored
//   labyrinth 3            the labyrinth (1..20) of the lines after it
//   level 0                the level (0..16) of the lines after it
//   4,7  0 1 2 1  1 E      cell x,y: North South West East, Explored, Mark
//   note exits 0 L-0(4x7)  slot 0 of a list (exits, transitions, traps, flags)
//   note exits 1 len=200 L-0(1x1)   a length byte that claims more than the text
//
// A mark is one character; "-" stands for byte 0. Cells and slots not named
// stay zero. Writing gives the same form back: every cell of a labyrinth that
// is not all zero, row by row (y, then x), and every slot whose length byte is
// not 0.

#include "model/mapmodel.h"
#include "model/notes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace leveltext
{

inline const char *ListName(NoteList list)
{
    switch (list) {
    case NoteList::Exits:
        return "exits";
    case NoteList::Transitions:
        return "transitions";
    case NoteList::Traps:
        return "traps";
    case NoteList::Flags:
        return "flags";
    }
    return "?";
}

// Reads `text` into `model` over what is there; throws std::runtime_error
// naming the line of the first mistake.
inline void Read(const std::string &text, MapModel &model)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    int labyrinth = 1;
    int level = 0;
    const auto fail = [&](const std::string &why) {
        throw std::runtime_error("line " + std::to_string(number) + ": " + why + ": " + line);
    };
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word[0] == '#')
            continue;
        if (word == "labyrinth" || word == "level") {
            int value = -1;
            if (!(in >> value))
                fail("a number expected");
            if (word == "labyrinth") {
                if (MapSize(value) == 0)
                    fail("no such labyrinth");
                labyrinth = value;
            } else {
                if (value < 0 || value > MaxLevel)
                    fail("no such level");
                level = value;
            }
        } else if (word == "note") {
            std::string listName;
            int slot = -1;
            in >> listName >> slot;
            const auto list = std::find_if(std::begin(AllNoteLists), std::end(AllNoteLists),
                                           [&](NoteList l) { return listName == ListName(l); });
            if (list == std::end(AllNoteLists))
                fail("no such list");
            NoteSlots slots = SlotsOf(*model.NotesAt(labyrinth, level), *list);
            if (!in || slot < 0 || slot >= slots.count)
                fail("no such slot");
            std::string rest;
            in >> std::ws;
            std::getline(in, rest);
            int claimed = -1;
            if (rest.rfind("len=", 0) == 0) {
                const std::size_t blank = rest.find(' ');
                claimed = std::stoi(rest.substr(4, blank - 4));
                rest = blank == std::string::npos ? "" : rest.substr(blank + 1);
            }
            slots.assign(slot, rest);
            if (claimed >= 0)
                slots.slot(slot)[0] = static_cast<unsigned char>(claimed);
        } else {
            int x = 0;
            int y = 0;
            char comma = 0;
            std::istringstream place(word);
            if (!(place >> x >> comma >> y) || comma != ',')
                fail("x,y expected");
            TMapCell *cell = model.CellAt(x, y, level, labyrinth);
            if (cell == nullptr)
                fail("outside the grid");
            int codes[5] = {};
            for (int &c : codes)
                if (!(in >> c) || c < 0 || c > 255)
                    fail("four side codes and Explored expected");
            std::string mark;
            if (!(in >> mark) || mark.size() != 1)
                fail("a one-character mark expected");
            *cell = {std::uint8_t(codes[0]), std::uint8_t(codes[1]), std::uint8_t(codes[2]),
                     std::uint8_t(codes[3]), std::uint8_t(codes[4]), mark == "-" ? '\0' : mark[0]};
        }
    }
}

// Every cell of the labyrinth that is not all zero and every slot with a
// length byte, level by level, in the form Read takes.
inline std::string Write(MapModel &model, int labyrinth)
{
    std::ostringstream out;
    out << "labyrinth " << labyrinth << "\n";
    static const TMapCell zero{};
    for (int level = 0; level <= MaxLevel; ++level) {
        std::ostringstream lines;
        for (int y = 1; y <= MapSize(labyrinth); ++y)
            for (int x = 1; x <= MapSize(labyrinth); ++x) {
                const TMapCell &c = *model.CellAt(x, y, level, labyrinth);
                if (std::memcmp(&c, &zero, sizeof c) == 0)
                    continue;
                lines << x << "," << y << "  " << int(c.North) << " " << int(c.South) << " " << int(c.West)
                      << " " << int(c.East) << "  " << int(c.Explored) << " "
                      << (c.Mark == '\0' ? '-' : c.Mark) << "\n";
            }
        for (NoteList list : AllNoteLists) {
            const NoteSlots slots = SlotsOf(*model.NotesAt(labyrinth, level), list);
            for (int i = 0; i < slots.count; ++i) {
                if (slots.empty(i))
                    continue;
                lines << "note " << ListName(list) << " " << i << " ";
                std::string_view textOf = slots.view(i);
                if (slots.slot(i)[0] > slots.width) {
                    // The text read is the slot's width: up to its first zero byte.
                    lines << "len=" << int(slots.slot(i)[0]) << " ";
                    textOf = textOf.substr(0, textOf.find('\0'));
                }
                lines << textOf << "\n";
            }
        }
        if (!lines.str().empty())
            out << "level " << level << "\n" << lines.str();
    }
    return out.str();
}

inline std::string ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The case folders directly under `dir`, by name.
inline std::vector<std::filesystem::path> CaseFolders(const std::filesystem::path &dir)
{
    std::vector<std::filesystem::path> cases;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.is_directory())
            cases.push_back(entry.path());
    std::sort(cases.begin(), cases.end());
    return cases;
}

} // namespace leveltext
