#pragma once
// "user.dat" and "window.ini" for the window: read at start onto the settings
// pane (the window's place and region sizes stay for the layout), written at
// every attempt to close and on a stop signal.

#include "account/windowstate.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class AccountSide;
class MapDocument;
class PartySide;
class SettingsPane;
class WindowLayout;

class SettingsFiles
{
public:
    using Report = std::function<void(const QString &text)>;
    // Whether the file of this name may be written now.
    using MayWrite = std::function<bool(const char *fileName)>;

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
    std::string SaveWindowState() const;
    // Both files. With `useStore` the password may go to the secret store.
    // Failures go to `report` and stop nothing; a file `mayWrite` (when
    // given) says no to is left as it is.
    void Save(bool useStore, const Report &report, const MayWrite &mayWrite = {}) const;

private:
    std::filesystem::path m_dir;
    AccountSide &m_account;
    SettingsPane &m_pane;
    WindowLayout &m_layout;
    const MapDocument &m_document;
    const PartySide *m_party = nullptr;
    WindowState m_loaded;
};
