#pragma once
// The scanner's sounds on Qt Multimedia: each ".wav" file of the working
// directory is played asynchronously through its own QSoundEffect; a file that
// is missing gives the system beep instead.

#include "platform/sound.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QSoundEffect;

class QtSoundPlayer : public QObject, public SoundPlayer
{
    Q_OBJECT
public:
    // Files are looked up in `dir`; relative names only (no folders).
    explicit QtSoundPlayer(std::filesystem::path dir, QObject *parent = nullptr);
    ~QtSoundPlayer() override;

    void PlaySoundAsync(const std::string &fileName) override;

    // Replaces QApplication::beep (tests count the beeps).
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }
    // The file that was played last, or "" when the last one beeped.
    const std::string &lastPlayed() const { return m_lastPlayed; }

private:
    std::filesystem::path m_dir;
    std::map<std::string, std::unique_ptr<QSoundEffect>> m_effects;
    std::function<void()> m_beep;
    std::string m_lastPlayed;
};

// The six sound files the scanner plays.
inline constexpr const char *SoundFileNames[] = {"trap.wav", "flag.wav",  "down.wav",
                                                 "mob.wav",  "chest.wav", "res.wav"};

// Copies those of the six sound files that `dir` lacks from the program's
// embedded copies; files already there are left alone. Returns the names that
// could not be written.
std::vector<std::string> CopyMissingSounds(const std::filesystem::path &dir);
