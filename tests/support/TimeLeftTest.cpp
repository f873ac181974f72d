#include "QtPrinters.h"
#include "support/TimeLeft.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

struct Step {
  double percent;
  double seconds;    // on the clock, fed in milliseconds
  const char* text;  // shown after the step
};

void Feed(TTimeLeft& timeLeft, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    timeLeft.Update(step.percent, static_cast<qint64>(step.seconds * 1000));
    EXPECT_EQ(timeLeft.Text(), QString::fromUtf8(step.text))
        << step.percent << "% at " << step.seconds << " s";
  }
}

TEST(TimeLeft, MeasuresEachIntervalOfMoreThanThreeSeconds) {
  TTimeLeft timeLeft;
  // The reference is taken at the first call, its percentage at the second; 80 points at 10
  // points in 5 seconds; then 2 seconds is too short; then 60 points at 20 in 5 seconds.
  Feed(timeLeft, {{0, 100, ""},
                  {10, 102, ""},
                  {20, 105, "40 seconds remaining"},
                  {30, 107, "40 seconds remaining"},
                  {40, 110, "15 seconds remaining"}});
}

TEST(TimeLeft, SaysNothingUntilThePercentageMovesAfterThreeSeconds) {
  TTimeLeft timeLeft;
  Feed(timeLeft, {{10, 0, ""}, {10, 5, ""}, {10, 9, ""}, {25, 10, "50 seconds remaining"}});
  TTimeLeft early;
  Feed(early, {{10, 0, ""}, {20, 3, ""}, {30, 3.5, "12 seconds remaining"}});
}

TEST(TimeLeft, ReachingAHundredLeavesNoSeconds) {
  TTimeLeft timeLeft;
  Feed(timeLeft, {{50, 0, ""}, {100, 4, "0 seconds remaining"}});
}

TEST(TimeLeft, GoingBackwardsOrPastAHundredSwitchesItOffForGood) {
  for (const double next : {40.0, 130.0}) {
    TTimeLeft timeLeft;
    Feed(timeLeft, {{50, 0, ""}, {60, 4, "16 seconds remaining"}, {next, 8, ""}});
    EXPECT_FALSE(timeLeft.Enabled());
    Feed(timeLeft, {{70, 20, ""}, {90, 30, ""}});
  }
}

TEST(TimeLeft, ShowingAgainStartsANewIntervalButKeepsItSwitchedOff) {
  TTimeLeft timeLeft;
  Feed(timeLeft, {{10, 0, ""}, {20, 4, "32 seconds remaining"}});
  timeLeft.Restart();
  // The next step is the new reference: no estimate from the old one.
  Feed(timeLeft, {{30, 10, "32 seconds remaining"}, {40, 14, "24 seconds remaining"}});
  Feed(timeLeft, {{30, 18, ""}});
  timeLeft.Restart();
  Feed(timeLeft, {{50, 20, ""}, {60, 25, ""}});
  EXPECT_FALSE(timeLeft.Enabled());
}

TEST(TimeLeft, EstimatesBeyondThirtyTwoBitsAreHeldAtTheEnd) {
  TTimeLeft timeLeft;
  Feed(timeLeft, {{1e-9, 0, ""}, {2e-9, 4000, "596523 hours remaining"}});
}

TEST(TimeLeft, RoundsHalfSecondsToEven) {
  // 1 point in 4 s with 0.875 left gives 3.5 s; 1.25 points in 5 s with 0.625 left, 2.5 s.
  TTimeLeft a;
  Feed(a, {{98.125, 0, ""}, {99.125, 4, "4 seconds remaining"}});
  TTimeLeft b;
  Feed(b, {{98.125, 0, ""}, {99.375, 5, "2 seconds remaining"}});
}

TEST(TimeLeft, WordsChangeAtAMinuteAndAtThreeHours) {
  const struct {
    qint64 seconds;
    const char* text;
  } cases[] = {{0, "0 seconds remaining"},   {1, "1 seconds remaining"},
               {59, "59 seconds remaining"}, {60, "1 minutes remaining"},
               {119, "1 minutes remaining"}, {10799, "179 minutes remaining"},
               {10800, "3 hours remaining"}, {2147483647, "596523 hours remaining"}};
  for (const auto& c : cases) EXPECT_EQ(TTimeLeft::Format(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace larkspan
