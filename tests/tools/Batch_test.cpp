// Runs lotvane-batch as a process and checks what it prints and writes
// against the library's own results.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "GarminMap_u.h"
#include "GisExport_u.h"
#include "LakeFigures_u.h"
#include "LogImport_u.h"
#include "LogWriter_u.h"
#include "Lotvane_u.h"
#include "Shoreline_u.h"
#include "Outliers_u.h"
#include "ProjectFile_u.h"
#include "SurveyGenerator_u.h"
#include "SurfaceNodes.h"
#include "TestSupport.h"
#include "WaterLevel_u.h"

namespace {

// Outcome of one tool run: the exit code, or -1 when the process did not end through exit (for
// example when a signal stopped it), plus everything it wrote to standard output and standard
// error.
struct TRunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Fixture for every test below: each test gets a fresh temporary folder holding the same generated
// survey twice, as a folder of .acu files and as one .csv file. Runs write their outputs into that
// folder too.
class BatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The same options always give the same survey, so the tool and the library side of a test
    // read identical data.
    const auto tracks = GenerateLakeSurvey(TSurveyGenOptions{3000, 4, 21});
    WriteAcuFolder(tracks, dir.file("acu"));
    WriteCsvFile(tracks, dir.file("survey.csv"));
  }

  // `shellPrefix` runs before the tool in the same shell (limits).
  TRunResult Run(const std::string& args, const std::string& shellPrefix = "") {
    // The tool is run through the shell so that the arguments, the redirection and any prefix are
    // parsed exactly as a user's command line would be.
    TRunResult r;
    const std::string errFile = dir.file("stderr.txt");
    // popen only captures standard output, so standard error goes to a file in the test folder and
    // is read back after the process ends. A prefix such as "ulimit -v 1000000; " or "PATH=... "
    // changes only this one command's shell.
    const std::string command = shellPrefix + std::string(LOTVANE_BATCH_EXE) + " " + args + " 2>" + errFile;
    FILE* pipe = popen(command.c_str(), "r");
    char buf[4096];
    // Reads until end of file, that is until the tool closes its output, so the whole summary is
    // collected before pclose waits for the process.
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
    // pclose gives the raw wait status; an exit code is only taken out of it when the process
    // exited normally, otherwise the status stays -1 and any status check fails.
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadFileBytes(errFile);
    return r;
  }

  // The library's own survey from the same files, in the tool's order.
  void LoadLikeTheTool(TScanTrackData& data) {
    // Sorting the names gives the library the same load order as the tool, so sounding indices,
    // track numbers and saved files can be compared byte for byte.
    auto files = GetFilesInDir(dir.file("acu"), "*.acu", false);
    std::sort(files.begin(), files.end());
    data.LoadFromFilesACU(files);
    // Ranges and mean values are worked out after loading, as the tool does before its actions;
    // later fits and exports depend on them.
    data.DetermineCurRangesAndAveVals();
  }

  // Owned by the fixture, so the folder and every output in it are removed when the test ends.
  TTempDir dir;
};

// Quotes the text without escaping anything, so it only matches the tool's JSON for text with no
// quotes or backslashes; callers escape quotes themselves where a message holds them.
std::string JsonStringOf(const std::string& text) { return "\"" + text + "\""; }

// The number after "key": in the JSON text, from the given position on.
double JsonValue(const std::string& json, const std::string& key, size_t from = 0) {
  // The search includes the closing quote and the ": ", so key "q" does not match "qr" or "qd".
  // Starting at `from` picks one entry out of many with the same key.
  const size_t pos = json.find("\"" + key + "\": ", from);
  EXPECT_NE(pos, std::string::npos) << key;
  // A missing key is already recorded as a failure; NAN then makes any comparison with it fail
  // too, instead of matching a zero by chance.
  if (pos == std::string::npos) return NAN;
  // Skips the quote, the key, the quote, the colon and the space, which is key.size() + 4
  // characters; for "q" that is the five characters before the number. std::stod stops at the
  // first character that cannot be part of the number, such as the comma after it.
  return std::stod(json.substr(pos + key.size() + 4));
}

// One run selects and removes soundings below a reliability of 0.2, then saves a .csv, a grid and
// a difference map; the library repeats each step with the same options and seed, and every
// printed figure and written file must match it.
TEST_F(BatchTest, FitReliabilityRemovalAndFilesMatchTheLibrary) {
  const std::string existing = dir.file("old.csv");
  const TRunResult r = Run("--acu " + dir.file("acu") + " --square 20 --init-mult 2 --seed 5 --quiet --fit --reliability" +
                           " --select-reliability-below 0.2 --remove-selected --save-csv " + dir.file("clean.csv") +
                           " --save-grid " + dir.file("grid.xyz") + " --size 320x200 --mode difference --map " +
                           dir.file("diff.jpg") + " --save-acu-to " + dir.file("copies"));
  ASSERT_EQ(r.status, 0) << r.err;
  // With --quiet the tool prints no progress, so any text on standard error here would be a
  // message that should not be there.
  EXPECT_EQ(r.err, "");  // --quiet

  TRegistryScope registry;
  TScanTrackData data;
  LoadLikeTheTool(data);
  // Counts printed before any removal must equal what the library loaded from the same folder.
  EXPECT_EQ(JsonValue(r.out, "soundings"), data.FTrackRecs.FCount);
  EXPECT_EQ(JsonValue(r.out, "tracks"), data.FTracks.FCount);
  data.FOptions.FModelSqureLen = 20;
  data.FOptions.FModelInitSquareMult = 2;
  data.FOptions.FModelUseExactSolver = true;  // the tool's default
  // The same seed as --seed 5, so the library's random choices during the fit are the same as the
  // tool's and the fitted values can be compared exactly.
  RandSeed(5);
  // The fit is given a callback that always returns false.
  data.ComputeModel([](double) { return false; });
  double qr = 0, qd = 0;
  const double q = data.FModel->CalculateQ(qr, qd);
  // The summary holds several objects with a "q" key; searching from the start of the "final"
  // object pins the comparison to the figures after the last level.
  const size_t finalPos = r.out.find("\"final\": {\"q\"");
  EXPECT_EQ(JsonValue(r.out, "q", finalPos), q);
  EXPECT_EQ(JsonValue(r.out, "qr", finalPos), qr);
  EXPECT_EQ(JsonValue(r.out, "qd", finalPos), qd);
  // The "published" q is compared with the model's current value, separately from the recomputed
  // final q above.
  EXPECT_EQ(JsonValue(r.out, "q", r.out.find("\"published\"")), data.FModel->FCurProcessData.Curq);
  // The RMS is rebuilt by hand: for each sounding, the square of its depth less the model's value
  // at its place, then the root of the mean of those squares.
  double sum = 0;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    const TBasicTrackRec s = data.GetBasTrackRec(k);
    double m = 0;
    ASSERT_TRUE(data.FModel->CalculateValueForAlgorithm(s.x, s.y, m));
    sum += (s.Depthm - m) * (s.Depthm - m);
  }
  // Compared within a few units in the last place rather than exactly, which allows the tool to
  // add up the same squares in another order.
  EXPECT_DOUBLE_EQ(JsonValue(r.out, "rms"), std::sqrt(sum / data.FTrackRecs.FCount));
  EXPECT_EQ(JsonValue(r.out, "rms_soundings"), data.FTrackRecs.FCount);
  // The first level's square is the model square times the initial multiplier: 20 m times 2 is 40
  // m.
  EXPECT_EQ(JsonValue(r.out, "square"), 40.0);  // the first level: 2 x 20 m

  data.DetermineReliability();
  int32_t below = 0;
  for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
    // Mirrors --select-reliability-below 0.2: a sounding is selected only when its reliability is
    // strictly below 0.2, and the count of selected ones must equal the tool's "removed".
    data.FTrackRecs.FItems[k].Selected = data.FTrackRecs.FItems[k].Reliability < 0.2;
    below += data.FTrackRecs.FItems[k].Selected;
  }
  // A survey with nothing below the threshold would make the removal and the .csv comparison prove
  // nothing.
  EXPECT_GT(below, 0);
  EXPECT_EQ(JsonValue(r.out, "removed"), below);
  data.RemoveSelectedPoints();
  // A second object whose first key is "soundings" holds the count after the removal; the
  // library's count after RemoveSelectedPoints must equal it.
  EXPECT_EQ(JsonValue(r.out, "soundings", r.out.find("\"final\": {\"soundings\"")), data.FTrackRecs.FCount);

  const std::string mine = dir.file("mine.csv");
  data.SaveTracksToCsv(mine);
  // Byte-for-byte equality covers the order of soundings, the number format and the line endings
  // of the saved .csv.
  EXPECT_EQ(ReadFileBytes(dir.file("clean.csv")), ReadFileBytes(mine));

  // The grid file: every covered node, row by row, at its place in degrees.
  const TLinearTrianlesPlaneUnpackedModel& m = *data.FModel;
  // Only visible nodes go to the grid file, so hidden nodes are left out of the expected list.
  std::vector<THeldNode> covered;
  for (const THeldNode& node : HeldNodesOf(m))
    if (node.Visible) covered.push_back(node);
  // Sorted by row (J) first, then column (I) within a row, the order the grid file is expected to
  // list the nodes in.
  std::sort(covered.begin(), covered.end(), [](const THeldNode& a, const THeldNode& b) { return a.J != b.J ? a.J < b.J : a.I < b.I; });
  std::istringstream grid(ReadFileBytes(dir.file("grid.xyz")));
  std::string line;
  size_t lines = 0;
  double lon = 0, lat = 0, value;
  char comma1, comma2;
  // Stops after as many lines as there are covered nodes; the count check below then fails if the
  // file had fewer lines than that.
  while (std::getline(grid, line) && lines < covered.size()) {
    std::istringstream fields(line);
    // Each line is longitude, comma, latitude, comma, value; a line that does not parse stops the
    // test and prints the line.
    ASSERT_TRUE(fields >> lon >> comma1 >> lat >> comma2 >> value) << line;
    const THeldNode& node = covered[lines++];
    double x, y;
    // The file holds degrees, so each place is turned back into plane metres with the same mean
    // latitude the model frame uses before comparing with the node's grid position.
    LongLatToPlane(data.FModelFrameAveLat, lon, lat, x, y);
    EXPECT_NEAR(x, m.FPXBeg + node.I * m.FPSqLen, 1e-6);
    EXPECT_NEAR(y, m.FPYBeg + node.J * m.FPSqLen, 1e-6);
    // The value is compared exactly with the node's stored bits, so the file must be written with
    // enough digits to give back the same double.
    EXPECT_EQ(value, std::bit_cast<double>(node.ValueBits));
  }
  EXPECT_EQ(lines, covered.size());
  EXPECT_GT(lines, 100u);
  // The last node sits near the generated lake's middle at about 60.1 N, 30.1 E; the looser
  // longitude bound fits degrees of longitude being roughly half as long as degrees of latitude
  // there.
  EXPECT_NEAR(lat, 60.1, 0.01);
  EXPECT_NEAR(lon, 30.1, 0.03);

  const std::string jpeg = ReadFileBytes(dir.file("diff.jpg"));
  ASSERT_GT(jpeg.size(), 100u);
  // Every JPEG file starts with these two bytes, the start-of-image marker.
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  EXPECT_NE(jpeg.find(std::string("\xFF\xC0\x00\x11\x08\x00\xC8\x01\x40", 9)), std::string::npos);  // 320 x 200
  // The copies folder must hold the first track's file under its own name.
  EXPECT_TRUE(std::filesystem::exists(dir.file("copies") + "/track_001.acu"));
}

