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

// Reads "YYYY-MM-DDTHH:MM[:SS]Z" (UTC, ISO 8601) or "now" into utc; false
// when the text is neither.
bool parseUtcTime(const std::string &text, time_t *utc);
