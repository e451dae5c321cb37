/*
 * Computes the point where the sun stands overhead from Unix seconds, and from that point the
 * sun's elevation at a place. parseUtcTime makes such seconds from text, and sunPositionHolds
 * tells whether they lie in the years the formulas serve; both count days with daysFromCivil.
 * Parsing does not apply that range, so a caller that needs it must ask separately.
 */
#include "sun_position.h"

#include <cmath>

#include "geometry.h"

SunPosition sunPositionAt(time_t utc) {
  // Julian centuries since J2000.0 (2000-01-01 12:00 UTC).
  double days = (double(utc) - 946728000.0) / 86400.0;
  double t = days / 36525.0;
  double meanLongitude = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
  double meanAnomaly = 357.52911 + t * (35999.05029 - 0.0001537 * t);
  double eccentricity = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
  double m = meanAnomaly * DEGREES;
  double center = std::sin(m) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                  std::sin(2 * m) * (0.019993 - 0.000101 * t) + std::sin(3 * m) * 0.000289;
  double trueLongitude = meanLongitude + center;
  double omega = 125.04 - 1934.136 * t;
  double apparentLongitude = trueLongitude - 0.00569 - 0.00478 * std::sin(omega * DEGREES);
  // Degrees, minutes and seconds nested as sixtieths: at t = 0 this is 23 degrees 26' 21.448",
  // about 23.43929 degrees.
  double meanObliquity =
      23 + (26 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60) / 60;
  double obliquity = meanObliquity + 0.00256 * std::cos(omega * DEGREES);
  SunPosition sun;
  sun.declination =
      std::asin(std::sin(obliquity * DEGREES) * std::sin(apparentLongitude * DEGREES)) / DEGREES;
  double y = std::pow(std::tan(obliquity * DEGREES / 2), 2);
  double l0 = meanLongitude * DEGREES;
  double equation = y * std::sin(2 * l0) - 2 * eccentricity * std::sin(m) +
                    4 * eccentricity * y * std::sin(m) * std::cos(2 * l0) -
                    0.5 * y * y * std::sin(4 * l0) -
                    1.25 * eccentricity * eccentricity * std::sin(2 * m);
  // The equation is in radians; dividing by DEGREES gives degrees, and the Earth takes 4 minutes
  // to turn through one.
  sun.equationOfTimeMin = 4 * equation / DEGREES;
  // At 12:00 UTC the mean sun stands over longitude 0; it moves west 15 degrees an hour.
  double utcMinutes = std::fmod(double(utc), 86400.0) / 60.0;
  // fmod keeps the sign of its argument, so moments before 1970 may come out negative: -3600
  // seconds gives -60 minutes, which becomes 1380, or 23:00.
  if (utcMinutes < 0) {
    utcMinutes += 1440;
  }
  double longitude = -(utcMinutes - 720 + sun.equationOfTimeMin) / 4;
  // Brings the longitude back to -180 to 180: at 00:00 with an equation of -14 minutes the line
  // above gives 183.5, which becomes -176.5.
  sun.subsolarLongitude = std::remainder(longitude, 360.0);
  return sun;
}

double sunElevation(const SunPosition &sun, double latitude, double longitude) {
  double phi = latitude * DEGREES, delta = sun.declination * DEGREES;
  double hourAngle = (longitude - sun.subsolarLongitude) * DEGREES;
  double sine =
      std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(hourAngle);
  // Rounding can push the sine just past 1 in size, where asin would return NaN.
  return std::asin(std::max(-1.0, std::min(1.0, sine))) / DEGREES;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
static long long daysFromCivil(long long year, unsigned month, unsigned day) {
  // Years start in March here, which puts the leap day last; January and February belong to the
  // year before.
  year -= month <= 2;
  // Integer division truncates toward zero, so negative years are shifted to round down: -1 falls
  // in era -1, which keeps yearOfEra from 0 to 399.
  long long era = (year >= 0 ? year : year - 399) / 400;
  unsigned yearOfEra = unsigned(year - era * 400);
  unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 1970-01-01 is day 306 of year 369 in era 4, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + (long long)dayOfEra - 719468;
}

// text has the form YYYY-MM-DDTHH:MM[:SS]Z exactly: a digit for each letter,
// no signs, no spaces, no fewer or more digits.
static bool hasTimeForm(const std::string &text) {
  std::string form = text.size() == 20 ? "DDDD-DD-DDTDD:DD:DDZ" : "DDDD-DD-DDTDD:DDZ";
  if (text.size() != form.size()) {
    return false;
  }
  for (size_t i = 0; i < form.size(); i++) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (form[i] == 'D' ? !digit : text[i] != form[i]) {
      return false;
    }
  }
  return true;
}

bool parseUtcTime(const std::string &text, time_t *utc) {
  if (text == "now") {
    *utc = time(nullptr);
    return true;
  }
  if (!hasTimeForm(text)) {
    return false;
  }
  // stoi cannot fail here, since hasTimeForm has found digits at each of these places.
  auto field = [&](size_t at, size_t length) { return std::stoi(text.substr(at, length)); };
  int year = field(0, 4), month = field(5, 2), day = field(8, 2), hour = field(11, 2);
  int minute = field(14, 2), second = text.size() == 20 ? field(17, 2) : 0;
  static const int DAYS_IN_MONTH[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month must be tested before it indexes the table. February has 29 there, which the leap
  // test then narrows.
  if (month < 1 || month > 12 || day < 1 || day > DAYS_IN_MONTH[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  *utc = time_t(daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 +
                minute * 60 + second);
  return true;
}

bool sunPositionHolds(time_t utc) {
  // The upper bound is the first second of the following year and is itself excluded, so the last
  // year counts in full.
  return utc >= time_t(daysFromCivil(SUN_FIRST_YEAR, 1, 1) * 86400) &&
         utc < time_t(daysFromCivil(SUN_LAST_YEAR + 1, 1, 1) * 86400);
}
