// Numbers as a user reads them: a colour range that a few spikes do not
// stretch, its ends on a readable step, and the texts of depths, durations
// and coordinates that the map, its legend and its fields share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The smallest of 1, 2, 2.5 and 5 times a power of ten that is not below
// `rough` (a positive number).
double NiceStep(double rough);

// A colour scale's range: Beg takes the ramp's first colour, Last its last.
struct TColourRange {
  double Beg = 0;
  double Last = 1;
  bool operator==(const TColourRange&) const = default;
};

// The percentile `fraction` (0 … 1) of the values, the value of rank
// floor(fraction × (n − 1)) counted from the smallest, or of rank
// ceil(fraction × (n − 1)) with `upper`; found by selection (linear time),
// so `values` is reordered. The values must be numbers and not empty.
double Percentile(std::vector<double>& values, double fraction, bool upper);

// lo … hi widened to whole multiples of a readable step (NiceStep of a tenth
// of the span, a centimetre at least), so that both ends read as round
// numbers: 3.1 … 34.6 gives 0 … 35, −0.37 … 0.41 gives −0.4 … 0.5. A span
// under a centimetre is widened around its middle first.
TColourRange RoundedOutwards(double lo, double hi);

// The smallest and largest value, widened to whole centimetres.
TColourRange CentimetreExtremes(double lo, double hi);

// The fraction of the values left below and above the automatic range.
constexpr double CColourRangeTail = 0.005;

// The range a colour scale takes by itself over the values: the 0.5th to
// the 99.5th percentile rounded outwards (RoundedOutwards), so that a few
// spikes do not take the scale and are drawn in its end colours; with
// `extremes` the smallest and largest value (CentimetreExtremes). Values
// that are not finite are left out and `values` is reordered. False, and
// `range` untouched, when no value is left.
bool AutomaticColourRange(std::vector<double>& values, bool extremes, TColourRange& range);

// Metres to the centimetre without trailing zeros, never "-0": "2.5", "35",
// "-0.35", "0".
std::string CentimetreText(double metres);
// `digits` significant digits in fixed notation: 0.0277 → "0.0277",
// 1234.5 → "1230" with 3.
std::string SignificantText(double value, int digits);
// A duration with 3 significant digits: seconds under a minute ("0.842 s",
// "12.3 s"), minutes from then on ("1.66 min", "125 min").
std::string DurationText(double seconds);
// Degrees to 6 decimals ("56.123457", about 0.1 m).
std::string DegreesText(double degrees);
// Degrees and minutes to 0.001′ with the hemisphere: "56°07.407′ N",
// "37°35.123′ E", "0°00.000′ N" for a latitude of −0.0000001.
std::string DegreesMinutesText(double degrees, bool latitude);
