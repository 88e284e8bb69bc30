// "user.dat" and "window.ini" follow their changes: within a second, in one
// write for a burst, the password with its login, and whole after a kill.
#include "shell/settingsfiles.h"

#include "account/loginpanel.h"
#include "account/usersettings.h"
#include "account/windowstate.h"
#include "browser_support.h"
#include "platform/secretstore.h"
#include "shell/form1.h"
#include "shell/splitters.h"
#include "storage/filewriter.h"
#include "support/files.h"
#include "windowdriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A secret store in a file beside the settings (through the program's
// writer), so that what it holds outlives a killed process; writes counted.
class FileStore : public SecretStore
{
public:
    explicit FileStore(fs::path file) : m_file(std::move(file)) {}
    int writes = 0;
    bool available = true; // false: every write is refused

    SecretStatus readPassword(std::string &secret) override
    {
        if (!fs::exists(m_file))
            return SecretStatus::NotFound;
        secret = ReadBytes(m_file);
        return SecretStatus::Ok;
    }
    SecretStatus writePassword(const std::string &secret) override
    {
        ++writes;
        if (!available)
            return SecretStatus::Unavailable;
        return WriteFile(m_file, secret).ok() ? SecretStatus::Ok : SecretStatus::Unavailable;
    }
    SecretStatus removePassword() override
    {
        ++writes;
        std::error_code ec;
        fs::remove(m_file, ec);
        return SecretStatus::Ok;
    }

private:
    fs::path m_file;
};

const char *const SecretName = "secret";

std::unique_ptr<TForm1> OpenWindow(const fs::path &dir, std::shared_ptr<SecretStore> store)
{
    Form1Options options(dir, false);
    options.secretStore = std::move(store);
    options.hooks.showMessage = [](const QString &text, QMessageBox::Icon) {
        std::cerr << text.toStdString() << "\n";
    };
    options.hooks.askSave = [] { return QMessageBox::No; };
    auto form = std::make_unique<TForm1>(std::move(options));
    form->ShowWindow();
    QApplication::processEvents();
    return form;
}

// A window that was not maximized, so that its size can change.
void LeaveRestoredWindow(const fs::path &dir)
{
    WindowState state;
    state.fromFile = true;
    state.Maximized = 0;
    state.X = 10;
    state.Y = 10;
    state.Width = 1200;
    state.Height = 800;
    WriteBytes(dir / WindowStateFileName, FormatWindowState(state));
}

void EnterLogin(TForm1 &f, const char *login, const char *password)
{
    auto *panel = f.findChild<LoginPanel *>();
    f.findChild<QPushButton *>("Button9")->click();
    panel->Edit1->setText(U(login));
    panel->Edit2->setText(U(password));
    panel->Button16->click();
}

class SettingsFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        dir = tmp.path().toStdString();
        WriteBytes(dir / UserSettingsFileName, "hero\r\n\r\n1\r\n15\r\n0\r\n0\r\n0\r\n0\r\n");
        WriteBytes(dir / SecretName, "old");
        LeaveRestoredWindow(dir);
    }
    void TearDown() override
    {
        if (form)
            form->close();
        form.reset();
    }

    QTemporaryDir tmp;
    fs::path dir;
    std::shared_ptr<FileStore> store;
    std::unique_ptr<TForm1> form;
};
} // namespace

