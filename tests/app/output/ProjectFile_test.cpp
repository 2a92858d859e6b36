// The project file: a survey worked on (removals, corrections, a shoreline,
// a fit, options and view) comes back field for field, opens in a GIS as
// point layers, and neither a failed save nor a file we cannot read harms
// what was there.
#include "ProjectFile_u.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "GeneratedSurvey.h"
#include "LakeFigures_u.h"
#include "SurfaceNodes.h"
#include "TestSupport.h"
#include "WaterLevel_u.h"

namespace {

// 2024-06-01T07:00:00Z, when the generated survey starts.
constexpr double CStart = 1717225200;

// Compares doubles bit for bit, so a saved value must come back exactly and 0.0 and -0.0 count as
// different; any two NaNs count as equal, which == alone would never allow.
bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b)); }

// Runs SQL on a project file, as another program (or version) may have left it.
void ExecuteOn(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // The handle is closed before the status is asserted, so a failing statement does not leave the
  // database open; an ASSERT here only leaves this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  const int status = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(status, SQLITE_OK);
}

void ExpectSameSoundings(const TScanTrackData& a, const TScanTrackData& b) {
  // Counts are asserted first because the loop indexes both arrays by a's count; the extras of b
  // are checked against b's own count for the same reason.
  ASSERT_EQ(a.FTrackRecs.FCount, b.FTrackRecs.FCount);
  ASSERT_EQ(b.FTrackRecExtras.size(), static_cast<size_t>(b.FTrackRecs.FCount));
  for (int32_t k = 0; k < a.FTrackRecs.FCount; ++k) {
    const TOriginalTrackRec &p = a.FTrackRecs.FItems[k], &q = b.FTrackRecs.FItems[k];
    // A fatal assert inside the loop stops at the first sounding that differs, so one broken field
    // reports once instead of thousands of times.
    ASSERT_TRUE(SameBits(p.Longitudegrx, q.Longitudegrx) && SameBits(p.Latitudegry, q.Latitudegry) &&
                SameBits(p.Depthm, q.Depthm) && SameBits(p.Reliability, q.Reliability) && p.Selected == q.Selected)
        << "sounding " << k;
    const TSoundingExtra &e = a.FTrackRecExtras[static_cast<size_t>(k)], &f = b.FTrackRecExtras[static_cast<size_t>(k)];
    ASSERT_TRUE(SameBits(e.Time, f.Time) && SameBits(e.LevelCorrection, f.LevelCorrection)) << "sounding " << k;
  }
  ASSERT_EQ(a.FTracks.FCount, b.FTracks.FCount);
  // Tracks are matched by position, so the saved track order must also come back.
  for (int32_t t = 0; t < a.FTracks.FCount; ++t) {
    const TTrack &s = a.FTracks.FItems[t], &u = b.FTracks.FItems[t];
    EXPECT_EQ(s.Name, u.Name);
    EXPECT_EQ(s.FileName, u.FileName);
    EXPECT_EQ(s.begtrackrec, u.begtrackrec);
    EXPECT_EQ(s.lasttrackrec, u.lasttrackrec);
    EXPECT_EQ(s.Selected, u.Selected);
    EXPECT_TRUE(SameBits(s.Correction.Offset, u.Correction.Offset) && SameBits(s.Correction.Drift, u.Correction.Drift) &&
                SameBits(s.Correction.MidTime, u.Correction.MidTime))
        << "track " << t;
  }
  EXPECT_TRUE(SameBits(a.PlaneFrameLatitude(), b.PlaneFrameLatitude()));
  EXPECT_EQ(a.FHasData, b.FHasData);
  EXPECT_EQ(a.FReliabilityCalculted, b.FReliabilityCalculted);
  EXPECT_EQ(a.FSelectedTrackRec, b.FSelectedTrackRec);
}

