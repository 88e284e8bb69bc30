/*
 * Plays short sounds by file name from one folder and fills that folder with the embedded copies
 * it lacks. PlaySoundAsync checks the name, then reuses or creates the effect for it, and beeps
 * when there is no such file. CopyMissingSounds works without a player.
 */
#include "shell/soundplayer.h"

#include "storage/filewriter.h"

#include <QApplication>
#include <QFile>
#include <QSoundEffect>
#include <QUrl>

#include <string_view>
#include <system_error>

QtSoundPlayer::QtSoundPlayer(std::filesystem::path dir, QObject *parent)
    : QObject(parent), m_dir(std::move(dir)), m_beep([] { QApplication::beep(); })
{
}

QtSoundPlayer::~QtSoundPlayer() = default;

void QtSoundPlayer::PlaySoundAsync(const std::string &fileName)
{
    const std::filesystem::path name(fileName);
    std::error_code ec;
    const std::filesystem::path file = m_dir / name;
    // Only plain names of the working directory are played.
    const bool plain =
        !fileName.empty() && name == name.filename() && name.filename() != ".." && name.filename() != ".";
    // A name with a folder, such as "sub/trap.wav", differs from its own last part "trap.wav" and
    // gets the beep.
    if (!plain || !std::filesystem::is_regular_file(file, ec)) {
        m_lastPlayed.clear();
        if (m_beep)
            m_beep();
        return;
    }
    // Effects are kept by name, so a file's source is set once and later calls reuse it.
    auto &effect = m_effects[fileName];
    if (!effect) {
        effect = std::make_unique<QSoundEffect>();
        effect->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    }
    // Stopping first makes a sound that is still playing start again from its beginning.
    effect->stop();
    effect->play();
    m_lastPlayed = fileName;
}

std::vector<std::string> CopyMissingSounds(const std::filesystem::path &dir)
{
    // Registers the embedded files explicitly, since a linker may drop their automatic
    // registration from a static library.
    Q_INIT_RESOURCE(soundplayer);
    std::vector<std::string> failed;
    for (const char *name : SoundFileNames) {
        std::error_code ec;
        const std::filesystem::path target = dir / name;
        if (std::filesystem::exists(target, ec))
            continue;
        QFile source(QStringLiteral(":/sounds/") + QString::fromLatin1(name));
        if (!source.open(QIODevice::ReadOnly)) {
            failed.push_back(name);
            continue;
        }
        const QByteArray bytes = source.readAll();
        if (!WriteFile(target, std::string_view(bytes.constData(), std::size_t(bytes.size()))).ok())
            failed.push_back(name);
    }
    return failed;
}