// Each change reaches its file in a write of its own, after the window's
// handlers have run (never in the middle of them), and the files hold what
// the window shows. The password goes to the store once, with its login.
TEST_F(SettingsFilesTest, EveryChangeIsWrittenSoonAfter)
{
    store = std::make_shared<FileStore>(dir / SecretName);
    form = OpenWindow(dir, store);
    TForm1 &f = *form;
    const fs::path user = dir / UserSettingsFileName, window = dir / WindowStateFileName;
    ASSERT_TRUE(WaitUntil([&] { return !f.settingsFiles().writePending(); }));
    const int startWrites = store->writes;

    struct Case {
        const char *what;
        std::function<void()> change;
        std::function<bool()> written;
    };
    const auto userSays = [&](std::function<bool(const UserSettings &)> holds) {
        return [&, holds] {
            const ParsedUserSettings parsed = ParseUserSettings(ReadBytes(user));
            return parsed.ok && holds(parsed.settings);
        };
    };
    const auto windowSays = [&](std::function<bool(const WindowState &)> holds) {
        return [&, holds] {
            const WindowState state = ParseWindowState(ReadBytes(window));
            return state.fromFile && holds(state);
        };
    };
    const Case cases[] = {
        {"the login and password", [&] { EnterLogin(f, "Вася", "новый"); },
         userSays([&](const UserSettings &s) {
             return s.Login == "Вася" && ReadBytes(dir / SecretName) == "новый";
         })},
        {"a check box", [&] { ui::cb4(f)->setChecked(true); },
         userSays([](const UserSettings &s) { return s.Doors; })},
        {"the labyrinth",
         [&] {
             ui::ComboBox1(f)->setCurrentIndex(6);
             emit ui::ComboBox1(f)->activated(6);
         },
         userSays([](const UserSettings &s) { return s.Labyrinth == 7; })},
        {"the cell size, several times",
         [&] {
             for (int size : {12, 20, 22})
                 ui::settings(f).SpinEdit5->setValue(size);
         },
         userSays([](const UserSettings &s) { return s.CellSize == 22; })},
        {"the frontier box", [&] { ui::settings(f).CheckBoxFrontier->setChecked(true); },
         windowSays([](const WindowState &s) { return s.ShowFrontier == 1; })},
        {"a splitter", [&] { ui::horizontalSplit(f)->setRegionSize(0, 230, 1); },
         windowSays([](const WindowState &s) { return s.SettingsWidth == 230; })},
        {"the window's size", [&] { f.resize(1100, 700); },
         windowSays([](const WindowState &s) { return s.Width == 1100 && s.Height == 700; })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string userBefore = ReadBytes(user), windowBefore = ReadBytes(window);
        c.change();
        EXPECT_TRUE(f.settingsFiles().writePending());
        EXPECT_EQ(ReadBytes(user), userBefore);
        EXPECT_EQ(ReadBytes(window), windowBefore);
        EXPECT_TRUE(WaitUntil(c.written, 5000));
        EXPECT_TRUE(WaitUntil([&] { return !f.settingsFiles().writePending(); }));
    }
    // The password went once, with its login; later writes left the store alone.
    EXPECT_EQ(store->writes, startWrites + 1);
}

// A store that refuses the password is not asked again at every later
// change (a keyring may take long to refuse); the close tries once more.
TEST_F(SettingsFilesTest, AStoreThatRefusesIsAskedOnceAChange)
{
    store = std::make_shared<FileStore>(dir / SecretName);
    form = OpenWindow(dir, store);
    TForm1 &f = *form;
    ASSERT_TRUE(WaitUntil([&] { return !f.settingsFiles().writePending(); }));
    store->available = false;
    const int before = store->writes;
    EnterLogin(f, "Вася", "новый");
    ASSERT_TRUE(WaitUntil(
        [&] { return ParseUserSettings(ReadBytes(dir / UserSettingsFileName)).settings.Login == "Вася"; }));
    EXPECT_EQ(store->writes, before + 1);
    for (int size : {12, 20}) {
        ui::settings(f).SpinEdit5->setValue(size);
        ASSERT_TRUE(WaitUntil([&] {
            return ParseUserSettings(ReadBytes(dir / UserSettingsFileName)).settings.CellSize == size;
        }));
    }
    EXPECT_EQ(store->writes, before + 1);
    f.close();
    EXPECT_EQ(store->writes, before + 2);
    form.reset();
}

// ---- a kill at any moment

namespace
{
// The child: a window on the folder of TROP_SETTINGS_CHILD that makes its
// changes and says so on standard output, then waits to be killed.
// "hold": the changes are made, then the child stops taking events (a
// kill lands before the coalesced write); "write": it goes on until the
// files hold the changes; "burst": it changes the login and the cell size
// every few milliseconds for ever.
int RunChild(const fs::path &dir, const std::string &mode)
{
    auto store = std::make_shared<FileStore>(dir / SecretName);
    std::unique_ptr<TForm1> form = OpenWindow(dir, store);
    TForm1 &f = *form;
    if (!WaitUntil([&] { return !f.settingsFiles().writePending(); }))
        return 1;
    if (mode == "burst") {
        std::cout << "changing" << std::endl;
        for (int n = 0;; ++n) {
            const std::string login = "hero" + std::to_string(n);
            EnterLogin(f, login.c_str(), ("pw" + std::to_string(n)).c_str());
            ui::settings(f).SpinEdit5->setValue(10 + n % 16);
            WaitUntil([] { return false; }, 7);
        }
    }
    EnterLogin(f, "Вася", "новый");
    ui::settings(f).SpinEdit5->setValue(21);
    ui::ComboBox1(f)->setCurrentIndex(6);
    emit ui::ComboBox1(f)->activated(6);
    std::cout << "changed" << std::endl;
    if (mode == "hold")
        for (;;)
            ::pause();
    WaitUntil(
        [&] { return ParseUserSettings(ReadBytes(dir / UserSettingsFileName)).settings.CellSize == 21; });
    WaitUntil([&] { return !f.settingsFiles().writePending(); });
    std::cout << "written" << std::endl;
    for (;;)
        WaitUntil([] { return false; }, 1000);
}

struct Child {
    QProcess process;

    // Starts the child on `dir` and waits for its line `until`.
    bool Start(const fs::path &dir, const char *mode, const char *until)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TROP_SETTINGS_CHILD", QString::fromStdString(dir.string()));
        env.insert("TROP_SETTINGS_MODE", mode);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {"--gtest_also_run_disabled_tests",
                       "--gtest_filter=SettingsFilesChild.DISABLED_MakesChangesUntilKilled"});
        if (!process.waitForStarted())
            return false;
        QByteArray out;
        while (!out.contains(until)) {
            if (!process.waitForReadyRead(60000))
                return false;
            out += process.readAllStandardOutput();
        }
        return true;
    }
    void Kill()
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning)
            Kill();
    }
};

