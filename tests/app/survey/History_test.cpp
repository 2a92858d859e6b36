#include "History_u.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <fstream>

#include "GeneratedSurvey.h"
#include "LogImport_u.h"
#include "Shoreline_u.h"
#include "TestSupport.h"
#include "WaterLevel_u.h"

namespace {

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Everything a step must put back, compared bit for bit.
struct TSurveySnapshot {
  std::vector<std::array<uint64_t, 4>> Records;  // longitude, latitude, depth, reliability
  std::vector<bool> Selected;
  std::vector<uint64_t> Times;
  std::vector<uint64_t> LevelCorrections;
  std::vector<std::array<uint64_t, 3>> Plane;  // x, y, depth as GetBasTrackRec gives them
  std::vector<std::tuple<std::string, std::string, int32_t, int32_t, bool, std::array<uint64_t, 3>>> Tracks;
  std::vector<uint64_t> Borders;
  uint64_t PlaneFrame = 0;
  bool HasData = false;
  bool ReliabilityCalculted = false;

  explicit TSurveySnapshot(const TScanTrackData& data) {
    for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
      const TOriginalTrackRec& r = data.FTrackRecs.FItems[k];
      Records.push_back({Bits(r.Longitudegrx), Bits(r.Latitudegry), Bits(r.Depthm), Bits(r.Reliability)});
      Selected.push_back(r.Selected);
      const TBasicTrackRec p = data.GetBasTrackRec(k);
      Plane.push_back({Bits(p.x), Bits(p.y), Bits(p.Depthm)});
    }
    for (const TSoundingExtra& e : data.FTrackRecExtras) {
      Times.push_back(Bits(e.Time));
      LevelCorrections.push_back(Bits(e.LevelCorrection));
    }
    for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
      const TTrack& track = data.FTracks.FItems[t];
      const TTrackCorrection& c = track.Correction;
      Tracks.emplace_back(track.Name, track.FileName, track.begtrackrec, track.lasttrackrec, track.Selected,
                          std::array<uint64_t, 3>{Bits(c.Offset), Bits(c.Drift), Bits(c.MidTime)});
    }
    const TDataBorders& b = data.FCurrentDataBorders;
    for (const double v : {b.beglatid, b.lastlatid, b.beglongid, b.lastlongid, b.begdepth, b.lastdepth, b.AveLong,
                           b.AveLat, b.Begx, b.Lastx, b.Begy, b.Lasty})
      Borders.push_back(Bits(v));
    PlaneFrame = Bits(data.PlaneFrameLatitude());
    HasData = data.FHasData;
    ReliabilityCalculted = data.FReliabilityCalculted;
  }
  bool operator==(const TSurveySnapshot&) const = default;
};

class HistoryTest : public ::testing::Test {
protected:
  std::string Csv(const std::string& text) {
    const std::string file = dir.file("data" + std::to_string(files++) + ".csv");
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  // Generated .acu files of `tracks` tracks near 60.1 N, 30.1 E.
  std::vector<std::string> Acu(int32_t tracks, int64_t soundings, uint64_t seed) {
    const std::string folder = dir.file("acu" + std::to_string(files++));
    WriteAcuFolder(GenerateLakeSurvey(TSurveyGenOptions{soundings, tracks, seed}), folder);
    std::vector<std::string> names = GetFilesInDir(folder, "*.acu", false);
    std::sort(names.begin(), names.end());
    return names;
  }
  void Select(std::initializer_list<int32_t> soundings) {
    for (const int32_t k : soundings) data.FTrackRecs.FItems[k].Selected = true;
  }
  void ClearSelection() {
    for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) data.FTrackRecs.FItems[k].Selected = false;
  }
  TSurveyHistory& History() { return *data.FHistory; }

  TRegistryScope registry;
  TTempDir dir;
  TScanTrackData data;
  int files = 0;
};

// A change as the user makes it: what is selected first (no step of its
// own), then the command.
struct TChange {
  const char* name;
  std::function<void()> select;
  std::function<void()> command;
};

