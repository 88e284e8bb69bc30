#pragma once
// SHA-256 (FIPS 180-4), for the recovery's record of the files it started from.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256
{
public:
    Sha256();
    void Add(const void *data, std::size_t size);
    void Add(std::string_view bytes) { Add(bytes.data(), bytes.size()); }
    // The digest of everything added; the object is spent afterwards.
    Sha256Digest Finish();

private:
    void Block(const std::uint8_t *block);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0; // bytes added
};

// Lower-case hexadecimal, 64 characters.
std::string HexOf(const Sha256Digest &digest);