// The extension names the picture's format, in either letter case.
TEST_F(BatchTest, TheMapIsWrittenInTheFormatItsNameSays) {
  // Each case names a file and the leading bytes its format must start with.
  struct Case {
    const char* file;
    std::string signature;
  };
  // The fixed eight-byte signature every PNG file begins with.
  const std::string png = "\x89PNG\r\n\x1A\n";
  const std::string jpeg = "\xFF\xD8\xFF";
  const Case cases[] = {{"a.png", png}, {"b.PNG", png}, {"c.jpeg", jpeg}, {"d.JPG", jpeg}};
  std::string args = "--acu " + dir.file("acu") + " --size 320x200";
  // All four maps are asked for in a single run, each with its own --map option.
  for (const Case& c : cases) args += " --map " + dir.file(c.file);
  const TRunResult r = Run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const Case& c : cases) {
    const std::string bytes = ReadFileBytes(dir.file(c.file));
    EXPECT_EQ(bytes.substr(0, c.signature.size()), c.signature) << c.file;
    // A PNG's header gives its width and height, 320 × 200.
    if (c.signature == png) {
      // After the 8-byte signature, the IHDR chunk's length and type take 8 more bytes, so its
      // width and height, big-endian 32-bit numbers, sit at offsets 16 to 23.
      EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\x01\x40\0\0\0\xC8", 8)) << c.file;
    }
  }
}

// The GeoTIFF and the GeoJSON isobaths from the tool must equal the library's files byte for byte;
// the GeoPackage is checked by its feature count, and adding isobaths must change the map picture.
TEST_F(BatchTest, GisFilesAndTheIsobathMapMatchTheLibrary) {
  const TRunResult r = Run("--acu " + dir.file("acu") + " --square 20 --init-mult 2 --seed 5 --quiet --empty-zones --fit" +
                           " --save-geotiff " + dir.file("depth.tif") + " --isobath-step 0.5 --save-isobaths " +
                           dir.file("iso.gpkg") + " --save-isobaths " + dir.file("iso.geojson") +
                           " --size 320x200 --mode model --map " + dir.file("plain.jpg") + " --isobaths --map " +
                           dir.file("iso.jpg"));
  ASSERT_EQ(r.status, 0) << r.err;
  // Each output file name must appear, quoted, somewhere in the summary.
  for (const char* name : {"depth.tif", "iso.gpkg", "iso.geojson", "plain.jpg", "iso.jpg"})
    EXPECT_NE(r.out.find(JsonStringOf(dir.file(name))), std::string::npos) << name;

  TRegistryScope registry;
  TScanTrackData data;
  LoadLikeTheTool(data);
  data.FOptions.FModelSqureLen = 20;
  data.FOptions.FModelInitSquareMult = 2;
  // Mirrors --empty-zones on the command line; without it the library's surface and isobaths could
  // cover other nodes than the tool's.
  data.FOptions.FModelUseMaxFilledDist = true;
  data.FOptions.FModelUseExactSolver = true;
  RandSeed(5);
  data.ComputeModel([](double) { return false; });
  SaveSurfaceAsGeoTiff(data, dir.file("mine.tif"));
  SaveIsobaths(data, dir.file("mine.geojson"), 0.5);
  EXPECT_EQ(ReadFileBytes(dir.file("depth.tif")), ReadFileBytes(dir.file("mine.tif")));
  EXPECT_EQ(ReadFileBytes(dir.file("iso.geojson")), ReadFileBytes(dir.file("mine.geojson")));
  // The number of isobath lines the library finds at a 0.5 m interval, which the GeoPackage's
  // feature count must equal.
  const size_t lines = ComputeIsobaths(*data.FModel, 0.5).size();
  ASSERT_GT(lines, 10u);
  // ogrinfo with -so -al prints a summary of every layer, including its "Feature Count:" line; its
  // standard error is merged in so a failure message shows up in the check's output.
  FILE* info = popen(("ogrinfo -so -al " + dir.file("iso.gpkg") + " 2>&1").c_str(), "r");
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, info)) > 0;) text.append(buf, n);
  pclose(info);
  EXPECT_NE(text.find("Feature Count: " + std::to_string(lines) + "\n"), std::string::npos) << text;
  // The two maps differ only by --isobaths, so equal bytes would mean the isobaths were not drawn.
  EXPECT_NE(ReadFileBytes(dir.file("plain.jpg")), ReadFileBytes(dir.file("iso.jpg")));
}

