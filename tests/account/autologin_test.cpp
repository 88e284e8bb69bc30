// The automatic login's decisions, on a fake browser: which page goes in with
// which base address, whether its "Войти" is to be pressed, and what the
// page's answer means. The real engine's part (the page's script pressing the
// button, the form's post) is tested with the browser layer.
#include "account/autologin.h"

#include "account/loginpage.h"
#include "support/fakebrowser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{

// The press flag is the argument the page's script is called with.
bool Presses(const std::string &script)
{
    return script.size() >= 6 && script.compare(script.size() - 6, 6, "(true)") == 0;
}

TEST(AutoLogin, WhatGoesIntoTheBrowserAndWhatItsAnswerMeans)
{
    const std::string server = "http://127.0.0.1:8790";
    const struct {
        const char *name;
        bool autoLogin;
        const char *password;
        bool canLogin;
        bool pageLoads;
        std::optional<std::string> answer; // the script's value
        bool presses;
        AutoLoginResult result;
    } cases[] = {
        {"on with a password: pressed", true, "pw", true, true, "1", true, AutoLoginResult::Submitted},
        {"on, but no submit button found", true, "pw", true, true, "0", true, AutoLoginResult::Waiting},
        {"off: the page waits", false, "pw", true, true, "0", false, AutoLoginResult::Waiting},
        {"no password: the page waits", true, "", true, true, "0", false, AutoLoginResult::Waiting},
        {"no server address: nothing pressed", true, "pw", false, true, "0", false, AutoLoginResult::Waiting},
        {"the page has no form", true, "pw", true, true, "-1", true, AutoLoginResult::LoadFailed},
        {"the page went away", true, "pw", true, true, std::nullopt, true, AutoLoginResult::LoadFailed},
        {"a value that is no number", true, "pw", true, true, "yes", true, AutoLoginResult::LoadFailed},
        {"the page did not load", true, "pw", true, false, "1", false, AutoLoginResult::LoadFailed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeBrowser browser;
        browser.pagesLoad = c.pageLoads;
        browser.topValue = [&](const std::string &) { return c.answer; };
        UserSettings settings;
        settings.Login = "Вася";
        settings.Password = c.password;
        settings.AutoLoginOn = c.autoLogin;
        int calls = 0;
        std::optional<AutoLoginResult> result;
        AutoLogin(
            browser, settings, QString::fromStdString(server),
            [&](AutoLoginResult r) {
                result = r;
                ++calls;
            },
            c.canLogin);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(result, c.result);

        ASSERT_EQ(browser.pages.size(), 1u);
        EXPECT_EQ(browser.pages[0].bytes, BuildLoginPage(c.canLogin ? server : std::string(), settings.Login,
                                                         settings.Password, c.canLogin));
        // Without a server address the page must not reach any server.
        EXPECT_EQ(browser.pages[0].baseUrl, c.canLogin ? server + "/" : "about:blank");
        if (!c.pageLoads) {
            EXPECT_TRUE(browser.topScripts.empty());
            continue;
        }
        ASSERT_EQ(browser.topScripts.size(), 1u);
        EXPECT_EQ(Presses(browser.topScripts[0]), c.presses);
        EXPECT_TRUE(browser.navigations.empty());
    }
}

// Nobody to tell: the login still goes in.
TEST(AutoLogin, WorksWithoutACallback)
{
    FakeBrowser browser;
    browser.topValue = [](const std::string &) { return std::optional<std::string>("1"); };
    UserSettings settings;
    settings.Password = "pw";
    settings.AutoLoginOn = true;
    AutoLogin(browser, settings, QStringLiteral("http://127.0.0.1:8790"));
    EXPECT_EQ(browser.pages.size(), 1u);
    EXPECT_EQ(browser.topScripts.size(), 1u);
}

} // namespace
