/*
 * Builds an HTML login form as one string. BuildLoginPage passes the server address, login and
 * password through HtmlEscape, joins the lines in UTF-8, and converts the finished page as its
 * last step.
 */
#include "account/loginpage.h"

#include "model/cp1251.h"

std::string HtmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // A single pass over the input, so the '&' of an inserted entity is not escaped again: a<b&c
    // becomes a&lt;b&amp;c.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string BuildLoginPage(std::string_view serverAddress, std::string_view login, std::string_view password,
                           bool canSubmit)
{
    // The surrounding quotes must be double ones and added after escaping: HtmlEscape leaves an
    // apostrophe unchanged, and would turn these quotes into entities.
    auto quoted = [](std::string_view value) { return "\"" + HtmlEscape(value) + "\""; };
    const std::string lines[] = {
        "<html><head></head><body><form method=\"post\" action=\"" + HtmlEscape(serverAddress) +
            "/login.php\">",
        "<table>",
        "<tbody><tr><td>Логин</td><td><input name=\"login\" size=\"16\" VALUE = " + quoted(login) +
            "></td></tr>",
        "<tr><td>Пароль</td><td><input name=\"password\" size=\"16\" type=\"password\" VALUE = " +
            quoted(password) + "></td></tr>",
        std::string("<tr><td colspan=\"2\" align=\"right\"><input value=\"Войти\" type=\"submit\"") +
            (canSubmit ? "" : " disabled") + "></td></tr>",
        "</tbody></table>",
        "</form>",
        "</body></html>",
    };
    std::string page;
    for (const std::string &line : lines) {
        page += line;
        page += "\r\n";
    }
    return Utf8ToCp1251(page);
}
