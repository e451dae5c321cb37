// Where the sun stands over the Earth at a moment: the subsolar point, from
// the sun's declination and the equation of time (NOAA's low-precision solar
// position formulas after Meeus, good to about 0.01 degree from 1900 to 2100),
// and what a place sees of it.
#pragma once

#include <ctime>
#include <string>

struct SunPosition {
  double declination;       // degrees north: the subsolar point's latitude
  double equationOfTimeMin; // apparent minus mean solar time, minutes
  double subsolarLongitude; // degrees east, -180 to 180
};

SunPosition sunPositionAt(time_t utc);

// The sun's elevation above the horizon, degrees, seen from a place.
double sunElevation(const SunPosition &sun, double latitude, double longitude);

// Reads "YYYY-MM-DDTHH:MM[:SS]Z" (UTC, ISO 8601, the Gregorian calendar;
// every field its digits, nothing else) or "now" into utc; false when the
// text is neither or names no such moment.
bool parseUtcTime(const std::string &text, time_t *utc);

// The years in which sunPositionAt holds to a tenth of a degree. The formulas
// take UTC for the sun's own time (TT), leaving out Delta T, the Earth's
// rotation lagging behind: about 26 minutes in 1000, a minute today and an
// estimated 74 minutes in 3000, while the sun moves 0.04 degree an hour;
// outside these years Delta T grows to hours (3 in year 1, days by 9999).
const int SUN_FIRST_YEAR = 1000;
const int SUN_LAST_YEAR = 3000;

// True when utc falls from the start of SUN_FIRST_YEAR to the end of SUN_LAST_YEAR.
bool sunPositionHolds(time_t utc);
