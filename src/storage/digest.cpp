#include "storage/digest.h"

#include <openssl/evp.h>
#include <xxhash.h>

#include <new>
#include <stdexcept>

namespace
{

constexpr std::string_view XxhPrefix = "xxh128:";

std::string Hex(const std::uint8_t *bytes, std::size_t size)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += Digits[bytes[i] >> 4];
        out += Digits[bytes[i] & 15];
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

Digest FromXxh(DigestKind kind, XXH128_hash_t hash)
{
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    Digest d;
    d.kind = kind;
    static_assert(sizeof canonical.digest == 16);
    for (std::size_t i = 0; i < sizeof canonical.digest; ++i)
        d.bytes[i] = canonical.digest[i];
    return d;
}

} // namespace

struct Digester::State {
    EVP_MD_CTX *sha = nullptr;
    XXH3_state_t *xxh = nullptr;
    ~State()
    {
        EVP_MD_CTX_free(sha);
        XXH3_freeState(xxh);
    }
};

std::size_t DigestSize(DigestKind kind)
{
    return kind == DigestKind::Sha256 ? 32 : 16;
}

Digester::Digester(DigestKind kind) : m_kind(kind), m_state(std::make_unique<State>())
{
    if (kind == DigestKind::Sha256) {
        m_state->sha = EVP_MD_CTX_new();
        if (!m_state->sha || EVP_DigestInit_ex(m_state->sha, EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    } else {
        m_state->xxh = XXH3_createState();
        if (!m_state->xxh || XXH3_128bits_reset(m_state->xxh) != XXH_OK)
            throw std::bad_alloc();
    }
}

Digester::~Digester() = default;

void Digester::Add(std::string_view bytes)
{
    if (m_state->sha)
        EVP_DigestUpdate(m_state->sha, bytes.data(), bytes.size());
    else
        XXH3_128bits_update(m_state->xxh, bytes.data(), bytes.size());
}

Digest Digester::Finish()
{
    if (m_state->xxh)
        return FromXxh(m_kind, XXH3_128bits_digest(m_state->xxh));
    Digest d;
    d.kind = m_kind;
    unsigned size = 0;
    if (EVP_DigestFinal_ex(m_state->sha, d.bytes.data(), &size) != 1 || size != 32)
        throw std::runtime_error("SHA-256 failed");
    return d;
}

Digest DigestOf(DigestKind kind, std::string_view bytes)
{
    if (kind == DigestKind::Xxh3_128)
        return FromXxh(kind, XXH3_128bits(bytes.data(), bytes.size()));
    Digester d(kind);
    d.Add(bytes);
    return d.Finish();
}

std::string DigestText(const Digest &digest)
{
    const std::string hex = Hex(digest.bytes.data(), DigestSize(digest.kind));
    return digest.kind == DigestKind::Sha256 ? hex : std::string(XxhPrefix) + hex;
}

std::optional<Digest> ParseDigestText(std::string_view text)
{
    Digest d;
    d.kind = DigestKind::Sha256;
    if (text.substr(0, XxhPrefix.size()) == XxhPrefix) {
        d.kind = DigestKind::Xxh3_128;
        text.remove_prefix(XxhPrefix.size());
    }
    if (text.size() != 2 * DigestSize(d.kind))
        return std::nullopt;
    for (std::size_t i = 0; i < text.size() / 2; ++i) {
        const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        d.bytes[i] = std::uint8_t(high * 16 + low);
    }
    return d;
}
