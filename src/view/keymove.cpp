#include "view/keymove.h"

MapPlace PlayerPlaceOf(const MapModel &model)
{
    return {model.CurLabyrinth, model.PlayerLevel, model.CurX, model.CurY};
}

KeyMove CheckKeyMove(int virtualKey, const MapModel &model, const MapPlace &player, int exhaustion,
                     bool doorsAllowed)
{
    std::uint8_t TMapCell::*side = nullptr;
    const char *script = nullptr;
    switch (virtualKey) {
    case VkUp:
        side = &TMapCell::North, script = "goTo(3)";
        break;
    case VkDown:
        side = &TMapCell::South, script = "goTo(4)";
        break;
    case VkLeft:
        side = &TMapCell::West, script = "goTo(1)";
        break;
    case VkRight:
        side = &TMapCell::East, script = "goTo(2)";
        break;
    default:
        return {KeyRefusal::NotAnArrow, {}};
    }
    const TMapCell *c = model.CellAt(player);
    if (c == nullptr)
        return {KeyRefusal::NoPosition, {}};
    if (exhaustion <= 6)
        return {KeyRefusal::Exhausted, {}};
    const std::uint8_t code = c->*side;
    if (code == sideWall)
        return {KeyRefusal::Wall, {}};
    if (code > sideOpen && !doorsAllowed)
        return {KeyRefusal::Door, {}};
    return {KeyRefusal::None, script};
}

std::string RefusalText(KeyRefusal refusal, int exhaustion)
{
    switch (refusal) {
    case KeyRefusal::NoPosition:
        return "Позиция ещё не прочитана";
    case KeyRefusal::Exhausted:
        return "Нет сил: измотанность " + std::to_string(exhaustion) + "%";
    case KeyRefusal::Wall:
        return "Стена";
    case KeyRefusal::Door:
        return "Дверь: включите «Проходить через двери»";
    case KeyRefusal::None:
    case KeyRefusal::NotAnArrow:
        break;
    }
    return {};
}

std::optional<std::string> KeyMoveScript(int virtualKey, const MapModel &model, const MapPlace &player,
                                         int exhaustion, bool doorsAllowed)
{
    KeyMove move = CheckKeyMove(virtualKey, model, player, exhaustion, doorsAllowed);
    if (move.refusal != KeyRefusal::None)
        return std::nullopt;
    return std::move(move.script);
}
