/*
 * Saves a survey as a project file and opens it again. The file is an SQLite database laid out as
 * a GeoPackage, so a GIS can show the soundings and the removed soundings as WGS 84 points, and
 * further tables hold the tracks, undoable removals, options, settings, shoreline, coverage rings
 * and fitted surface. Saving first copies the survey into a TProjectSnapshot; WriteProjectSnapshot
 * then builds the whole database in a temporary file inside one transaction, and that file
 * replaces the target. Opening reads everything into a fresh snapshot through ReadProject,
 * checking counts, ranges and order along the way, and only when that has succeeded does
 * TakeProject empty the survey and fill it. TDatabase and TStatement wrap the SQLite handles and
 * turn every failure into TSqlFailure, which the public functions turn into user-facing errors,
 * while TBlobWriter and TBlobReader pack fixed-size values into blobs in the machine's
 * little-endian layout.
 */
#include "ProjectFile_u.h"

#include <sqlite3.h>

#include <bit>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include <unistd.h>

// Stored under the key "program", and named together with CProjectProgramVersion in the message
// that refuses a newer project.
const char* const CProjectProgram = "LotvaneAnalysis";
const char* const CProjectProgramVersion = LOTVANE_VERSION;

namespace {

// Blobs hold raw in-memory bytes and the GeoPackage headers are flagged little-endian, so a
// big-endian build stops here rather than writing files that other machines would misread.
static_assert(std::endian::native == std::endian::little, "the file's blobs are written as the memory holds them");

// The layout of the tables. A version that changes it raises the number;
// an older program refuses a newer file instead of misreading it.
constexpr int64_t CProjectFormat = 1;
// "GPKG" and GeoPackage 1.3: what a GIS looks for to take the file as one.
constexpr int32_t CGeoPackageApplicationId = 0x47504B47;
// Written as the database's user_version; CWgs84 is the srs_id of every point and of both geometry
// columns.
constexpr int32_t CGeoPackageVersion = 10300;
constexpr int32_t CWgs84 = 4326;

// An SQLite failure while the file is built or read; the callers turn it
// into the error the user sees.
struct TSqlFailure {
  std::string Message;
};

// Owns one SQLite connection: the constructor opens it or throws TSqlFailure, the destructor
// closes it, and copying is forbidden so that the handle is closed only once.
class TDatabase {
public:
  TDatabase(const std::string& name, int flags) {
    const int rc = sqlite3_open_v2(name.c_str(), &FDb, flags, nullptr);
    if (rc != SQLITE_OK) {
      // A failed open may still hand back a connection that carries the message; the message is
      // read before that connection is closed, and without a connection the result code's generic
      // text is used.
      const std::string message = FDb != nullptr ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
      sqlite3_close_v2(FDb);
      throw TSqlFailure{message};
    }
  }
  ~TDatabase() { sqlite3_close_v2(FDb); }
  TDatabase(const TDatabase&) = delete;
  TDatabase& operator=(const TDatabase&) = delete;

  sqlite3* Get() const { return FDb; }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    // Runs one or more statements separated by semicolons; the error text that SQLite allocates is
    // copied, then freed, before the throw.
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return;
    const std::string message = error != nullptr ? error : sqlite3_errmsg(FDb);
    sqlite3_free(error);
    throw TSqlFailure{message};
  }

private:
  sqlite3* FDb = nullptr;
};

// One prepared statement on a TDatabase, which must outlive it. Binders return the statement, so a
// row is bound in one chain and ended by Run; as in SQLite, columns are numbered from 1 when
// binding and from 0 when reading.
class TStatement {
public:
  TStatement(const TDatabase& db, const std::string& sql) : FDb(db.Get()) {
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &FStatement, nullptr) != SQLITE_OK) throw TSqlFailure{sqlite3_errmsg(FDb)};
  }
  ~TStatement() { sqlite3_finalize(FStatement); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  // Binding a number that is not one stores NULL, as SQLite holds no NaN.
  TStatement& Real(int column, double value) {
    Check(std::isnan(value) ? sqlite3_bind_null(FStatement, column) : sqlite3_bind_double(FStatement, column, value));
    return *this;
  }
  TStatement& Null(int column) {
    Check(sqlite3_bind_null(FStatement, column));
    return *this;
  }
  TStatement& Int(int column, int64_t value) {
    Check(sqlite3_bind_int64(FStatement, column, value));
    return *this;
  }
  TStatement& Text(int column, const std::string& value) {
    // The length is passed, so the bytes are taken as they stand, and SQLITE_TRANSIENT makes
    // SQLite copy them, so a temporary string may be bound.
    Check(sqlite3_bind_text(FStatement, column, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // The bytes must stay until the statement has run.
  TStatement& Blob(int column, std::span<const uint8_t> value) {
    Check(sqlite3_bind_blob64(FStatement, column, value.data(), value.size(), SQLITE_STATIC));
    return *this;
  }
  // Runs a statement that gives no rows, ready to be bound again.
  void Run() {
    // Bindings survive sqlite3_reset, so a caller rebinds only the columns that change; a
    // statement that yields a row throws instead.
    if (!Step()) {
      sqlite3_reset(FStatement);
      return;
    }
    throw TSqlFailure{"a statement gave rows"};
  }
  void Reset() { sqlite3_reset(FStatement); }
  // The next row; false at the end.
  bool Step() {
    // Any result other than a row or the end, such as a constraint or I/O error, becomes
    // TSqlFailure carrying the connection's message.
    const int rc = sqlite3_step(FStatement);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw TSqlFailure{sqlite3_errmsg(FDb)};
  }

  double RealAt(int column) const {
    // A NULL column reads back as NaN, undoing Real's NaN-to-NULL, so a missing number survives a
    // save and a load.
    return sqlite3_column_type(FStatement, column) == SQLITE_NULL ? std::numeric_limits<double>::quiet_NaN()
                                                                   : sqlite3_column_double(FStatement, column);
  }
  int64_t IntAt(int column) const { return sqlite3_column_int64(FStatement, column); }
  std::string TextAt(int column) const {
    const auto* text = sqlite3_column_text(FStatement, column);
    // Uses the byte count rather than a terminator; a NULL value gives an empty string.
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(FStatement, column)))
                           : std::string();
  }
  std::span<const uint8_t> BlobAt(int column) const {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(FStatement, column));
    // An empty or NULL blob gives a null pointer and a span of length 0, so a TBlobReader over it
    // throws on its first Get. The span points into SQLite's memory and is valid only until the
    // statement steps or is reset.
    return {bytes, bytes != nullptr ? static_cast<size_t>(sqlite3_column_bytes(FStatement, column)) : 0};
  }

private:
  // Every bind passes through here, so a bad column number or a failed bind throws just as a
  // failed step does.
  void Check(int rc) const {
    if (rc != SQLITE_OK) throw TSqlFailure{sqlite3_errmsg(FDb)};
  }
  sqlite3* FDb;
  sqlite3_stmt* FStatement = nullptr;
};

// ---------------------------------------------------------------------------
// Blobs: values one after another as the memory holds them.

class TBlobWriter {
public:
  void Reserve(size_t bytes) { FBytes.reserve(bytes); }
  template <class T>
  void Put(const T& value) {
    // Appends sizeof(T) bytes exactly as memory holds the value: Put<uint32_t>(1) adds 01 00 00 00
    // on this little-endian machine, and a double adds 8 bytes.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    FBytes.insert(FBytes.end(), bytes, bytes + sizeof(T));
  }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  void Clear() { FBytes.clear(); }

private:
  std::vector<uint8_t> FBytes;
};

