#pragma once
// A picture of one whole level as the map grid shows it: the header row and
// column with their numbers and every cell, painted by the grid's own painter,
// but without the player's figure, the current cell's highlight, the route
// or the frontier.

#include "model/mapmodel.h"

#include <QImage>

#include <string>

class ImageList;

struct LevelPictureOptions {
    int cellSize = 15;         // 10..25 pixels, as the grid's
    bool headerNumbers = true; // false: the header cells without their numbers
};

// (MapSize + 1) x (cellSize + 1) pixels each way: every cell is followed by
// its 1-px grid line. A null image for a labyrinth outside 1..20, a level
// outside 0..16 or a cell size outside 10..25.
QImage LevelPicture(const MapModel &model, int labyrinth, int level, const ImageList &images,
                    const LevelPictureOptions &options = {});

// The image as PNG file bytes; empty when it cannot be encoded.
std::string PngBytes(const QImage &image);