class ProjectFile : public ::testing::Test {
protected:
  // A survey as an hour's work leaves it: four tracks with times, offsets
  // with a drift, a water-level table, then two removals, a shoreline, a fit
  // where the survey went, and options and view away from the defaults.
  void SetUp() override {
    AddGeneratedSurvey(data, TSurveyGenOptions{4000, 4, 11});
    // A path with a space and folders checks that the track's file name is stored as written.
    data.FTracks.FItems[1].FileName = "/data/logs/track 2.nmea";
    data.DetermineCurRangesAndAveVals();
    data.DetermineReliability();
    // One correction per track; tracks left untouched keep a default-constructed correction, here
    // only 0 and 2 are changed, track 2 with an offset of -0.4, a drift of 0.1 and a mid time half
    // an hour after the start.
    std::vector<TTrackCorrection> corrections(static_cast<size_t>(data.FTracks.FCount));
    corrections[0].Offset = 0.25;
    corrections[2] = TTrackCorrection{-0.4, 0.1, CStart + 1800};
    ApplyTrackCorrections(data, corrections);
    TWaterLevelTable table;
    // Two table points forty hours apart, rising from 0.1 to 0.3.
    table.Times = {CStart, CStart + 40 * 3600.0};
    table.Levels = {0.1, 0.3};
    ApplyWaterLevelTable(data, table);
    // Two passes, every 97th sounding and then every 31st of what remains, each followed by its
    // own RemoveSelectedPoints; the round-trip test relies on these giving exactly two undo steps.
    for (const int32_t every : {97, 31}) {
      for (int32_t k = 0; k < data.FTrackRecs.FCount; k += every) data.FTrackRecs.FItems[k].Selected = true;
      data.RemoveSelectedPoints();
    }
    // A selection flag and a selected index set after the removals, so the selection must survive
    // the save too.
    data.FTrackRecs.FItems[5].Selected = true;
    data.FSelectedTrackRec = 7;
    const TDataBorders& b = data.FCurrentDataBorders;
    const double midLon = (b.beglongid + b.lastlongid) / 2;
    // One ring of four corners covering the west half of the data borders.
    data.FCoverageShore = {{{b.beglongid, b.beglatid}, {midLon, b.beglatid}, {midLon, b.lastlatid}, {b.beglongid, b.lastlatid}}};
    TScanTrackOptions& o = data.FOptions;
    o.FModelUseExactSolver = true;
    o.FModelSqureLen = 12;
    o.FModelInitSquareMult = 4;
    o.IsobathStep = 2.5;
    o.DrawModelMode = dmmDrawDifference;
    o.FModelGapFill = 90;
    // The bitmap size is set before the best fit, which the fit depends on; the opened side sets
    // the same size before opening.
    data.UpdateBitmapSize(400, 300);
    data.SetCoordRecountForBestFit();
    // Zooming after the fit moves the view away from what a fresh fit would give, so the saved
    // view is what is compared.
    data.FCoordToPixelsRecount.CoordRec.ZoomIn(1.7, 100, 120);
    // The model is computed here so the file carries a fitted surface that opening must restore
    // without refitting.
    data.ComputeModel(nullptr);
  }

  TRegistryScope registry;
  TTempDir dir;
  // Declared after dir, so the temporary folder exists before its path is formed.
  const std::string file = dir.file("lake.lvproj");
  TScanTrackData data;
};

