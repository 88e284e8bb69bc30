// The order of a run's start and end, with a host that writes down each step.
#include "shell/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A host that only records its steps is driven through Session's start, window, close and stop
// calls, and the tests compare the recorded order. Session calls the host through SessionHost, and
// each callback appends a string to steps. The two point at each other: the session is built on
// the host, then host.session must be set before a step calls back. CloseWindow and Wait re-enter
// the session from inside a callback, which is how a stop in the middle of a question is played
// out.
class FakeHost : public SessionHost
{
public:
    std::vector<std::string> steps;
    bool offer = false;
    bool saves = true;
    SaveAnswer answer = SaveAnswer::Yes;
    Session *session = nullptr;
    // A stop signal arrives while this step waits for the user.
    std::string stopDuring;

    // The message put in here is not shown at once: the session holds it until the window is shown
    // and then passes it to ShowStartMessage, ahead of the one from LoadMaps.
    void LoadSettings(std::vector<QString> &messages, const StartReports &) override
    {
        steps.push_back("settings");
        messages.push_back("settings message");
    }
    void LoadMaps(std::vector<QString> &messages) override
    {
        steps.push_back("maps");
        messages.push_back("wrong sizes");
    }
    // The returned flag decides whether AskRecovery is called after the start messages, and so
    // whether the login has to wait for the window.
    bool StartRecovery(std::vector<QString> &) override
    {
        steps.push_back("recovery");
        return offer;
    }
    void StartParty() override { steps.push_back("party"); }
    void ShowMap() override { steps.push_back("map"); }
    void ShowStartMessage(const QString &text) override
    {
        steps.push_back("message: " + text.toStdString());
        // Wait gets the bare name, without the text, so a stop set for "message" strikes at the
        // first message whatever it says.
        Wait("message");
    }
    void AskRecovery() override
    {
        steps.push_back("recovery question");
        Wait("recovery question");
    }
    void StartLogin() override { steps.push_back("login"); }
    SaveAnswer AskSave() override
    {
        steps.push_back("close question");
        Wait("close question");
        return answer;
    }
    // With false the close is refused, yet the session still writes the settings files.
    bool SaveMaps() override
    {
        steps.push_back("save");
        return saves;
    }
    // The flag goes into the step's text, so the lists can tell an ordinary close from a stop,
    // which writes without the store.
    void WriteSettingsFiles(bool useStore) override
    {
        steps.push_back(useStore ? "settings files" : "settings files without store");
    }
    void FlushRecovery() override { steps.push_back("flush"); }
    void FlushParty(bool) override { steps.push_back("party flush"); }
    void RecoveryClosed() override { steps.push_back("recovery closed"); }
    void StopDemoGame() override { steps.push_back("demo stopped"); }
    void CloseWindow() override
    {
        steps.push_back("close window");
        session->CloseRequested(); // the window's close runs the close question's path
    }

private:
    // stopDuring is cleared before the signal is sent, so the signal comes once even if a step of
    // the same name runs again.
    void Wait(const std::string &step)
    {
        if (step == stopDuring) {
            stopDuring.clear();
            session->StopSignal();
        }
    }
};

// host must stay declared before session: members are built in that order, and session takes a
// reference to host.
struct SessionTest : ::testing::Test {
    FakeHost host;
    Session session{host};
    SessionTest() { host.session = &session; }

    // Copies the steps from an index on, so cases that share one host each see their own. The
    // index must not exceed the number of steps.
    std::vector<std::string> StepsSince(size_t from) const
    {
        return {host.steps.begin() + std::ptrdiff_t(from), host.steps.end()};
    }
};

using Steps = std::vector<std::string>;

