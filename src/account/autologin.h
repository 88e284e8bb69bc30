#pragma once
// The automatic login: the program's own login page goes into the game tab's
// browser, filled with the stored login and password, and its "Войти" button
// is pressed once the page has loaded when automatic login is on and there is
// a password. The browser then posts the form to the game server.

#include "account/usersettings.h"

#include <QString>

#include <functional>

class Browser;

enum class AutoLoginResult {
    Submitted,  // "Войти" was pressed
    Waiting,    // the filled-in page waits for the user
    LoadFailed, // the page did not load or its form could not be reached
    OtherPage,  // LoginAgain: the browser shows some other page, left alone
};

// Starts loading the page and returns at once; `done` (may be empty) is
// called once when the page has loaded and the button was pressed or not.
// The settings are taken as they are at the call. Without `canLogin` (the
// server's address could not be read) the page shows the stored login with
// "Войти" disabled, presses nothing and gets no address to load from.
void AutoLogin(Browser &browser, const UserSettings &settings, const QString &serverAddress,
               std::function<void(AutoLoginResult)> done = {}, bool canLogin = true);

// "ОК" of the login panel: when the browser still shows the page AutoLogin
// built (no navigation since), builds it again from `settings` and presses
// "Войти" when there are a login and a password, whatever the automatic
// login switch says. On any other page nothing is done (OtherPage): the data
// wait for the next start.
void LoginAgain(Browser &browser, const UserSettings &settings, const QString &serverAddress,
                std::function<void(AutoLoginResult)> done = {}, bool canLogin = true);
