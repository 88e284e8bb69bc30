#pragma once

#include <string>

// Asynchronous playback of a sound file in the working directory ("trap.wav").
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    virtual void PlaySoundAsync(const std::string &fileName) = 0;
};
