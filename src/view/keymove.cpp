/*
 * Turns an arrow key into the script for one step, or into the reason why nothing is sent. The
 * step numbers 1 to 4 are mapped in both directions, so the switches of ArrowKeyOfMove and
 * CheckKeyMove must stay inverses of each other. Nothing is run or stored: the caller gets a
 * script or a refusal, and RefusalText words the refusal.
 */
#include "view/keymove.h"

int ArrowKeyOfMove(int goTo)
{
    switch (goTo) {
    case 1:
        return VkLeft;
    case 2:
        return VkRight;
    case 3:
        return VkUp;
    case 4:
        return VkDown;
    default:
        return 0;
    }
}

KeyMove CheckKeyMove(int virtualKey, const MapModel &model, const MapPlace &player, int exhaustion,
                     bool doorsAllowed)
{
    int goTo = 0;
    switch (virtualKey) {
    case VkUp:
        goTo = 3;
        break;
    case VkDown:
        goTo = 4;
        break;
    case VkLeft:
        goTo = 1;
        break;
    case VkRight:
        goTo = 2;
        break;
    // Leaves early, so that goTo is 1 to 4 where MoveStepOf is dereferenced below.
    default:
        return {KeyRefusal::NotAnArrow, {}};
    }
    const TMapCell *c = model.CellAt(player);
    if (c == nullptr)
        return {KeyRefusal::NoPosition, {}};
    if (exhaustion <= 6)
        return {KeyRefusal::Exhausted, {}};
    // The keys keep no bounds check of their own: the page decides at the edge.
    switch (PassageThrough(c->*MoveStepOf(goTo)->side, doorsAllowed)) {
    case Passage::Wall:
        return {KeyRefusal::Wall, {}};
    case Passage::ClosedDoor:
        return {KeyRefusal::Door, {}};
    case Passage::Open:
        break;
    }
    // For example, VkUp set goTo to 3 above and yields "goTo(3)".
    return {KeyRefusal::None, "goTo(" + std::to_string(goTo) + ")"};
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