TEST_F(ProjectFile, ASurveyWorkedOnComesBackFieldForField) {
  TProjectExtras extras;
  // A non-ASCII caption checks that text settings keep their encoding.
  extras.Settings = {{"SqLenEdit", "12"}, {"Caption", "Озеро Глубокое"}};
  // Two lakes, the second with an island.
  extras.Shoreline = TShoreline{"lakes.gpkg",
                                {{{{30.1, 60.1}, {30.2, 60.1}, {30.2, 60.2}}},
                                 {{{31.0, 61.0}, {31.5, 61.0}, {31.5, 61.5}, {31.0, 61.5}}, {{31.2, 61.2}, {31.3, 61.2}, {31.3, 61.3}}}}};
  SaveProject(data, extras, file);
  TScanTrackData opened;
  // Same bitmap size as the saved survey, so view values are restored into a matching frame.
  opened.UpdateBitmapSize(400, 300);
  const TProjectExtras back = OpenProject(opened, file);
  EXPECT_EQ(back.Settings, extras.Settings);
  ASSERT_TRUE(back.Shoreline.has_value());
  EXPECT_EQ(back.Shoreline->Name, "lakes.gpkg");
  ASSERT_EQ(back.Shoreline->Polygons.size(), 2u);
  ASSERT_EQ(back.Shoreline->Polygons[1].size(), 2u);
  // The last vertex of the island ring must come back as the exact double written.
  EXPECT_EQ(back.Shoreline->Polygons[1][1][2].Latitude, 61.3);
  EXPECT_EQ(back.Shoreline->Polygons[0][0].size(), 3u);

  ExpectSameSoundings(data, opened);
  // Options and view.
  const TScanTrackOptions &o = data.FOptions, &p = opened.FOptions;
  EXPECT_EQ(p.FModelUseExactSolver, o.FModelUseExactSolver);
  EXPECT_EQ(p.FModelSqureLen, o.FModelSqureLen);
  EXPECT_EQ(p.FModelInitSquareMult, o.FModelInitSquareMult);
  EXPECT_EQ(p.IsobathStep, o.IsobathStep);
  EXPECT_EQ(p.DrawModelMode, o.DrawModelMode);
  EXPECT_EQ(p.FModelGapFill, o.FModelGapFill);
  EXPECT_EQ(p.FModelUseMaxFilledDist, o.FModelUseMaxFilledDist);
  const TTrackCoordRecountData &v = data.FCoordToPixelsRecount, &w = opened.FCoordToPixelsRecount;
  EXPECT_TRUE(SameBits(v.CoordRec.XAdd, w.CoordRec.XAdd) && SameBits(v.CoordRec.YAdd, w.CoordRec.YAdd) &&
              SameBits(v.CoordRec.XYK, w.CoordRec.XYK));
  EXPECT_TRUE(SameBits(v.ColValRecountRec.ValAdd, w.ColValRecountRec.ValAdd) &&
              SameBits(v.ColValRecountRec.ValK, w.ColValRecountRec.ValK));
  EXPECT_EQ(v.ColMapRec.rangeintcolors, w.ColMapRec.rangeintcolors);
  ASSERT_EQ(opened.FCoverageShore.size(), 1u);
  ASSERT_EQ(opened.FCoverageShore[0].size(), 4u);
  EXPECT_EQ(opened.FCoverageShore[0][2].Latitude, data.FCoverageShore[0][2].Latitude);

  // The surface, node for node, without a new fit; the figures from it.
  ASSERT_TRUE(opened.FModel->FHasData);
  // Tiling, held nodes, node count and the fit's current state are compared directly, so a refit
  // on opening would show up as a difference here.
  EXPECT_EQ(opened.FModel->Tiled(), data.FModel->Tiled());
  EXPECT_EQ(HeldNodesOf(*opened.FModel), HeldNodesOf(*data.FModel));
  EXPECT_EQ(opened.FModel->Frodataarray.Count(), data.FModel->Frodataarray.Count());
  EXPECT_EQ(opened.FModelFrameAveLat, data.FModelFrameAveLat);
  EXPECT_EQ(opened.FModel->FCurProcessData.Curq, data.FModel->FCurProcessData.Curq);
  // Figures computed from each surface must match exactly; the Area > 0 check rules out both sides
  // being empty and agreeing trivially.
  const TLakeFigures before = ComputeLakeFigures(data, 1, nullptr), after = ComputeLakeFigures(opened, 1, nullptr);
  EXPECT_EQ(after.Area, before.Area);
  EXPECT_EQ(after.Volume, before.Volume);
  EXPECT_GT(after.Area, 0);

  // The removals come back as the history's steps: undoing them on both
  // sides puts back the same soundings.
  ASSERT_EQ(opened.FHistory->UndoCount(), 2);
  // Each step undoes one removal on both sides and then compares every sounding, so the history
  // steps must restore identical data in the same order.
  for (int step = 0; step < 2; ++step) {
    EXPECT_EQ(opened.FHistory->UndoDescription(), data.FHistory->UndoDescription());
    data.FHistory->Undo();
    opened.FHistory->Undo();
    ExpectSameSoundings(data, opened);
  }
}

