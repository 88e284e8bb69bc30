// SHA-256 against the published digests.

#include "storage/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace
{

TEST(Sha256, KnownDigests)
{
    struct Case {
        std::string input;
        const char *hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases) {
        Sha256 sha;
        // In two uneven parts, so that the buffering is crossed.
        sha.Add(std::string_view(c.input).substr(0, c.input.size() / 3));
        sha.Add(std::string_view(c.input).substr(c.input.size() / 3));
        EXPECT_EQ(HexOf(sha.Finish()), c.hex) << c.input.substr(0, 10);
    }
}

} // namespace
