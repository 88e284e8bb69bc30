// Arbitrary bytes as a chunked body, with a cap from the first byte: the
// decoded body never passes the cap, and a complete one decodes the same
// again when sent as a single chunk.
#include "gate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace demo;
    if (size == 0)
        return 0;
    const std::size_t cap = data[0];
    const std::string_view raw(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string body;
    const ChunkedState state = DecodeChunked(raw, cap, body);
    Check(body.size() <= cap);
    if (state == ChunkedState::Complete) {
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", body.size());
        const std::string again = body.empty() ? "0\r\n\r\n" : line + body + "\r\n0\r\n\r\n";
        std::string decoded;
        Check(DecodeChunked(again, cap, decoded) == ChunkedState::Complete);
        Check(decoded == body);
    }
    return 0;
}
