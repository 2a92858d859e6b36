// The isobaths as a Garmin map for chart plotters and handhelds: depth
// contours labelled by their depth and the outline of the surveyed water,
// written as OpenStreetMap XML and compiled by mkgmap (Debian's package
// "mkgmap", a Java program) into a gmapsupp.img that a device loads from its
// memory card. This unit only prepares what mkgmap compiles, and runs it.
#pragma once

#include <cstdint>
#include <string>

class TScanTrackData;

// The family ID of the maps this program makes unless told another: a device
// shows maps of one family together, and mkgmap's own default (6324) is
// taken by countless maps already.
constexpr int32_t CDefaultGarminFamilyId = 5731;

struct TGarminMapOptions {
  std::string Name;  // the map's name on the device; empty: "Карта глубин"
  int32_t FamilyId = CDefaultGarminFamilyId;  // 1..65535
  double IsobathStep = 1;                     // metres between isobaths
  // The compiler: a program name looked up on PATH, or a path.
  std::string Compiler = "mkgmap";
};

// The eight-digit number of the map's one tile, of its family's own, so that
// maps of two families never share one: 10000000 + 100 × family + 1.
int32_t GarminTileNumber(int32_t familyid);

// Raises EBaseError unless the name ends in .img (letter case ignored).
void CheckGarminFileName(const std::string& filename);
// Raises EBaseError unless the family ID lies in 1..65535.
void CheckGarminFamilyId(int32_t familyid);
// Raises EBaseError, naming the Debian package to install, when the compiler
// cannot be found or run.
void CheckGarminCompiler(const std::string& compiler = "mkgmap");

// What the OpenStreetMap XML holds.
struct TGarminSource {
  int32_t Contours = 0;      // ways tagged contour=depth
  int32_t OutlineRings = 0;  // ways tagged lotvane=coverage
  int64_t Points = 0;        // nodes
};

// The map's source as mkgmap reads it: every isobath at interval `step` that
// the map shows (ComputeIsobaths, on the surface only), thinned to a point
// every CTrackPointSpacing metres and cut at CMaxTrackPoints, as a way tagged
// contour=depth, depth=D (metres, positive down) and contour_ext=depth_major
// for every fifth interval, else depth_minor; and every ring of the edge of
// the surface the map shows (CoverageOutline) as a way tagged
// lotvane=coverage. Nodes in WGS 84 degrees. Raises EBaseError (no surface, a
// bad step), EFCreateError or EWriteError.
TGarminSource WriteGarminSource(const TScanTrackData& data, double step, const std::string& filename);

struct TGarminMapSaved {
  TGarminSource Source;
  std::string Log;  // mkgmap's standard output and error, for a caller that shows them
};

// The Garmin map: the source above compiled by mkgmap, in a temporary folder
// with a style of this unit (depth contours as Garmin's minor and major depth
// contours 0x23 and 0x25 labelled by their depth in the unit the device is
// set to; the outline as line 0x1c), transparent so that the device's own
// map shows under it, with the options' name and family ID; its gmapsupp.img
// replaces `filename` only when mkgmap exited with status 0 and wrote no
// error. mkgmap gets its arguments as an argument vector, no shell, and the
// user's file name is not among them. Raises EBaseError (bad name or family
// ID, no surface, mkgmap missing, failed or stopped: its own words),
// EFCreateError or EWriteError.
TGarminMapSaved SaveGarminMap(const TScanTrackData& data, const TGarminMapOptions& options, const std::string& filename);
