/*
 * Builds the depth profile's CSV text whole in one string and writes it with a single
 * ReplaceFileWith call. AppendPoint writes the four fields that surface points and soundings share
 * and ends with a comma, so each caller adds only the last two.
 */
#include "DepthProfileFile_u.h"

#include <cmath>
#include <cstdint>
#include <span>

#include "GeneralHelpers_u.h"

namespace {

void AppendPoint(std::string& text, const char* kind, const TProfilePoint& p) {
  text += kind;
  text += ',';
  AppendFixed(text, p.Distance, 2);
  text += ',';
  // A non-finite depth leaves the field empty.
  if (std::isfinite(p.Depth)) AppendFixed(text, p.Depth, 2);
  text += ',';
  AppendFixed(text, p.Longitude, 6);
  text += ',';
  AppendFixed(text, p.Latitude, 6);
  text += ',';
}

}  // namespace

void SaveDepthProfileCsv(const TDepthProfile& profile, const std::string& filename) {
  std::string text = "kind,distance_m,depth_m,longitude,latitude,offset_m,sounding\n";
  for (const TProfilePoint& p : profile.Surface) {
    AppendPoint(text, "surface", p);
    text += ",\n";
  }
  for (const TProfileSounding& s : profile.Soundings) {
    AppendPoint(text, "sounding", s);
    AppendFixed(text, s.Offset, 2);
    text += ',';
    // Widened first so that Index + 1 cannot overflow; index 0 prints as 1.
    text += std::to_string(int64_t{s.Index} + 1);
    text += '\n';
  }
  ReplaceFileWith(filename, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