TEST_F(ProjectFile, OpensInAGisAsPointLayersInWgs84) {
  SaveProject(data, {}, file);
  // Drivers must be registered before GDALOpenEx can recognise the file as a GeoPackage.
  GDALAllRegister();
  GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  ASSERT_NE(ds, nullptr);
  EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(ds)), "GPKG");
  OGRLayerH layer = GDALDatasetGetLayerByName(ds, "soundings");
  ASSERT_NE(layer, nullptr);
  // TRUE forces an exact count; it must equal the soundings left after the removals.
  EXPECT_EQ(OGR_L_GetFeatureCount(layer, TRUE), data.FTrackRecs.FCount);
  // With a null target key the code of the root authority is returned; EPSG 4326 is WGS 84.
  const char* code = OSRGetAuthorityCode(OGR_L_GetSpatialRef(layer), nullptr);
  ASSERT_NE(code, nullptr);
  EXPECT_STREQ(code, "4326");
  // The first feature must be the first sounding, so the layer keeps the survey's order.
  OGR_L_ResetReading(layer);
  OGRFeatureH feature = OGR_L_GetNextFeature(layer);
  ASSERT_NE(feature, nullptr);
  OGRGeometryH point = OGR_F_GetGeometryRef(feature);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(OGR_G_GetX(point, 0), data.FTrackRecs.FItems[0].Longitudegrx);
  EXPECT_EQ(OGR_G_GetY(point, 0), data.FTrackRecs.FItems[0].Latitudegry);
  EXPECT_EQ(OGR_F_GetFieldAsDouble(feature, OGR_F_GetFieldIndex(feature, "depth")), data.FTrackRecs.FItems[0].Depthm);
  OGR_F_Destroy(feature);
  OGRLayerH removed = GDALDatasetGetLayerByName(ds, "removed_soundings");
  ASSERT_NE(removed, nullptr);
  // The removed soundings are written to a layer of their own, and it must not be empty after two
  // removal passes.
  EXPECT_GT(OGR_L_GetFeatureCount(removed, TRUE), 0);
  GDALClose(ds);
}

TEST_F(ProjectFile, AFailedSaveLeavesTheEarlierFileAsItWas) {
  SaveProject(data, {}, file);
  const std::string earlier = ReadFileBytes(file);
  // After this change, a partly written new file would differ from the earlier bytes.
  data.FTrackRecs.FItems[0].Depthm += 1;  // a change the failed saves would carry

  // A folder in the file's place.
  const std::string folder = dir.file("folder.lvproj");
  std::filesystem::create_directory(folder);
  // A directory at the target path must make the save throw and must be left in place.
  EXPECT_THROW(SaveProject(data, {}, folder), EBaseError);
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  // A write that fails halfway: the file size limit stands in for a full disk.
  {
    // SIGXFSZ is ignored so that writing past the limit returns an error instead of killing the
    // test process; the old handler and limit are restored afterwards.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit limit{}, oldLimit{};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    // A 4096-byte soft limit makes the write fail partway; the hard limit is kept so the old soft
    // limit can be put back.
    limit.rlim_cur = 4096;
    limit.rlim_max = oldLimit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_THROW(SaveProject(data, {}, file), EWriteError);
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    sigaction(SIGXFSZ, &old, nullptr);
  }
  // Neither failure may have touched the file saved first.
  EXPECT_EQ(ReadFileBytes(file), earlier);

  // A folder that takes no new file (root may write anywhere: skipped there).
  if (geteuid() != 0) {
    // Only the folder loses write permission and the file itself stays writable, so the
    // EFCreateError expected here comes from creating a new entry in the folder.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_THROW(SaveProject(data, {}, file), EFCreateError);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadFileBytes(file), earlier);
  }
  // Only the project file and the test's folder may remain, so a failed save leaves no other files
  // behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_TRUE(entry.path().string() == file || entry.path().string() == folder) << "left behind: " << entry.path();
}

