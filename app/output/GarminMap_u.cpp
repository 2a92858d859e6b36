#include "GarminMap_u.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "GdalFiles_u.h"
#include "GisExport_u.h"
#include "IsobathTracks_u.h"
#include "Lotvane_u.h"

extern char** environ;

namespace {

const char* const CDefaultName = "Карта глубин";
const char* const CMissingCompiler =
    "mkgmap, which makes the Garmin maps, is not installed: install the Debian package mkgmap (apt-get install mkgmap)";

// The style mkgmap draws the source with: depth contours as Garmin's minor
// and major depth contours, labelled by the depth through the filter that
// marks a label as a height, so that the device shows it in the unit it is
// set to (the map holds feet); the outline as a thin boundary line. Levels
// 0..2 show resolutions 24 (about 2 m a unit), 22 and 20.
const char* const CStyleVersion = "1\n\n";
const char* const CStyleOptions = "levels = 0:24, 1:22, 2:20\n";
const char* const CStyleLines =
    "contour=depth & contour_ext=depth_major {name '${depth|height:\"m=>ft\"}'} [0x25 resolution 20]\n"
    "contour=depth {name '${depth|height:\"m=>ft\"}'} [0x23 resolution 22]\n"
    "lotvane=coverage [0x1c resolution 20]\n";

void WriteTextFile(const std::string& filename, const std::string& text) {
  std::ofstream out(filename, std::ios::binary);
  if (!out) throw MakeFCreateError(filename, errno);
  out << text;
  out.close();
  if (!out) throw EWriteError("Error writing file \"" + filename + "\"");
}

// The compiler's path: a name with a slash as it is, another the first
// executable of that name on PATH; empty when there is none.
std::string FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? program : "";
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

struct TRunResult {
  int Status = -1;      // the exit status, or -1 when a signal ended it
  int Signal = 0;
};

// Runs `argv` (argv[0] the program's path) without a shell: standard input
// empty, standard output and error both into `logname`.
TRunResult RunProgram(const std::vector<std::string>& args, const std::string& logname) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logname.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Whatever the caller blocks or catches (the batch's Ctrl-C), the
  // compiler starts with no signal blocked and every one at its default.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (err == ENOENT) throw EBaseError(CMissingCompiler);
  if (err != 0) throw EBaseError("Cannot run " + args[0] + ": " + std::generic_category().message(err));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw EBaseError("Lost " + args[0] + ": " + std::generic_category().message(errno));
  TRunResult result;
  if (WIFEXITED(status)) result.Status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}

std::string ReadLog(const std::string& logname) {
  std::ifstream in(logname, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// mkgmap's failures in its own words: its SEVERE and ERROR lines (a file it
// cannot read leaves it exiting with 0 and an empty map), and the script's
// word when it finds no Java. Empty when it reported none.
std::string ReportedErrors(const std::string& log) {
  std::istringstream lines(log);
  std::string errors;
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool error = line.rfind("SEVERE", 0) == 0 || line.rfind("ERROR", 0) == 0;
    if (line.find("No valid JVM") != std::string::npos)
      return "mkgmap finds no Java: install the Debian package default-jre-headless";
    if (!error || ++count > 3) continue;
    errors += (errors.empty() ? "" : "; ") + line;
  }
  return errors;
}

// The last few lines of the log, for a failure that named no error.
std::string LogTail(const std::string& log) {
  std::vector<std::string> kept;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) kept.push_back(line);
  std::string tail;
  for (size_t k = kept.size() > 3 ? kept.size() - 3 : 0; k < kept.size(); ++k) tail += (tail.empty() ? "" : "; ") + kept[k];
  return tail;
}

// The name as one argument: no control characters, no blanks around it.
std::string CleanName(const std::string& name) {
  std::string clean;
  for (const char c : name) clean += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
  const size_t first = clean.find_first_not_of(' '), last = clean.find_last_not_of(' ');
  return first == std::string::npos ? CDefaultName : clean.substr(first, last - first + 1);
}

void AppendNode(std::string& xml, int64_t id, double longitude, double latitude) {
  xml += "<node id=\"" + std::to_string(id) + "\" lat=\"";
  AppendFixed(xml, latitude, 7);
  xml += "\" lon=\"";
  AppendFixed(xml, longitude, 7);
  xml += "\"/>\n";
}

}  // namespace

int32_t GarminTileNumber(int32_t familyid) { return 10000000 + familyid * 100 + 1; }

void CheckGarminFileName(const std::string& filename) {
  if (LowerCaseExtension(filename) != ".img")
    throw EBaseError("Cannot save the Garmin map as \"" + filename + "\": the file name must end in .img");
}

void CheckGarminFamilyId(int32_t familyid) {
  if (familyid < 1 || familyid > 65535)
    throw EBaseError("A Garmin map's family ID must be a whole number from 1 to 65535, not " + std::to_string(familyid));
}

void CheckGarminCompiler(const std::string& compiler) {
  if (FindProgram(compiler).empty()) throw EBaseError(CMissingCompiler);
}

