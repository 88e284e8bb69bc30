/*
 * Builds the player page's address and the about text as plain strings, without Qt. The nick is
 * converted from UTF-8 to Windows-1251 first and then escaped byte by byte, so one Cyrillic letter
 * becomes a single "%XX".
 */
#include "tools/playerlookup.h"

#include "model/cp1251.h"

std::string PercentEncode1251(std::string_view utf8)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : Utf8ToCp1251(utf8)) {
        // Where char is signed, bytes from 0x80 up would be negative and index before the start of
        // `hex`. "Я" is byte 0xDF, so its halves 13 and 15 give "%DF".
        auto b = static_cast<unsigned char>(c);
        bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                     b == '.' || b == '_' || b == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0f];
        }
    }
    return out;
}

std::string PlayerPageAddress(std::string_view serverAddress, std::string_view nickUtf8)
{
    // Only the nick is encoded; the server address is joined as it stands, so a slash at its end
    // would be doubled.
    return std::string(serverAddress) + "/cgi/pl_info.php?login=" + PercentEncode1251(nickUtf8);
}

std::string AboutText(std::string_view version, std::string_view dataFolder, std::string_view contactAddress)
{
    std::string text = "Тропинец " + std::string(version) + "\nДанные: " + std::string(dataFolder);
    if (!contactAddress.empty())
        text += "\nВсе пожелания и предложения отправляйте на E-mail: " + std::string(contactAddress);
    return text;
}