// Each kind of view's colour range comes back; a project of the version with
// one range for every view opens with that range for its view.
TEST_F(ProjectFile, TheColourRangeOfEveryViewComesBack) {
  // Three different ranges, one per kind, so a mix-up between kinds would show.
  data.SetColourRange(crkDepth, TColourRange{2.5, 35});
  data.SetColourRange(crkDifference, TColourRange{-0.3, 0.2});
  data.SetColourRange(crkAbsDifference, TColourRange{0, 0.75});
  data.FOptions.ColourByExtremes = true;
  SaveProject(data, {}, file);
  TScanTrackData opened;
  OpenProject(opened, file);
  EXPECT_EQ(opened.FCoordToPixelsRecount.ColourRanges, data.FCoordToPixelsRecount.ColourRanges);
  EXPECT_TRUE(opened.FOptions.ColourByExtremes);

  // Deleting the per-view keys and the extremes flag leaves the file as the single-range version
  // wrote it.
  ASSERT_NO_FATAL_FAILURE(ExecuteOn(file,
                                    "DELETE FROM lotvane_options WHERE key LIKE 'colour_%_beg' OR key LIKE "
                                    "'colour_%_last' OR key = 'colour_by_extremes'"));
  TScanTrackData old;
  OpenProject(old, file);
  EXPECT_FALSE(old.FOptions.ColourByExtremes);
  ASSERT_EQ(old.FOptions.DrawModelMode, dmmDrawDifference);
  // The one remaining range goes to the view in use, here the difference view set in SetUp.
  EXPECT_NEAR(old.ColourRange(crkDifference).Beg, -0.3, 1e-12);
  EXPECT_NEAR(old.ColourRange(crkDifference).Last, 0.2, 1e-12);
  // Views other than the one in use fall back to their defaults, {0, 1} for depth and {0, 0.5} for
  // absolute difference.
  EXPECT_EQ(old.ColourRange(crkDepth), (TColourRange{0, 1}));
  EXPECT_EQ(old.ColourRange(crkAbsDifference), (TColourRange{0, 0.5}));
}

TEST_F(ProjectFile, AFileThatCannotBeOpenedChangesNothing) {
  SaveProject(data, {}, file);
  const std::string good = ReadFileBytes(file);
  TScanTrackData other;
  // A different, smaller survey is loaded first, so any partial load from a bad file would change
  // its sounding count.
  AddGeneratedSurvey(other, TSurveyGenOptions{500, 2, 3});
  other.DetermineCurRangesAndAveVals();
  const int32_t soundings = other.FTrackRecs.FCount;

  struct TCase {
    const char* name;
    std::string bytes;
    const char* says;
  };
  std::string newer;
  {
    const std::string copy = dir.file("newer.lvproj");
    // The copy is changed through SQL so that only the format and version entries differ from a
    // good file.
    std::ofstream(copy, std::ios::binary) << good;
    ASSERT_NO_FATAL_FAILURE(ExecuteOn(copy,
                                      "UPDATE lotvane_project SET value = 2 WHERE key = 'format';"
                                      "UPDATE lotvane_project SET value = '7.1' WHERE key = 'program_version';"));
    newer = ReadFileBytes(copy);
  }
  // Each case pairs the bytes written with a phrase the error message must contain.
  const TCase cases[] = {
      {"cut in half", good.substr(0, good.size() / 2), "not a project"},
      {"not a database", "lat,lon,depth\n55.1,37.2,4.5\n", "not a project"},
      {"written by a newer version", newer, "7.1, a newer version"},
  };
  for (const TCase& c : cases) {
    const std::string name = dir.file("bad.lvproj");
    // trunc makes each case replace the previous one's bytes completely.
    std::ofstream(name, std::ios::binary | std::ios::trunc) << c.bytes;
    try {
      OpenProject(other, name);
      // Reached only if opening did not throw.
      ADD_FAILURE() << c.name << ": opened";
    } catch (const EProjectError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
    }
    // The survey already loaded must keep all its soundings after each failed open.
    EXPECT_EQ(other.FTrackRecs.FCount, soundings) << c.name;
  }
  // A missing file fails with EFOpenError rather than the project error, and it too must leave the
  // survey as it was.
  EXPECT_THROW(OpenProject(other, dir.file("missing.lvproj")), EFOpenError);
  EXPECT_EQ(other.FTrackRecs.FCount, soundings);
}

}  // namespace
