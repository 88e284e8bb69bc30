// The undo stack's bounds: at most 100 commands and 64 MB of kept bytes, the
// oldest dropped first, the newest always kept; a new command ends the redo.

#include "model/undostack.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
UndoCommand Command(const std::string &name, int labyrinths = 0)
{
    BytesBack back;
    back.Add(CellBack{{1, 0, 1, 1}, {}, {}});
    // Whole labyrinths of 100 x 100 cells, every cell saying something: about 1 MB each.
    static const std::unique_ptr<MapModel> model = [] {
        auto m = std::make_unique<MapModel>();
        for (int x = 1; x <= 100; ++x)
            for (int y = 1; y <= 100; ++y)
                for (int level = 0; level <= MaxLevel; ++level)
                    m->CellAt(x, y, level, 14)->Mark = mark::Nothing;
        return m;
    }();
    for (int i = 0; i < labyrinths; ++i)
        back.Add(LabyrinthBack{LabyrinthCopy(*model, 14, LabyrinthCopy::Part::Cells), {}, false});
    return UndoCommand{name, std::move(back), 0, std::nullopt};
}

TEST(UndoStack, KeepsTheNewestWithinItsBounds)
{
    struct Case {
        const char *what;
        int commands;
        int labyrinthsEach;
        std::size_t kept;
    };
    const Case cases[] = {
        {"a hundred small ones", 100, 0, 100},
        {"one past the count", 101, 0, 100},
        {"past the bytes", 30, 7, 9},
        {"one larger than the bound alone", 1, 70, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto stack = std::make_unique<UndoStack>();
        for (int i = 1; i <= c.commands; ++i)
            stack->Push(Command("c" + std::to_string(i), c.labyrinthsEach));
        EXPECT_EQ(stack->size(), c.kept);
        EXPECT_EQ(stack->undoName(), "c" + std::to_string(c.commands)) << "the newest stays";
        EXPECT_TRUE(stack->size() == 1 || stack->keptBytes() <= UndoStack::MaxBytes);
        // The oldest went first: undoing everything ends at the oldest kept.
        std::string last;
        while (stack->canUndo()) {
            UndoCommand taken = stack->TakeUndo();
            last = taken.name;
            stack->Undone(std::move(taken));
        }
        EXPECT_EQ(last, "c" + std::to_string(c.commands - int(c.kept) + 1));
        EXPECT_EQ(stack->size(), c.kept) << "undone commands are kept for redo";
    }
}

TEST(UndoStack, ANewCommandEndsTheRedo)
{
    UndoStack stack;
    stack.Push(Command("a"));
    stack.Push(Command("b"));
    stack.Undone(stack.TakeUndo());
    EXPECT_EQ(stack.redoName(), "b");
    EXPECT_EQ(stack.undoName(), "a");
    stack.Push(Command("c"));
    EXPECT_FALSE(stack.canRedo());
    EXPECT_EQ(stack.redoName(), "");
    EXPECT_EQ(stack.size(), 2u);
}
} // namespace
