#pragma once
// For EXPECT_TRUE and ASSERT_TRUE: a load or save of the maps that must
// succeed, with the message the user would read when it did not.

#include "model/mapstore.h"

#include <gtest/gtest.h>

inline ::testing::AssertionResult Succeeded(const MapResult &result)
{
    if (result.ok())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.message();
}

inline ::testing::AssertionResult Succeeded(const MapSaveOutcome &outcome)
{
    return Succeeded(outcome.result);
}