TGarminSource WriteGarminSource(const TScanTrackData& data, double step, const std::string& filename) {
  CheckIsobathStep(step);
  const TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
  CheckSurfaceToSave(model);
  const std::vector<TIsobathTrack> contours =
      IsobathTracks(ComputeIsobaths(model, step), CTrackPointSpacing, CMaxTrackPoints);
  const TPlaneRings outline = CoverageOutline(model);
  const double avelat = data.FModelFrameAveLat;

  // Nodes first, then the ways over them; a closed line ends on its first node.
  std::string nodes, ways;
  TGarminSource source;
  double west = INFINITY, south = INFINITY, east = -INFINITY, north = -INFINITY;
  const auto addWay = [&](const std::vector<TVect2d>& points, const std::string& tags) {
    if (points.size() < 2) return false;
    const bool closed = points.front().x == points.back().x && points.front().y == points.back().y;
    const int64_t first = source.Points + 1;
    ways += "<way id=\"" + std::to_string(source.Contours + source.OutlineRings + 1) + "\">";
    for (size_t k = 0; k < points.size(); ++k) {
      int64_t id = first;
      if (!(closed && k + 1 == points.size())) {
        double longitude, latitude;
        PlaneToLongLat(avelat, points[k].x, points[k].y, longitude, latitude);
        id = ++source.Points;
        AppendNode(nodes, id, longitude, latitude);
        west = std::min(west, longitude), east = std::max(east, longitude);
        south = std::min(south, latitude), north = std::max(north, latitude);
      }
      ways += "<nd ref=\"" + std::to_string(id) + "\"/>";
    }
    ways += tags + "</way>\n";
    return true;
  };
  for (const TIsobathTrack& contour : contours) {
    const bool major = std::llround(contour.Depth / step) % 5 == 0;
    const std::string tags = "<tag k=\"contour\" v=\"depth\"/><tag k=\"depth\" v=\"" + FloatToStr(contour.Depth) +
                             "\"/><tag k=\"contour_ext\" v=\"" + (major ? "depth_major" : "depth_minor") + "\"/>";
    source.Contours += addWay(contour.Points, tags);
  }
  for (const TPlaneRing& ring : outline) source.OutlineRings += addWay(ring, "<tag k=\"lotvane\" v=\"coverage\"/>");
  if (source.Contours + source.OutlineRings == 0)
    throw EBaseError("The map shows no surface: there is nothing for a Garmin map");

  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\" generator=\"Lotvane\">\n";
  xml += "<bounds minlat=\"";
  AppendFixed(xml, south, 7);
  xml += "\" minlon=\"";
  AppendFixed(xml, west, 7);
  xml += "\" maxlat=\"";
  AppendFixed(xml, north, 7);
  xml += "\" maxlon=\"";
  AppendFixed(xml, east, 7);
  xml += "\"/>\n";
  std::ofstream out(filename, std::ios::binary);
  if (!out) throw MakeFCreateError(filename, errno);
  out << xml << nodes << ways << "</osm>\n";
  out.close();
  if (!out) throw EWriteError("Error writing file \"" + filename + "\"");
  return source;
}

TGarminMapSaved SaveGarminMap(const TScanTrackData& data, const TGarminMapOptions& options, const std::string& filename) {
  CheckGarminFileName(filename);
  CheckGarminFamilyId(options.FamilyId);
  CheckSurfaceToSave(*data.FModel);
  CheckIsobathStep(options.IsobathStep);
  const std::string compiler = FindProgram(options.Compiler);
  if (compiler.empty()) throw EBaseError(CMissingCompiler);

  // A place that cannot be written fails before mkgmap's run, not after it.
  const std::string place = std::filesystem::path(filename).parent_path().string();
  if (::access(place.empty() ? "." : place.c_str(), W_OK) != 0) throw MakeFCreateError(filename, errno);

  const TDiskFolder folder;
  TGarminMapSaved saved;
  saved.Source = WriteGarminSource(data, options.IsobathStep, folder.File("map.osm"));
  ::mkdir(folder.File("style").c_str(), 0700);
  WriteTextFile(folder.File("style/version"), CStyleVersion);
  WriteTextFile(folder.File("style/options"), CStyleOptions);
  WriteTextFile(folder.File("style/lines"), CStyleLines);

  // Every argument is an option with its value joined to it or a path in the
  // temporary folder (absolute, so never taken for an option).
  const std::string name = CleanName(options.Name.empty() ? CDefaultName : options.Name);
  const std::string family = std::to_string(options.FamilyId);
  const std::vector<std::string> args = {
      compiler,
      "--output-dir=" + folder.File("out"),
      "--style-file=" + folder.File("style"),
      "--family-id=" + family,
      "--product-id=1",
      "--mapname=" + std::to_string(GarminTileNumber(options.FamilyId)),
      "--family-name=" + name,
      "--series-name=" + name,
      "--description=" + name,
      "--code-page=1251",
      "--transparent",
      "--draw-priority=31",
      "--gmapsupp",
      folder.File("map.osm"),
  };
  const std::string logname = folder.File("mkgmap.log");
  const TRunResult run = RunProgram(args, logname);
  saved.Log = ReadLog(logname);
  const std::string errors = ReportedErrors(saved.Log);
  if (run.Signal != 0)
    throw EBaseError("mkgmap was stopped (signal " + std::to_string(run.Signal) + ") before it made the Garmin map");
  if (!errors.empty() || run.Status != 0) {
    const std::string words = errors.empty() ? LogTail(saved.Log) : errors;
    throw EBaseError("mkgmap could not make the Garmin map (exit status " + std::to_string(run.Status) + ")" +
                     (words.empty() ? "" : ": " + words));
  }
  const std::string image = folder.File("out/gmapsupp.img");
  if (::access(image.c_str(), R_OK) != 0) {
    const std::string tail = LogTail(saved.Log);
    throw EBaseError("mkgmap wrote no gmapsupp.img" + (tail.empty() ? "" : ": " + tail));
  }
  TDiskFolder::SaveTo(image, filename);
  return saved;
}
