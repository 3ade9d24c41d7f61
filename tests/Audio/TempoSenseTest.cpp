/*
 * Checks how a measured tempo is moved by octaves, that is doubled or halved, into a DJ's range or
 * next to a source tempo.
 */
#include "Services/Audio/TempoSense.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tunewright {
namespace {

TEST(TempoSense, FoldsIntoTheDjRangeAndTakesTheSourcesOctave) {
  struct Case {
    double analysed, source, expected;
  };
  // With source 170, 40 doubles to 80 and then 160. Source 0 or infinity gives no hint, and an
  // analysed value that is not a positive number gives 0.
  const Case cases[] = {
      {128, 0, 128},
      {64, 0, 128},
      {256, 0, 128},
      {43.5, 0, 87},
      {180, 0, 90},
      {78, 0, 78},
      {87, 174, 174},
      {174, 87, 87},
      {87, 0, 87},
      {87, 120, 87},
      {128.2, 64, 64.1},
      {130, 128, 130},
      {40, 170, 160},
      {0, 128, 0},
      {-5, 128, 0},
      {std::numeric_limits<double>::quiet_NaN(), 128, 0},
      {120, std::numeric_limits<double>::infinity(), 120},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.analysed << " with source " << row.source);
    EXPECT_DOUBLE_EQ(TempoSense::forDj(row.analysed, row.source), row.expected);
  }
}

} // namespace
} // namespace tunewright