TEST_F(SessionTest, TheGamePageWaitsForThePasswordTheDemoGameAndTheQuestions)
{
    const struct {
        const char *what;
        bool offer;
        bool demo;
        bool passwordBeforeShow;
    } cases[] = {
        {"nothing to wait for", false, false, true},
        {"a recovery question", true, false, true},
        {"the demo game starting", false, true, true},
        {"a late secret store", false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost caseHost;
        Session caseSession(caseHost);
        caseHost.session = &caseSession;
        caseHost.offer = c.offer;
        if (c.demo)
            caseSession.DemoGameStarting();
        caseSession.Start();
        EXPECT_EQ(caseHost.steps, (Steps{"settings", "maps", "recovery", "party", "map"}));
        if (c.passwordBeforeShow)
            caseSession.PasswordRead();
        // Only the recovery question waits for the window.
        const bool early = !c.offer && !c.demo && c.passwordBeforeShow;
        EXPECT_EQ(caseSession.loginStarted(), early);
        caseSession.WindowShown();
        Steps shown{"settings", "maps", "recovery", "party", "map"};
        if (early)
            shown.push_back("login");
        shown.insert(shown.end(), {"message: settings message", "message: wrong sizes"});
        if (c.offer)
            shown.push_back("recovery question");
        EXPECT_EQ(caseSession.loginStarted(), !c.demo && c.passwordBeforeShow) << "after the questions";
        if (c.demo)
            caseSession.DemoGameReady();
        if (!c.passwordBeforeShow)
            caseSession.PasswordRead();
        if (!early)
            shown.push_back("login");
        EXPECT_EQ(caseHost.steps, shown);
        // A second exposure shows nothing again.
        caseSession.WindowShown();
        EXPECT_EQ(caseHost.steps, shown);
    }
}

TEST_F(SessionTest, WithoutARecoveryQuestionTheLoginNeedsNoWindow)
{
    // The password comes before Start here, the reverse of the table above, so Start itself ends
    // with the login.
    session.PasswordRead();
    session.Start();
    EXPECT_EQ(host.steps, (Steps{"settings", "maps", "recovery", "party", "map", "login"}));
}

TEST_F(SessionTest, TheCloseAnswersDecideWhatIsSavedAndWhetherTheWindowGoes)
{
    // The settings files are written for every answer, even Cancel. The party flush, the demo stop
    // and the closing of the recovery follow only when the close goes through.
    const struct {
        SessionHost::SaveAnswer answer;
        bool saves;
        bool closes;
        Steps steps;
    } cases[] = {
        {SessionHost::SaveAnswer::Yes,
         true,
         true,
         {"close question", "save", "settings files", "party flush", "demo stopped", "recovery closed"}},
        {SessionHost::SaveAnswer::Yes, false, false, {"close question", "save", "settings files"}},
        {SessionHost::SaveAnswer::No,
         true,
         true,
         {"close question", "settings files", "party flush", "demo stopped", "recovery closed"}},
        {SessionHost::SaveAnswer::Cancel, true, false, {"close question", "settings files"}},
    };
    // One session serves all rows. The first row closes, and the next request still asks, so an
    // ordinary close does not silence later questions.
    for (const auto &c : cases) {
        // The step counts 6, 3, 5 and 2 all differ, so the number alone names the row.
        SCOPED_TRACE(c.steps.size());
        host.answer = c.answer;
        host.saves = c.saves;
        const size_t from = host.steps.size();
        EXPECT_EQ(session.CloseRequested(), c.closes);
        EXPECT_EQ(StepsSince(from), c.steps);
    }
}

TEST_F(SessionTest, AStopSignalAsksNothingAndKeepsTheRecovery)
{
    const struct {
        const char *during; // the step the signal interrupts
        bool offer;
        Steps after; // what follows the interrupted step
    } cases[] = {
        {"", true, {}},
        {"message", true, {}},
        {"recovery question", true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.during);
        FakeHost caseHost;
        Session caseSession(caseHost);
        caseHost.session = &caseSession;
        caseHost.offer = c.offer;
        caseHost.stopDuring = c.during;
        caseSession.Start();
        if (*c.during)
            caseSession.WindowShown();
        else
            caseSession.StopSignal();
        const Steps stop{"flush", "settings files without store", "party flush", "demo stopped",
                         "close window"};
        ASSERT_GE(caseHost.steps.size(), stop.size());
        EXPECT_EQ(Steps(caseHost.steps.end() - std::ptrdiff_t(stop.size()), caseHost.steps.end()), stop);
        // No second message, no question, no login and no recovery closed.
        caseSession.WindowShown();
        caseSession.PasswordRead();
        EXPECT_EQ(Steps(caseHost.steps.end() - std::ptrdiff_t(stop.size()), caseHost.steps.end()), stop);
        EXPECT_TRUE(caseSession.CloseRequested());
        caseSession.StopSignal();
        EXPECT_EQ(Steps(caseHost.steps.end() - std::ptrdiff_t(stop.size()), caseHost.steps.end()), stop);
    }
}

TEST_F(SessionTest, AStopSignalDuringTheCloseQuestionClosesWithoutSaving)
{
    // The host still answers Yes after the signal, yet no "save" follows: the stop overrides the
    // answer. The outer CloseRequested returns true, although the window's close has already run a
    // nested one.
    host.stopDuring = "close question";
    EXPECT_TRUE(session.CloseRequested());
    EXPECT_EQ(host.steps, (Steps{"close question", "flush", "settings files without store", "party flush",
                                 "demo stopped", "close window"}));
}
} // namespace
