#pragma once
// The demo game's pictures, drawn in code: the open-way and door pictures of
// the direction blocks and the pictures of the things in a cell. Each one is
// a small GIF made on request, so the game needs no image files.

#include <optional>
#include <string>
#include <string_view>

namespace demo
{

// The GIF bytes of a picture by its file name ("go_n_s.gif", "flag.jpg"), or
// nullopt for a name the game does not know.
std::optional<std::string> PictureBytes(std::string_view fileName);

// A GIF of width x height pixels; pixels holds one palette index (0..127) per
// pixel, row by row; palette holds up to 128 RGB colours as 0xRRGGBB.
std::string EncodeGif(int width, int height, const std::string &pixels, const unsigned *palette,
                      int paletteSize);

} // namespace demo