// Both files can be read whole.
void ExpectWhole(const fs::path &dir)
{
    const std::string user = ReadBytes(dir / UserSettingsFileName);
    const ParsedUserSettings parsed = ParseUserSettings(user);
    EXPECT_TRUE(parsed.ok) << user;
    EXPECT_EQ(FormatUserSettings(parsed.settings), user);
    EXPECT_TRUE(ParseWindowState(ReadBytes(dir / WindowStateFileName)).fromFile);
}
} // namespace

// Disabled: only the kill tests run it, in a process of its own.
TEST(SettingsFilesChild, DISABLED_MakesChangesUntilKilled)
{
    const char *dir = std::getenv("TROP_SETTINGS_CHILD");
    if (!dir)
        GTEST_SKIP() << "the child of the kill tests";
    const char *mode = std::getenv("TROP_SETTINGS_MODE");
    std::_Exit(RunChild(dir, mode ? mode : ""));
}

// Killed right after a change, before the write: the files are as they were;
// killed after the write: they hold the change, the password in the store
// with its login.
TEST_F(SettingsFilesTest, AKillBeforeOrAfterTheWriteLeavesMatchingWholeFiles)
{
    const std::string userBefore = ReadBytes(dir / UserSettingsFileName);
    {
        Child child;
        ASSERT_TRUE(child.Start(dir, "hold", "changed"));
        child.Kill();
    }
    ExpectWhole(dir);
    const UserSettings before = ParseUserSettings(ReadBytes(dir / UserSettingsFileName)).settings;
    EXPECT_EQ(before.Login, "hero");
    EXPECT_EQ(before.CellSize, 15);
    EXPECT_EQ(ReadBytes(dir / SecretName), "old");

    {
        Child child;
        ASSERT_TRUE(child.Start(dir, "write", "written"));
        child.Kill();
    }
    ExpectWhole(dir);
    const UserSettings after = ParseUserSettings(ReadBytes(dir / UserSettingsFileName)).settings;
    EXPECT_EQ(after.Login, "Вася");
    EXPECT_EQ(after.CellSize, 21);
    EXPECT_EQ(after.Labyrinth, 7);
    EXPECT_EQ(ReadBytes(dir / SecretName), "новый");
}

// Killed at moments spread over a run of constant changes: each file whole,
// and the login one the run wrote.
TEST_F(SettingsFilesTest, AKillDuringChangesLeavesEachFileWhole)
{
    for (int moment : {0, 130, 260, 390, 520, 650}) {
        SCOPED_TRACE(moment);
        Child child;
        ASSERT_TRUE(child.Start(dir, "burst", "changing"));
        QThread::msleep(moment);
        child.Kill();
        ExpectWhole(dir);
        const UserSettings s = ParseUserSettings(ReadBytes(dir / UserSettingsFileName)).settings;
        EXPECT_EQ(s.Login.rfind("hero", 0), 0u) << s.Login;
    }
}
