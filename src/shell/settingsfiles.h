#pragma once
// "user.dat" and "window.ini" for the window: read at start onto the settings
// pane (the window's place and region sizes stay for the layout), written
// within a second of a change of what they hold (coalesced: one write for a
// burst of changes, and only a file whose text a change made differ from
// what it held), at every attempt to close and on a stop signal.

#include "account/windowstate.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class AccountSide;
class MapDocument;
class PartySide;
class SettingsPane;
class WindowLayout;

class SettingsFiles : public QObject
{
    Q_OBJECT
public:
    using Report = std::function<void(const QString &text)>;
    // Whether the file of this name may be written now.
    using MayWrite = std::function<bool(const char *fileName)>;
    // After a write that follows changes: what failed (nothing for success).
    using Written = std::function<void(const QStringList &failures)>;

    // How long a change waits for the next before the files are written.
    static constexpr int CoalesceMs = 400;

    // All of them must outlive this keeper; `party` may come later.
    SettingsFiles(std::filesystem::path dir, AccountSide &account, SettingsPane &pane, WindowLayout &layout,
                  const MapDocument &document);
    void setParty(const PartySide &party) { m_party = &party; }

    // "user.dat" onto the pane's controls and "window.ini" read (the frontier
    // box set from it); what the user should know is added to `messages`.
    void Load(std::vector<QString> &messages);
    // "window.ini" as it was read.
    const WindowState &loaded() const { return m_loaded; }
    // What "window.ini" would hold now: options of other controls stay as loaded.
    WindowState Current() const;
    // "window.ini" alone; the error or "".
    std::string SaveWindowState();
    // Both files. With `useStore` the password may go to the secret store.
    // Failures go to `report` and stop nothing; a file `mayWrite` (when
    // given) says no to is left as it is. A pending write is dropped.
    void Save(bool useStore, const Report &report, const MayWrite &mayWrite = {});

    // From now on a change of the window's place or size (`window`), of a
    // region's size, of a control of the pane that "user.dat" or
    // "window.ini" keeps, of the labyrinth, or the login panel's data
    // (`loginPanel`, a LoginPanel) leads to a write; `written` hears each.
    void WatchChanges(QWidget &window, QObject *loginPanel, Written written);
    // Something the files hold may have changed: a write within CoalesceMs.
    void Changed();
    bool writePending() const { return m_timer.isActive(); }
    // The write the timer makes: the files whose text differs from what was
    // read or last written, the password with "user.dat" when it changed.
    void WriteChanges();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::filesystem::path m_dir;
    AccountSide &m_account;
    SettingsPane &m_pane;
    WindowLayout &m_layout;
    const MapDocument &m_document;
    const PartySide *m_party = nullptr;
    WindowState m_loaded;
    bool m_read = false; // Load has run: changes may be written
    QTimer m_timer;
    Written m_written;
    // What each file holds as far as this run knows (nullopt: unknown).
    std::optional<std::string> m_userText;
    std::optional<std::string> m_windowText;
};
