#pragma once
// The outcome of an operation that can fail (a write, a backup, a read of the
// recovery, a tool's command): every failure it met, each with the path, what
// was being done and the system's reason. Messages word it through text()
// (a line per failure) or line() (the status line).

#include <filesystem>
#include <string>
#include <vector>

struct OpResult {
    struct Failure {
        std::filesystem::path path; // as the caller named it; empty when no file is concerned
        std::string doing;          // what was being done, or why it was refused
        int error = 0;              // errno, or 0 when there is no system reason
        // "\"<path>\": <doing>: <reason>" with the parts there are; the reason
        // is the errno in Russian (ErrorText).
        std::string text() const;
        // The system's reason alone, or what was done when there is none.
        std::string reason() const;
    };

    std::vector<Failure> failures;

    bool ok() const { return failures.empty(); }
    void Fail(const std::filesystem::path &path, std::string doing, int error = 0);
    // Takes the other's failures after its own.
    void Add(const OpResult &other);
    // One line per failure.
    std::string text() const;
    // The same on one line, "; " between them.
    std::string line() const;
};
