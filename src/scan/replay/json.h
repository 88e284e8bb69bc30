#pragma once
// Just enough JSON for the replay tool: one flat object per output line.

#include <string>
#include <string_view>

// `text` as a quoted JSON string. Quotes, backslashes and control characters
// are escaped; bytes that are not valid UTF-8 become U+FFFD, so the output is
// always valid UTF-8 whatever a file name holds.
std::string JsonString(std::string_view text);

// Builds {"key":value,...} with the keys in the order they are added.
class JsonObject
{
public:
    JsonObject &Add(std::string_view key, std::string_view value);
    JsonObject &Add(std::string_view key, const char *value) { return Add(key, std::string_view(value)); }
    JsonObject &Add(std::string_view key, long long value);
    JsonObject &Add(std::string_view key, int value) { return Add(key, static_cast<long long>(value)); }
    JsonObject &AddNull(std::string_view key);

    std::string Text() const { return m_text + "}"; }

private:
    void Key(std::string_view key);

    std::string m_text = "{";
};
