// The project file (.lvproj): everything needed to carry on with a survey
// where the user stopped. One SQLite database that is also a GeoPackage: the
// soundings and the removed soundings are point layers in WGS 84 with their
// attributes, so that a GIS opens the project as layers; the tracks, the
// shoreline, the options, the view, the surface and the window's own
// settings sit in tables of our own beside them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Lotvane_u.h"
#include "Shoreline_u.h"

// The program and the version that write projects, as the files name them.
extern const char* const CProjectProgram;
extern const char* const CProjectProgramVersion;

// The window's own settings (its fields by name), kept as they are given.
using TProjectSettings = std::map<std::string, std::string>;

// What a project keeps beside the survey: the window's settings and the
// lake's shoreline as it was loaded (its polygons and islands, for the
// lake's figures; the survey holds its rings for the coverage).
struct TProjectExtras {
  TProjectSettings Settings;
  std::optional<TShoreline> Shoreline;
};

// A file that is not a project we can open: damaged, not a project at all,
// or written by a newer version. The survey is left as it was.
class EProjectError : public EBaseError {
public:
  using EBaseError::EBaseError;
};

// Raises EBaseError unless the name ends in .lvproj (any case): a project
// is never written over a file of another kind.
void CheckProjectFileName(const std::string& filename);

// Writes the survey: its soundings with their times and corrections, the
// removals the history can still undo, the tracks, the shoreline, the
// options, the view and colour scale, the fitted surface with its plane
// frame, and the extras. The file is written whole beside the target and
// then put in its place, so that a failure leaves an earlier project as it
// was. Raises EFCreateError or EWriteError.
void SaveProject(const TScanTrackData& data, const TProjectExtras& extras, const std::string& filename);

// The same in two halves, for a save that must not hold up the window: the
// copy of everything a project holds, taken where the survey lives, and its
// writing, which may run on another thread. A snapshot filled again reuses
// its memory, so that a copy taken every few minutes costs no fresh pages.
struct TProjectSnapshot;
std::shared_ptr<TProjectSnapshot> MakeProjectSnapshot();
void FillProjectSnapshot(TProjectSnapshot& project, const TScanTrackData& data, const TProjectExtras& extras);
void WriteProjectSnapshot(const TProjectSnapshot& project, const std::string& filename);

// Replaces the survey by the project's, with the history holding the removals
// it holds; the raster is left to the caller to redraw. Everything is read
// before anything changes. Raises EFOpenError, EProjectError.
TProjectExtras OpenProject(TScanTrackData& data, const std::string& filename);