// Reads values back in the order a TBlobWriter put them; it keeps a view, not a copy, so the bytes
// must outlive it.
class TBlobReader {
public:
  explicit TBlobReader(std::span<const uint8_t> bytes) : FBytes(bytes) {}
  template <class T>
  T Get() {
    // FAt never passes the end, so the subtraction cannot wrap; a short blob throws rather than
    // being read past its end.
    if (FBytes.size() - FAt < sizeof(T)) throw TSqlFailure{"a value is cut short"};
    T value;
    // memcpy rather than a cast, since the blob's bytes need not be aligned for T.
    std::memcpy(&value, FBytes.data() + FAt, sizeof(T));
    FAt += sizeof(T);
    return value;
  }
  // Lets ReadSurface read blocks until the blob is used up; a blob that ends part way through a
  // block throws in Get instead.
  bool AtEnd() const { return FAt == FBytes.size(); }

private:
  std::span<const uint8_t> FBytes;
  size_t FAt = 0;
};

// A GeoPackage point: the header ("GP", version 0, little-endian without an
// envelope, the SRS) and the point in well-known binary.
void PutPoint(TBlobWriter& blob, double longitude, double latitude) {
  // The header takes 8 bytes (magic, version 0, flags 1 meaning little-endian without an envelope,
  // and the SRS id) and the point takes 21 (byte order 1, type 1 for Point, then x and y), 29 in
  // all. The writer is cleared first, so one writer serves every row.
  blob.Clear();
  blob.Put<uint8_t>('G');
  blob.Put<uint8_t>('P');
  blob.Put<uint8_t>(0);
  blob.Put<uint8_t>(1);
  blob.Put<int32_t>(CWgs84);
  blob.Put<uint8_t>(1);
  blob.Put<uint32_t>(1);
  blob.Put(longitude);
  blob.Put(latitude);
}

// Accepts points written by this program or by a GIS that rewrote the table; the version byte and
// the SRS id are read past without checks, and x is taken as longitude, y as latitude.
TLongLat GetPoint(std::span<const uint8_t> bytes) {
  TBlobReader blob(bytes);
  if (blob.Get<uint8_t>() != 'G' || blob.Get<uint8_t>() != 'P') throw TSqlFailure{"a position is not a GeoPackage geometry"};
  blob.Get<uint8_t>();
  const uint8_t flags = blob.Get<uint8_t>();
  blob.Get<int32_t>();
  // An envelope that a GIS may have added is skipped.
  static constexpr int CEnvelopeDoubles[8] = {0, 4, 6, 6, 8, 0, 0, 0};
  // Bits 1 to 3 of the flags give the envelope kind, and the table gives its number of doubles:
  // flags 0x03 give kind 1, so four doubles are skipped; kinds 5 to 7 skip none.
  for (int k = 0; k < CEnvelopeDoubles[(flags >> 1) & 7]; ++k) blob.Get<double>();
  // Only a little-endian 2D point is accepted; a big-endian body or any other geometry type
  // throws.
  if (blob.Get<uint8_t>() != 1 || blob.Get<uint32_t>() != 1) throw TSqlFailure{"a position is not a little-endian point"};
  TLongLat p;
  p.Longitude = blob.Get<double>();
  p.Latitude = blob.Get<double>();
  return p;
}

// Thirteen doubles, then two flag bytes, 106 bytes in all; GetState must read them in this same
// order.
void PutState(TBlobWriter& blob, const TSurveyState& state) {
  blob.Clear();
  const TDataBorders& b = state.Borders;
  for (const double v : {b.beglatid, b.lastlatid, b.beglongid, b.lastlongid, b.begdepth, b.lastdepth, b.AveLong, b.AveLat,
                         b.Begx, b.Lastx, b.Begy, b.Lasty, state.PlaneFrameLat})
    blob.Put(v);
  blob.Put<uint8_t>(state.HasData);
  blob.Put<uint8_t>(state.ReliabilityCalculted);
}

// Reads the layout that PutState writes; a shorter blob throws in TBlobReader, and any bytes after
// the two flags are not looked at.
TSurveyState GetState(std::span<const uint8_t> bytes) {
  TBlobReader blob(bytes);
  TSurveyState state;
  TDataBorders& b = state.Borders;
  for (double* v : {&b.beglatid, &b.lastlatid, &b.beglongid, &b.lastlongid, &b.begdepth, &b.lastdepth, &b.AveLong, &b.AveLat,
                    &b.Begx, &b.Lastx, &b.Begy, &b.Lasty, &state.PlaneFrameLat})
    *v = blob.Get<double>();
  state.HasData = blob.Get<uint8_t>() != 0;
  state.ReliabilityCalculted = blob.Get<uint8_t>() != 0;
  return state;
}

// ---------------------------------------------------------------------------
// The tables.

const char* const CSchema = R"sql(
CREATE TABLE gpkg_spatial_ref_sys (
  srs_name TEXT NOT NULL, srs_id INTEGER NOT NULL PRIMARY KEY, organization TEXT NOT NULL,
  organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, description TEXT);
INSERT INTO gpkg_spatial_ref_sys VALUES
  ('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', 'undefined cartesian coordinate reference system'),
  ('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', 'undefined geographic coordinate reference system'),
  ('WGS 84 geodetic', 4326, 'EPSG', 4326,
   'GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,AUTHORITY["EPSG","7030"]],AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AXIS["Latitude",NORTH],AXIS["Longitude",EAST],AUTHORITY["EPSG","4326"]]',
   'longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid');
CREATE TABLE gpkg_contents (
  table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, identifier TEXT UNIQUE, description TEXT DEFAULT '',
  last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER,
  CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id));
CREATE TABLE gpkg_geometry_columns (
  table_name TEXT NOT NULL, column_name TEXT NOT NULL, geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL,
  z TINYINT NOT NULL, m TINYINT NOT NULL,
  CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name),
  CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),
  CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id));
CREATE TABLE soundings (
  fid INTEGER PRIMARY KEY, geom POINT, track INTEGER, time REAL, depth REAL, original_depth REAL,
  track_correction REAL, level_correction REAL, reliability REAL, selected INTEGER);
CREATE TABLE removed_soundings (
  fid INTEGER PRIMARY KEY, geom POINT, removal INTEGER, position INTEGER, time REAL, depth REAL,
  level_correction REAL, reliability REAL, selected INTEGER);
INSERT INTO gpkg_contents (table_name, data_type, identifier, description, srs_id) VALUES
  ('soundings', 'features', 'soundings', 'The soundings of the survey, depths in metres as corrected', 4326),
  ('removed_soundings', 'features', 'removed soundings', 'Soundings taken out, which an undo puts back', 4326);
INSERT INTO gpkg_geometry_columns VALUES ('soundings', 'geom', 'POINT', 4326, 0, 0),
                                         ('removed_soundings', 'geom', 'POINT', 4326, 0, 0);
CREATE TABLE lotvane_project (key TEXT PRIMARY KEY, value BLOB);
CREATE TABLE lotvane_tracks (
  removal INTEGER, seq INTEGER, name TEXT, file_name TEXT, first INTEGER, last INTEGER, selected INTEGER,
  offset REAL, drift REAL, mid_time REAL);
