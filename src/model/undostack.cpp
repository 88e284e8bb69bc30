#include "model/undostack.h"

#include <algorithm>

namespace
{
const std::string NoName;
} // namespace

void UndoStack::Push(UndoCommand command)
{
    m_undone.clear();
    m_done.push_back(std::move(command));
    Trim(true);
}

void UndoStack::Clear()
{
    m_done.clear();
    m_undone.clear();
}

const std::string &UndoStack::undoName() const
{
    return m_done.empty() ? NoName : m_done.back().name;
}

const std::string &UndoStack::redoName() const
{
    return m_undone.empty() ? NoName : m_undone.back().name;
}

UndoCommand UndoStack::TakeUndo()
{
    UndoCommand c = std::move(m_done.back());
    m_done.pop_back();
    return c;
}

UndoCommand UndoStack::TakeRedo()
{
    UndoCommand c = std::move(m_undone.back());
    m_undone.pop_back();
    return c;
}

void UndoStack::Undone(UndoCommand command)
{
    m_undone.push_back(std::move(command));
    Trim(false);
}

void UndoStack::Redone(UndoCommand command)
{
    m_done.push_back(std::move(command));
    Trim(true);
}

std::optional<std::uint64_t> UndoStack::oldestStamp() const
{
    std::optional<std::uint64_t> oldest;
    for (const auto *side : {&m_done, &m_undone})
        for (const UndoCommand &c : *side)
            oldest = oldest ? std::min(*oldest, c.stamp) : c.stamp;
    return oldest;
}

std::size_t UndoStack::keptBytes() const
{
    std::size_t bytes = 0;
    for (const auto *side : {&m_done, &m_undone})
        for (const UndoCommand &c : *side)
            bytes += c.back.keptBytes() + c.name.size();
    return bytes;
}

void UndoStack::Trim(bool newestDone)
{
    // The oldest are the first done ones; past them the farthest undone ones
    // go (the last to come back). The command just moved stays.
    while (size() > 1 && (size() > MaxCommands || keptBytes() > MaxBytes)) {
        if (m_done.size() > (newestDone ? 1u : 0u))
            m_done.erase(m_done.begin());
        else
            m_undone.erase(m_undone.begin());
    }
}
