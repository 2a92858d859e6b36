// The isobaths made fit for a chart plotter's track memory: thinned to a
// least distance between points and cut into tracks of a bounded length.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Isobaths_u.h"

// What a plotter keeps of a track: a point every 2 m is finer than its
// screen shows, and many plotters take at most 10,000 points per track.
constexpr double CTrackPointSpacing = 2;
constexpr size_t CMaxTrackPoints = 10000;

// One track in plane metres, named by its isobath's depth.
struct TIsobathTrack {
  double Depth = 0;
  std::vector<TVect2d> Points;
};

// Each line thinned so that consecutive points lie at least `spacing` plane
// metres apart (its first and last points kept; a line shorter than that
// left out), then cut into tracks of at most `maxpoints` points, each
// starting where the one before ended. Raises EBaseError unless spacing is a
// positive number of metres and maxpoints at least 2.
std::vector<TIsobathTrack> IsobathTracks(const std::vector<TIsobathLine>& lines, double spacing, size_t maxpoints);

// The track's name: its depth in metres, "12 м", "2.5 м".
std::string IsobathTrackName(double depth);
