#pragma once
// Setting a document's map up by hand, as a load would have left it, before
// the operation a test checks. Writes here are neither reported nor journalled
// nor undoable: never use it for what the test is about.

#include "model/mapdocument.h"

inline MapModel &ModelToSetUp(MapDocument &document)
{
    return const_cast<MapModel &>(document.model());
}
