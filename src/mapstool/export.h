#pragma once
// tropinets-maps export: a level of a map folder as a PNG picture. It paints
// with the map view's painter, which needs Qt, so it lives outside the core
// and the program hands it to RunMapsTool.

#include "mapstool/command.h"

extern const Command ExportCommand;
