#include "shell/settingsfiles.h"

#include "account/loginpanel.h"
#include "account/usersettings.h"
#include "model/mapdocument.h"
#include "shell/accountside.h"
#include "shell/partyside.h"
#include "shell/settingspane.h"
#include "shell/splitters.h"
#include "shell/windowlayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QSpinBox>

namespace
{
std::optional<std::string> FileText(const std::filesystem::path &file)
{
    return ReadSmallFile(file).bytes;
}
} // namespace

SettingsFiles::SettingsFiles(std::filesystem::path dir, AccountSide &account, SettingsPane &pane,
                             WindowLayout &layout, const MapDocument &document)
    : m_dir(std::move(dir)), m_account(account), m_pane(pane), m_layout(layout), m_document(document)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(CoalesceMs);
    connect(&m_timer, &QTimer::timeout, this, &SettingsFiles::WriteChanges);
}

void SettingsFiles::Load(std::vector<QString> &messages)
{
    m_pane.ApplySettings(m_account.LoadUserSettings(messages));
    m_loaded = LoadWindowState(m_dir / WindowStateFileName);
    m_pane.CheckBoxFrontier->setChecked(m_loaded.ShowFrontier != 0);
    // What the files hold as far as a change is concerned: what the controls
    // took from them (a file that is missing, unreadable or damaged is
    // written at the first change, not at start).
    m_userText = m_account.UserSettingsText(m_pane.CurrentSettings(m_pane.ComboBox1->currentIndex() + 1));
    m_windowText = FileText(m_dir / WindowStateFileName);
    m_read = true;
    m_timer.stop(); // what the controls took from the files is no change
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

std::string SettingsFiles::SaveWindowState()
{
    const WindowState state = Current();
    std::string error = SettingsWriteMessage(::SaveWindowState(m_dir / WindowStateFileName, state));
    m_windowText = error.empty() ? std::optional(FormatWindowState(state)) : std::nullopt;
    return error;
}

void SettingsFiles::Save(bool useStore, const Report &report, const MayWrite &mayWrite)
{
    m_timer.stop();
    if (!mayWrite || mayWrite(UserSettingsFileName)) {
        const WindowSettings settings = m_pane.CurrentSettings(m_document.model().CurLabyrinth);
        const SavedUserSettings saved = m_account.SaveUserSettings(settings, useStore);
        if (saved.written.ok()) {
            m_userText = m_account.UserSettingsText(settings);
            if (saved.passwordNotStored)
                report(QString::fromUtf8(PasswordNotStoredMessage));
        } else {
            m_userText.reset();
            report(QString::fromStdString(SettingsWriteMessage(saved.written)));
        }
    }
    if (!mayWrite || mayWrite(WindowStateFileName)) {
        if (const std::string error = SaveWindowState(); !error.empty())
            report(QString::fromStdString(error));
    }
}

void SettingsFiles::WatchChanges(QWidget &window, QObject *loginPanel, Written written)
{
    m_written = std::move(written);
    const auto changed = [this] { Changed(); };
    // The window's place and size, and the regions the splitters size.
    window.installEventFilter(this);
    for (ClickSplitter *split : {m_layout.horizontalSplit, m_layout.verticalSplit})
        for (int i = 0; i < split->count(); ++i)
            split->widget(i)->installEventFilter(this);
    // The controls "user.dat" and "window.ini" keep; the labyrinth is the
    // document's once the selector's handler has run.
    for (QCheckBox *box : {m_pane.cb4, m_pane.CheckBox7, m_pane.CheckBox8, m_pane.CheckBoxFrontier})
        connect(box, &QCheckBox::toggled, this, changed);
    connect(m_pane.SpinEdit5, &QSpinBox::valueChanged, this, changed);
    connect(m_pane.ComboBox1, &QComboBox::currentIndexChanged, this, changed);
    connect(m_pane.ComboBox1, &QComboBox::activated, this, changed);
    if (auto *panel = qobject_cast<LoginPanel *>(loginPanel))
        connect(panel, &LoginPanel::loginDataChanged, this, changed);
}

void SettingsFiles::Changed()
{
    // A burst of changes (a drag, a resize) makes one write.
    if (m_read && !m_timer.isActive())
        m_timer.start();
}

void SettingsFiles::WriteChanges()
{
    m_timer.stop();
    QStringList failures;
    const WindowSettings settings = m_pane.CurrentSettings(m_document.model().CurLabyrinth);
    // The password goes with the login it belongs to, in this one write.
    const bool password = m_account.passwordToStore();
    if (const std::string text = m_account.UserSettingsText(settings); text != m_userText || password) {
        const SavedUserSettings saved = m_account.SaveUserSettings(settings, password);
        if (saved.written.ok()) {
            if (saved.passwordNotStored)
                failures << QString::fromUtf8(PasswordNotStoredMessage);
            m_userText = text;
        } else {
            m_userText.reset();
            failures << QString::fromStdString(SettingsWriteMessage(saved.written));
        }
    }
    if (FormatWindowState(Current()) != m_windowText)
        if (const std::string error = SaveWindowState(); !error.empty())
            failures << QString::fromStdString(error);
    if (m_written)
        m_written(failures);
}

bool SettingsFiles::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::Hide:
    case QEvent::Show:
        Changed();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
