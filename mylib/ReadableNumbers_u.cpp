#include "ReadableNumbers_u.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "GeneralHelpers_u.h"

namespace {

constexpr double CCentimetre = 0.01;

// A multiple of a centimetre as the nearest double to its decimal text, so
// that a field that shows it reads back the same number.
double WholeCentimetres(double metres) { return RoundHalfEven(metres * 100) / 100; }

}  // namespace

double NiceStep(double rough) {
  const double power = std::pow(10, std::floor(std::log10(rough)));
  for (const double m : {1.0, 2.0, 2.5, 5.0})
    if (m * power >= rough * (1 - 1e-9)) return m * power;
  return 10 * power;
}

double Percentile(std::vector<double>& values, double fraction, bool upper) {
  const double place = fraction * static_cast<double>(values.size() - 1);
  const size_t rank = std::min(values.size() - 1, static_cast<size_t>(upper ? std::ceil(place) : std::floor(place)));
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(rank);
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

TColourRange RoundedOutwards(double lo, double hi) {
  if (!(hi - lo >= CCentimetre)) {
    const double middle = lo / 2 + hi / 2;
    lo = middle - CCentimetre / 2;
    hi = middle + CCentimetre / 2;
  }
  double step = std::max(NiceStep((hi - lo) / 10), CCentimetre);
  // Below a decimetre the ends stay whole centimetres: 2.5 cm is no step.
  if (step < 0.1 && std::fabs(step * 100 - std::round(step * 100)) > 1e-6) step = 0.05;
  // A hair of tolerance, so that an end already on the step stays there.
  const double beg = std::floor(lo / step + 1e-9) * step, last = std::ceil(hi / step - 1e-9) * step;
  TColourRange range{WholeCentimetres(beg), WholeCentimetres(last)};
  if (!(range.Last > range.Beg)) range.Last = WholeCentimetres(range.Beg + step);
  if (range.Beg == 0) range.Beg = 0;  // never −0
  if (range.Last == 0) range.Last = 0;
  return range;
}

TColourRange CentimetreExtremes(double lo, double hi) {
  TColourRange range{std::floor(lo * 100 + 1e-9) / 100, std::ceil(hi * 100 - 1e-9) / 100};
  if (!(range.Last > range.Beg)) range.Last = WholeCentimetres(range.Beg + CCentimetre);
  if (range.Beg == 0) range.Beg = 0;
  if (range.Last == 0) range.Last = 0;
  return range;
}

bool AutomaticColourRange(std::vector<double>& values, bool extremes, TColourRange& range) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }), values.end());
  if (values.empty()) return false;
  if (extremes) {
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    range = CentimetreExtremes(*lo, *hi);
    return true;
  }
  const double lo = Percentile(values, CColourRangeTail, false);
  // The values above the low rank are all at or above it: the high rank is
  // looked for among them only.
  const double last = static_cast<double>(values.size() - 1);
  const size_t lowRank = static_cast<size_t>(std::floor(CColourRangeTail * last));
  const size_t highRank = std::max(lowRank, static_cast<size_t>(std::ceil((1 - CColourRangeTail) * last)));
  const auto high = values.begin() + static_cast<std::ptrdiff_t>(highRank);
  std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(lowRank), high, values.end());
  range = RoundedOutwards(lo, *high);
  return true;
}

std::string CentimetreText(double metres) {
  const double cents = RoundHalfEven(metres * 100);
  if (cents == 0 || !std::isfinite(cents)) return std::isfinite(cents) ? "0" : FloatToStr(metres);
  std::string text = FormatFixed(cents / 100, 2);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string SignificantText(double value, int digits) {
  if (value == 0 || !std::isfinite(value)) return FloatToStr(value);
  int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  // Rounding may carry into the next power of ten: 9.996 is "10.0".
  const double scale = std::pow(10, exponent - digits + 1);
  if (std::fabs(RoundHalfEven(value / scale) * scale) >= std::pow(10, exponent + 1)) ++exponent;
  const int decimals = digits - 1 - exponent;
  if (decimals >= 0) return FormatFixed(value, decimals);
  const double unit = std::pow(10, -decimals);
  return FormatFixed(RoundHalfEven(value / unit) * unit, 0);
}

std::string DurationText(double seconds) {
  if (std::fabs(seconds) < 60) return SignificantText(seconds, 3) + " s";
  return SignificantText(seconds / 60, 3) + " min";
}

std::string DegreesText(double degrees) {
  const double rounded = RoundHalfEven(degrees * 1e6);
  return FormatFixed(rounded == 0 ? 0.0 : degrees, 6);
}

std::string DegreesMinutesText(double degrees, bool latitude) {
  if (!std::isfinite(degrees)) return FloatToStr(degrees);
  // Thousandths of a minute, counted as a whole number so that 59.9996′
  // becomes the next degree and not "60.000′".
  const int64_t total = RoundToEven(std::fabs(degrees) * 60000);
  const bool negative = degrees < 0 && total != 0;
  const char hemisphere = latitude ? (negative ? 'S' : 'N') : (negative ? 'W' : 'E');
  char text[64];
  std::snprintf(text, sizeof text, "%lld\u00b0%02lld.%03lld\u2032 %c", static_cast<long long>(total / 60000),
                static_cast<long long>(total % 60000 / 1000), static_cast<long long>(total % 1000), hemisphere);
  return text;
}
