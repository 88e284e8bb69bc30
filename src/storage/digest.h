#pragma once
// Digests of the files the program checks again later (the set manifest, the
// recovery's base), from libraries: XXH3-128 (xxHash) for everything written
// now; SHA-256 (libcrypto) for manifests and bases that earlier versions
// wrote, so that those are still checked exactly. Both guard against
// accidental damage only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

enum class DigestKind : std::uint8_t {
    Sha256,  // earlier versions' files
    Xxh3_128 // what is written now
};
inline constexpr DigestKind NewDigestKind = DigestKind::Xxh3_128;

// Its bytes, the first DigestSize(kind) of `bytes`, the rest zero.
struct Digest {
    DigestKind kind = NewDigestKind;
    std::array<std::uint8_t, 32> bytes{};
    bool operator==(const Digest &) const = default;
};
std::size_t DigestSize(DigestKind kind);

// A digest of bytes that come in pieces (a file read a piece at a time).
class Digester
{
public:
    explicit Digester(DigestKind kind);
    ~Digester();
    Digester(const Digester &) = delete;
    Digester &operator=(const Digester &) = delete;

    void Add(std::string_view bytes);
    // The digest of everything added; the object is spent afterwards.
    Digest Finish();

private:
    struct State;
    DigestKind m_kind;
    std::unique_ptr<State> m_state;
};

// The digest of bytes held whole in memory.
Digest DigestOf(DigestKind kind, std::string_view bytes);

// As files hold it: SHA-256 as 64 lower-case hexadecimal digits alone, as
// earlier versions wrote it; XXH3-128 as "xxh128:" and 32 digits.
std::string DigestText(const Digest &digest);
// nullopt unless `text` is one of the two forms.
std::optional<Digest> ParseDigestText(std::string_view text);
