#include "view/keymove.h"

MapPlace PlayerPlaceOf(const MapModel &model)
{
    return {model.CurLabyrinth, model.CurLevel, model.CurX, model.CurY};
}

std::optional<std::string> KeyMoveScript(int virtualKey, const MapModel &model, const MapPlace &player,
                                         int exhaustion, bool doorsAllowed)
{
    if (exhaustion <= 6)
        return std::nullopt;
    const TMapCell *c = model.CellAt(player);
    if (c == nullptr)
        return std::nullopt;
    std::uint8_t side = 0;
    const char *script = nullptr;
    switch (virtualKey) {
    case VkUp:
        side = c->North, script = "goTo(3)";
        break;
    case VkDown:
        side = c->South, script = "goTo(4)";
        break;
    case VkLeft:
        side = c->West, script = "goTo(1)";
        break;
    case VkRight:
        side = c->East, script = "goTo(2)";
        break;
    default:
        return std::nullopt;
    }
    if (side == sideOpen || (side > sideOpen && doorsAllowed))
        return std::string(script);
    return std::nullopt;
}
