/*
 * Carries the user's settings and the window's state between their two files and the live parts of
 * the window. Load fills the pane and keeps the window state as read; Current lays the present
 * layout, frontier box and party values over that copy, and both save paths write its result. Load
 * therefore has to run before a save, or the fields that no part overwrites would go out with
 * their defaults.
 */
#include "shell/settingsfiles.h"

#include "account/usersettings.h"
#include "model/mapdocument.h"
#include "shell/accountside.h"
#include "shell/partyside.h"
#include "shell/settingspane.h"
#include "shell/windowlayout.h"

#include <QCheckBox>

#include <exception>

SettingsFiles::SettingsFiles(std::filesystem::path dir, AccountSide &account, SettingsPane &pane,
                             WindowLayout &layout, const MapDocument &document)
    : m_dir(std::move(dir)), m_account(account), m_pane(pane), m_layout(layout), m_document(document)
{
}

void SettingsFiles::Load(std::vector<QString> &messages)
{
    m_pane.ApplySettings(m_account.LoadUserSettings(messages));
    m_loaded = LoadWindowState(m_dir / WindowStateFileName);
    m_pane.CheckBoxFrontier->setChecked(m_loaded.ShowFrontier != 0);
}

WindowState SettingsFiles::Current() const
{
    // Starts from the loaded state, so the party fields survive when no party has been set.
    WindowState s = m_loaded;
    m_layout.StoreInto(s);
    s.ShowFrontier = m_pane.CheckBoxFrontier->isChecked() ? 1 : 0;
    if (m_party) {
        const PartySettings &party = m_party->settings();
        s.PartyFolder = party.folder;
        s.PartyName = party.name;
        s.PartyId = party.id;
        s.PartyIgnored = party.ignored;
    }
    s.fromFile = true;
    return s;
}

std::string SettingsFiles::SaveWindowState() const
{
    return ::SaveWindowState(m_dir / WindowStateFileName, Current());
}

void SettingsFiles::Save(bool useStore, const Report &report, const MayWrite &mayWrite) const
{
    if (!mayWrite || mayWrite(UserSettingsFileName)) {
        try {
            // An exception here is reported and ends only this step, so the window state below is
            // still written.
            const QString notice =
                m_account.SaveUserSettings(m_pane.CurrentSettings(m_document.model().CurLabyrinth), useStore);
            if (!notice.isEmpty())
                report(notice);
        } catch (const std::exception &e) {
            report(QString::fromUtf8(e.what()));
        }
    }
    if (!mayWrite || mayWrite(WindowStateFileName)) {
        if (const std::string error = SaveWindowState(); !error.empty())
            report(QString::fromStdString(error));
    }
}
