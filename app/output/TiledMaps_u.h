// The coloured depth map for the water: a KMZ super-overlay for Google Earth
// and any KML viewer, and MBTiles in web Mercator tiles for phone chart apps
// and chart plotters. GDAL's KMLSUPEROVERLAY, LIBKML and MBTiles drivers
// write them; this unit only paints what they tile. Nothing is painted
// where the map does not show the surface: those pixels are transparent.
#pragma once

#include <cstdint>
#include <string>

#include "bitmap32_u.h"

class TScanTrackData;

// How the map is coloured and drawn.
struct TTiledMapStyle {
  TExtendedColorMapRec Colours;  // the ramp, as the map window uses it
  // The depths at the ramp's start and end; equal values: the shallowest and
  // the deepest depth the map shows.
  double RampStart = 0, RampEnd = 0;
  double IsobathStep = 1;  // metres between isobaths
  std::string Name;        // the map's name in the viewer; empty: "Карта глубин"
};

// Raise EBaseError unless the name ends in .kmz, respectively .mbtiles
// (letter case ignored).
void CheckKmzFileName(const std::string& filename);
void CheckMbtilesFileName(const std::string& filename);

// Where a map lies, in WGS 84 degrees.
struct TMapBounds {
  double West = 0, South = 0, East = 0, North = 0;
};

struct TKmzSaved {
  TMapBounds Bounds;  // the super-overlay's extent
  int32_t Width = 0, Height = 0;  // its full-resolution pixels, one per grid square
  int32_t Isobaths = 0;
};

// One KMZ holding, from its doc.kml on: the surface as GDAL's super-overlay
// of PNG tiles (one pixel per grid square, in longitude and latitude) under
// layers/surface/, linked from the map's folder; the isobaths at the style's
// interval as lines named and labelled by their depth ("12 м"); and the
// colour legend as a screen overlay in the lower left corner. Raises
// EBaseError (bad name, no surface, nothing shown, GDAL's failure),
// EFCreateError or EWriteError; the file is replaced only when complete.
TKmzSaved SaveSurfaceAsKmz(const TScanTrackData& data, const TTiledMapStyle& style, const std::string& filename);

// The web Mercator zoom level whose pixel is nearest to `metres` on the
// ground at `latitude`, within 0..22.
int32_t ZoomForResolution(double metres, double latitude);

struct TMbtilesSaved {
  int32_t MinZoom = 0, MaxZoom = 0;
  TMapBounds Bounds;  // the painted raster's extent
  int32_t Width = 0, Height = 0;  // its pixels at MaxZoom
};

// MBTiles of PNG tiles: the surface painted in web Mercator at the zoom level
// of the grid's square (ZoomForResolution), with its isobaths drawn in and
// labelled by depth where a label fits on a straight stretch inside the
// surface; `coarser` levels below it made by GDAL from that one. A raster
// wider than 16384 pixels takes the next coarser levels instead. Raises as
// SaveSurfaceAsKmz, and for `coarser` outside 0..10.
TMbtilesSaved SaveSurfaceAsMbtiles(const TScanTrackData& data, const TTiledMapStyle& style, const std::string& filename,
                                   int32_t coarser = 4);
