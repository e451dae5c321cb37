// The sun's position against almanac figures: the declination at the
// solstices and equinoxes of 2026, the equation of time at its yearly
// extremes, where the sun stands at noon UTC; and the times --sun-at takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "case_names.h"
#include "sun_position.h"

static time_t utc(const char *text) {
  time_t at = 0;
  EXPECT_TRUE(parseUtcTime(text, &at)) << text;
  return at;
}

struct DeclinationCase {
  const char *name;
  const char *moment; // the solstice or equinox (Astronomical Almanac 2026, to the minute)
  double declination; // degrees
};

class Declination : public testing::TestWithParam<DeclinationCase> {};

TEST_P(Declination, MatchesTheAlmanacToAHundredthOfADegree) {
  const DeclinationCase &c = GetParam();
  EXPECT_NEAR(sunPositionAt(utc(c.moment)).declination, c.declination, 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Year2026, Declination,
    testing::Values(DeclinationCase{"March equinox", "2026-03-20T14:46Z", 0.0},
                    DeclinationCase{"June solstice", "2026-06-21T08:24Z", 23.436},
                    DeclinationCase{"September equinox", "2026-09-23T00:05Z", 0.0},
                    DeclinationCase{"December solstice", "2026-12-21T20:50Z", -23.436}),
    NameOfCase());

// The equation of time's extremes: about -14.2 minutes around 11 February and
// +16.4 minutes around 3 November.
TEST(EquationOfTime, ReachesItsKnownExtremesOnTheirDays) {
  double least = 1e9, most = -1e9;
  int leastDay = 0, mostDay = 0;
  time_t start = utc("2026-01-01T12:00Z");
  for (int day = 0; day < 365; day++) {
    double minutes = sunPositionAt(start + time_t(day) * 86400).equationOfTimeMin;
    if (minutes < least) {
      least = minutes, leastDay = day;
    }
    if (minutes > most) {
      most = minutes, mostDay = day;
    }
  }
  EXPECT_NEAR(least, -14.2, 0.15);
  EXPECT_NEAR(leastDay, 41, 2); // 11 February is day 41 counting 1 January as 0
  EXPECT_NEAR(most, 16.4, 0.15);
  EXPECT_NEAR(mostDay, 306, 2); // 3 November
}

TEST(SubsolarPoint, StandsWhereTheEquationOfTimePutsItAtNoonUtc) {
  // On 11 February the sun is late: at 12:00 UTC it has not reached longitude 0.
  SunPosition february = sunPositionAt(utc("2026-02-11T12:00Z"));
  EXPECT_NEAR(february.subsolarLongitude, 14.2 / 4, 0.1);
  // Six hours later it stands 90 degrees farther west.
  SunPosition evening = sunPositionAt(utc("2026-02-11T18:00Z"));
  EXPECT_NEAR(evening.subsolarLongitude, 14.2 / 4 - 90, 0.1);
  // Midnight puts it over the date line.
  EXPECT_NEAR(std::abs(sunPositionAt(utc("2026-11-03T00:00Z")).subsolarLongitude), 180 - 16.4 / 4,
              0.1);
  EXPECT_NEAR(sunElevation(february, february.declination, february.subsolarLongitude), 90, 1e-6);
  EXPECT_NEAR(sunElevation(february, -february.declination, february.subsolarLongitude + 180), -90,
              1e-6);
}

TEST(UtcTime, TakesIso8601UtcAndNowAndRefusesTheRest) {
  time_t at = 0;
  EXPECT_TRUE(parseUtcTime("1970-01-01T00:00:00Z", &at));
  EXPECT_EQ(at, 0);
  EXPECT_TRUE(parseUtcTime("2026-12-21T12:00:00Z", &at));
  EXPECT_EQ(at, 1797854400); // date -u -d 2026-12-21T12:00:00Z +%s
  EXPECT_TRUE(parseUtcTime("2024-02-29T23:59Z", &at));
  time_t before = time(nullptr);
  EXPECT_TRUE(parseUtcTime("now", &at));
  EXPECT_GE(at, before);
  for (const char *bad : {"",
                          "2026-12-21",
                          "2026-12-21T12:00:00",
                          "2026-12-21 12:00:00Z",
                          "2026-13-01T00:00Z",
                          "2026-02-29T00:00Z",
                          "2026-04-31T00:00Z",
                          "2026-12-21T24:00Z",
                          "2026-12-21T12:60Z",
                          "2026-12-21T12:00:00+01:00",
                          "yesterday",
                          "2026-12-21T12:00:00Zjunk",
                          "+026-12-21T12:00Z",
                          "-001-12-21T12:00Z",
                          "2026-12-21T+1:+0Z",
                          " 2026-12-21T12:00Z",
                          "2026-1-21T12:00Z",
                          "2026-12-21t12:00z",
                          "20260-12-21T12:00Z",
                          "2026-12-21T12:00:0Z"}) {
    EXPECT_FALSE(parseUtcTime(bad, &at)) << '"' << bad << '"';
  }
}

TEST(SunPositionHolds, FromTheFirstMomentOf1000ToTheLastOf3000) {
  EXPECT_FALSE(sunPositionHolds(utc("0999-12-31T23:59:59Z")));
  EXPECT_TRUE(sunPositionHolds(utc("1000-01-01T00:00Z")));
  EXPECT_TRUE(sunPositionHolds(utc("2026-12-21T12:00Z")));
  EXPECT_TRUE(sunPositionHolds(utc("3000-12-31T23:59:59Z")));
  EXPECT_FALSE(sunPositionHolds(utc("3001-01-01T00:00Z")));
}

// The formulas take UTC for the sun's own time and so leave out Delta T. Over
// Delta T the sun moves on, while the Earth's rotation, which UTC follows,
// does not: the subsolar point a day of the year gets is off by the sun's
// motion over Delta T. Delta T from Morrison and Stephenson's long-term
// parabola, -20 + 32 u^2 seconds with u in centuries from 1820 (above the
// measured values of the past): at the years' ends the error stays under a
// tenth of a degree; at year 1 it does not.
static double deltaTSeconds(int year) {
  double u = (year - 1820) / 100.0;
  return -20 + 32 * u * u;
}

static double worstDeltaTError(int year) {
  const double radians = M_PI / 180;
  const double rotationPerSecond = 15.0 / 3600, meanSunPerSecond = 0.98564736 / 86400;
  char moment[32];
  snprintf(moment, sizeof moment, "%04d-01-01T00:00Z", year);
  time_t start = utc(moment), lag = time_t(deltaTSeconds(year));
  double worst = 0;
  for (int hour = 0; hour < 365 * 24; hour += 7) {
    time_t at = start + time_t(hour) * 3600;
    SunPosition taken = sunPositionAt(at), meant = sunPositionAt(at + lag);
    // The rotation stays that of UTC, and the formulas' mean sun, which stands
    // for it, keeps its place at UTC: both their motions over the lag come back.
    double meantLongitude =
        meant.subsolarLongitude + (rotationPerSecond + meanSunPerSecond) * double(lag);
    double cosine = std::sin(taken.declination * radians) * std::sin(meant.declination * radians) +
                    std::cos(taken.declination * radians) * std::cos(meant.declination * radians) *
                        std::cos((taken.subsolarLongitude - meantLongitude) * radians);
    worst = std::max(worst, std::acos(std::min(1.0, cosine)) / radians);
  }
  return worst;
}

TEST(SunPositionHolds, LeavingOutDeltaTCostsUnderATenthOfADegreeWithinTheYears) {
  EXPECT_LT(worstDeltaTError(SUN_FIRST_YEAR), 0.1);
  EXPECT_LT(worstDeltaTError(SUN_LAST_YEAR), 0.1);
  EXPECT_GT(worstDeltaTError(1), 0.1) << "the limits would then be needless";
}
