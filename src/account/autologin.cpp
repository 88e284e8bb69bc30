#include "account/autologin.h"

#include "account/loginpage.h"
#include "shell/browser.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace
{

// Walks the first form's controls in order and clicks those whose value is
// "Войти" when `press` is true, stopping after the submit button. The result
// is -1 without a form, else 1 when a submit button was clicked, else 0.
QString PressScript(bool press)
{
    return QStringLiteral("(function (press) {"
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
        .arg(QString::fromUtf8(LoginSubmitValue), press ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

void AutoLogin(BrowserView &browser, const UserSettings &settings, const QString &serverAddress,
               std::function<void(AutoLoginResult)> done, bool canLogin)
{
    const bool press = canLogin && settings.AutoLoginOn && !settings.Password.empty();
    // Without a known server the form has no address to post to either.
    const std::string page = BuildLoginPage(canLogin ? serverAddress.toStdString() : std::string(),
                                            settings.Login, settings.Password, canLogin);
    auto report = [done = std::move(done)](AutoLoginResult result) {
        if (done)
            done(result);
    };

    // One connection for this page's load only; the guard object ends it.
    auto *guard = new QObject(&browser);
    QPointer<BrowserView> view(&browser);
    QObject::connect(&browser, &QWebEngineView::loadFinished, guard, [guard, view, press, report](bool ok) {
        guard->deleteLater();
        QObject::disconnect(view, nullptr, guard, nullptr);
        if (!ok || !view) {
            report(AutoLoginResult::LoadFailed);
            return;
        }
        view->runTopScript(PressScript(press), [report](const QVariant &value) {
            bool isNumber = false;
            int answer = value.toInt(&isNumber);
            if (!value.isValid() || !isNumber || answer < 0)
                report(AutoLoginResult::LoadFailed);
            else
                report(answer == 1 ? AutoLoginResult::Submitted : AutoLoginResult::Waiting);
        });
    });
    // The page's base address is the server's, unless it must not be contacted at all.
    browser.loadHtml1251(QByteArray(page.data(), qsizetype(page.size())),
                         canLogin ? QUrl(serverAddress + QLatin1Char('/'))
                                  : QUrl(QStringLiteral("about:blank")));
}