TEST_F(HistoryTest, UndoAndRedoPutBackEveryFieldOfEveryStep) {
  const std::vector<TChange> changes = {
      {"load .acu files, ranges, times and reliability", nullptr,
       [this] {
         data.LoadFromFilesACU(Acu(3, 30, 5));
         data.DetermineCurRangesAndAveVals();
         for (size_t k = 0; k < data.FTrackRecExtras.size(); ++k) data.FTrackRecExtras[k].Time = 1e9 + static_cast<double>(k);
         data.DetermineReliability();
       }},
      {"remove some of one track and all of another", [this] { Select({0, 4, 5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}); },
       [this] { data.RemoveSelectedPoints(); }},
      {"load a .csv file whose first lines join the last track", nullptr,
       [this] {
         data.LoadFromFileCSV(Csv("60.1,30.1,4.5,\"\"\n60.1001,30.1,4.75,\"\"\n60.2,30.3,9.25,N\n60.2001,30.3,9.5,N\n"));
         data.DetermineCurRangesAndAveVals();
       }},
      {"change depths, level corrections and a track in place",
       nullptr,
       [this] {
         // Ranges in any order, overlapping: each sounding is kept once.
         data.RecordDepthsChange({{data.FTrackRecs.FCount - 1, 1}, {2, 2}, {1, 2}}, "поправка уровня", true);
         for (const int32_t k : {1, 2, 3, data.FTrackRecs.FCount - 1}) {
           data.FTrackRecs.FItems[k].Depthm += 0.25;
           data.FTrackRecExtras[static_cast<size_t>(k)].LevelCorrection -= 0.25;
         }
         data.FTracks.FItems[0].FileName = "moved.acu";
         data.DetermineCurRangesAndAveVals();
       }},
      {"remove whole tracks marked by a selection", [this] {
         Select({2});
         data.ExcludeSelectionByOuterTracks();
       },
       [this] { data.RemoveSelectedPoints(); }},
      {"import a log with times", nullptr,
       [this] {
         const std::string log = Csv("lat,lon,depth,time\n60.11,30.11,3.5,1700000000\n60.1101,30.11,3.75,1700000001\n");
         ASSERT_EQ(ImportLogFiles(data, {log}, TLogImportOptions{}).Files.at(0).SoundingsKept, 2);
         data.DetermineCurRangesAndAveVals();
       }},
      {"correct the tracks", nullptr,
       [this] {
         std::vector<TTrackCorrection> corrections(static_cast<size_t>(data.FTracks.FCount));
         corrections.front().Offset = 0.5;
         corrections.back() = TTrackCorrection{-0.25, 0.1, 1700000000.5};
         ApplyTrackCorrections(data, corrections);
       }},
      {"apply a water-level table", nullptr,
       [this] { ApplyWaterLevelTable(data, TWaterLevelTable{{1699999999, 1700000002}, {0.25, 0.5}}); }},
      {"add a shoreline as soundings", nullptr,
       [this] {
         AppendShorelineAsSoundings(data, TShoreline{"shore.geojson", {{{{30.1, 60.1}, {30.1005, 60.1}, {30.1005, 60.1003}}}}}, 10);
         data.DetermineCurRangesAndAveVals();
       }},
      {"clear the survey", nullptr, [this] { data.ClearSurvey(); }},
      {"load more .acu files, which moves the plane frame", nullptr,
       [this] {
         data.LoadFromFilesACU(Acu(2, 12, 9));
         data.DetermineCurRangesAndAveVals();
       }},
  };
  std::vector<TSurveySnapshot> before, after;
  for (const TChange& change : changes) {
    if (change.select) change.select();
    before.emplace_back(data);
    change.command();
    after.emplace_back(data);
    EXPECT_FALSE(before.back() == after.back()) << change.name;
    EXPECT_FALSE(History().CanRedo()) << change.name;
  }
  ASSERT_EQ(History().UndoCount(), static_cast<int32_t>(changes.size()));
  // Back to the start and forward again, twice: a step that has been undone
  // and redone must undo as well as a fresh one.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = changes.size(); i-- > 0;) {
      History().Undo();
      EXPECT_TRUE(TSurveySnapshot(data) == before[i]) << changes[i].name << ", round " << round;
      ClearSelection();  // the user clears what came back selected
      for (int32_t t = 0; t < data.FTracks.FCount; ++t) data.FTracks.FItems[t].Selected = false;
    }
    EXPECT_FALSE(History().CanUndo());
    EXPECT_EQ(data.FTrackRecs.FCount, 0);
    for (size_t i = 0; i < changes.size(); ++i) {
      if (changes[i].select) changes[i].select();
      EXPECT_TRUE(TSurveySnapshot(data) == before[i]) << changes[i].name << ", round " << round;
      History().Redo();
      EXPECT_TRUE(TSurveySnapshot(data) == after[i]) << changes[i].name << ", round " << round;
    }
    EXPECT_FALSE(History().CanRedo());
  }
}