CREATE TABLE lotvane_removals (removal INTEGER PRIMARY KEY, description TEXT, state_before BLOB);
CREATE TABLE lotvane_options (key TEXT PRIMARY KEY, value REAL);
CREATE TABLE lotvane_settings (key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE lotvane_coverage_rings (ring INTEGER, seq INTEGER, longitude REAL, latitude REAL);
CREATE TABLE lotvane_shoreline (polygon INTEGER, ring INTEGER, seq INTEGER, longitude REAL, latitude REAL);
CREATE TABLE lotvane_surface (
  frame_lat REAL, x_count INTEGER, y_count INTEGER, x_beg REAL, y_beg REAL, sq_len REAL, tiled INTEGER,
  beg_x REAL, last_x REAL, beg_y REAL, last_y REAL, deriv_n INTEGER, k_deriv2 REAL,
  qr_coef REAL, qd1_coef REAL, qd2_coef REAL, qdn_coef REAL, process BLOB, nodes BLOB, points BLOB);
)sql";

// The kinds of view by their colour ranges' names (TColourRangeKind).
const char* const CColourRangeNames[CColourRangeKinds] = {"depth", "difference", "abs_difference"};

// The options and the view, one named number each; every field is listed
// once here, for writing and reading alike.
template <class TVisit>
void VisitOptions(TScanTrackOptions& o, TTrackCoordRecountData& view, TVisit visit) {
  // Options hold bools and whole numbers, while a visitor sees only doubles; flag passes out 0 or
  // 1 and takes any nonzero value back as true.
  const auto flag = [&](const char* name, bool& value) {
    double v = value;
    visit(name, v);
    value = v != 0;
  };
  // Does the same for whole-number fields, casting the visited double back to the field's own
  // type, so a read value of 2.7 becomes 2.
  const auto whole = [&](const char* name, auto& value) {
    double v = static_cast<double>(value);
    visit(name, v);
    value = static_cast<std::remove_reference_t<decltype(value)>>(v);
  };
  flag("draw_circles", o.DrawCircles);
  visit("circles_radius", o.CicrlesRadm);
  flag("draw_lines", o.DrawLines);
  flag("colour_by_reliability", o.ColorByReliability);
  whole("selected_points_mode", o.SelectedPointsVisualizationMode);
  visit("square", o.FModelSqureLen);
  whole("initial_square_multiple", o.FModelInitSquareMult);
  whole("draw_model_mode", o.DrawModelMode);
  whole("derivative_order", o.FModelDerivN);
  visit("smoothness", o.FModelSmoothCoef);
  flag("step_fit", o.FModelUseStepFit);
  visit("step_fit_min_step", o.FModelStepFitMinStep);
  visit("min_q_change", o.FModelMinQChange);
  flag("empty_zones", o.FModelUseMaxFilledDist);
  visit("filled_distance", o.FModelMaxFilledDist);
  visit("gap_fill", o.FModelGapFill);
  visit("shift_increase_probability", o.FModelShiftIncrProb);
  visit("start_value", o.FModelTmpStartVal);
  flag("draw_isobaths", o.DrawIsobaths);
  visit("isobath_step", o.IsobathStep);
  flag("exact_fit", o.FModelUseExactSolver);
  visit("view_x_add", view.CoordRec.XAdd);
  visit("view_y_add", view.CoordRec.YAdd);
  visit("view_scale", view.CoordRec.XYK);
  visit("colour_value_add", view.ColValRecountRec.ValAdd);
  visit("colour_value_scale", view.ColValRecountRec.ValK);
  flag("colour_cycles", view.ColMapRec.FWithCycles);
  whole("colour_smoothing", view.ColMapRec.FSmothingType);
  // One colour stop per entry, under keys named colour_0, colour_0_red and so on; rangecolors is
  // indexed alongside rangeintcolors, so the number of keys follows the ramp's length.
  for (size_t k = 0; k < view.ColMapRec.rangeintcolors.size(); ++k) {
    const std::string n = std::to_string(k);
    whole(("colour_" + n).c_str(), view.ColMapRec.rangeintcolors[k]);
    visit(("colour_" + n + "_red").c_str(), view.ColMapRec.rangecolors[k].red);
    visit(("colour_" + n + "_green").c_str(), view.ColMapRec.rangecolors[k].green);
    visit(("colour_" + n + "_blue").c_str(), view.ColMapRec.rangecolors[k].blue);
  }
  flag("colour_by_extremes", o.ColourByExtremes);
  // Each kind of view keeps its own range under its name from CColourRangeNames, e.g.
  // colour_depth_beg and colour_depth_last; ReadProject deals with files that lack these keys.
  for (size_t k = 0; k < view.ColourRanges.size(); ++k) {
    const std::string n = CColourRangeNames[k];
    visit(("colour_" + n + "_beg").c_str(), view.ColourRanges[k].Beg);
    visit(("colour_" + n + "_last").c_str(), view.ColourRanges[k].Last);
  }
}

}  // namespace

// Everything a project holds, copied out of the survey (to be written,
// perhaps on another thread) or read from a file (to be given to the survey).
struct TProjectSnapshot {
  TSurveyState State;
  // An index into Records, or -1 when no sounding is picked; ReadProject accepts only that range.
  int32_t SelectedSounding = -1;
  std::vector<TOriginalTrackRec> Records;
  std::vector<TSoundingExtra> Extras;
  std::vector<TTrack> Tracks;
  std::vector<TScanTrackData::TKeptRemoval> Removals;  // oldest first
  TScanTrackOptions Options;
  TTrackCoordRecountData View;
  TProjectExtras Beside;  // the window's settings and the lake's shoreline
  std::vector<TLongLatRing> Shore;
  // The fitted surface: its grid and coefficients in a surface without
  // nodes, its held blocks of nodes, and the points it was fitted to.
  struct TBlock {
    // I0 and J0 are the grid indices of the block's first node; Nodes holds Width × Height of
    // them.
    int32_t I0, J0, Width, Height;
    std::vector<TModelPointRec> Nodes;  // row by row
  };
  bool HasSurface = false;
  // Chooses SetTiledCount over SetCount when TakeProject rebuilds the surface.
  bool SurfaceTiled = false;
  double SurfaceFrameLat = 0;
  TLinearTrianlesPlaneUnpackedModel Surface;
  std::vector<TBlock> Blocks;
  // The surface's points are never written: shared with it, not copied.
  TRiAnyStandardArray<TXYVYpoint> Points;

  // Points starts empty here and is released on destruction; copying is deleted so that it is
  // never released twice.
  TProjectSnapshot() { Points.Initialize(); }
  ~TProjectSnapshot() { Points.Finalize(); }
  TProjectSnapshot(const TProjectSnapshot&) = delete;
  TProjectSnapshot& operator=(const TProjectSnapshot&) = delete;
};

