#pragma once
// The program's own login page, put into the game tab at start-up: a form that
// posts "login" and "password" to the game server's "/login.php".

#include <string>
#include <string_view>

// `text` with &, <, > and the double quote replaced by their HTML entities.
std::string HtmlEscape(std::string_view text);

// The page's eight lines, each ended by CR LF, in Windows-1251. The arguments
// are UTF-8; login and password appear as quoted attribute values. Without
// `canSubmit` the "Войти" button is disabled, so the form posts nothing.
std::string BuildLoginPage(std::string_view serverAddress, std::string_view login, std::string_view password,
                           bool canSubmit = true);

// The value of the page's submit control.
inline constexpr const char *LoginSubmitValue = "Войти";
