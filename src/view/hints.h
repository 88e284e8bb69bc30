#pragma once
// The map grid's hint: the cell's coordinates and the word for its mark.

#include "model/mapmodel.h"

#include <string>
#include <string_view>

// The hint word (UTF-8) for a mark, or "" when the mark has none.
std::string_view MarkWord(char mark);

// "12x7" for column 12, row 7, plus a carriage return and the mark's word when
// the cell of that level of that labyrinth has one (UTF-8).
std::string HintText(const MapModel &model, int labyrinth, int level, int aCol, int aRow);