namespace {

// The tracks of the survey (removal −1) or of the survey before a removal.
void WriteTracks(TStatement& insert, std::span<const TTrack> tracks, int64_t removal) {
  // seq is the track's index, so ReadTracks, ordering by it, restores the track order.
  for (size_t t = 0; t < tracks.size(); ++t) {
    const TTrack& track = tracks[t];
    // The current survey's tracks get a NULL removal, which ReadTracks selects with IS NULL.
    if (removal >= 0)
      insert.Int(1, removal);
    else
      insert.Null(1);
    insert.Int(2, static_cast<int64_t>(t))
        .Text(3, track.Name)
        .Text(4, track.FileName)
        .Int(5, track.begtrackrec)
        .Int(6, track.lasttrackrec)
        .Int(7, track.Selected)
        .Real(8, track.Correction.Offset)
        .Real(9, track.Correction.Drift)
        .Real(10, track.Correction.MidTime)
        .Run();
  }
}

// Shared by the current tracks and by each removal's tracks, so both are written with one column
// layout.
const char* const CInsertTrack =
    "INSERT INTO lotvane_tracks (removal, seq, name, file_name, first, last, selected, offset, drift, mid_time) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

void WriteSoundings(const TDatabase& db, const TProjectSnapshot& project) {
  TStatement insert(db,
                    "INSERT INTO soundings (fid, geom, track, time, depth, original_depth, track_correction, "
                    "level_correction, reliability, selected) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  TBlobWriter point;
  // The soundings' bounds in degrees, kept for the GeoPackage contents row.
  double minLon = INFINITY, minLat = INFINITY, maxLon = -INFINITY, maxLat = -INFINITY;
  const int32_t count = static_cast<int32_t>(project.Records.size());
  const auto write = [&](int32_t k, int32_t track) {
    const TOriginalTrackRec& r = project.Records[static_cast<size_t>(k)];
    const TSoundingExtra& extra = project.Extras[static_cast<size_t>(k)];
    // The track's correction at the sounding's time; a sounding outside every track has no
    // correction, and its track column stays NULL.
    const double trackCorrection = track >= 0 ? project.Tracks[static_cast<size_t>(track)].Correction.At(extra.Time) : 0;
    PutPoint(point, r.Longitudegrx, r.Latitudegry);
    minLon = std::min(minLon, r.Longitudegrx);
    maxLon = std::max(maxLon, r.Longitudegrx);
    minLat = std::min(minLat, r.Latitudegry);
    maxLat = std::max(maxLat, r.Latitudegry);
    // fid is the index plus one, so ReadSoundings, ordering by fid, restores the survey's order.
    insert.Int(1, int64_t{k} + 1).Blob(2, point.Bytes());
    if (track >= 0)
      insert.Int(3, track);
    else
      insert.Null(3);
    // depth holds the corrected depth, and original_depth takes both corrections back off: 5.2
    // with a track correction of 0.3 and a level correction of 0.1 gives 4.8. The track,
    // original_depth and track_correction columns are not read back by ReadSoundings.
    insert.Real(4, extra.Time)
        .Real(5, r.Depthm)
        .Real(6, r.Depthm - trackCorrection - extra.LevelCorrection)
        .Real(7, trackCorrection)
        .Real(8, extra.LevelCorrection)
        .Real(9, r.Reliability)
        .Int(10, r.Selected)
        .Run();
  };
  // Tracks lie over the soundings in order; a sounding in none has no track.
  int32_t k = 0;
  // k walks the soundings once: the gap before each track is written without a track, then the
  // track's range, clipped to the soundings. With 10 soundings and tracks 2–4 and 7–8, soundings
  // 0, 1, 5, 6 and 9 get no track.
  for (size_t t = 0; t < project.Tracks.size(); ++t) {
    const TTrack& track = project.Tracks[t];
    for (; k < std::min(track.begtrackrec, count); ++k) write(k, -1);
    for (; k <= std::min(track.lasttrackrec, count - 1); ++k) write(k, static_cast<int32_t>(t));
  }
  // Soundings after the last track also get no track.
  for (; k < count; ++k) write(k, -1);
  // With no soundings the bounds stay infinite, so the contents row keeps its NULL extent.
  if (count > 0) {
    TStatement extent(db, "UPDATE gpkg_contents SET min_x = ?, min_y = ?, max_x = ?, max_y = ? WHERE table_name = 'soundings'");
    extent.Real(1, minLon).Real(2, minLat).Real(3, maxLon).Real(4, maxLat).Run();
  }
}

// Each removal is numbered by its place, the oldest being 0, and stores four things: its
// description, the survey state before it, the tracks that survey had, and its removed soundings,
// each with the position it held in that survey.
void WriteRemovals(const TDatabase& db, const TProjectSnapshot& project) {
  TStatement step(db, "INSERT INTO lotvane_removals (removal, description, state_before) VALUES (?, ?, ?)");
  TStatement tracks(db, CInsertTrack);
  TStatement insert(db,
                    "INSERT INTO removed_soundings (geom, removal, position, time, depth, level_correction, reliability, "
                    "selected) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  TBlobWriter blob;
  for (size_t n = 0; n < project.Removals.size(); ++n) {
    const TScanTrackData::TKeptRemoval& r = project.Removals[n];
    // The state blob is bound with SQLITE_STATIC, so step runs before PutPoint clears the same
    // writer and reuses it.
    PutState(blob, r.StateBefore);
    step.Int(1, static_cast<int64_t>(n)).Text(2, r.Description).Blob(3, blob.Bytes()).Run();
    WriteTracks(tracks, r.TracksBefore, static_cast<int64_t>(n));
    for (size_t k = 0; k < r.Removed.Positions.size(); ++k) {
      const TOriginalTrackRec& rec = r.Removed.Records[k];
      const TSoundingExtra& extra = r.Removed.Extras[k];
      PutPoint(blob, rec.Longitudegrx, rec.Latitudegry);
      // fid is left to SQLite, which numbers rows as they are inserted, so ReadRemovals, ordering
      // by fid, gets them back in the order written.
      insert.Blob(1, blob.Bytes())
          .Int(2, static_cast<int64_t>(n))
          .Int(3, r.Removed.Positions[k])
          .Real(4, extra.Time)
          .Real(5, rec.Depthm)
          .Real(6, extra.LevelCorrection)
          .Real(7, rec.Reliability)
          .Int(8, rec.Selected)
          .Run();
    }
  }
}

// Nothing is written without a fitted surface, and ReadSurface then finds no row.
void WriteSurface(const TDatabase& db, const TProjectSnapshot& project) {
  if (!project.HasSurface) return;
  const TLinearTrianlesPlaneUnpackedModel& m = project.Surface;
  const TFitProcessRec& p = m.FCurProcessData;
  TBlobWriter process;
  // Six doubles and one flag byte, 49 bytes; ReadSurface reads them in the same order.
  for (const double v : {p.Curq, p.CurQR, p.CurQD, p.Curstep, p.CurSquareLen, p.CurActualQDiffPercent}) process.Put(v);
  process.Put<uint8_t>(p.CurHasActualQDiffPercent);
  // Block by block: its place and size, its values, then its visibility.
  TBlobWriter nodes;
  size_t bytes = 0;
  // The exact size is reserved: a 3 × 2 block takes 16 bytes for its place, 48 for its values and
  // 6 for its visibility, 70 bytes.
  for (const TProjectSnapshot::TBlock& b : project.Blocks) bytes += 4 * sizeof(int32_t) + b.Nodes.size() * (sizeof(double) + 1);
  nodes.Reserve(bytes);
  for (const TProjectSnapshot::TBlock& b : project.Blocks) {
    for (const int32_t v : {b.I0, b.J0, b.Width, b.Height}) nodes.Put(v);
    for (const TModelPointRec& node : b.Nodes) nodes.Put(node.val);
    for (const TModelPointRec& node : b.Nodes) nodes.Put<uint8_t>(node.visible);
  }
  // The fitted points go out as their raw memory, three doubles each as the assertion checks, 24
  // bytes a point.
  const auto* points = reinterpret_cast<const uint8_t*>(project.Points.FItems);
  static_assert(sizeof(TXYVYpoint) == 3 * sizeof(double));
  // Twenty values in the table's column order, since this insert names no columns and ReadSurface
  // reads with SELECT *.
  TStatement insert(db, "INSERT INTO lotvane_surface VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  insert.Real(1, project.SurfaceFrameLat)
      .Int(2, m.FPXCount)
      .Int(3, m.FPYCount)
      .Real(4, m.FPXBeg)
      .Real(5, m.FPYBeg)
      .Real(6, m.FPSqLen)
      .Int(7, project.SurfaceTiled)
      .Real(8, m.FBegX)
      .Real(9, m.FLastX)
      .Real(10, m.FBegY)
      .Real(11, m.FLastY)
      .Int(12, m.FDerivN)
      .Real(13, m.FKDeriv2)
      .Real(14, m.FQRCoef)
      .Real(15, m.FQD1Coef)
      .Real(16, m.FQD2Coef)
      .Real(17, m.FQDNCoef)
      .Blob(18, process.Bytes())
      .Blob(19, nodes.Bytes())
      .Blob(20, std::span<const uint8_t>(points, static_cast<size_t>(project.Points.Count()) * sizeof(TXYVYpoint)))
      .Run();
}

void WriteProject(const TDatabase& db, const TProjectSnapshot& project) {
  // One statement writes every key/value row of lotvane_project; format is the key ReadProject
  // checks first.
  TStatement head(db, "INSERT INTO lotvane_project (key, value) VALUES (?, ?)");
  head.Text(1, "program").Text(2, CProjectProgram).Run();
  head.Text(1, "program_version").Text(2, CProjectProgramVersion).Run();
  head.Text(1, "format").Int(2, CProjectFormat).Run();
  head.Text(1, "selected_sounding").Int(2, project.SelectedSounding).Run();
  TBlobWriter state;
  PutState(state, project.State);
  head.Text(1, "survey_state").Blob(2, state.Bytes()).Run();

  WriteSoundings(db, project);
  TStatement tracks(db, CInsertTrack);
  WriteTracks(tracks, project.Tracks, -1);
  WriteRemovals(db, project);

  TStatement options(db, "INSERT INTO lotvane_options (key, value) VALUES (?, ?)");
  // VisitOptions takes the fields by reference and writes the visited value back, so it is given
  // copies of the snapshot's options and view, which are const here.
  TScanTrackOptions o = project.Options;
  TTrackCoordRecountData view = project.View;
  VisitOptions(o, view, [&](const char* name, double& value) { options.Text(1, name).Real(2, value).Run(); });
  TStatement setting(db, "INSERT INTO lotvane_settings (key, value) VALUES (?, ?)");
  for (const auto& [key, value] : project.Beside.Settings) setting.Text(1, key).Text(2, value).Run();
  if (project.Beside.Shoreline) {
    const TShoreline& shoreline = *project.Beside.Shoreline;
    // The shoreline's name marks that one is stored; ReadProject reads the polygons only when this
    // key holds a nonempty name.
    head.Text(1, "shoreline_name").Text(2, shoreline.Name).Run();
    // Each vertex is a row keyed by polygon, ring and place in the ring, and ReadProject orders by
    // these to rebuild the nesting.
    TStatement point(db, "INSERT INTO lotvane_shoreline (polygon, ring, seq, longitude, latitude) VALUES (?, ?, ?, ?, ?)");
    for (size_t p = 0; p < shoreline.Polygons.size(); ++p)
      for (size_t r = 0; r < shoreline.Polygons[p].size(); ++r)
        for (size_t k = 0; k < shoreline.Polygons[p][r].size(); ++k)
          point.Int(1, static_cast<int64_t>(p))
              .Int(2, static_cast<int64_t>(r))
              .Int(3, static_cast<int64_t>(k))
              .Real(4, shoreline.Polygons[p][r][k].Longitude)
              .Real(5, shoreline.Polygons[p][r][k].Latitude)
              .Run();
  }
  // The coverage rings, one row per vertex in the same way, without the polygon level.
  TStatement shore(db, "INSERT INTO lotvane_coverage_rings (ring, seq, longitude, latitude) VALUES (?, ?, ?, ?)");
  for (size_t r = 0; r < project.Shore.size(); ++r)
    for (size_t k = 0; k < project.Shore[r].size(); ++k)
      shore.Int(1, static_cast<int64_t>(r))
          .Int(2, static_cast<int64_t>(k))
          .Real(3, project.Shore[r][k].Longitude)
          .Real(4, project.Shore[r][k].Latitude)
          .Run();
  WriteSurface(db, project);
}

// ---------------------------------------------------------------------------
// Reading: everything into a snapshot, checked, and only then given to the
// survey.

void Require(bool condition, const char* what) {
  // Every check of the read data throws TSqlFailure, so OpenProject reports a failed check like a
  // broken database.
  if (!condition) throw TSqlFailure{what};
}

int32_t ToInt32(int64_t value) {
  // Values stored as 64-bit integers are narrowed only after this range check.
  Require(value >= INT32_MIN && value <= INT32_MAX, "a count is out of range");
  return static_cast<int32_t>(value);
}

// The tracks of the survey (removal −1) or of one removal, in order, their
// ranges within `soundings` soundings.
std::vector<TTrack> ReadTracks(const TDatabase& db, int64_t removal, int32_t soundings) {
  // The current survey's tracks have a NULL removal, which "removal = ?" never matches, so they
  // are selected by a separate query using IS NULL.
  TStatement select(db, removal < 0 ? "SELECT name, file_name, first, last, selected, offset, drift, mid_time FROM "
                                      "lotvane_tracks WHERE removal IS NULL ORDER BY seq"
                                    : "SELECT name, file_name, first, last, selected, offset, drift, mid_time FROM "
                                      "lotvane_tracks WHERE removal = ? ORDER BY seq");
  if (removal >= 0) select.Int(1, removal);
  std::vector<TTrack> tracks;
  while (select.Step()) {
    TTrack& t = tracks.emplace_back();
    t.Name = select.TextAt(0);
    t.FileName = select.TextAt(1);
    t.begtrackrec = ToInt32(select.IntAt(2));
    t.lasttrackrec = ToInt32(select.IntAt(3));
    t.Selected = select.IntAt(4) != 0;
    t.Correction.Offset = select.RealAt(5);
    t.Correction.Drift = select.RealAt(6);
    t.Correction.MidTime = select.RealAt(7);
    // A track may be empty, its last sounding one before its first, but it must lie within the
    // soundings: with 10 soundings, 3–2 passes and 5–10 throws.
    Require(t.begtrackrec >= 0 && t.lasttrackrec >= t.begtrackrec - 1 && t.lasttrackrec < soundings,
            "a track lies outside the soundings");
    // Offset and drift must be numbers; the mid time may be NULL and is then read as NaN.
    Require(std::isfinite(t.Correction.Offset) && std::isfinite(t.Correction.Drift), "a track's correction is not a number");
  }
  return tracks;
}

void ReadSoundings(const TDatabase& db, TProjectSnapshot& project) {
  TStatement select(db, "SELECT geom, time, depth, level_correction, reliability, selected FROM soundings ORDER BY fid");
  while (select.Step()) {
    const TLongLat p = GetPoint(select.BlobAt(0));
    // Each record is built from the position, depth, reliability and selected flag; the track
    // ranges come from lotvane_tracks, not from these rows.
    project.Records.push_back(TOriginalTrackRec{p.Longitude, p.Latitude, select.RealAt(2), select.RealAt(4), select.IntAt(5) != 0});
    TSoundingExtra& extra = project.Extras.emplace_back();
    extra.Time = select.RealAt(1);
    extra.LevelCorrection = select.RealAt(3);
    // The time may come back as NaN, but the level correction must be a number.
    Require(std::isfinite(extra.LevelCorrection), "a level correction is not a number");
    // Keeps the count within int32, the survey's index type.
    Require(project.Records.size() < static_cast<size_t>(INT32_MAX), "too many soundings");
  }
}

void ReadRemovals(const TDatabase& db, TProjectSnapshot& project) {
  // All removal rows are read first, because their soundings are checked newest first, and the
  // newest carries the highest number.
  TStatement steps(db, "SELECT removal, description, state_before FROM lotvane_removals ORDER BY removal");
  TStatement removed(db,
                     "SELECT geom, position, time, depth, level_correction, reliability, selected FROM removed_soundings "
                     "WHERE removal = ? ORDER BY fid");
  struct TStep {
    int64_t Number;
    std::string Description;
    TSurveyState State;
  };
  std::vector<TStep> list;
  while (steps.Step()) list.push_back(TStep{steps.IntAt(0), steps.TextAt(1), GetState(steps.BlobAt(2))});
  // The latest removal was taken from the survey as it is saved; each one
  // before it from the survey with the later ones put back.
  int64_t surveySize = static_cast<int64_t>(project.Records.size());
  // Filled newest first, then reversed into oldest-first order at the end.
  std::vector<TScanTrackData::TKeptRemoval> newestFirst;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    TScanTrackData::TKeptRemoval& r = newestFirst.emplace_back();
    r.Description = it->Description;
    r.StateBefore = it->State;
    removed.Int(1, it->Number);
    // Positions must rise strictly within a removal, so each place appears only once.
    int64_t previous = -1;
    while (removed.Step()) {
      const TLongLat p = GetPoint(removed.BlobAt(0));
      const int64_t position = removed.IntAt(1);
      Require(position > previous, "removed soundings are out of order");
      previous = position;
      r.Removed.Positions.push_back(ToInt32(position));
      r.Removed.Records.push_back(
          TOriginalTrackRec{p.Longitude, p.Latitude, removed.RealAt(3), removed.RealAt(5), removed.IntAt(6) != 0});
      TSoundingExtra extra;
      extra.Time = removed.RealAt(2);
      extra.LevelCorrection = removed.RealAt(4);
      r.Removed.Extras.push_back(extra);
    }
    // Resets the statement so that it can be bound to the next removal.
    removed.Reset();
    // The survey before this removal is the later survey plus what this removal took: 100
    // soundings saved and a newest removal of 5 give 105, and an older removal of 3 then gives
    // 108.
    surveySize += static_cast<int64_t>(r.Removed.Positions.size());
    // previous is the largest position, so every removed sounding's place lies within that earlier
    // survey; an empty removal leaves previous at -1.
    Require(previous < surveySize, "a removed sounding's place lies outside the survey");
    // The removal's tracks are checked against the survey it was taken from.
    r.TracksBefore = ReadTracks(db, it->Number, ToInt32(surveySize));
  }
  // Moves the removals out in oldest-first order, the order the snapshot keeps.
  project.Removals.assign(std::make_move_iterator(newestFirst.rbegin()), std::make_move_iterator(newestFirst.rend()));
}

void ReadSurface(const TDatabase& db, TProjectSnapshot& project) {
  // SELECT * relies on the column order in CSchema; only the first row is read.
  TStatement select(db, "SELECT * FROM lotvane_surface");
  // No row means no fitted surface was saved, and HasSurface stays false.
  if (!select.Step()) return;
  project.HasSurface = true;
  project.SurfaceFrameLat = select.RealAt(0);
  TLinearTrianlesPlaneUnpackedModel& m = project.Surface;
  m.FPXCount = ToInt32(select.IntAt(1));
  m.FPYCount = ToInt32(select.IntAt(2));
  Require(m.FPXCount >= 0 && m.FPYCount >= 0, "the surface's grid is out of range");
  m.FPXBeg = select.RealAt(3);
  m.FPYBeg = select.RealAt(4);
  m.SetPSqLen(select.RealAt(5));
  project.SurfaceTiled = select.IntAt(6) != 0;
  m.FBegX = select.RealAt(7);
  m.FLastX = select.RealAt(8);
  m.FBegY = select.RealAt(9);
  m.FLastY = select.RealAt(10);
  m.FDerivN = ToInt32(select.IntAt(11));
  m.FKDeriv2 = select.RealAt(12);
  m.FQRCoef = select.RealAt(13);
  m.FQD1Coef = select.RealAt(14);
  m.FQD2Coef = select.RealAt(15);
  m.FQDNCoef = select.RealAt(16);
  // The process blob must hold the six doubles and the flag that WriteSurface puts; a shorter one
  // throws.
  TBlobReader process(select.BlobAt(17));
  TFitProcessRec& p = m.FCurProcessData;
  for (double* v : {&p.Curq, &p.CurQR, &p.CurQD, &p.Curstep, &p.CurSquareLen, &p.CurActualQDiffPercent}) *v = process.Get<double>();
  p.CurHasActualQDiffPercent = process.Get<uint8_t>() != 0;
  TBlobReader nodes(select.BlobAt(18));
  // Blocks follow one another to the blob's end, each with the header, values and visibility bytes
  // that WriteSurface writes.
  while (!nodes.AtEnd()) {
    TProjectSnapshot::TBlock& b = project.Blocks.emplace_back();
    b.I0 = nodes.Get<int32_t>();
    b.J0 = nodes.Get<int32_t>();
    b.Width = nodes.Get<int32_t>();
    b.Height = nodes.Get<int32_t>();
    // Compared as I0 <= count − Width so that no sum can overflow: a grid width of 100 with I0 90
    // and Width 20 gives 90 <= 80, and the block is refused.
    Require(b.I0 >= 0 && b.J0 >= 0 && b.Width >= 0 && b.Height >= 0 && b.I0 <= m.FPXCount - b.Width &&
                b.J0 <= m.FPYCount - b.Height,
            "a block of the surface lies outside its grid");
    // Multiplied in size_t; both counts have already been checked to be nonnegative and within the
    // grid.
    b.Nodes.resize(static_cast<size_t>(b.Width) * static_cast<size_t>(b.Height));
    for (TModelPointRec& node : b.Nodes) node.val = nodes.Get<double>();
    for (TModelPointRec& node : b.Nodes) node.visible = nodes.Get<uint8_t>() != 0;
  }
  const std::span<const uint8_t> points = select.BlobAt(19);
  // The blob must be a whole number of 24-byte points, and their count must fit in int32.
  Require(points.size() % sizeof(TXYVYpoint) == 0 && points.size() / sizeof(TXYVYpoint) < INT32_MAX,
          "the surface's points are cut short");
  // Sized first, then filled byte for byte, as WriteSurface wrote the raw array.
  project.Points.InitAndSetCount(static_cast<int32_t>(points.size() / sizeof(TXYVYpoint)));
  if (!points.empty()) std::memcpy(project.Points.FItems, points.data(), points.size());
}

// Reads in the order the checks need: the head and format first, then the soundings before the
// tracks and removals so their ranges can be checked, then options, settings, shoreline, coverage
// rings and surface.
void ReadProject(const TDatabase& db, TProjectSnapshot& project, const std::string& filename) {
  std::string shorelineName;
  {
    TStatement select(db, "SELECT key, value FROM lotvane_project");
    // format and selected_sounding are stored as integers; the other keys are text or a blob.
    std::map<std::string, int64_t> numbers;
    std::string program, version;
    while (select.Step()) {
      const std::string key = select.TextAt(0);
      if (key == "shoreline_name") shorelineName = select.TextAt(1);
      if (key == "program") program = select.TextAt(1);
      if (key == "program_version") version = select.TextAt(1);
      if (key == "survey_state") project.State = GetState(select.BlobAt(1));
      if (key == "format" || key == "selected_sounding") numbers[key] = select.IntAt(1);
    }
    // A database without the format key, such as some other GeoPackage, is not a project.
    Require(numbers.count("format") != 0, "it holds no project");
    // A newer format is refused with an EProjectError naming the writing program's version;
    // OpenProject catches only TSqlFailure, so this message reaches the user unchanged.
    if (numbers["format"] > CProjectFormat)
      throw EProjectError("The project \"" + filename + "\" was written by " + program + " " + version +
                          ", a newer version than this one (" + CProjectProgramVersion + "), which cannot open it.");
    // A missing selected_sounding reads as 0, the map's default value.
    project.SelectedSounding = ToInt32(numbers["selected_sounding"]);
  }
  ReadSoundings(db, project);
  const int32_t soundings = static_cast<int32_t>(project.Records.size());
  // -1 means no sounding is picked; any other value must be a sounding's index.
  Require(project.SelectedSounding >= -1 && project.SelectedSounding < soundings, "the picked sounding is not in the survey");
  project.Tracks = ReadTracks(db, -1, soundings);
  ReadRemovals(db, project);
  {
    std::map<std::string, double> values;
    TStatement select(db, "SELECT key, value FROM lotvane_options");
    while (select.Step()) values[select.TextAt(0)] = select.RealAt(1);
    // Only keys that are present with a number replace a field; missing or NULL ones keep the
    // snapshot's defaults, so a file with fewer keys opens with the new options at their starting
    // values.
    VisitOptions(project.Options, project.View, [&](const char* name, double& value) {
      const auto it = values.find(name);
      if (it != values.end() && !std::isnan(it->second)) value = it->second;
    });
    // A project of a version with one colour range for every view: that
    // range was the shown view's, the others start as a new survey's.
    const TStandardValuesRecountRec& scaling = project.View.ColValRecountRec;
    // The old layout is recognised by the missing colour_depth_beg key; if ValK is nonzero and
    // finite, the kind of view chosen by DrawModelMode takes the range from UnderRecountVal at 0
    // and at 1, and otherwise the defaults stay.
    if (values.count(std::string("colour_") + CColourRangeNames[0] + "_beg") == 0 && scaling.ValK != 0 &&
        std::isfinite(scaling.ValK))
      project.View.ColourRanges[ColourRangeKindOf(project.Options.DrawModelMode)] =
          TColourRange{scaling.UnderRecountVal(0), scaling.UnderRecountVal(1)};
  }
  {
    // Settings are text pairs, handed back to the caller through Beside.
    TStatement select(db, "SELECT key, value FROM lotvane_settings");
    while (select.Step()) project.Beside.Settings[select.TextAt(0)] = select.TextAt(1);
  }
  // Shoreline rows are read only when a name was stored.
  if (!shorelineName.empty()) {
    TShoreline& shoreline = project.Beside.Shoreline.emplace();
    shoreline.Name = shorelineName;
    TStatement select(db, "SELECT polygon, ring, longitude, latitude FROM lotvane_shoreline ORDER BY polygon, ring, seq");
    int64_t polygon = -1, ring = -1;
    while (select.Step()) {
      // Rows arrive ordered by polygon, ring and seq; a new polygon id starts a polygon and resets
      // ring, so ring 0 of polygon 1 also starts a new ring.
      if (select.IntAt(0) != polygon) {
        polygon = select.IntAt(0);
        ring = -1;
        shoreline.Polygons.emplace_back();
      }
      if (select.IntAt(1) != ring) {
        ring = select.IntAt(1);
        shoreline.Polygons.back().emplace_back();
      }
      shoreline.Polygons.back().back().push_back(TLongLat{select.RealAt(2), select.RealAt(3)});
    }
  }
  {
    // The same grouping for the coverage rings, by ring id alone.
    TStatement select(db, "SELECT ring, longitude, latitude FROM lotvane_coverage_rings ORDER BY ring, seq");
    int64_t ring = -1;
    while (select.Step()) {
      if (select.IntAt(0) != ring) {
        ring = select.IntAt(0);
        project.Shore.emplace_back();
      }
      project.Shore.back().push_back(TLongLat{select.RealAt(1), select.RealAt(2)});
    }
  }
  ReadSurface(db, project);
}

// What a surface keeps of its fit beside its nodes: the rectangle, the
// objective's coefficients and the fit's last figures.
void CopyFitFigures(const TLinearTrianlesPlaneUnpackedModel& from, TLinearTrianlesPlaneUnpackedModel& to) {
  // Used both when copying the survey's surface into a snapshot and when handing a read surface
  // back; the grid and nodes are set separately, because they need SetCount or SetTiledCount
  // first.
  to.FBegX = from.FBegX;
  to.FLastX = from.FLastX;
  to.FBegY = from.FBegY;
  to.FLastY = from.FLastY;
  to.FDerivN = from.FDerivN;
  to.FKDeriv2 = from.FKDeriv2;
  to.FQRCoef = from.FQRCoef;
  to.FQD1Coef = from.FQD1Coef;
  to.FQD2Coef = from.FQD2Coef;
  to.FQDNCoef = from.FQDNCoef;
  to.FCurProcessData = from.FCurProcessData;
}

// Gives the survey what was read; nothing here reads the file.
void TakeProject(TScanTrackData& data, TProjectSnapshot& project) {
  // The history is cleared and the survey emptied before anything is filled, so nothing of the
  // earlier survey stays. project is moved from and is spent afterwards, except for Beside, which
  // OpenProject returns.
  data.FHistory->Clear();
  data.EmptySurvey();
  // The soundings are copied into the sized array, and their extras move over, one per sounding as
  // ReadSoundings built them.
  data.FTrackRecs.InitAndSetCount(static_cast<int32_t>(project.Records.size()));
  std::copy(project.Records.begin(), project.Records.end(), data.FTrackRecs.FItems);
  data.FTrackRecExtras = std::move(project.Extras);
  // Capacity is set first, then one element is added per track and the track is moved into it.
  data.FTracks.InitAndSetCapacity(static_cast<int32_t>(project.Tracks.size()));
  for (TTrack& t : project.Tracks) {
    data.FTracks.AddElement();
    data.FTracks.FItems[data.FTracks.FCount - 1] = std::move(t);
  }
  data.RestoreSurveyState(project.State);
  data.FSelectedTrackRec = project.SelectedSounding;
  data.FOptions = project.Options;
  data.FCoordToPixelsRecount = project.View;
  data.FCoverageShore = std::move(project.Shore);
  // A fresh exact solver; the file stores nothing of one.
  data.FExactFit = std::make_unique<TExactPlaneFit>();
  TLinearTrianlesPlaneUnpackedModel& m = *data.FModel;
  // The model is cleared and its frame latitude zeroed, so without a stored surface the survey has
  // none.
  m.Clear();
  data.FModelFrameAveLat = 0;
  if (project.HasSurface) {
    const TLinearTrianlesPlaneUnpackedModel& s = project.Surface;
    // The grid is sized first, tiled or not as it was saved; then each stored block's nodes go
    // back to their places, row by row.
    if (project.SurfaceTiled)
      m.SetTiledCount(s.FPXCount, s.FPYCount);
    else
      m.SetCount(s.FPXCount, s.FPYCount);
    m.FPXBeg = s.FPXBeg;
    m.FPYBeg = s.FPYBeg;
    m.SetPSqLen(s.FPSqLen);
    for (const TProjectSnapshot::TBlock& b : project.Blocks)
      for (int32_t y = 0; y < b.Height; ++y)
        for (int32_t x = 0; x < b.Width; ++x)
          m.Node(b.I0 + x, b.J0 + y) = b.Nodes[static_cast<size_t>(y) * static_cast<size_t>(b.Width) + static_cast<size_t>(x)];
    CopyFitFigures(s, m);
    // The read points are handed to the model through AttachData, and FHasData marks the surface
    // as fitted.
    m.AttachData(project.Points);
    m.FHasData = true;
    data.FModelFrameAveLat = project.SurfaceFrameLat;
  }
  // Removals are adopted last, oldest first, once the survey they apply to is in place.
  for (TScanTrackData::TKeptRemoval& r : project.Removals) data.AdoptRemoval(std::move(r));
}

}  // namespace

// Only the .lvproj extension, as LowerCaseExtension reports it, is accepted.
void CheckProjectFileName(const std::string& filename) {
  if (LowerCaseExtension(filename) != ".lvproj")
    throw EBaseError("A project is saved as a .lvproj file, not \"" + filename + "\"");
}

// A shared owner lets a snapshot filled from the survey be written elsewhere, such as on another
// thread.
std::shared_ptr<TProjectSnapshot> MakeProjectSnapshot() { return std::make_shared<TProjectSnapshot>(); }

// Copies everything a project holds out of the survey; a snapshot may be filled again, and its
// block vectors are reused.
void FillProjectSnapshot(TProjectSnapshot& snapshot, const TScanTrackData& data, const TProjectExtras& extras) {
  TProjectSnapshot* const project = &snapshot;
  project->State = data.SurveyState();
  project->SelectedSounding = data.FSelectedTrackRec;
  project->Records.assign(data.FTrackRecs.FItems, data.FTrackRecs.FItems + data.FTrackRecs.FCount);
  // Soundings appended without extras have the default ones.
  project->Extras.assign(data.FTrackRecExtras.begin(),
                         data.FTrackRecExtras.begin() +
                             static_cast<std::ptrdiff_t>(std::min(data.FTrackRecExtras.size(), project->Records.size())));
  project->Extras.resize(project->Records.size());
  project->Tracks.assign(data.FTracks.FItems, data.FTracks.FItems + data.FTracks.FCount);
  std::vector<TScanTrackData::TKeptRemoval> newestFirst;
  // The visitor yields removals newest first; they are reversed so the snapshot keeps them oldest
  // first, the order in which WriteRemovals numbers them.
  data.ForEachUndoableRemoval([&](const TScanTrackData::TKeptRemoval& r) { newestFirst.push_back(r); });
  project->Removals.assign(std::make_move_iterator(newestFirst.rbegin()), std::make_move_iterator(newestFirst.rend()));
  project->Options = data.FOptions;
  project->View = data.FCoordToPixelsRecount;
  project->Beside = extras;
  project->Shore = data.FCoverageShore;
  const TLinearTrianlesPlaneUnpackedModel& m = *data.FModel;
  // Without a fitted surface, the blocks are dropped and the points released, so no stale surface
  // is written.
  project->HasSurface = m.FHasData;
  if (m.FHasData) {
    project->SurfaceTiled = m.Tiled();
    project->SurfaceFrameLat = data.FModelFrameAveLat;
    TLinearTrianlesPlaneUnpackedModel& s = project->Surface;
    s.FPXCount = m.FPXCount;
    s.FPYCount = m.FPYCount;
    s.FPXBeg = m.FPXBeg;
    s.FPYBeg = m.FPYBeg;
    s.SetPSqLen(m.FPSqLen);
    CopyFitFigures(m, s);
    size_t used = 0;
    // Each held block of nodes is copied row by row; used counts the blocks seen, reusing slots
    // from an earlier fill and appending only when those run out.
    m.ForEachHeldBlock([&](int32_t i0, int32_t j0, int32_t w, int32_t h) {
      if (used == project->Blocks.size()) project->Blocks.emplace_back();
      TProjectSnapshot::TBlock& b = project->Blocks[used++];
      b.I0 = i0;
      b.J0 = j0;
      b.Width = w;
      b.Height = h;
      b.Nodes.clear();
      for (int32_t j = j0; j < j0 + h; ++j)
        for (int32_t i = i0; i < i0 + w; ++i) b.Nodes.push_back(m.Node(i, j));
    });
    // Drops any slots left over from an earlier fill that had more blocks.
    project->Blocks.resize(used);
    // The earlier points are released before the model's array is taken.
    project->Points.Finalize();
    project->Points = m.Frodataarray;
  } else {
    project->Blocks.clear();
    project->Points.Finalize();
  }
}

// Any TSqlFailure while the file is built becomes an EWriteError naming the target; other
// exceptions pass through.
void WriteProjectSnapshot(const TProjectSnapshot& project, const std::string& filename) {
  // Written whole into a new file beside the target, which then takes its
  // place: the file on disk is only ever an earlier project or this one, so
  // the new file needs no journal. Large pages write a large survey faster;
  // a small one stays small.
  ReplaceFileBy(filename, [&](int, const std::string& tempname) {
    try {
      // Opened without SQLITE_OPEN_CREATE, so the temporary file must already exist when this
      // runs.
      TDatabase db(tempname, SQLITE_OPEN_READWRITE);
      // page_size takes effect only before the first table exists, so it is set ahead of the
      // schema; surveys of more than 100000 soundings get 65536-byte pages. cache_size −65536 asks
      // for 64 MiB, and application_id and user_version mark the file as a GeoPackage.
      db.Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
              "PRAGMA page_size = " + std::to_string(project.Records.size() > 100000 ? 65536 : 4096) +
              "; PRAGMA cache_size = -65536; PRAGMA application_id = " +
              std::to_string(CGeoPackageApplicationId) + "; PRAGMA user_version = " + std::to_string(CGeoPackageVersion) +
              "; BEGIN;");
      // The schema, its fixed rows and all the data go into the one transaction opened above.
      db.Exec(CSchema);
      WriteProject(db, project);
      // The file is complete only after COMMIT, and only then can ReplaceFileBy move it into
      // place.
      db.Exec("COMMIT;");
    } catch (const TSqlFailure& failure) {
      throw EWriteError("Error writing project \"" + filename + "\". " + failure.Message);
    }
  });
}

// Takes the snapshot and writes it on the calling thread.
void SaveProject(const TScanTrackData& data, const TProjectExtras& extras, const std::string& filename) {
  TProjectSnapshot project;
  FillProjectSnapshot(project, data, extras);
  WriteProjectSnapshot(project, filename);
}

TProjectExtras OpenProject(TScanTrackData& data, const std::string& filename) {
  // A missing or unreadable file is reported with its errno before SQLite is asked to open it.
  if (::access(filename.c_str(), R_OK) != 0) throw MakeFOpenError(filename, errno);
  TProjectSnapshot project;
  try {
    // Opened read-only; an SQLite failure or any failed check during ReadProject becomes an
    // EProjectError.
    TDatabase db(filename, SQLITE_OPEN_READONLY);
    ReadProject(db, project, filename);
  } catch (const TSqlFailure& failure) {
    throw EProjectError("The file \"" + filename + "\" is not a project that can be opened (" + failure.Message + ").");
  }
  // Reached only when the whole file has been read and checked, so a bad project leaves the survey
  // as it was.
  TakeProject(data, project);
  return std::move(project.Beside);
}
