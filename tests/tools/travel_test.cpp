// The travel tables, the rounding of the estimate and its caption.
#include "tools/travel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

class TravelTest : public testing::Test
{
protected:
    // Runs before each test here and in TripTest, which derives from this fixture, so no test
    // depends on another one having set up the tables.
    void SetUp() override { InitTravelTimes(); }
};

TEST_F(TravelTest, TableIsSymmetricWithAZeroDiagonal)
{
    for (int f = 0; f < TownCount; ++f) {
        EXPECT_EQ(TravelTimes[f][f], 0) << f;
        for (int d = 0; d < TownCount; ++d) {
            EXPECT_EQ(TravelTimes[f][d], TravelTimes[d][f]) << f << " " << d;
            if (f != d) {
                // A zero between two different towns would look like a trip that takes no time, so
                // only the diagonal may hold it.
                EXPECT_GT(TravelTimes[f][d], 0) << f << " " << d;
            }
        }
    }
}

TEST_F(TravelTest, FactorsHalveEveryTenSteps)
{
    for (int k = 0; k < SpeedStepCount; ++k) {
        // The factor is 2^(-k/10) kept to four decimals: step 5 gives 0.7071, step 10 gives 0.5
        // and step 30 gives 0.125. At step 6 the formula would give 0.6598, hence the exception
        // below.
        double exact = std::round(std::pow(2.0, -k / 10.0) * 10000) / 10000;
        // Step 6 is the game's own 0.6595.
        EXPECT_DOUBLE_EQ(SpeedFactors[k], k == 6 ? 0.6595 : exact) << k;
    }
}

// A trip between two towns, given by their indices from 0, at a speed step; seconds is the time
// after the factor and the rounding.
struct TripCase {
    const char *name;
    int from, to, step;
    std::int64_t seconds;
    const char *caption;
};

// Cases print as their names only.
void PrintTo(const TripCase &c, std::ostream *os)
{
    *os << c.name;
}

class TripTest : public TravelTest, public testing::WithParamInterface<TripCase>
{
};

TEST_P(TripTest, GivesTheRoundedTimeAndCaption)
{
    const TripCase &c = GetParam();
    EXPECT_EQ(TravelSeconds(c.from, c.to, c.step), c.seconds);
    // The caption is built from the computed time, not from c.seconds, so a wrong time shows up in
    // both checks.
    EXPECT_EQ(TravelCaption(TravelSeconds(c.from, c.to, c.step)), c.caption);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TripTest,
    testing::Values(TripCase{"SameTown", 7, 7, 12, 0, "Расчетное время: 00:00:00"},
                    TripCase{"FirstPicksOnly", 0, 0, 5, 0, "Расчетное время: 00:00:00"},
                    TripCase{"DeathTowerToPort", 0, 12, 0, 8795, "Расчетное время: 02:26:35"},
                    // 4397.5 goes to the even 4398, 1504.5 to the even 1504.
                    TripCase{"HalfUpToEven", 0, 12, 10, 4398, "Расчетное время: 01:13:18"},
                    TripCase{"HalfDownToEven", 12, 5, 30, 1504, "Расчетное время: 00:25:04"},
                    TripCase{"StepSix", 4, 5, 6, 1497, "Расчетное время: 00:24:57"},
                    // 0.7071 is 7070.99… in binary: 8795 × 0.7071 = 6218.9445, 6218 if truncated.
                    TripCase{"StepFive", 0, 12, 5, 6219, "Расчетное время: 01:43:39"},
                    // 2376 × 0.933 = 2216.808; 5623 × 0.8706 = 4895.3838.
                    TripCase{"StepOne", 0, 1, 1, 2217, "Расчетное время: 00:36:57"},
                    TripCase{"Longest", 5, 12, 0, 12036, "Расчетное время: 03:20:36"},
                    TripCase{"OutsideTheTables", 17, 0, 0, 0, "Расчетное время: 00:00:00"},
                    TripCase{"NegativeStep", 0, 12, -1, 0, "Расчетное время: 00:00:00"}),
    [](const testing::TestParamInfo<TripCase> &p) { return std::string(p.param.name); });

TEST(TwoDigits, PadsOnlyOneCharacter)
{
    // Length alone decides: a single character gets a zero in front even if it is a letter, while
    // empty and longer strings come back as they are.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {{"", ""}, {"0", "00"}, {"7", "07"}, {"12", "12"}, {"123", "123"}, {"x", "0x"}};
    for (const Case &c : cases)
        EXPECT_EQ(TwoDigits(c.in), c.out) << c.in;
}

TEST(TravelCaption, HoursAreNotLimitedToTwoDigits)
{
    // 360061 seconds are 100 hours, 1 minute and 1 second; hours neither wrap at 24 nor lose a
    // digit.
    EXPECT_EQ(TravelCaption(100 * 3600 + 61), "Расчетное время: 100:01:01");
}

TEST(TownNames, AreTheSeventeenTownsInListOrder)
{
    // The trip cases pick towns by these indices, so names and table rows must keep the same
    // order.
    EXPECT_STREQ(TownNames[0], "Башня Смерти");
    EXPECT_STREQ(TownNames[12], "Порт");
    EXPECT_STREQ(TownNames[16], "Шахты");
}

} // namespace
