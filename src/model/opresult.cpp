/*
 * Collects failures and words them for messages: Failure::text() words a single one, while text()
 * and line() join them all, differing only in the separator.
 */
#include "model/opresult.h"

#include "model/errortext.h"

namespace
{
std::string Joined(const std::vector<OpResult::Failure> &failures, const char *between)
{
    std::string text;
    for (const OpResult::Failure &f : failures) {
        if (!text.empty())
            text += between;
        text += f.text();
    }
    return text;
}
} // namespace

std::string OpResult::Failure::text() const
{
    std::string out;
    if (!path.empty())
        out.append("\"").append(path.string()).append("\": ");
    out += doing;
    // The colon goes only between two parts: a `doing` of "write" gives "write: " and the reason,
    // an empty one just the reason.
    if (error != 0)
        out.append(doing.empty() ? "" : ": ").append(ErrorText(error));
    return out;
}

std::string OpResult::Failure::reason() const
{
    return error != 0 ? ErrorText(error) : doing;
}

void OpResult::Fail(const std::filesystem::path &path, std::string doing, int error)
{
    failures.push_back({path, std::move(doing), error});
}

void OpResult::Add(const OpResult &other)
{
    failures.insert(failures.end(), other.failures.begin(), other.failures.end());
}

std::string OpResult::text() const
{
    return Joined(failures, "\n");
}

std::string OpResult::line() const
{
    return Joined(failures, "; ");
}