// A clearing redone takes the surface fitted since the undo with the
// soundings, as the clearing itself does: no surface of no soundings is left
// to draw, print or measure.
TEST_F(HistoryTest, ARedoneClearingTakesTheSurfaceWithIt) {
  data.LoadFromFileCSV(Csv("60.1,30.1,1,A\n60.2,30.2,2,A\n60.3,30.1,3,A\n"));
  data.DetermineCurRangesAndAveVals();
  data.ClearSurvey();
  History().Undo();
  ASSERT_EQ(data.FTrackRecs.FCount, 3);
  data.FOptions.FModelSqureLen = 2000;
  data.FOptions.FModelInitSquareMult = 1;
  data.FOptions.FModelUseExactSolver = true;
  data.ComputeModel(nullptr);
  ASSERT_TRUE(data.FModel->FHasData);
  History().Redo();
  EXPECT_EQ(data.FTrackRecs.FCount, 0);
  EXPECT_FALSE(data.FModel->FHasData);
  EXPECT_EQ(data.FExactFit->CompletedLevels(), 0);
}

TEST_F(HistoryTest, SoundingsInNoTrackComeBackWhereTheyWere) {
  // Nameless lines with no track held lie in no track; any removal drops them.
  data.LoadFromFileCSV(Csv("60.0,30.0,1,\"\"\n60.05,30.0,1.5,\"\"\n60.1,30.0,2,A\n60.2,30.0,3,B\n60.3,30.0,4,B\n"));
  data.DetermineCurRangesAndAveVals();
  ASSERT_EQ(data.FTrackRecs.FCount, 5);
  ASSERT_EQ(data.FTracks.FItems[0].begtrackrec, 2);
  Select({3});
  const TSurveySnapshot loaded(data);
  data.RemoveSelectedPoints();
  EXPECT_EQ(data.FTrackRecs.FCount, 2);
  EXPECT_EQ(History().UndoDescription(), "удаление 3 точек");
  History().Undo();
  EXPECT_TRUE(TSurveySnapshot(data) == loaded);
  EXPECT_EQ(data.FTrackRecs.FItems[0].Depthm, 1.0);
}

TEST_F(HistoryTest, ANewChangeClearsTheRedoStepsAndASelectionDoesNot) {
  data.LoadFromFileCSV(Csv("60.0,30.0,1,A\n60.1,30.0,2,A\n60.2,30.0,3,A\n"));
  data.DetermineCurRangesAndAveVals();
  Select({1});
  data.RemoveSelectedPoints();
  History().Undo();
  ASSERT_TRUE(History().CanRedo());
  EXPECT_EQ(History().RedoDescription(), "удаление 1 точки");
  // Selections, the reliability and the current sounding are no changes.
  ClearSelection();
  Select({0});
  data.DetermineReliability();
  data.FSelectedTrackRec = 2;
  EXPECT_TRUE(History().CanRedo());
  // Redo removes the same sounding, whatever is selected now.
  History().Redo();
  ASSERT_EQ(data.FTrackRecs.FCount, 2);
  EXPECT_EQ(data.FTrackRecs.FItems[0].Depthm, 1.0);
  EXPECT_EQ(data.FTrackRecs.FItems[1].Depthm, 3.0);
  EXPECT_TRUE(data.FTrackRecs.FItems[0].Selected);
  EXPECT_EQ(data.FSelectedTrackRec, -1);  // no longer in the survey

  History().Undo();
  data.LoadFromFileCSV(Csv("61.0,30.0,5,B\n"));
  EXPECT_FALSE(History().CanRedo());
  EXPECT_EQ(History().UndoCount(), 2);
  EXPECT_EQ(History().UndoDescription(), "загрузка 1 точки");
}

TEST_F(HistoryTest, StepsNameWhatTheyChanged) {
  const std::pair<int64_t, const char*> counts[] = {
      {0, "удаление 0 точек"},    {1, "удаление 1 точки"},     {2, "удаление 2 точек"},
      {11, "удаление 11 точек"},  {21, "удаление 21 точки"},   {111, "удаление 111 точек"},
      {1001, "удаление 1 001 точки"}, {5525, "удаление 5 525 точек"},
  };
  for (const auto& [count, text] : counts) EXPECT_EQ(SoundingsPhrase("удаление", count), text) << count;

  EXPECT_EQ(History().UndoDescription(), "");
  EXPECT_EQ(History().RedoDescription(), "");
  History().Undo();  // nothing to undo: nothing happens
  History().Redo();
  AddGeneratedSurvey(data, TSurveyGenOptions{11050, 4, 3});
  data.SyncSoundingExtras();
  data.DetermineCurRangesAndAveVals();
  for (int32_t k = 0; k < 11050; k += 2) data.FTrackRecs.FItems[k].Selected = true;
  data.RemoveSelectedPoints();
  EXPECT_EQ(History().UndoDescription(), "удаление 5 525 точек");
  data.LoadFromFilesACU(Acu(2, 40, 1));
  EXPECT_EQ(History().UndoDescription(), "загрузка 40 точек");
}

