#pragma once
// A SoundPlayer that only records what it was asked to play (tests, replay).

#include "platform/sound.h"

#include <string>
#include <vector>

class RecordingSound : public SoundPlayer
{
public:
    void PlaySoundAsync(const std::string &fileName) override { played.push_back(fileName); }

    std::vector<std::string> played;
};
