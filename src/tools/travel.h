#pragma once
// Travel times between the game's 17 towns and the speed steps that shorten
// them: the tables behind the "Путешествие" tab.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int TownCount = 17;
inline constexpr int SpeedStepCount = 31; // steps 0..30

// The towns in list order; a town's number is its position (UTF-8).
extern const std::array<const char *, TownCount> TownNames;

// Seconds from town [from] to town [to]; symmetric, zero on the diagonal.
using TravelTable = std::array<std::array<std::int32_t, TownCount>, TownCount>;
// The factor for speed step k: 2^(-k/10) to four places, step 6 being 0.6595.
using SpeedTable = std::array<double, SpeedStepCount>;

extern TravelTable TravelTimes;
extern SpeedTable SpeedFactors;

// Fills TravelTimes and SpeedFactors with the game's values.
void InitTravelTimes();

// TravelTimes[from][to] × SpeedFactors[step] to the nearest second, an exact
// half going to the even neighbour. Arguments outside the tables give 0.
std::int64_t TravelSeconds(int from, int to, int step);

// `text` unchanged unless it is exactly one character long, else "0" + text.
std::string TwoDigits(std::string_view text);

// "Расчетное время: hh:mm:ss" for a time in seconds (UTF-8).
std::string TravelCaption(std::int64_t seconds);