TEST_F(HistoryTest, AFailedLoadCanBeUndoneAsFarAsItWent) {
  std::vector<std::string> names = Acu(2, 20, 4);
  const TSurveySnapshot empty(data);
  names.insert(names.begin() + 1, dir.file("missing.acu"));
  EXPECT_THROW(data.LoadFromFilesACU(names), EFOpenError);
  ASSERT_EQ(data.FTracks.FCount, 1);
  ASSERT_EQ(History().UndoCount(), 1);
  EXPECT_EQ(History().UndoDescription(), "загрузка 10 точек");
  History().Undo();
  EXPECT_TRUE(TSurveySnapshot(data) == empty);
  // A file that cannot be opened at all appends nothing and records nothing.
  EXPECT_THROW(data.LoadFromFileCSV(dir.file("missing.csv")), EFOpenError);
  EXPECT_EQ(History().UndoCount(), 0);
  EXPECT_EQ(History().RedoCount(), 1);
}

TEST_F(HistoryTest, TheCapDropsTheOldestSteps) {
  for (int i = 0; i < TSurveyHistory::CMaxSteps + 3; ++i)
    data.LoadFromFileCSV(Csv("60." + std::to_string(i + 1) + ",30.0,1,T" + std::to_string(i) + "\n"));
  EXPECT_EQ(History().UndoCount(), TSurveyHistory::CMaxSteps);
  while (History().CanUndo()) History().Undo();
  EXPECT_EQ(data.FTrackRecs.FCount, 3);  // the three oldest loads can no longer be undone
  EXPECT_EQ(data.FTracks.FItems[2].Name, "T2");

  // A byte limit drops the oldest steps first; the step just undone stays
  // while it fits, as it holds the soundings the user took away.
  History().Clear();
  data.LoadFromFileCSV(Csv("61.0,30.0,1,A\n61.1,30.0,2,A\n"));
  data.LoadFromFileCSV(Csv("62.0,30.0,1,B\n62.1,30.0,2,B\n"));
  const int64_t twoLoads = History().Bytes();
  History().SetLimits(TSurveyHistory::CMaxSteps, twoLoads + 100);
  EXPECT_EQ(History().UndoCount(), 2);
  History().Undo();  // the undone load now holds its soundings
  EXPECT_EQ(History().UndoCount(), 0);
  EXPECT_EQ(History().RedoCount(), 1);
  History().Redo();
  EXPECT_EQ(data.FTrackRecs.FCount, 7);

  // A step larger than the limit is not kept, and the older ones no longer
  // fit the survey.
  History().SetLimits(TSurveyHistory::CMaxSteps, History().Bytes() + 10);
  ASSERT_EQ(History().UndoCount(), 1);
  Select({0, 1, 2, 3, 4, 5, 6});
  data.RemoveSelectedPoints();
  EXPECT_EQ(data.FTrackRecs.FCount, 0);
  EXPECT_FALSE(History().CanUndo());
  // A survey larger than the limit: a small removal is kept all the same.
  AddGeneratedSurvey(data, TSurveyGenOptions{20000, 4, 2});
  data.SyncSoundingExtras();
  data.DetermineCurRangesAndAveVals();
  History().SetLimits(TSurveyHistory::CMaxSteps, 100000);
  Select({5, 500, 5000});
  data.RemoveSelectedPoints();
  EXPECT_EQ(History().UndoDescription(), "удаление 3 точек");
  EXPECT_LE(History().Bytes(), 100000);
  // An undone load larger than the limit is not kept for a redo: its
  // soundings would stay in memory whatever the limit says.
  History().Clear();
  std::string lines;
  for (int i = 0; i < 5000; ++i) lines += "64." + std::to_string(i) + ",30.0,1,D\n";
  data.LoadFromFileCSV(Csv(lines));
  ASSERT_EQ(History().UndoCount(), 1);
  History().Undo();
  EXPECT_EQ(History().RedoCount(), 0);
  EXPECT_LE(History().Bytes(), 100000);
  // Without steps to keep nothing is recorded.
  History().SetLimits(0, 0);
  data.LoadFromFileCSV(Csv("63.0,30.0,1,C\n"));
  EXPECT_FALSE(History().CanUndo());
}

}  // namespace
