#pragma once
// The document's undo stack: every change a person makes is one command,
// held as the bytes that take it back (or, once undone, bring it again).
// Bounded by count and by kept bytes, the oldest dropped first; the newest
// command is always kept, whatever its size.

#include "model/mapedit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct UndoCommand {
    std::string name;             // what the buttons and the status line say (UTF-8)
    BytesBack back;               // what the next undo (or redo) puts back
    std::uint64_t stamp = 0;      // the scan clock when it was last done or undone
    std::optional<NoteList> list; // the list of a list's "X"
};

class UndoStack
{
public:
    static constexpr std::size_t MaxCommands = 100;
    static constexpr std::size_t MaxBytes = std::size_t(64) << 20;

    // A new command: what was undone can no longer come back.
    void Push(UndoCommand command);
    void Clear();

    bool canUndo() const { return !m_done.empty(); }
    bool canRedo() const { return !m_undone.empty(); }
    // The name of the command the next undo or redo would take; "" when none.
    const std::string &undoName() const;
    const std::string &redoName() const;

    // The command to undo (redo), taken off its side; Undone (Redone) puts it
    // on the other side with what takes that back in turn.
    UndoCommand TakeUndo();
    UndoCommand TakeRedo();
    void Undone(UndoCommand command);
    void Redone(UndoCommand command);

    // The oldest stamp still held (or nullopt when the stack is empty).
    std::optional<std::uint64_t> oldestStamp() const;
    std::size_t keptBytes() const;
    std::size_t size() const { return m_done.size() + m_undone.size(); }

private:
    // Drops the oldest commands past the bounds, never the newest (the last
    // of m_done when `newestDone`, else the last of m_undone).
    void Trim(bool newestDone);

    std::vector<UndoCommand> m_done;   // the oldest first
    std::vector<UndoCommand> m_undone; // the last undone last
};