// The maps for the water and the text exports in one run: each read back by
// GDAL as the JSON describes it, and each name checked before the run.
TEST_F(BatchTest, MapsForTheWaterAreWrittenInOneRunAndDescribed) {
  // Shared start of every run below: load the folder, fit with 20 m squares from a 2 x 20 m first
  // level and seed 5, and print no progress.
  const std::string fit = "--acu " + dir.file("acu") + " --square 20 --init-mult 2 --seed 5 --quiet --fit";
  // One run writes every text and map export; the title is given in Cyrillic, so the name stored
  // in the MBTiles metadata is checked as UTF-8 text.
  const TRunResult r = Run(fit + " --isobath-step 0.5 --save-isobaths " + dir.file("iso.gpx") + " --save-grid " +
                           dir.file("grid.csv") + " --save-soundings " + dir.file("soundings.csv") + " --title Озеро --save-kmz " +
                           dir.file("map.kmz") + " --coarser-zooms 3 --save-mbtiles " + dir.file("map.mbtiles") +
                           " --family-id 4321 --save-garmin " + dir.file("map.img"));
  ASSERT_EQ(r.status, 0) << r.err;
  // The export entries are searched from the "exports" list on, so keys with the same name
  // elsewhere in the summary are not picked up.
  const size_t exports = r.out.find("\"exports\": [");
  ASSERT_NE(exports, std::string::npos) << r.out;
  // Registers GDAL's drivers before any GDALDataset::Open call in this test.
  GDALAllRegister();

  const size_t gpxEntry = r.out.find("\"kind\": \"isobaths\"", exports);
  ASSERT_NE(gpxEntry, std::string::npos) << r.out;
  const GDALDatasetUniquePtr gpx(GDALDataset::Open(dir.file("iso.gpx").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(gpx);
  // GDAL's GPX driver reads track lines into its "tracks" layer; its feature count must equal the
  // number of lines the summary reports.
  EXPECT_EQ(gpx->GetLayerByName("tracks")->GetFeatureCount(), JsonValue(r.out, "lines", gpxEntry));

  const std::string grid = ReadFileBytes(dir.file("grid.csv"));
  EXPECT_EQ(grid.rfind("longitude,latitude,depth\n", 0), 0u);
  // Every line of the .csv ends in a newline, so the newline count less one for the header is the
  // number of data lines, which must equal the reported node count.
  EXPECT_EQ(std::count(grid.begin(), grid.end(), '\n') - 1, JsonValue(r.out, "nodes", exports));
  const std::string soundings = ReadFileBytes(dir.file("soundings.csv"));
  EXPECT_EQ(soundings.rfind("longitude,latitude,depth,time,track\n", 0), 0u);
  EXPECT_EQ(std::count(soundings.begin(), soundings.end(), '\n') - 1, JsonValue(r.out, "soundings", exports));

  const size_t kmzEntry = r.out.find("\"kind\": \"kmz\"", exports);
  ASSERT_NE(kmzEntry, std::string::npos) << r.out;
  // The /vsizip/ prefix lets GDAL read the KML inside the KMZ archive without unpacking it, here
  // the surface layer's document.
  const GDALDatasetUniquePtr kmz(GDALDataset::Open(("/vsizip/" + dir.file("map.kmz") + "/layers/surface/doc.kml").c_str(),
                                                   GDAL_OF_RASTER | GDAL_OF_READONLY));
  ASSERT_TRUE(kmz);
  double gt[6];
  ASSERT_EQ(kmz->GetGeoTransform(gt), CE_None);
  // A geotransform's first value is the west edge and its fourth the north edge; east is the west
  // edge plus the raster width times the pixel width. The bounds must agree with the summary
  // within 2e-6 degrees.
  EXPECT_NEAR(gt[0], JsonValue(r.out, "west", kmzEntry), 2e-6);
  EXPECT_NEAR(gt[3], JsonValue(r.out, "north", kmzEntry), 2e-6);
  EXPECT_NEAR(gt[0] + kmz->GetRasterXSize() * gt[1], JsonValue(r.out, "east", kmzEntry), 2e-6);
  EXPECT_GT(JsonValue(r.out, "isobaths", kmzEntry), 10);

  const size_t tilesEntry = r.out.find("\"kind\": \"mbtiles\"", exports);
  ASSERT_NE(tilesEntry, std::string::npos) << r.out;
  const GDALDatasetUniquePtr tiles(GDALDataset::Open(dir.file("map.mbtiles").c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  ASSERT_TRUE(tiles);
  EXPECT_STREQ(tiles->GetMetadataItem("name"), "Озеро");
  const double maxZoom = JsonValue(r.out, "max_zoom", tilesEntry);
  EXPECT_EQ(std::stod(tiles->GetMetadataItem("maxzoom")), maxZoom);
  // --coarser-zooms 3 asks for three zoom levels below the finest, so the least zoom is the
  // greatest minus 3, both in the file's metadata and in the summary.
  EXPECT_EQ(std::stod(tiles->GetMetadataItem("minzoom")), maxZoom - 3);
  EXPECT_EQ(JsonValue(r.out, "min_zoom", tilesEntry), maxZoom - 3);

  // The Garmin map: mkgmap's image of the isobaths, with its family.
  const size_t garminEntry = r.out.find("\"kind\": \"garmin\"", exports);
  ASSERT_NE(garminEntry, std::string::npos) << r.out;
  // The Garmin map must carry the same number of isobaths as the GPX file has lines from the same
  // surface.
  EXPECT_EQ(JsonValue(r.out, "isobaths", garminEntry), JsonValue(r.out, "lines", gpxEntry));
  EXPECT_GT(JsonValue(r.out, "outline_rings", garminEntry), 0);
  EXPECT_EQ(JsonValue(r.out, "family_id", garminEntry), 4321);
  const std::string img = ReadFileBytes(dir.file("map.img"));
  // The image must be at least 4096 bytes before fixed markers at known offsets inside it are
  // compared.
  ASSERT_GE(img.size(), 4096u);
  EXPECT_EQ(img.substr(0x10, 7), std::string("DSKIMG\0", 7));
  EXPECT_EQ(img.substr(0x41, 7), std::string("GARMIN\0", 7));
  // The image holds a TRE part named after the tile number that GarminTileNumber derives from the
  // family ID given on the command line.
  EXPECT_NE(img.find(std::to_string(GarminTileNumber(4321)) + "TRE"), std::string::npos);

  struct Case {
    const char* option;
    const char* file;
    const char* message;
  };
  // Each wrongly named output must be refused with status 2 and a message naming the endings that
  // option accepts.
  const Case wrong[] = {{"--save-kmz", "m.kml", "must end in .kmz"},
                        {"--save-garmin", "m.gmap", "must end in .img"},
                        {"--save-mbtiles", "m.sqlite", "must end in .mbtiles"},
                        {"--save-soundings", "s.txt", "must end in .csv or .xyz"},
                        {"--save-isobaths", "i.kml", "must end in .gpkg, .geojson or .gpx"}};
  for (const Case& c : wrong) {
    const TRunResult bad = Run(fit + " " + c.option + " " + dir.file(c.file));
    // Status 2 is the one the tool gives for a wrong command line, as against 1 for a failure
    // while working.
    EXPECT_EQ(bad.status, 2) << c.option;
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << c.option << ": " << bad.err;
  }
}

// Without mkgmap a Garmin map says which package to install before any work,
// and writes nothing; the other maps are written without it.
TEST_F(BatchTest, WithoutMkgmapTheGarminMapNamesThePackageAndTheOtherMapsAreWritten) {
  // No --quiet here, so the only text on standard error in the failing run below must be the one
  // message.
  const std::string fit = "--acu " + dir.file("acu") + " --square 20 --init-mult 2 --seed 5 --fit";
  // A PATH naming a folder the test never creates leaves the shell no place to find mkgmap for
  // this command.
  const std::string noMkgmap = "PATH=" + dir.file("empty") + " ";
  const TRunResult garmin =
      Run(fit + " --save-kmz " + dir.file("map.kmz") + " --save-garmin " + dir.file("map.img"), noMkgmap);
  // Status 1 and the one message, with the KMZ before it in the command line not written either,
  // show that the check comes before any action runs.
  EXPECT_EQ(garmin.status, 1);
  EXPECT_EQ(garmin.err, "lotvane-batch: mkgmap, which makes the Garmin maps, is not installed: install the Debian "
                        "package mkgmap (apt-get install mkgmap)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("map.kmz")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("map.img")));
  // Without a Garmin map in the command line, the same missing mkgmap must not stop the other
  // exports.
  const TRunResult others = Run(fit + " --quiet --save-kmz " + dir.file("map.kmz") + " --save-isobaths " +
                                    dir.file("iso.gpx") + " --save-mbtiles " + dir.file("map.mbtiles"),
                                noMkgmap);
  EXPECT_EQ(others.status, 0) << others.err;
  for (const char* name : {"map.kmz", "iso.gpx", "map.mbtiles"}) EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
}

// The nodes of a GeoTIFF that hold a depth, one flag per pixel.
std::vector<uint8_t> GeoTiffDepths(const std::string& file) {
  // Registers the drivers before opening, since this helper can run before any other GDAL call in
  // a test.
  GDALAllRegister();
  const GDALDatasetUniquePtr tif(GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  EXPECT_TRUE(tif) << file;
  // After a failed open the result is empty, which the callers' checks on size or equality then
  // catch.
  if (!tif) return {};
  const int w = tif->GetRasterXSize(), h = tif->GetRasterYSize();
  std::vector<float> values(static_cast<size_t>(w) * h);
  // Reads the first band as floats into a buffer the raster's size; the zero spacings make
  // RasterIO use packed rows, one pixel after another.
  EXPECT_EQ(tif->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Float32, 0, 0, nullptr),
            CE_None);
  std::vector<uint8_t> depths;
  // One flag per pixel, row by row: 1 where the value is not the no-data depth. Two files with the
  // same layout compare equal only when they hold depths at the same pixels.
  for (const float v : values) depths.push_back(v != CGisNoDataDepth);
  return depths;
}

// By default the surface is fitted and shown where the survey went: the
// GeoTIFF holds no depth elsewhere; a narrower gap fill shows less at once,
// and a fit with --no-empty-zones fills the rectangle; the survey's outline,
// saved and given back as the shoreline, shows the same nodes.
TEST_F(BatchTest, TheSurfaceIsWrittenWhereTheSurveyWentAndItsOutlineReadsBackAsAShoreline) {
  // Shared start of every run in this test; no seed is given.
  const std::string fit = "--acu " + dir.file("acu") + " --square 20 --init-mult 2 --quiet --fit";
  // One run saves three GeoTIFFs: after the default fit, after only changing --gap-fill to 0
  // without fitting again, and after a new fit with --no-empty-zones; the survey's coverage
  // outline is saved after the first.
  const TRunResult r = Run(fit + " --save-geotiff " + dir.file("covered.tif") + " --save-coverage " +
                           dir.file("outline.gpkg") + " --gap-fill 0 --save-geotiff " + dir.file("strips.tif") +
                           " --no-empty-zones --fit --save-geotiff " + dir.file("all.tif"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> covered = GeoTiffDepths(dir.file("covered.tif"));
  const auto count = [](const std::vector<uint8_t>& v) { return std::count(v.begin(), v.end(), 1); };
  ASSERT_FALSE(covered.empty());
  EXPECT_GT(count(covered), 0);
  // Fewer than nine in ten pixels holding a depth shows the default surface is limited to where
  // the survey went, not the whole rectangle.
  EXPECT_LT(count(covered), static_cast<int64_t>(covered.size()) * 9 / 10);
  EXPECT_LT(count(GeoTiffDepths(dir.file("strips.tif"))), count(covered));
  // With --no-empty-zones every pixel of the grid must hold a depth.
  EXPECT_EQ(count(GeoTiffDepths(dir.file("all.tif"))), static_cast<int64_t>(covered.size()));

  const TRunResult back = Run(fit + " --shoreline " + dir.file("outline.gpkg") + " --save-geotiff " + dir.file("shore.tif"));
  ASSERT_EQ(back.status, 0) << back.err;
  // The outline saved by --save-coverage, given back as a shoreline, must give exactly the same
  // pixels with depths as the default coverage.
  EXPECT_EQ(GeoTiffDepths(dir.file("shore.tif")), covered);
  // A shapefile name is refused for the outline; only .gpkg and .geojson are accepted.
  const TRunResult wrong = Run(fit + " --save-coverage " + dir.file("outline.shp"));
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find(".gpkg or .geojson"), std::string::npos) << wrong.err;
}

// The tool's lake figures over the visible surface and inside a shoreline, the shoreline turned
// into soundings, and two printed maps, a PDF and a PNG, are all checked against the library or
// against known sizes.
TEST_F(BatchTest, LakeFiguresShoreSoundingsAndPrintedMapsMatchTheLibrary) {
  // An octagon inside the generated lake, about 1 km by 660 m.
  std::string ring;
  // Nine corners, the last repeating the first (k % 8 makes k = 8 give the angle of k = 0), since
  // a GeoJSON ring must be closed.
  for (int k = 0; k <= 8; ++k) {
    // Half-axes of 0.009 degrees of longitude and 0.00296 of latitude; at 60.1 N these are about
    // 0.5 km and 0.33 km, so the octagon is about 1 km by 660 m.
    const double angle = 2 * 3.14159265358979 * (k % 8) / 8;
    ring += std::string(k ? ", " : "") + "[" + FloatToStr(30.1 + 0.009 * std::cos(angle)) + ", " +
            FloatToStr(60.1 + 0.00296 * std::sin(angle)) + "]";
  }
  // A FeatureCollection with one feature whose polygon is the ring; GeoJSON gives each corner as
  // longitude then latitude.
  std::ofstream(dir.file("shore.geojson")) << R"({"type": "FeatureCollection", "features": [{"type": "Feature",)"
                                              R"( "properties": {}, "geometry": {"type": "Polygon", "coordinates": [[)"
                                           << ring << "]]}}]}";
  const TRunResult r =
      Run("--acu " + dir.file("acu") + " --square 20 --init-mult 2 --seed 5 --quiet --empty-zones --fit --stats-step 0.5" +
          " --lake-stats " + dir.file("visible.csv") + " --shoreline " + dir.file("shore.geojson") +
          " --shoreline-as-soundings --lake-stats " + dir.file("shore.csv") + " --mode model --isobaths" +
          " --title 'Тестовое озеро' --paper 300x200 --dpi 100 --print-map " + dir.file("map.pdf") +
          " --paper A4 --landscape --print-map " + dir.file("map.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"visible.csv", "shore.csv", "map.pdf", "map.png"})
    EXPECT_NE(r.out.find(JsonStringOf(dir.file(name))), std::string::npos) << name;

  TRegistryScope registry;
  TScanTrackData data;
  auto files = GetFilesInDir(dir.file("acu"), "*.acu", false);
  std::sort(files.begin(), files.end());
  data.LoadFromFilesACU(files);
  const TShoreline shoreline = ReadShoreline(dir.file("shore.geojson"));
  // The shoreline's soundings are added before ranges and mean values are worked out, so the fit
  // below sees them just as the tool's does.
  const int32_t shoreSoundings = AppendShorelineAsSoundings(data, shoreline, 20);
  data.DetermineCurRangesAndAveVals();
  EXPECT_EQ(JsonValue(r.out, "shoreline_soundings"), shoreSoundings);
  data.FOptions.FModelSqureLen = 20;
  data.FOptions.FModelInitSquareMult = 2;
  data.FOptions.FModelUseMaxFilledDist = true;
  data.FOptions.FModelUseExactSolver = true;  // the tool's default
  RandSeed(5);
  data.ComputeModel([](double) { return false; });
  // Passing no region measures the whole visible surface; passing the shoreline measures only
  // inside it, the two tables the tool wrote.
  const TLakeFigures visible = ComputeLakeFigures(data, 0.5, nullptr);
  const TLakeFigures inside = ComputeLakeFigures(data, 0.5, &shoreline);
  EXPECT_EQ(ReadFileBytes(dir.file("visible.csv")), LakeFiguresCsv(visible));
  EXPECT_EQ(ReadFileBytes(dir.file("shore.csv")), LakeFiguresCsv(inside));
  const size_t stats = r.out.find("\"lake_stats\"");
  // The second lake_stats entry is the shoreline's; the first one is searched for from the start
  // of the list.
  const size_t second = r.out.find("\"region\": \"shoreline\"", stats);
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_EQ(JsonValue(r.out, "area_m2", stats), visible.Area);
  EXPECT_EQ(JsonValue(r.out, "volume_m3", stats), visible.Volume);
  EXPECT_EQ(JsonValue(r.out, "area_m2", second), inside.Area);
  EXPECT_EQ(JsonValue(r.out, "max_depth_m", second), inside.MaxDepth);
  EXPECT_EQ(JsonValue(r.out, "longitude", second), inside.MaxDepthLongitude);
  double perLatitude, perLongitude;
  Wgs84MetresPerDegree(60.1, perLatitude, perLongitude);
  // A regular octagon inscribed in an ellipse with half-axes a and b is eight triangles, each of
  // area a b sin 45° / 2, so 2√2 a b in all, with the half-axes turned into metres at 60.1 N.
  const double octagon = 2 * std::sqrt(2.0) * (0.009 * perLongitude) * (0.00296 * perLatitude);
  // The ratio must be within 0.1 % of 1.
  EXPECT_NEAR(JsonValue(r.out, "shoreline_area_m2", second) / octagon, 1, 1e-3);

  // The PDF of 300 x 200 mm, the PNG of landscape A4, both at 100 dpi.
  const std::string pdf = ReadFileBytes(dir.file("map.pdf"));
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  // A PDF page is measured in points of 1/72 inch: 300 mm is 300 / 25.4 x 72 = 850.393701 points,
  // and 200 mm is 566.929134.
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 850.393701 566.929134 ]"), std::string::npos);
  const size_t maps = r.out.find("\"print_maps\"");
  EXPECT_EQ(JsonValue(r.out, "dpi", maps), 100);
  // The isobath map must place at least one depth label on the printed pages.
  EXPECT_GT(JsonValue(r.out, "isobath_labels", maps), 0);
  const std::string png = ReadFileBytes(dir.file("map.png"));
  ASSERT_GT(png.size(), 24u);
  // PNG width and height as in the PNG check above: landscape A4 is 297 x 210 mm, and at 100 dpi
  // 297 / 25.4 x 100 = 1169.3 and 210 / 25.4 x 100 = 826.8, giving 1169 x 827 pixels.
  EXPECT_EQ(png.substr(16, 8), std::string("\x00\x00\x04\x91\x00\x00\x03\x3B", 8));  // 1169 x 827
}

// Two runs with the same seed and options must write identical grid files, byte for byte.
TEST_F(BatchTest, SameSeedSameSurface) {
  const std::string args = "--csv " + dir.file("survey.csv") + " --square 20 --init-mult 2 --seed 3 --quiet --fit";
  const TRunResult a = Run(args + " --save-grid " + dir.file("a.xyz"));
  const TRunResult b = Run(args + " --save-grid " + dir.file("b.xyz"));
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(ReadFileBytes(dir.file("a.xyz")), ReadFileBytes(dir.file("b.xyz")));
}

// The exact fit unless --descent asks for the gradient descent; the last of
// the two options before a fit decides.
TEST_F(BatchTest, ProgressGoesToStandardErrorAndTheExactFitIsTheDefault) {
  // No --exact or --descent given, so the fit method shown in both the progress and the summary is
  // the default one.
  const TRunResult exact = Run("--csv " + dir.file("survey.csv") + " --square 20 --init-mult 2 --fit");
  ASSERT_EQ(exact.status, 0) << exact.err;
  EXPECT_NE(exact.err.find("fit (exact): finished"), std::string::npos) << exact.err;
  EXPECT_NE(exact.out.find("\"method\": \"exact\""), std::string::npos) << exact.out;
  // Both options are given; the later --descent must win, showing that the last of the two before
  // --fit decides.
  const TRunResult r = Run("--csv " + dir.file("survey.csv") + " --square 20 --init-mult 2 --exact --descent --fit");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("fit (descent): finished"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\"method\": \"descent\""), std::string::npos) << r.out;
}

// Here the initial multiplier is 4, so the levels start at 4 x 20 = 80 m squares; the exact fit
// prints no iteration counts, and its grid values must equal the library's at each node.
TEST_F(BatchTest, ExactFitIsNamedAndMatchesTheLibrary) {
  const TRunResult r = Run("--acu " + dir.file("acu") + " --square 20 --init-mult 4 --exact --fit --save-grid " +
                           dir.file("grid.xyz"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"method\": \"exact\""), std::string::npos) << r.out;
  // Iteration counts belong to the gradient descent only, so the key must not appear at all.
  EXPECT_EQ(r.out.find("\"iterations\""), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("fit (exact): square 80 m"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("fit (exact): square 20 m"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("fit (exact): finished"), std::string::npos) << r.err;

  TRegistryScope registry;
  TScanTrackData data;
  LoadLikeTheTool(data);
  data.FOptions.FModelSqureLen = 20;
  data.FOptions.FModelInitSquareMult = 4;
  data.FOptions.FModelUseExactSolver = true;
  // No seed is set, and the callback is passed as nullptr.
  data.ComputeModel(nullptr);
  EXPECT_EQ(JsonValue(r.out, "q", r.out.find("\"published\"")), data.FModel->FCurProcessData.Curq);
  const size_t levels = r.out.find("\"levels\"");
  EXPECT_EQ(JsonValue(r.out, "square", levels), 80.0);
  // Searching for the second "square" key starts one character after the first one's position, so
  // the second level of the list is read, 40 m after 80 m.
  EXPECT_EQ(JsonValue(r.out, "square", r.out.find("\"square\"", levels) + 1), 40.0);
  // Every covered node, at its place.
  const TLinearTrianlesPlaneUnpackedModel& m = *data.FModel;
  std::istringstream grid(ReadFileBytes(dir.file("grid.xyz")));
  std::string line;
  int lines = 0, differing = 0;
  // Each line is parsed without checking the result, so every line in the file counts towards the
  // total.
  while (std::getline(grid, line)) {
    double lon, lat, value, x, y;
    char comma;
    std::istringstream(line) >> lon >> comma >> lat >> comma >> value;
    LongLatToPlane(data.FModelFrameAveLat, lon, lat, x, y);
    ++lines;
    // The node is found by rounding the place's offset from the grid's origin to whole squares: an
    // offset of 400.0000003 m with 20 m squares rounds to column 20. Each value must equal that
    // node's value exactly.
    differing += value != m.Node(static_cast<int32_t>(std::lround((x - m.FPXBeg) / m.FPSqLen)),
                                 static_cast<int32_t>(std::lround((y - m.FPYBeg) / m.FPSqLen))).val;
  }
  int64_t covered = 0;
  // Visible nodes are counted as the number of lines the grid file must hold.
  for (const THeldNode& node : HeldNodesOf(m)) covered += node.Visible;
  EXPECT_EQ(lines, covered);
  EXPECT_GT(lines, 100);
  EXPECT_EQ(differing, 0);
}

// Five lines east-west and three across, a sounding every 2 m; the middle
// line followed a second echo for 300 m: the stretch is selected and named,
// and the automatic cleaning takes it out before its passes.
TEST_F(BatchTest, BadStretchesAreSelectedNamedAndCleanedFirst) {
  // Five east-west lines and three north-south lines form a grid of tracks that cross each other,
  // so one track's bad stretch can be seen against the others at the crossings.
  std::vector<TGenTrack> tracks;
  const auto line = [&](double x0, double y0, double x1, double y1) {
    TGenTrack& t = tracks.emplace_back();
    // Named after the count just after adding, so the first track is "line_1".
    t.Name = "line_" + std::to_string(tracks.size());
    // 251 soundings per line from k = 0 to 250; over the 500 m of an east-west line that is one
    // every 2 m.
    for (int k = 0; k <= 250; ++k) {
      const double x = x0 + (x1 - x0) * k / 250, y = y0 + (y1 - y0) * k / 250;
      // The depth rises 1 m per 100 m eastwards with a 1 m ripple northwards, so neighbouring
      // lines agree where they cross.
      const float depth = static_cast<float>(6 + x / 100 + std::sin(y / 60));
      // Plane metres turn into degrees near 60.1 N with about 55,800 m per degree of longitude and
      // 111,400 m per degree of latitude; each track's times start 1000 s after the one before it.
      t.Soundings.push_back(TGenSounding{30.1 + x / 55800, 60.1 + y / 111400, depth, 1717225200.0 + 1000 * tracks.size() + k});
    }
  };
  // East-west lines at y = 0, 50, 100, 150 and 200 m.
  for (int l = 0; l < 5; ++l) line(0, 50.0 * l, 500, 50.0 * l);
  // North-south lines at x = 100, 250 and 400 m, from 10 m south of the first east-west line to 10
  // m north of the last.
  for (int l = 0; l < 3; ++l) line(100 + 150.0 * l, -10, 100 + 150.0 * l, 210);
  // The third track is "line_3", the middle line at y = 100 m; soundings 50 to 200, 151 of them,
  // lie from x = 100 to 400 m, the 300 m whose depths are doubled, about 7 to 10 m more than the
  // truth.
  for (int k = 50; k <= 200; ++k) tracks[2].Soundings[static_cast<size_t>(k)].Depth *= 2;
  WriteAcuFolder(tracks, dir.file("lines"));

  const TRunResult r = Run("--acu " + dir.file("lines") + " --select-bad-stretches --auto-clean 1");
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t selected = r.out.find("{\"action\": \"select-bad-stretches\"");
  ASSERT_NE(selected, std::string::npos) << r.out;
  const size_t stretch = r.out.find("\"bad_stretches\": [{\"track\": \"line_3.acu\"", selected);
  ASSERT_NE(stretch, std::string::npos) << r.out;
  // The stretch must hold close to the 151 doubled soundings, give or take 3.
  EXPECT_NEAR(JsonValue(r.out, "count", stretch), 151, 3);
  EXPECT_GT(JsonValue(r.out, "median_difference", stretch), 5);
  EXPECT_NE(r.err.find("select-bad-stretches: track \"line_3.acu\""), std::string::npos) << r.err;
  const size_t cleaned = r.out.find("{\"action\": \"auto-clean\"");
  ASSERT_NE(cleaned, std::string::npos);
  EXPECT_NE(r.out.find("\"bad_stretches\": [{\"track\": \"line_3.acu\"", cleaned), std::string::npos) << r.out;
  // Auto-clean must remove at least the whole bad stretch, plus whatever its passes find.
  EXPECT_GE(JsonValue(r.out, "removed", cleaned), JsonValue(r.out, "count", stretch));
}

TEST_F(BatchTest, OutliersAndTheirCleaningMatchTheLibrary) {
  TSurveyGenOptions spiked{3000, 4, 21};
  // Two per cent of the soundings get spikes, enough for more than 30 outliers.
  spiked.SpikesFraction = 0.02;
  WriteAcuFolder(GenerateLakeSurvey(spiked), dir.file("spiked"));
  const TRunResult r = Run("--acu " + dir.file("spiked") + " --square 20 --init-mult 2 --outlier-window 80" +
                           " --select-outliers --auto-clean --save-csv " + dir.file("clean.csv"));
  ASSERT_EQ(r.status, 0) << r.err;

  TRegistryScope registry;
  TScanTrackData data;
  auto files = GetFilesInDir(dir.file("spiked"), "*.acu", false);
  std::sort(files.begin(), files.end());
  data.LoadFromFilesACU(files);
  data.DetermineCurRangesAndAveVals();
  data.FOptions.FModelSqureLen = 20;
  data.FOptions.FModelInitSquareMult = 2;
  // 80 mirrors --outlier-window 80; the other values must equal the tool's own when no
  // --outlier-sigma or --outlier-floor is given, or the counts below would differ.
  const TOutlierOptions options{3.5, 0.1, 80};
  const TOutlierResult found = SelectOutliers(data, options, nullptr);
  EXPECT_GT(found.Count, 30);
  const size_t first = r.out.find("{\"action\": \"select-outliers\", \"passes\"");
  ASSERT_NE(first, std::string::npos) << r.out;
  // The first select-outliers entry, the one holding passes, reports how many were found.
  EXPECT_EQ(JsonValue(r.out, "found", first), found.Count);
  EXPECT_EQ(JsonValue(r.out, "max_abs_difference", first), found.MaxAbsDifference);
  // A second, short select-outliers entry states how many soundings ended up selected.
  EXPECT_NE(r.out.find("{\"action\": \"select-outliers\", \"selected\": " + std::to_string(found.Count) + "}"),
            std::string::npos);

  // Five passes, which must be what --auto-clean uses when given no count, for the pass list to
  // match.
  const TAutoCleanResult cleaned = AutoClean(data, options, 5, nullptr, nullptr);
  const size_t second = r.out.find("{\"action\": \"auto-clean\"");
  ASSERT_NE(second, std::string::npos) << r.out;
  size_t at = second;
  // Each pass is searched for after the one before it, so the passes must appear in the library's
  // order with the same counts on both outputs.
  for (const TCleanPass& pass : cleaned.Passes) {
    at = r.out.find("\"pass\": " + std::to_string(pass.Pass), at);
    ASSERT_NE(at, std::string::npos) << pass.Pass;
    EXPECT_EQ(JsonValue(r.out, "found", at), pass.Found) << pass.Pass;
    EXPECT_NE(r.err.find("auto-clean: pass " + std::to_string(pass.Pass) + " found " + std::to_string(pass.Found)),
              std::string::npos)
        << r.err;
  }
  // No pass beyond the library's last may appear in the auto-clean entry.
  EXPECT_EQ(r.out.find("\"pass\": " + std::to_string(cleaned.Passes.size() + 1), second), std::string::npos);
  EXPECT_EQ(JsonValue(r.out, "removed", second), cleaned.Removed);
  // A second "removed" key after the first one in the entry must also equal the library's total
  // removed.
  EXPECT_EQ(JsonValue(r.out, "removed", r.out.find("\"removed\": ", second) + 1), cleaned.Removed);
  const std::string mine = dir.file("mine.csv");
  data.SaveTracksToCsv(mine);
  // The soundings saved after cleaning must be the library's, byte for byte.
  EXPECT_EQ(ReadFileBytes(dir.file("clean.csv")), ReadFileBytes(mine));
}

// Each wrong command line or failing input must end the run with one line on standard error,
// nothing on standard output, and status 2 for a wrong command line or 1 for a failure while
// working.
TEST_F(BatchTest, ErrorsGiveOneLineAndAStatus) {
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string message;
    // Only the out-of-memory case sets a prefix, a virtual memory limit for the tool's shell.
    std::string shellPrefix = "";
  };
  const std::string acu = " --acu " + dir.file("acu");
  const Case cases[] = {
      {"unknown option", "--frobnicate", 2,
       "lotvane-batch: unknown option '--frobnicate'; lotvane-batch --help lists the options\n"},
      {"bad number", acu + " --square 3,5 --fit", 2, "lotvane-batch: '3,5' is not a valid floating point value\n"},
      {"bad integer", acu + " --init-mult 1.5", 2, "lotvane-batch: '1.5' is not a valid integer value\n"},
      {"missing value", acu + " --save-csv", 2, "lotvane-batch: missing value after --save-csv\n"},
      {"bad mode", acu + " --mode depth", 2,
       "lotvane-batch: --mode expects points, model, difference or absdifference, not 'depth'\n"},
      {"negative draft", "--draft -0.5", 2, "lotvane-batch: --draft expects metres from 0 to 1000, not '-0.5'\n"},
      {"two columns", "--columns 1,2", 2,
       "lotvane-batch: --columns expects LAT,LON,DEPTH[,TIME[,TRACK]] (column numbers from 1, or header names), not "
       "'1,2'\n"},
      {"an empty column", "--columns lat,,depth", 2,
       "lotvane-batch: --columns expects LAT,LON,DEPTH[,TIME[,TRACK]] (column numbers from 1, or header names), not "
       "'lat,,depth'\n"},
      {"six columns", "--columns 1,2,3,4,5,6", 2,
       "lotvane-batch: --columns expects LAT,LON,DEPTH[,TIME[,TRACK]] (column numbers from 1, or header names), not "
       "'1,2,3,4,5,6'\n"},
      {"bad depth unit", "--depth-unit yd", 2, "lotvane-batch: --depth-unit expects m, ft or fathom, not 'yd'\n"},
      {"save without a surface", acu + " --save-grid " + dir.file("g.xyz"), 1,
       "lotvane-batch: --save-grid: no surface has been fitted\n"},
      {"GeoTIFF without a surface", acu + " --save-geotiff " + dir.file("g.tif"), 1,
       "lotvane-batch: No surface has been fitted yet: there is nothing to save\n"},
      {"GeoTIFF by another name", acu + " --fit --save-geotiff " + dir.file("g.png"), 2,
       "lotvane-batch: Cannot save the surface as \"" + dir.file("g.png") +
           "\": a GeoTIFF file name ends in .tif or .tiff\n"},
      {"isobaths by another name", acu + " --fit --save-isobaths " + dir.file("i.shp"), 2,
       "lotvane-batch: Cannot save isobaths as \"" + dir.file("i.shp") +
           "\": the file name must end in .gpkg, .geojson or .gpx\n"},
      {"bad family ID", acu + " --family-id 65536", 2,
       "lotvane-batch: A Garmin map's family ID must be a whole number from 1 to 65535, not 65536\n"},
      {"bad isobath interval", acu + " --isobath-step -1", 2,
       "lotvane-batch: The isobath interval must be a positive number of metres, not -1\n"},
      {"isobaths into a missing folder",
       acu + " --square 40 --init-mult 1 --quiet --fit --save-isobaths " + dir.file("none/i.geojson"), 1,
       "lotvane-batch: Cannot create file \"" + dir.file("none/i.geojson") + "\". No such file or directory\n"},
      {"shore soundings without a shore", acu + " --shoreline-as-soundings", 2,
       "lotvane-batch: --shoreline-as-soundings needs --shoreline FILE before it\n"},
      {"map by another name", acu + " --print-map " + dir.file("m.tif"), 2,
       "lotvane-batch: Cannot save the map as \"" + dir.file("m.tif") +
           "\": the file name must end in .pdf, .svg, .png or .jpg\n"},
      {"a map picture by another name", acu + " --fit --map " + dir.file("m.tif"), 2,
       "lotvane-batch: Cannot save the map as \"" + dir.file("m.tif") + "\": the file name must end in .png or .jpg\n"},
      {"bad resolution", acu + " --dpi 10", 2, "lotvane-batch: --dpi must lie between 50 and 1200\n"},
      {"bad paper", acu + " --paper B5", 2,
       "lotvane-batch: The paper is A4, A3 or WxH in millimetres (such as 300x400), not 'B5'\n"},
      {"bad step", acu + " --stats-step 0", 2,
       "lotvane-batch: The depth step of the lake's table must be a positive number of metres, not 0\n"},
      {"figures without a surface", acu + " --lake-stats " + dir.file("l.csv"), 1,
       "lotvane-batch: No surface has been fitted yet: there is nothing to measure\n"},
      {"out of memory", "--csv " + dir.file("edge.csv") + " --size 20000x20000 --map " + dir.file("m.jpg"), 1,
       "lotvane-batch: Out of memory\n", "ulimit -v 1000000; "},
      {"no such reference track", acu + " --reference-track track_009.acu --estimate-offsets", 1,
       "lotvane-batch: --reference-track: no track is named 'track_009.acu'\n"},
      {"a reference track too short", "--csv " + dir.file("edge.csv") + " --reference-track T --estimate-offsets", 1,
       "lotvane-batch: --reference-track: track 'T' has fewer than 10 soundings\n"},
      {"missing water level table", acu + " --water-level " + dir.file("none.txt"), 1,
       "lotvane-batch: Cannot open file \"" + dir.file("none.txt") + "\". No such file or directory\n"},
      {"bad water level table", acu + " --water-level " + dir.file("tide.txt"), 1,
       "lotvane-batch: Water level table \"" + dir.file("tide.txt") + "\", line 3: 'noon' is not a time\n"},
      {"bad outlier threshold", acu + " --outlier-sigma 0", 2,
       "lotvane-batch: The outlier threshold must be a positive number of σ, not 0\n"},
      {"negative outlier floor", acu + " --outlier-floor -0.5", 2,
       "lotvane-batch: The least outlier difference must be 0 m or more, not -0.5\n"},
      {"no passes", acu + " --auto-clean 0", 2, "lotvane-batch: --auto-clean expects at least 1 pass\n"},
      {"passes not a number", acu + " --auto-clean many", 2, "lotvane-batch: 'many' is not a valid integer value\n"},
      {"outlier windows too small", acu + " --square 40 --init-mult 1 --outlier-window 0.01 --select-outliers", 1,
       "lotvane-batch: An outlier window of 0.01 m cuts this survey into more than 4194304 windows; take a larger "
       "window\n"},
  };
  // Three soundings of track T, too few for a reference track that needs 10, and a survey so small
  // that the 20000 x 20000 map, 400 million pixels, must fail under the shell's memory limit.
  std::ofstream(dir.file("edge.csv")) << "60.1000,30.100,5.0,T\n60.1005,30.100,5.0,T\n60.10025,30.102,7.0,T\n";
  std::ofstream(dir.file("tide.txt")) << "Time,Level\n2024-06-01T08:00Z,0.5\nnoon,0.7\n";
  // The files above are written before the loop, so every case that reads them finds them.
  for (const auto& c : cases) {
    const TRunResult r = Run(c.args, c.shellPrefix);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, c.message) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

// An input without soundings is told on standard error and fails the run;
// when there is no sounding at all, no action runs.
TEST_F(BatchTest, AnInputWithoutSoundingsIsTold) {
  // Five fields per line where the importer wants four, so no sounding can be read from this file.
  const std::string fish = dir.file("fish.csv");
  std::ofstream(fish) << "60.1,30.1,4.5,12.5,10:00\n";
  const std::string told = "lotvane-batch: No soundings found in " + fish +
                           ": lines must have 4 fields (latitude, longitude, depth, track name); its lines have 5\n";
  const TRunResult fit = Run("--csv " + fish + " --fit");
  EXPECT_EQ(fit.status, 1);
  EXPECT_EQ(fit.err, told);
  // Even with nothing to fit, the summary is still printed, with an empty list of fits.
  EXPECT_NE(fit.out.find("\"fits\": []"), std::string::npos) << fit.out;
  const TRunResult look = Run("--csv " + fish);
  EXPECT_EQ(look.status, 1);
  EXPECT_EQ(look.err, told);
  // With a good file beside the bad one, the fit still runs on the good soundings, yet the run
  // fails because of the bad input.
  const TRunResult mixed = Run("--csv " + fish + " --csv " + dir.file("survey.csv") + " --quiet --fit");
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.err, told);
  EXPECT_NE(mixed.out.find("\"method\": \"exact\""), std::string::npos) << mixed.out;
}

// Every kind of input fails alike: it is told on standard error and in the
// summary's input errors, the other inputs load, the actions run on what
// they gave (none when nothing loaded), and the status is 1.
TEST_F(BatchTest, AFailedInputIsToldAndTheRunGoesOn) {
  // Each case gives the failing file, the error text, whether the survey still loads beside it,
  // and whether the save runs.
  struct Case {
    const char* name;
    std::string args;
    std::string file;    // as the input errors name it
    std::string reason;  // after "Cannot open file "FILE". "
    bool withSurvey;     // the .acu folder loads beside the failed input
    bool saves;          // the --save-csv in args runs
  };
  const std::string acu = " --acu " + dir.file("acu");
  const std::string saved = dir.file("saved.csv");
  const std::string save = " --quiet --save-csv " + saved;
  const Case cases[] = {
      {"a missing log beside a survey", acu + " --import " + dir.file("none.gpx") + save, dir.file("none.gpx"),
       "No such file or directory", true, true},
      {"a missing track file before a survey", "--acu " + dir.file("none.acu") + acu + save, dir.file("none.acu"),
       "No such file or directory", true, true},
      {"a missing project before a survey", "--project " + dir.file("none.lvproj") + acu + save,
       dir.file("none.lvproj"), "No such file or directory", true, true},
      // Without an action: each action would read the missing shoreline again for its coverage.
      {"a missing shoreline beside a survey", acu + " --shoreline " + dir.file("none.gpkg") + " --shoreline-as-soundings",
       dir.file("none.gpkg"), "No such file or directory", true, false},
      {"a missing .csv file alone", "--csv " + dir.file("none.csv") + save, dir.file("none.csv"),
       "No such file or directory", false, false},
      {"a folder as a data file", "--csv " + dir.file("acu") + save, dir.file("acu"), "Is a directory", false, false},
      {"a single missing log", "--import " + dir.file("none.gpx") + save, dir.file("none.gpx"),
       "No such file or directory", false, false},
  };
  // The library's own load gives the sounding count expected when the survey is loaded beside a
  // failed input.
  TRegistryScope registry;
  TScanTrackData data;
  LoadLikeTheTool(data);
  for (const auto& c : cases) {
    // Removing the saved file first makes the check below reflect only this case's run.
    std::filesystem::remove(saved);
    const TRunResult r = Run(c.args);
    const std::string message = "Cannot open file \"" + c.file + "\". " + c.reason;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "lotvane-batch: " + message + "\n") << c.name;
    // The expected input_errors list holds exactly one entry, with the message's quotes escaped as
    // JSON needs, and the summary's line breaks and indentation.
    const std::string listed = "\"input_errors\": [\n    {\"file\": " + JsonStringOf(c.file) + ", \"message\": " +
                               JsonStringOf(std::regex_replace(message, std::regex("\""), "\\\"")) + "}\n  ]";
    EXPECT_NE(r.out.find(listed), std::string::npos) << c.name << "\n" << r.out;
    // Zero soundings when nothing loaded; otherwise the whole .acu survey, no more and no less.
    EXPECT_EQ(JsonValue(r.out, "soundings"), c.withSurvey ? data.FTrackRecs.FCount : 0) << c.name;
    EXPECT_EQ(std::filesystem::exists(saved), c.saves) << c.name;
  }
}

// --help and -h print the usage, with every option the tool takes, and run
// nothing else on the command line.
TEST_F(BatchTest, HelpListsEveryOption) {
  // --help and -h are each tested after an input and before an unknown option, which must be
  // ignored rather than reported.
  for (const char* help : {"--help", "-h"}) {
    const TRunResult r = Run("--acu " + dir.file("acu") + " " + help + " --frobnicate");
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.err, "") << help;
    EXPECT_EQ(r.out.rfind("usage: lotvane-batch ", 0), 0u) << r.out;
    // Every option the parser knows, taken from its source: each name that
    // stands alone in a string there. The usage must give it an entry of its
    // own, not only name it in another option's text.
    const std::string source = ReadFileBytes(LOTVANE_BATCH_SOURCE);
    // Any quoted string that is one or two dashes then lower-case letters and dashes counts as an
    // option name.
    const std::regex option("\"(--?[a-z][a-z-]*)\"");
    int options = 0;
    // Every match is counted, repeats of the same name included.
    for (auto it = std::sregex_iterator(source.begin(), source.end(), option); it != std::sregex_iterator(); ++it, ++options) {
      const std::string name = (*it)[1].str();
      // The name must begin an entry: a line break, two spaces, possibly a short form and a comma
      // such as "-h, ", then the name followed by a space, comma or line break.
      EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  (-[-a-z]+, )?" + name + "[ ,\n]"))) << name;
    }
    // More than 30 names must be found, so the test fails if the pattern stops finding options in
    // the source.
    EXPECT_GT(options, 30);
  }
}

// A folder of logs in every format, and files given one by one with the
// options before them: the tool reports each file as the library does.
TEST_F(BatchTest, ImportsLogsWithTheirOptionsAndReportsEveryFile) {
  // 400 generated soundings given times from 1685613600 on, cut below into four logs of 100.
  const auto soundings = LogSoundingsOf(GenerateLakeSurvey(TSurveyGenOptions{400, 4, 9}), 1685613600);
  const auto part = [&](size_t k) {
    return std::vector<TLogSounding>(soundings.begin() + static_cast<long>(k * 100),
                                     soundings.begin() + static_cast<long>((k + 1) * 100));
  };
  std::filesystem::create_directories(dir.file("logs/inner"));
  WriteSlLog(dir.file("logs/a.sl2"), part(0), TSlWriteOptions{2, {0, 1}, 64});
  WriteNmeaLog(dir.file("logs/b.nmea"), part(1));
  WriteGpxLog(dir.file("logs/c.gpx"), part(2));
  // A log in a subfolder, which the folder import leaves out: three files are read from it and the
  // sounding total counts only those.
  WriteNmeaLog(dir.file("logs/inner/d.nmea"), part(3));
  std::ofstream(dir.file("logs/readme.txt")) << "some words only\n";
  // Depth in feet first, then longitude and latitude.
  std::ofstream(dir.file("feet.txt")) << "16.4 30.2 60.1\n19.7 30.3 60.2\n";

  const std::string missing = dir.file("missing.gpx");
  // Options apply to the imports after them: the 0.5 m draft to the folder, then the draft set
  // back to 0 with columns 3,2,1 and depth in feet for the text file.
  const TRunResult r = Run("--draft 0.5 --import " + dir.file("logs") + " --draft 0 --columns 3,2,1 --depth-unit ft" +
                           " --import " + dir.file("feet.txt") + " --import " + missing);
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "lotvane-batch: Cannot open file \"" + missing + "\". No such file or directory\n");

  TRegistryScope registry;
  TScanTrackData data;
  TLogImportOptions draft;
  draft.Draft = 0.5;
  const TLogImportResult folder = ImportLogFiles(data, LogFilesInFolder(dir.file("logs")).Logs, draft);
  TLogImportOptions feet;
  // Columns in the order latitude, longitude, depth, time, track: latitude from column 3,
  // longitude from 2, depth from 1, no time and no track.
  feet.Columns = TDelimitedColumns{"3", "2", "1", "", ""};
  feet.HasDepthUnit = true;
  feet.DepthUnit = duFeet;
  ImportLogFiles(data, {dir.file("feet.txt")}, feet);
  ASSERT_EQ(folder.Files.size(), 3u);
  EXPECT_EQ(JsonValue(r.out, "soundings"), data.FTrackRecs.FCount);
  // Three logs of 100 soundings and the text file's 2 give 302.
  EXPECT_EQ(data.FTrackRecs.FCount, 302);
  // One track from each of the three logs and one from the text file.
  EXPECT_EQ(JsonValue(r.out, "tracks"), 4);

  const size_t imports = r.out.find("\"imports\": [");
  ASSERT_NE(imports, std::string::npos);
  // Each import entry, the missing file included with the format "unknown", must appear in
  // command-line order.
  const char* const names[] = {"logs/a.sl2", "logs/b.nmea", "logs/c.gpx", "feet.txt", "missing.gpx"};
  const char* const formats[] = {"sl2", "nmea", "gpx", "delimited", "unknown"};
  size_t at = imports;
  for (size_t i = 0; i < 5; ++i) {
    at = r.out.find("{\"file\": " + JsonStringOf(dir.file(names[i])) + ", \"format\": \"" + formats[i] + "\"", at);
    ASSERT_NE(at, std::string::npos) << names[i];
  }
  EXPECT_EQ(JsonValue(r.out, "other_channels", imports), 100);
  // The first log's 100 soundings, one per second, span from its first time to 99 s later.
  EXPECT_NE(r.out.find("\"time\": [1685613600, 1685613699], \"error\": null}", imports), std::string::npos);
  EXPECT_NE(r.out.find("\"error\": " + JsonStringOf("Cannot open file \\\"" + missing + "\\\". No such file or directory"),
                       imports),
            std::string::npos);
  // The depths as the library has them: 0.5 m of draft on the folder's, feet turned into metres.
  data.DetermineCurRangesAndAveVals();
  // FCount - 2 is the text file's first sounding: 16.4 feet times 0.3048 m per foot is 4.99872 m.
  EXPECT_NEAR(data.FTrackRecs.FItems[data.FTrackRecs.FCount - 2].Depthm, 16.4 * 0.3048, 1e-12);
  std::smatch depth;
  // The summary's depth range is two numbers in brackets; both must equal the library's depth
  // borders exactly.
  ASSERT_TRUE(std::regex_search(r.out, depth, std::regex("\"depth\": \\[([^,]+), ([^\\]]+)\\]")));
  EXPECT_EQ(std::stod(depth[1]), data.FCurrentDataBorders.begdepth);
  EXPECT_EQ(std::stod(depth[2]), data.FCurrentDataBorders.lastdepth);
}

// A folder that holds the program's own saved soundings beside the log they
// came from, and that log again: the .csv is left out and told on standard
// error and in the summary, the log again gives duplicates only, and neither
// fails the run.
TEST_F(BatchTest, AFolderLeavesOutTheSavedCsvAndCountsDuplicates) {
  // 100 soundings in one GPX file, copied under a second name, so the second one gives duplicates
  // only.
  const auto soundings = LogSoundingsOf(GenerateLakeSurvey(TSurveyGenOptions{100, 2, 5}), 1685613600);
  std::filesystem::create_directories(dir.file("logs"));
  WriteGpxLog(dir.file("logs/a.gpx"), soundings);
  std::filesystem::copy_file(dir.file("logs/a.gpx"), dir.file("logs/b.gpx"));
  {
    // The registry lives only inside this block, so it is gone before the tool runs.
    TRegistryScope registry;
    TScanTrackData data;
    ImportLogFiles(data, {dir.file("logs/a.gpx")}, TLogImportOptions{});
    // A .csv saved by the program sits beside the log it came from, inside the folder to be
    // imported.
    data.SaveTracksToCsv(dir.file("logs/survey.csv"));
  }
  const TRunResult r = Run("--import " + dir.file("logs"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string message = dir.file("logs/survey.csv") +
                              ": left out of the folder's import: soundings this program saved (load them with --csv)";
  EXPECT_EQ(r.err, "lotvane-batch: " + message + "\n");
  EXPECT_NE(r.out.find("\"left_out\": [\n    {\"file\": " + JsonStringOf(dir.file("logs/survey.csv")) +
                       ", \"message\": " + JsonStringOf(message) + "}"),
            std::string::npos)
      << r.out;
  // Only the first GPX file's 100 soundings are loaded; the copy adds none and the .csv is left
  // out.
  EXPECT_EQ(JsonValue(r.out, "soundings"), 100);
  const size_t second = r.out.find("{\"file\": " + JsonStringOf(dir.file("logs/b.gpx")));
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_EQ(JsonValue(r.out, "soundings", second), 0);
  // All 100 soundings of the copied file count as duplicates of the first.
  EXPECT_EQ(JsonValue(r.out, "duplicates", second), 100);
  // Neither the left-out file nor the duplicates count as input errors, so the status is 0.
  EXPECT_NE(r.out.find("\"input_errors\": []"), std::string::npos) << r.out;
}

// A data logger's headerless file (date, time, depth, latitude, longitude,
// speed, satellites, line) whose latitude and longitude both lie within 90:
// read as guessed, and told on standard error and in the summary; the
// columns given, nothing is told, and a track per line and the times follow them.
TEST_F(BatchTest, GuessedColumnsAreReadAndToldUntilGiven) {
  std::ofstream log(dir.file("logger.csv"));
  // 20 lines, seconds 0 to 19 of one minute; the last field is 1 for the first ten lines and 2 for
  // the next ten.
  for (int i = 0; i < 20; ++i)
    log << "2023-06-01,10:00:" << (i < 10 ? "0" : "") << i << "," << 5 + 0.1 * i << "," << 60.1234 + 2e-5 * i << "01,"
        << 30.2345 + 3e-5 * i << "01,2.1,8," << 1 + i / 10 << "\n";
  log.close();
  const std::string file = dir.file("logger.csv");

  const TRunResult guessed = Run("--import " + file + " --quiet");
  ASSERT_EQ(guessed.status, 0) << guessed.err;
  // The guess maps latitude to column 4, longitude to 5, depth to 3 and time to columns 1 and 2
  // together.
  const std::string message = file +
                              ": latitude and longitude told from the values alone, as --columns 4,5,3,1+2; where they "
                              "are wrong, give --columns LAT,LON,DEPTH[,TIME[,TRACK]] before its --import";
  EXPECT_EQ(guessed.err, "lotvane-batch: " + message + "\n");
  EXPECT_NE(guessed.out.find("\"guessed_columns\": {\"columns\": \"4,5,3,1+2\", \"message\": " + JsonStringOf(message) + "}"),
            std::string::npos)
      << guessed.out;
  EXPECT_NEAR(JsonValue(guessed.out, "mean_latitude"), 60.1236, 1e-3);
  // The 20 seconds from the first line to the last give a time range 19 s long.
  EXPECT_NE(guessed.out.find("\"time\": [1685613600, 1685613619]"), std::string::npos);

  // Latitude and longitude given swapped as columns 5 and 4, time as 0 meaning none, track from
  // column 8; with columns given, nothing is guessed or told.
  const TRunResult given = Run("--columns 5,4,3,0,8 --import " + file + " --quiet");
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.err, "");
  EXPECT_NE(given.out.find("\"tracks\": 2, \"guessed_columns\": null"), std::string::npos) << given.out;
  // With the columns swapped, the mean "latitude" is the longitude column's mean, near 30.23.
  EXPECT_NEAR(JsonValue(given.out, "mean_latitude"), 30.2348, 1e-3);
  // No time column, so the summary has no time range.
  EXPECT_NE(given.out.find("\"time\": null"), std::string::npos);
}

// --save-acu-to copies the file of every track, logs as .acu files, each file
// once however many tracks it gave, and lists what it did: a file of that
// name already in the folder stays, the tracks of a .csv have none to copy.
TEST_F(BatchTest, TheTracksSourceFilesAreCopiedOnceAndListed) {
  const auto soundings = LogSoundingsOf(GenerateLakeSurvey(TSurveyGenOptions{300, 3, 9}), 1685613600);
  const auto part = [&](size_t k) {
    return std::vector<TLogSounding>(soundings.begin() + static_cast<long>(k * 100),
                                     soundings.begin() + static_cast<long>((k + 1) * 100));
  };
  std::filesystem::create_directories(dir.file("logs"));
  std::filesystem::create_directories(dir.file("copies"));
  WriteNmeaLog(dir.file("logs/a.nmea"), part(0));
  // Two tracks in one file.
  WriteGpxLog(dir.file("logs/b.gpx"), part(1));
  std::string gpx = ReadFileBytes(dir.file("logs/b.gpx"));
  // The end index points just past "</trk>", which is six characters long; inserting a copy of the
  // whole element there gives the file a second track.
  const size_t begin = gpx.find("<trk>"), end = gpx.find("</trk>") + 6;
  gpx.insert(end, gpx.substr(begin, end - begin));
  std::ofstream(dir.file("logs/b.gpx"), std::ios::binary) << gpx;
  WriteNmeaLog(dir.file("logs/c.nmea"), part(2));
  // A file of the same name already in the copies folder, which must be left as it is.
  std::ofstream(dir.file("copies/c.nmea")) << "user's own file";

  const TRunResult r = Run("--import " + dir.file("logs") + " --csv " + dir.file("survey.csv") + " --quiet --save-acu-to " +
                           dir.file("copies"));
  ASSERT_EQ(r.status, 0) << r.err;
  // One track from a.nmea, two from b.gpx, one from c.nmea, and the four of the .csv.
  EXPECT_EQ(JsonValue(r.out, "tracks"), 1 + 2 + 1 + 4);
  const std::string copies = dir.file("copies");
  // Each source file is copied once however many tracks it gave, an existing copy is listed and
  // not replaced, and the .csv's four tracks count as having no file.
  EXPECT_NE(r.out.find("\"track_copies\": [\n    {\"folder\": " + JsonStringOf(copies) + ", \"copied\": [" +
                       JsonStringOf(copies + "/a.nmea") + ", " + JsonStringOf(copies + "/b.gpx") + "], \"existing\": [" +
                       JsonStringOf(copies + "/c.nmea") + "], \"failed\": [], \"without_file\": 4}\n  ]"),
            std::string::npos)
      << r.out;
  for (const char* name : {"a.nmea", "b.gpx"})
    EXPECT_EQ(ReadFileBytes(copies + "/" + name), ReadFileBytes(dir.file(std::string("logs/") + name))) << name;
  EXPECT_EQ(ReadFileBytes(copies + "/c.nmea"), "user's own file");
  // Exactly three files in the copies folder: a.nmea, b.gpx and the user's c.nmea.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copies), {}), 3);
}

// 500 soundings of a lake and one of latitude 0, longitude 0 (no position
// fix): the fit names the grid it would need instead of trying to allocate it.
TEST_F(BatchTest, AStrayPositionGivesAClearErrorWithoutTheMemory) {
  const auto tracks = GenerateLakeSurvey(TSurveyGenOptions{500, 2, 4});
  WriteCsvFile(tracks, dir.file("bay.csv"));
  // One sounding at latitude 0, longitude 0 is appended, far from the lake, so the frame around
  // all soundings spans thousands of kilometres.
  std::ofstream(dir.file("bay.csv"), std::ios::app) << "0.0000000000000,0.0000000000000,5.00,\"T\"\r\n";

  const std::string errFile = dir.file("stray.txt");
  // The tool is forked and run directly rather than through Run so that wait4 can report the
  // child's peak memory use.
  const pid_t child = ::fork();
  if (child == 0) {
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out = ::open("/dev/null", O_WRONLY);
    // In the child, standard error goes to a file and standard output to /dev/null; code 127 marks
    // a child that could not set this up or could not start the tool.
    if (err < 0 || out < 0 || ::dup2(err, 2) < 0 || ::dup2(out, 1) < 0) ::_exit(127);
    const std::string csv = dir.file("bay.csv");
    ::execl(LOTVANE_BATCH_EXE, LOTVANE_BATCH_EXE, "--csv", csv.c_str(), "--quiet", "--fit", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 returns the child's resource use along with its status.
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = ReadFileBytes(errFile);
  EXPECT_EQ(err.rfind("lotvane-batch: The model grid would have ", 0), 0u) << err;
  EXPECT_NE(err.find(" nodes for a survey of "), std::string::npos) << err;
  EXPECT_NE(err.find(" km; at most "), std::string::npos) << err;
  // On Linux ru_maxrss is given in kilobytes, so the limit is about 500 MB; a run that allocated
  // the whole grid would use far more.
  EXPECT_LT(usage.ru_maxrss, 500 * 1024) << "peak resident memory, KB";
}

// A run that fails midway must leave every existing file untouched and write none of its outputs.
TEST_F(BatchTest, FailedRunOverwritesNothing) {
  const std::string target = dir.file("keep.csv");
  std::ofstream(target) << "user data";
  // The map of a survey of one sounding cannot be fitted to the picture: the
  // run fails after the .csv save, which must not have replaced the file.
  std::ofstream(dir.file("one.csv")) << "60.1,30.1,5.5,T\n";
  const TRunResult r = Run("--csv " + dir.file("one.csv") + " --save-csv " + target + " --map " + dir.file("m.jpg"));
  EXPECT_EQ(r.status, 1);
  // The message the tool gives when the one-sounding map cannot be scaled.
  EXPECT_EQ(r.err, "lotvane-batch: Floating point division by zero\n");
  EXPECT_EQ(ReadFileBytes(target), "user data");
  EXPECT_FALSE(std::filesystem::exists(dir.file("m.jpg")));
  // Five entries: the fixture's acu folder and survey.csv, keep.csv, one.csv and the run's
  // stderr.txt; any saved file would make six.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5);  // acu, survey.csv, keep, one, stderr
}

// The offsets are applied before the actions after them: the .csv holds the
// corrected depths, the copies of the track files stay copies.
TEST_F(BatchTest, EstimatedOffsetsReachTheActionsAfterThem) {
  // Four tracks shifted by offsets with an RMS of 0.3 m, 12000 soundings in all.
  TSurveyGenOptions options{12000, 4, 21};
  options.TrackOffsetsRms = 0.3;
  WriteAcuFolder(GenerateLakeSurvey(options), dir.file("shifted"));
  std::ofstream(dir.file("tide.txt")) << "2024-06-01T08:00Z,0.5\n2024-06-01T09:00Z,0.7\n";
  // The reference track, track_002.acu, is the second name in sorted order.
  const TRunResult r = Run("--acu " + dir.file("shifted") + " --square 10 --quiet --water-level " + dir.file("tide.txt") +
                           " --reference-track track_002.acu --estimate-offsets --save-csv " + dir.file("out.csv") +
                           " --save-acu-to " + dir.file("copies"));
  ASSERT_EQ(r.status, 0) << r.err;

  TRegistryScope registry;
  TScanTrackData data;
  auto files = GetFilesInDir(dir.file("shifted"), "*.acu", false);
  std::sort(files.begin(), files.end());
  data.LoadFromFilesACU(files);
  data.DetermineCurRangesAndAveVals();
  data.FOptions.FModelSqureLen = 10;
  // The library estimates the offsets with 10 m squares, as --square 10 gives the tool.
  const TOffsetEstimate estimate = EstimateTrackOffsets(data, TOffsetEstimateOptions{false, 1, {}}, nullptr);
  std::vector<TTrackCorrection> corrections;
  size_t at = r.out.find("\"offsets\"");
  for (int32_t t = 0; t < 4; ++t) {
    const TTrackOffset& track = estimate.Tracks[static_cast<size_t>(t)];
    at = r.out.find("\"track\": " + JsonStringOf(data.FTracks.FItems[t].Name), at);
    ASSERT_NE(at, std::string::npos) << t;
    // Both expected states, quotes included, are 11 characters long, so one compare length fits
    // either; the second track, index 1, is the reference.
    EXPECT_EQ(r.out.compare(r.out.find("\"state\": ", at) + 9, 11, t == 1 ? "\"reference\"" : "\"estimated\""), 0) << t;
    EXPECT_EQ(JsonValue(r.out, "offset", at), track.Offset) << t;
    EXPECT_EQ(JsonValue(r.out, "correction", at), track.Correction.Offset) << t;
    corrections.push_back(track.Correction);
  }
  // Since .acu files hold no times, every sounding lacks one, so the water-level table can change
  // no depth, and the library side leaves it out.
  EXPECT_EQ(JsonValue(r.out, "without_time"), data.FTrackRecs.FCount);  // .acu files hold no times
  // The corrections are applied before saving, so the .csv written after them holds the corrected
  // depths.
  ApplyTrackCorrections(data, corrections);
  data.SaveTracksToCsv(dir.file("mine.csv"));
  EXPECT_EQ(ReadFileBytes(dir.file("out.csv")), ReadFileBytes(dir.file("mine.csv")));
  // The copies must equal the original track files, not hold corrected depths.
  for (const std::string& file : files)
    EXPECT_EQ(ReadFileBytes(dir.file("copies") + "/" + ExtractFileName(file)), ReadFileBytes(file)) << file;
}

// With the level curve (or its old name, --drift) the water level found
// is applied with the offsets and listed at its knots: it follows the
// planted tide, each track's mean aside (every track is an outing of its
// own, whose level during it cannot be told from its offset).
TEST_F(BatchTest, TheLevelCurveIsAppliedAndListed) {
  TSurveyGenOptions options{12000, 4, 21};
  options.TrackOffsetsRms = 0.3;
  // A planted tide on top of the per-track offsets, for the level curve to find.
  options.TideAmplitude = 0.5;
  const std::vector<TGenTrack> tracks = GenerateLakeSurvey(options);
  // This .csv holds times, which the level curve needs.
  WriteTimedCsvFile(tracks, dir.file("timed.csv"));
  // Both the option and its older name must give the same result.
  for (const std::string option : {"--level-curve", "--drift"}) {
    const TRunResult r = Run("--import " + dir.file("timed.csv") + " --square 10 --quiet " + option +
                             " --estimate-offsets --save-csv " + dir.file("out.csv"));
    ASSERT_EQ(r.status, 0) << option << r.err;
    EXPECT_NE(r.out.find("\"level_curve\": true"), std::string::npos) << option;
    const size_t level = r.out.find("\"water_level\": [");
    ASSERT_NE(level, std::string::npos) << option;
    // Knots half an hour apart inside each outing.
    const double first = JsonValue(r.out, "time", level), second = JsonValue(r.out, "time", r.out.find("\"time\"", level) + 1);
    // 1800 s apart is half an hour.
    EXPECT_EQ(second - first, 1800) << option;

    TRegistryScope registry;
    TScanTrackData data;
    // The saved soundings are read back in the order they were generated, so k walks both lists
    // together.
    data.LoadFromFileCSV(dir.file("out.csv"));
    ASSERT_EQ(data.FTrackRecs.FCount, 12000) << option;
    // The saved depths are the generated ones less offset and tide, up to
    // one constant per track.
    size_t k = 0;
    for (const TGenTrack& track : tracks) {
      std::vector<double> errors;
      for (const TGenSounding& s : track.Soundings) {
        // The true depth is the generated one less the track's offset and the planted tide at that
        // time.
        const double truth = s.Depth - track.Offset - TideLevelAt(s.Time, options.TideAmplitude);
        errors.push_back(data.FTrackRecs.FItems[static_cast<int32_t>(k++)].Depthm - truth);
      }
      double mean = 0, spread = 0;
      for (const double e : errors) mean += e / static_cast<double>(errors.size());
      for (const double e : errors) spread += (e - mean) * (e - mean) / static_cast<double>(errors.size());
      // The spread of each track's errors around their mean: a constant error per track is
      // allowed, as its level during an outing cannot be told from its offset, but the rest must
      // stay within 3 cm.
      EXPECT_LE(std::sqrt(spread), 0.03) << option << " " << track.Name;
    }
  }
}

}  // namespace

namespace {

// A script does the heavy work and saves a project; a person (or another run)
// goes on from it: the same survey, the same surface, the script's removal
// still undoable, and the project's own coverage kept until the command line
// gives another.
TEST_F(BatchTest, AProjectCarriesTheRunOnWhereItStopped) {
  const std::string project = dir.file("lake.lvproj");
  // The first run removes the soundings between 0 and 3 m, fits again, measures the lake and saves
  // the project with a gap fill of 60.
  const TRunResult first = Run("--acu " + dir.file("acu") + " --square 20 --init-mult 2 --quiet --gap-fill 60 --fit" +
                               " --select-depth 0 3 --remove-selected --fit --lake-stats " + dir.file("first.csv") +
                               " --save-project " + project);
  ASSERT_EQ(first.status, 0) << first.err;
  // The second run starts from the project alone, with no survey files and no fit, and measures
  // the lake again.
  const TRunResult second = Run("--project " + project + " --quiet --lake-stats " + dir.file("second.csv") +
                                " --save-csv " + dir.file("second_soundings.csv"));
  ASSERT_EQ(second.status, 0) << second.err;
  // Equal tables show the project carried the same soundings, surface and coverage into the second
  // run.
  EXPECT_EQ(ReadFileBytes(dir.file("second.csv")), ReadFileBytes(dir.file("first.csv")));

  TRegistryScope registry;
  TScanTrackData data;
  OpenProject(data, project);
  EXPECT_EQ(data.FOptions.FModelGapFill, 60);
  // The one removal by the script is the history's only undo step.
  EXPECT_EQ(data.FHistory->UndoCount(), 1);
  EXPECT_EQ(JsonValue(second.out, "soundings", second.out.find("\"loaded\"")), data.FTrackRecs.FCount);
  const int32_t kept = data.FTrackRecs.FCount;
  data.FHistory->Undo();
  // Undoing the removal brings back the soundings it took out.
  EXPECT_GT(data.FTrackRecs.FCount, kept);

  // A project saved under a .csv name is refused with status 2.
  const TRunResult wrong = Run("--acu " + dir.file("acu") + " --save-project " + dir.file("lake.csv"));
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find(".lvproj"), std::string::npos) << wrong.err;
  // --project after an input is refused with status 2, as the message says it must come before.
  const TRunResult late = Run("--acu " + dir.file("acu") + " --project " + project);
  EXPECT_EQ(late.status, 2);
  EXPECT_NE(late.err.find("--project must come before"), std::string::npos) << late.err;
}

}  // namespace
