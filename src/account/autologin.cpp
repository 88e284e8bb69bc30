#include "account/autologin.h"

#include "account/loginpage.h"
#include "platform/browser.h"

#include <optional>
#include <string>

namespace
{

// Set on the login page once it has loaded; a navigation takes it away with
// the page, so it tells the page AutoLogin built from any other.
const char *const OwnPageMark = "tropinetsLoginPage";

// Walks the first form's controls in order and clicks those whose value is
// "Войти" when `press` is true, stopping after the submit button. The result
// is -1 without a form, else 1 when a submit button was clicked, else 0.
QString PressScript(bool press)
{
    return QStringLiteral("(function (press) {"
                          "  window.%3 = true;"
                          "  var form = document.forms[0];"
                          "  if (!form) return -1;"
                          "  var controls = form.elements;"
                          "  for (var i = 0; i < controls.length; ++i) {"
                          "    if (controls[i].value !== '%1' || !press) continue;"
                          "    controls[i].click();"
                          "    if (controls[i].type === 'submit') return 1;"
                          "  }"
                          "  return 0;"
                          "})(%2)")
        .arg(QString::fromUtf8(LoginSubmitValue), press ? QStringLiteral("true") : QStringLiteral("false"),
             QString::fromLatin1(OwnPageMark));
}

void LoadLoginPage(Browser &browser, const UserSettings &settings, const QString &serverAddress,
                   std::function<void(AutoLoginResult)> done, bool canLogin, bool press)
{
    // Without a known server the form has no address to post to either.
    const std::string page = BuildLoginPage(canLogin ? serverAddress.toStdString() : std::string(),
                                            settings.Login, settings.Password, canLogin);
    auto report = [done = std::move(done)](AutoLoginResult result) {
        if (done)
            done(result);
    };
    // The page's base address is the server's, unless it must not be contacted at all.
    const std::string base = canLogin ? serverAddress.toStdString() + "/" : std::string("about:blank");
    browser.LoadPage(page, base, [&browser, press, report](bool loaded) {
        if (!loaded) {
            report(AutoLoginResult::LoadFailed);
            return;
        }
        browser.RunTopScript(PressScript(press).toStdString(), [report](std::optional<std::string> value) {
            bool isNumber = false;
            const int answer = value ? QString::fromStdString(*value).toInt(&isNumber) : -1;
            if (!isNumber || answer < 0)
                report(AutoLoginResult::LoadFailed);
            else
                report(answer == 1 ? AutoLoginResult::Submitted : AutoLoginResult::Waiting);
        });
    });
}

} // namespace

void AutoLogin(Browser &browser, const UserSettings &settings, const QString &serverAddress,
               std::function<void(AutoLoginResult)> done, bool canLogin)
{
    const bool press = canLogin && settings.AutoLoginOn && !settings.Password.empty();
    LoadLoginPage(browser, settings, serverAddress, std::move(done), canLogin, press);
}

void LoginAgain(Browser &browser, const UserSettings &settings, const QString &serverAddress,
                std::function<void(AutoLoginResult)> done, bool canLogin)
{
    const std::string check = "window." + std::string(OwnPageMark) + " === true ? 1 : 0";
    // The settings are taken now, not when the page answers.
    browser.RunTopScript(check, [&browser, settings, serverAddress, done = std::move(done),
                                 canLogin](std::optional<std::string> value) mutable {
        if (!value || *value != "1") {
            if (done)
                done(AutoLoginResult::OtherPage);
            return;
        }
        const bool press = canLogin && !settings.Login.empty() && !settings.Password.empty();
        LoadLoginPage(browser, settings, serverAddress, std::move(done), canLogin, press);
    });
}
