/*
 * Exports the fitted surface as a map in two ways: a KMZ built from a raster in degrees with one
 * pixel per square, and MBTiles of web Mercator PNG tiles with the isobaths and their labels drawn
 * in. Both paths first find the box of squares whose four corner nodes are visible. They colour
 * pixels through TSurfacePainter, wrap the pixels in an in-memory RGBA dataset, and let a GDAL
 * driver cut that dataset into tiles. The KMZ path then writes a LIBKML document with the isobath
 * lines and the legend overlay, and repacks everything into one archive. The MBTiles path builds
 * the coarser levels on the open dataset and records the least zoom with SQLite once the file is
 * closed. In both paths the result reaches the target only at the end, through the folder's
 * SaveTo.
 */
#include "TiledMaps_u.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include <cpl_conv.h>
#include <sqlite3.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "CairoPage_u.h"
#include "GdalFiles_u.h"
#include "GdalSession_u.h"
#include "GisExport_u.h"
#include "Lotvane_u.h"

namespace {

// Used by every Mercator conversion and by PixelMetres.
constexpr double CEarthRadius = 6378137;  // web Mercator's sphere
// The finest zoom that ZoomForResolution returns.
constexpr int32_t CMaxZoom = 22;
// A KMZ with either side above this is refused, and MBTiles steps to a coarser zoom until both
// sides fit. At the limit the pixels alone take 16384² × 4 bytes, which is 1 GiB.
constexpr int32_t CMaxRasterSide = 16384;
constexpr IntColor CIsobathColour = 0x1A1A1A;
constexpr double CLabelSize = 11;        // pixels of the tiles at the finest zoom
constexpr double CLabelSpacing = 350;    // pixels along a line between its labels
const char* const CDefaultName = "Карта глубин";

// Premultiplied ARGB as Cairo keeps it; 0 is transparent.
using TArgb = uint32_t;

// The nodes' box of the squares the map shows: squares i0..i1−1, j0..j1−1.
struct TShownBox {
  // The defaults make Empty true.
  int32_t I0 = 0, J0 = 0, I1 = -1, J1 = -1;
  bool Empty() const { return I1 <= I0 || J1 <= J0; }
};

// A square is shown only when all four of its corner nodes are visible. Nodes on the last column
// or row start no square.
bool SquareShown(const TLinearTrianlesPlaneUnpackedModel& m, int32_t i, int32_t j) {
  return i + 1 < m.FPXCount && j + 1 < m.FPYCount && m.Node(i, j).visible && m.Node(i + 1, j).visible &&
         m.Node(i, j + 1).visible && m.Node(i + 1, j + 1).visible;
}

TShownBox ShownBox(const TLinearTrianlesPlaneUnpackedModel& m) {
  // Starts at the opposite extremes so that the first shown square sets all four ends. If I1 is
  // still −1 afterwards, no square was shown.
  TShownBox box{INT32_MAX, INT32_MAX, -1, -1};
  m.ForEachHeldNode([&](int32_t i, int32_t j) {
    if (!SquareShown(m, i, j)) return;
    // The ends are exclusive: a single shown square at (3, 7) gives I0 3, I1 4, J0 7, J1 8.
    box.I0 = std::min(box.I0, i), box.J0 = std::min(box.J0, j);
    box.I1 = std::max(box.I1, i + 1), box.J1 = std::max(box.J1, j + 1);
  });
  if (box.I1 < 0) throw EBaseError("The map shows the surface nowhere: there is nothing to save");
  return box;
}

// The depths at the ramp's ends: the style's, or the shown nodes' range.
void RampDepths(const TLinearTrianlesPlaneUnpackedModel& m, const TTiledMapStyle& style, double& start, double& end) {
  start = style.RampStart;
  end = style.RampEnd;
  // Equal ends in the style, such as 0 and 0, fall through to the shown nodes' own range.
  if (start != end) return;
  start = INFINITY;
  end = -INFINITY;
  m.ForEachHeldNode([&](int32_t i, int32_t j) {
    const TModelPointRec& node = m.Node(i, j);
    if (!node.visible) return;
    start = std::min(start, node.val);
    end = std::max(end, node.val);
  });
  // All nodes at 4.2 m give a ramp from 4.2 to 5.2, so SetIntervals never gets a zero span.
  if (start == end) end = start + 1;  // a flat bottom still gets a colour
}

// The surface's colours at the pixels centred on the plane positions of each
// column and each row (the frame is equirectangular: x follows the column
// alone, y the row alone); transparent where the map does not show it.
class TSurfacePainter {
public:
  // The ramp ends are settled before FScale takes them. FScale turns a depth into the position
  // along the ramp that GetColorFromRange takes, and the legend samples the same positions.
  TSurfacePainter(const TScanTrackData& data, const TTiledMapStyle& style)
      : FModel(*data.FModel), FLookup(std::make_unique<TRampColorLookup>(style.Colours)) {
    RampDepths(FModel, style, FStart, FEnd);
    FScale.SetIntervals(FStart, FEnd);
  }

  std::vector<TArgb> Paint(const std::vector<double>& columnX, const std::vector<double>& rowY) const {
    std::vector<TLinearTrianlesPlaneUnpackedModel::TAxisPlace> places(columnX.size());
    // The column places are found once and reused for every row, since a pixel's x depends on its
    // column alone.
    for (size_t c = 0; c < columnX.size(); ++c) places[c] = FModel.PlaceX(columnX[c]);
    // Every pixel starts transparent. Rows outside the model and points the surface does not show
    // keep 0.
    std::vector<TArgb> pixels(columnX.size() * rowY.size(), 0);
    for (size_t r = 0; r < rowY.size(); ++r) {
      const auto rowPlace = FModel.PlaceY(rowY[r]);
      if (!rowPlace.inside) continue;
      TArgb* row = pixels.data() + r * columnX.size();
      for (size_t c = 0; c < columnX.size(); ++c) {
        double depth;
        if (FModel.CalculateValueVisAt(places[c], rowPlace, depth))
          row[c] = 0xFF000000u | FLookup->GetColorFromRange(FScale.RecountVal(depth));
      }
    }
    return pixels;
  }

  double Start() const { return FStart; }
  double End() const { return FEnd; }
  const TRampColorLookup& Lookup() const { return *FLookup; }

private:
  const TLinearTrianlesPlaneUnpackedModel& FModel;
  std::unique_ptr<TRampColorLookup> FLookup;
  double FStart = 0, FEnd = 1;
  TStandardValuesRecountRec FScale;
};

// The pixels as a four-band RGBA raster of GDAL's in-memory driver.
GDALDatasetUniquePtr RgbaDataset(const std::vector<TArgb>& pixels, int32_t width, int32_t height,
                                 const double (&transform)[6], const OGRSpatialReference& srs,
                                 const TGdalSession& session) {
  // The MEM driver with an empty name holds the four byte bands in memory only.
  GDALDatasetUniquePtr dataset(GdalDriver("MEM").Create("", width, height, 4, GDT_Byte, nullptr));
  if (!dataset) session.Fail("GDAL cannot hold the map's raster");
  std::vector<uint8_t> rgba(pixels.size() * 4);
  for (size_t k = 0; k < pixels.size(); ++k) {
    const TArgb p = pixels[k];
    const uint32_t alpha = p >> 24;
    // Cairo's colours are premultiplied by alpha; PNG's are not.
    const auto straight = [&](int shift) {
      const uint32_t v = (p >> shift) & 0xFF;
      // Undoes the premultiplication with rounding: v 64 with alpha 128 gives (64·255 + 64)/128 =
      // 128. The clamp bounds the result at 255, and a pixel with alpha 0 becomes 0 in every band.
      return static_cast<uint8_t>(alpha == 0 ? 0 : std::min<uint32_t>(255, (v * 255 + alpha / 2) / alpha));
    };
    rgba[4 * k] = straight(16);
    rgba[4 * k + 1] = straight(8);
    rgba[4 * k + 2] = straight(0);
    rgba[4 * k + 3] = static_cast<uint8_t>(alpha);
  }
  // Bands 1 to 4 take the interleaved bytes as red, green, blue and alpha.
  int bands[4] = {1, 2, 3, 4};
  const GDALColorInterp interpretations[4] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
  for (int b = 0; b < 4; ++b) dataset->GetRasterBand(b + 1)->SetColorInterpretation(interpretations[b]);
  double gt[6];
  // A copy, because SetGeoTransform takes a non-const array.
  std::copy(std::begin(transform), std::end(transform), gt);
  // The spacings are 4 bytes between pixels, width·4 between lines and 1 between bands, which
  // matches the pixel-interleaved rgba buffer.
  if (dataset->SetGeoTransform(gt) != CE_None || dataset->SetSpatialRef(&srs) != CE_None ||
      dataset->RasterIO(GF_Write, 0, 0, width, height, rgba.data(), width, height, GDT_Byte, 4, bands, 4,
                        static_cast<GSpacing>(width) * 4, 1, nullptr) != CE_None)
    session.Fail("GDAL cannot hold the map's raster");
  return dataset;
}

OGRSpatialReference Reference(int epsg) {
  OGRSpatialReference srs;
  srs.importFromEPSG(epsg);
  // Coordinates go longitude or easting first, which is the order the geotransforms and the KML
  // points give them in.
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

std::string MapName(const TTiledMapStyle& style) { return style.Name.empty() ? CDefaultName : style.Name; }

// The legend as a PNG: the title, the ramp with round depths under it and
// the isobaths' interval, on a light card.
std::string LegendPng(const TSurfacePainter& painter, double isobathStep) {
  // A fixed card of 280×92 pixels with a ramp 252 pixels wide starting 14 pixels from the left.
  constexpr int32_t width = 280, height = 92, rampLeft = 14, rampWidth = 252, rampTop = 30, rampHeight = 14;
  const TCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_t* cr = cairo_create(surface.get());
  // White at 85% opacity behind everything.
  cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  SetPageFont(cr, 13, true);
  ShowTextAt(cr, "Глубина, м", rampLeft, 20, TTextAlign::Left);
  for (int32_t c = 0; c < rampWidth; ++c) {
    // Each one-pixel column takes the ramp colour at its centre: column 0 samples 0.5/252.
    SetSourceColor(cr, painter.Lookup().GetColorFromRange((c + 0.5) / rampWidth));
    cairo_rectangle(cr, rampLeft + c, rampTop, 1, rampHeight);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, rampLeft + 0.5, rampTop + 0.5, rampWidth - 1, rampHeight - 1);
  cairo_stroke(cr);
  // lo and hi order the ends, because the style may give a ramp whose start is deeper than its
  // end.
  const double lo = std::min(painter.Start(), painter.End()), hi = std::max(painter.Start(), painter.End());
  const double step = NiceStep((hi - lo) / 5);
  SetPageFont(cr, 11, false);
  // Ticks start at the first multiple of step not below lo. With lo 0.3, hi 7.8 and a step of 2,
  // they fall at 2, 4 and 6.
  for (auto k = static_cast<int64_t>(std::ceil(lo / step)); static_cast<double>(k) * step <= hi; ++k) {
    const double depth = static_cast<double>(k) * step;
    // Positions are measured from Start, so a reversed ramp puts its ticks right to left. With
    // Start 0, End 10 and a depth of 4, x is 14 + 0.4·252 = 114.8.
    const double x = rampLeft + (depth - painter.Start()) / (painter.End() - painter.Start()) * rampWidth;
    cairo_move_to(cr, x, rampTop + rampHeight);
    cairo_line_to(cr, x, rampTop + rampHeight + 4);
    cairo_stroke(cr);
    ShowTextAt(cr, DepthLabel(depth), x, rampTop + rampHeight + 16, TTextAlign::Centre);
  }
  ShowTextAt(cr, "изобаты через " + FloatToStr(isobathStep) + " м", rampLeft, height - 8, TTextAlign::Left);
  // Only the context is released here; the surface stays held for the PNG that follows.
  cairo_destroy(cr);
  std::string png;
  // A lambda without captures converts to Cairo's write function, and it appends each chunk to the
  // string passed as the closure.
  const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  if (cairo_surface_write_to_png_stream(surface.get(), append, &png) != CAIRO_STATUS_SUCCESS)
    throw EBaseError("Cairo cannot write the legend");
  return png;
}

void WriteMemFile(const std::string& memname, const std::string& bytes) {
  VSILFILE* file = VSIFOpenL(memname.c_str(), "wb");
  // The file is closed even when the write fell short, and only after that is the failure raised.
  const bool ok = file != nullptr && VSIFWriteL(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file != nullptr) VSIFCloseL(file);
  if (!ok) throw EBaseError("GDAL cannot hold \"" + memname + "\"");
}

// Every file of a zip archive in GDAL's memory, in the archive's order.
std::vector<std::string> ZipEntries(const std::string& zipname) {
  std::vector<std::string> files;
  // The recursive listing includes folders by their relative names, and the stat keeps regular
  // files only.
  char** list = VSIReadDirRecursive(("/vsizip/" + zipname).c_str());
  for (char** entry = list; entry != nullptr && *entry != nullptr; ++entry) {
    VSIStatBufL stat;
    const std::string name = *entry;
    if (VSIStatL(("/vsizip/" + zipname + "/" + name).c_str(), &stat) == 0 && VSI_ISREG(stat.st_mode))
      files.push_back(name);
  }
  CSLDestroy(list);
  return files;
}

std::string ReadMemFile(const std::string& name) {
  GByte* bytes = nullptr;
  vsi_l_offset length = 0;
  // A maximum size of −1 means no limit. The buffer is copied into the string and then freed.
  if (!VSIIngestFile(nullptr, name.c_str(), &bytes, &length, -1)) throw EBaseError("GDAL cannot read \"" + name + "\"");
  std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  VSIFree(bytes);
  return text;
}

// The archive a viewer opens: the map's own KML files first (doc.kml leads,
// as viewers take the first KML), then the extra files under their names.
void JoinKmz(const std::string& mapzip, const std::vector<std::pair<std::string, std::string>>& extras,
             const std::string& zipname, const TGdalSession& session) {
  void* zip = CPLCreateZip(zipname.c_str(), nullptr);
  if (zip == nullptr) session.Fail("GDAL cannot create the KMZ");
  bool ok = true;
  // After one failure the && stops the later zip calls, though each ReadMemFile for the remaining
  // entries still runs.
  const auto add = [&](const std::string& name, const std::string& bytes) {
    ok = ok && CPLCreateFileInZip(zip, name.c_str(), nullptr) == CE_None &&
         CPLWriteFileInZip(zip, bytes.data(), static_cast<int>(bytes.size())) == CE_None &&
         CPLCloseFileInZip(zip) == CE_None;
  };
  std::vector<std::string> own = ZipEntries(mapzip);
  // Moves doc.kml to the front and keeps the other entries in their order.
  std::stable_partition(own.begin(), own.end(), [](const std::string& name) { return name == "doc.kml"; });
  for (const std::string& name : own) add(name, ReadMemFile("/vsizip/" + mapzip + "/" + name));
  for (const auto& [name, source] : extras) add(name, ReadMemFile(source));
  // The archive is closed even after a failure, and the result of closing is folded into ok.
  ok = CPLCloseZip(zip) == CE_None && ok;
  // session.Failed also catches GDAL errors that were reported without a failing return value.
  if (!ok || session.Failed()) session.Fail("GDAL cannot write the KMZ");
}

// The map's KML by GDAL's LIBKML driver: a folder linking the surface's
// super-overlay and showing the legend, and a folder of isobaths named and
// styled by depth. LIBKML keeps each layer in layers/, so the links there are
// relative to that folder.
int32_t WriteMapKml(const TScanTrackData& data, const TTiledMapStyle& style, const std::string& memname,
                    const TGdalSession& session) {
  CPLStringList options;
  options.SetNameValue("NAME", MapName(style).c_str());
  GDALDatasetUniquePtr kml(GdalDriver("LIBKML").Create(memname.c_str(), 0, 0, 0, GDT_Unknown, options.List()));
  if (!kml) session.Fail("GDAL cannot create the map's KML");
  OGRSpatialReference wgs84 = Reference(4326);

  CPLStringList surfaceOptions;
  surfaceOptions.SetNameValue("NAME", "Глубины");
  surfaceOptions.SetNameValue("SO_HREF", "legend.png");
  surfaceOptions.SetNameValue("SO_NAME", "Легенда");
  // The SO_ options make LIBKML add a screen overlay showing legend.png, anchored by its corner 10
  // pixels from the screen's edges.
  for (const char* key : {"SO_OVERLAY_X", "SO_OVERLAY_Y"}) surfaceOptions.SetNameValue(key, "0");
  for (const char* key : {"SO_SCREEN_X", "SO_SCREEN_Y"}) surfaceOptions.SetNameValue(key, "10");
  for (const char* key : {"SO_SCREEN_XUNITS", "SO_SCREEN_YUNITS"}) surfaceOptions.SetNameValue(key, "pixels");
  OGRLayer* surface = kml->CreateLayer("surface", &wgs84, wkbUnknown, surfaceOptions.List());
  if (surface == nullptr) session.Fail("GDAL cannot create the map's KML");
  // A feature with a networklink field is written as a link. surface/doc.kml resolves under
  // layers/, where SaveSurfaceAsKmz puts the super-overlay's files.
  OGRFieldDefn nameField("name", OFTString), linkField("networklink", OFTString);
  bool ok = surface->CreateField(&nameField) == OGRERR_NONE && surface->CreateField(&linkField) == OGRERR_NONE;
  OGRFeature link(surface->GetLayerDefn());
  link.SetField("name", "Поверхность");
  link.SetField("networklink", "surface/doc.kml");
  ok = ok && surface->CreateFeature(&link) == OGRERR_NONE;

  CPLStringList isobathOptions;
  isobathOptions.SetNameValue("NAME", "Изобаты");
  OGRLayer* isobaths = kml->CreateLayer("isobaths", &wgs84, wkbLineString, isobathOptions.List());
  // If the isobath layer or its field cannot be made, no lines are written and the check after
  // closing fails.
  ok = ok && isobaths != nullptr && isobaths->CreateField(&nameField) == OGRERR_NONE;
  int32_t count = 0;
  if (ok)
    for (const TIsobathLine& line : ComputeIsobaths(*data.FModel, style.IsobathStep)) {
      OGRFeature feature(isobaths->GetLayerDefn());
      const std::string name = IsobathTrackName(line.Depth);
      feature.SetField("name", name.c_str());
      // Every fifth interval is an index line: depth 10 with a step of 2 gives 5, which is bold.
      const bool index = std::llround(line.Depth / style.IsobathStep) % 5 == 0;
      // An OGR style string with a 2-pixel pen for index lines and 1 pixel otherwise, and the
      // depth name as the label. The colour matches CIsobathColour.
      feature.SetStyleString((std::string("PEN(c:#1A1A1A,w:") + (index ? "2" : "1") + "px);LABEL(t:\"" + name + "\")").c_str());
      OGRLineString geometry;
      geometry.setNumPoints(static_cast<int>(line.Points.size()), FALSE);
      for (size_t k = 0; k < line.Points.size(); ++k) {
        double longitude, latitude;
        // Plane points become degrees through the frame's mean latitude, the same as for the
        // raster.
        PlaneToLongLat(data.FModelFrameAveLat, line.Points[k].x, line.Points[k].y, longitude, latitude);
        geometry.setPoint(static_cast<int>(k), longitude, latitude);
      }
      feature.SetGeometry(&geometry);
      if (isobaths->CreateFeature(&feature) != OGRERR_NONE) {
        ok = false;
        break;
      }
      ++count;
    }
  // Closing writes the KML, and some failures appear only then, so the check comes after the
  // reset.
  kml.reset();
  if (!ok || session.Failed()) session.Fail("GDAL cannot write the map's KML");
  return count;
}

// ---------------------------------------------------------------------------
// Web Mercator

double MercatorX(double longitude) { return CEarthRadius * longitude * std::numbers::pi / 180; }
// Spherical Mercator: latitude 0 gives 0, and the value grows without bound toward the poles.
double MercatorY(double latitude) {
  return CEarthRadius * std::log(std::tan(std::numbers::pi / 4 + latitude * std::numbers::pi / 360));
}
double LongitudeOfX(double x) { return x / CEarthRadius * 180 / std::numbers::pi; }
double LatitudeOfY(double y) { return std::atan(std::sinh(y / CEarthRadius)) * 180 / std::numbers::pi; }
// Metres per pixel of 256-pixel tiles: at zoom 0 one tile spans the whole circumference,
// 2π·6378137/256 ≈ 156543 m, and each zoom halves it.
double PixelMetres(int32_t zoom) { return 2 * std::numbers::pi * CEarthRadius / (256.0 * std::ldexp(1.0, zoom)); }

// The pixels of one zoom level that hold the shown squares.
struct TMercatorWindow {
  int32_t Zoom = 0;
  // Pixel indices across the whole world at this zoom, counted from the west edge (x −πR) and the
  // north edge (y +πR).
  int64_t Column0 = 0, Row0 = 0;
  int32_t Width = 0, Height = 0;
  double Resolution() const { return PixelMetres(Zoom); }
  double Left() const { return -std::numbers::pi * CEarthRadius + static_cast<double>(Column0) * Resolution(); }
  double Top() const { return std::numbers::pi * CEarthRadius - static_cast<double>(Row0) * Resolution(); }
};

TMercatorWindow MercatorWindow(const TMapBounds& bounds, int32_t zoom) {
  TMercatorWindow w;
  w.Zoom = zoom;
  const double res = w.Resolution(), half = std::numbers::pi * CEarthRadius;
  // Flooring the start and ceiling the end makes the window cover the bounds with whole pixels.
  w.Column0 = static_cast<int64_t>(std::floor((MercatorX(bounds.West) + half) / res));
  w.Row0 = static_cast<int64_t>(std::floor((half - MercatorY(bounds.North)) / res));
  const auto column1 = static_cast<int64_t>(std::ceil((MercatorX(bounds.East) + half) / res));
  const auto row1 = static_cast<int64_t>(std::ceil((half - MercatorY(bounds.South)) / res));
  // The cap keeps the size within int32_t at fine zooms. The caller's size check then steps the
  // zoom down.
  w.Width = static_cast<int32_t>(std::min<int64_t>(column1 - w.Column0, INT32_MAX));
  w.Height = static_cast<int32_t>(std::min<int64_t>(row1 - w.Row0, INT32_MAX));
  return w;
}

struct TPixel {
  double x = 0, y = 0;
};

// An isobath in the window's pixels.
struct TPixelLine {
  double Depth = 0;
  bool Index = false;  // every fifth interval, drawn bolder
  std::vector<TPixel> Points;
  // Starts at 0 for the first point.
  std::vector<double> Arc;  // length along the line up to each point
};

// A label's place: centre, angle and the box it keeps clear.
struct TPixelLabel {
  std::string Text;
  TPixel Centre;
  double Angle = 0;
  // The axis-aligned box around the rotated label's corners.
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TMercatorPainter {
public:
  // Holds references, so the window and the pixels must outlive the painter.
  TMercatorPainter(const TScanTrackData& data, const TMercatorWindow& window, std::vector<TArgb>& pixels)
      : FData(data), FWindow(window), FPixels(pixels) {}

  // Plane to degrees to Mercator metres to fractional window pixels. Pixel (0, 0) covers [0, 1) on
  // both axes.
  TPixel PixelOf(const TVect2d& plane) const {
    double longitude, latitude;
    PlaneToLongLat(FData.FModelFrameAveLat, plane.x, plane.y, longitude, latitude);
    return TPixel{(MercatorX(longitude) - FWindow.Left()) / FWindow.Resolution(),
                  (FWindow.Top() - MercatorY(latitude)) / FWindow.Resolution()};
  }

  // Reads FShown, so it gives answers only after DrawIsobaths has filled the mask.
  bool Shown(const TPixel& p) const {
    const auto x = static_cast<int64_t>(std::floor(p.x)), y = static_cast<int64_t>(std::floor(p.y));
    return x >= 0 && y >= 0 && x < FWindow.Width && y < FWindow.Height &&
           FShown[static_cast<size_t>(y) * static_cast<size_t>(FWindow.Width) + static_cast<size_t>(x)];
  }

  // Lines and labels over the painted surface, then every pixel it does not
  // show made transparent again: a line's or a label's edge never leaves it.
  void DrawIsobaths(double step) {
    FShown.resize(FPixels.size());
    // The mask is taken before anything is drawn: a pixel is shown where Paint gave it a colour.
    for (size_t k = 0; k < FPixels.size(); ++k) FShown[k] = FPixels[k] != 0;
    std::vector<TPixelLine> lines;
    for (const TIsobathLine& isobath : ComputeIsobaths(*FData.FModel, step)) {
      TPixelLine& line = lines.emplace_back();
      line.Depth = isobath.Depth;
      line.Index = std::llround(isobath.Depth / step) % 5 == 0;
      for (const TVect2d& p : isobath.Points) {
        const TPixel q = PixelOf(p);
        // Arc adds the pixel distance from the previous point, so Arc.back() is the line's length.
        line.Arc.push_back(line.Points.empty() ? 0 : line.Arc.back() + std::hypot(q.x - line.Points.back().x, q.y - line.Points.back().y));
        line.Points.push_back(q);
      }
    }
    // Cairo draws straight into FPixels. Each ARGB32 row is width·4 bytes, which matches the
    // vector's layout.
    const TCairoSurfacePtr surface(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(FPixels.data()), CAIRO_FORMAT_ARGB32, FWindow.Width, FWindow.Height,
        FWindow.Width * 4));
    cairo_t* cr = cairo_create(surface.get());
    SetSourceColor(cr, CIsobathColour);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Thin lines are stroked first and index lines second, so the bold ones lie on top. Each pass
    // strokes all its lines as one path.
    for (const bool index : {false, true}) {
      for (const TPixelLine& line : lines) {
        if (line.Index != index || line.Points.size() < 2) continue;
        cairo_move_to(cr, line.Points[0].x, line.Points[0].y);
        for (size_t k = 1; k < line.Points.size(); ++k) cairo_line_to(cr, line.Points[k].x, line.Points[k].y);
      }
      cairo_set_line_width(cr, index ? 2 : 1);
      cairo_stroke(cr);
    }
    // Labels are drawn after all lines, so their halos cover the lines beneath them.
    for (const TPixelLabel& label : PlaceLabels(cr, lines)) DrawLabel(cr, label);
    cairo_destroy(cr);
    // Restores transparency wherever the surface was not shown, cutting off line ends and label
    // edges that spill past it.
    for (size_t k = 0; k < FPixels.size(); ++k)
      if (!FShown[k]) FPixels[k] = 0;
  }

  int32_t Labels() const { return FLabels; }

private:
  // Labels where a line runs straight for a label's length, one about every
  // CLabelSpacing pixels, wholly over the surface and clear of each other.
  std::vector<TPixelLabel> PlaceLabels(cairo_t* cr, std::vector<TPixelLine>& lines) {
    // Index lines come first and then longer lines, so they get the first pick of places. The
    // caller's vector is reordered in place.
    std::stable_sort(lines.begin(), lines.end(), [](const TPixelLine& a, const TPixelLine& b) {
      return a.Index != b.Index ? a.Index : (a.Arc.empty() ? 0 : a.Arc.back()) > (b.Arc.empty() ? 0 : b.Arc.back());
    });
    std::vector<TPixelLabel> labels;
    SetPageFont(cr, CLabelSize, false);
    // The label box is the capital height plus 2 pixels on each side, and the width below gets the
    // same margin.
    const double height = CapitalHeight(cr) + 4;
    for (const TPixelLine& line : lines) {
      if (line.Points.size() < 2) continue;
      const std::string text = DepthLabel(line.Depth);
      const double width = TextWidth(cr, text) + 4, length = line.Arc.back();
      // The first place is 175 px along the line, or its middle if the line is shorter than 350
      // px, and the following places are 350 px apart while the label still ends before the line
      // does. For a 1000-pixel line with a 40-pixel label, labels may go at 175, 525 and 875.
      for (double s = std::min(CLabelSpacing / 2, length / 2); s + width / 2 <= length; s += CLabelSpacing) {
        // Skips a place whose label would start before the line; this happens with labels wider
        // than 350 px.
        if (s < width / 2) continue;
        const TPixel a = PointAt(line, s - width / 2), b = PointAt(line, s + width / 2);
        // The chord between the label's ends must be at least 95% of its width, so that the line
        // runs nearly straight under the text.
        if (std::hypot(b.x - a.x, b.y - a.y) < 0.95 * width) continue;
        double angle = std::atan2(b.y - a.y, b.x - a.x);
        // Folds the angle into [−π/2, π/2) so that text never reads upside down.
        if (angle >= std::numbers::pi / 2) angle -= std::numbers::pi;
        if (angle < -std::numbers::pi / 2) angle += std::numbers::pi;
        const TPixel centre = PointAt(line, s);
        const double c = std::cos(angle), sn = std::sin(angle);
        TPixelLabel label{text, centre, angle, INFINITY, INFINITY, -INFINITY, -INFINITY};
        bool inside = true;
        for (const double u : {-width / 2, width / 2})
          for (const double v : {-height / 2, height / 2}) {
            // Offsets (u, v) from the centre are rotated by the label's angle to give each corner.
            const TPixel corner{centre.x + u * c - v * sn, centre.y + u * sn + v * c};
            inside = inside && Shown(corner);
            label.Left = std::min(label.Left, corner.x), label.Right = std::max(label.Right, corner.x);
            label.Top = std::min(label.Top, corner.y), label.Bottom = std::max(label.Bottom, corner.y);
          }
        const bool clear = std::none_of(labels.begin(), labels.end(), [&](const TPixelLabel& o) {
          // A new box must keep 8 px from every box already placed, in x or in y.
          return label.Left < o.Right + 8 && o.Left < label.Right + 8 && label.Top < o.Bottom + 8 && o.Top < label.Bottom + 8;
        });
        if (inside && clear) labels.push_back(label);
      }
    }
    // Kept for Labels() after drawing.
    FLabels = static_cast<int32_t>(labels.size());
    return labels;
  }

  static void DrawLabel(cairo_t* cr, const TPixelLabel& label) {
    DrawHaloedLabel(cr, label.Text, label.Centre.x, label.Centre.y, label.Angle, CIsobathColour, 3);
  }

  const TScanTrackData& FData;
  const TMercatorWindow& FWindow;
  std::vector<TArgb>& FPixels;
  std::vector<uint8_t> FShown;
  int32_t FLabels = 0;
};

TMapBounds ShownBounds(const TScanTrackData& data, const TShownBox& box) {
  const TLinearTrianlesPlaneUnpackedModel& m = *data.FModel;
  TMapBounds bounds;
  // Row J1 gives the southern edge and row J0 the northern, matching the raster whose first row is
  // J0.
  PlaneToLongLat(data.FModelFrameAveLat, m.FPXBeg + box.I0 * m.FPSqLen, m.FPYBeg + box.J1 * m.FPSqLen, bounds.West,
                 bounds.South);
  PlaneToLongLat(data.FModelFrameAveLat, m.FPXBeg + box.I1 * m.FPSqLen, m.FPYBeg + box.J0 * m.FPSqLen, bounds.East,
                 bounds.North);
  return bounds;
}

// The least zoom level in the tiles' metadata, through SQLite itself.
void RecordMinZoom(const std::string& filename, int32_t zoom) {
  sqlite3* db = nullptr;
  // zoom is an integer, so the SQL text holds digits only.
  const std::string sql = "UPDATE metadata SET value = '" + std::to_string(zoom) + "' WHERE name = 'minzoom'";
  const bool ok = sqlite3_open_v2(filename.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  // The connection is closed whether or not opening or the update succeeded.
  sqlite3_close(db);
  if (!ok) throw EBaseError("Cannot record the least zoom level in the tiles");
}

void CheckName(const std::string& filename, const char* extension, const char* what) {
  if (LowerCaseExtension(filename) != extension)
    throw EBaseError("Cannot save " + std::string(what) + " as \"" + filename + "\": the file name must end in " +
                     extension);
}

}  // namespace

void CheckKmzFileName(const std::string& filename) { CheckName(filename, ".kmz", "the map for Google Earth"); }

void CheckMbtilesFileName(const std::string& filename) { CheckName(filename, ".mbtiles", "the map tiles"); }

TKmzSaved SaveSurfaceAsKmz(const TScanTrackData& data, const TTiledMapStyle& style, const std::string& filename) {
  CheckKmzFileName(filename);
  const TLinearTrianlesPlaneUnpackedModel& m = *data.FModel;
  CheckSurfaceToSave(m);
  CheckIsobathStep(style.IsobathStep);
  // Raises when no square is shown.
  const TShownBox box = ShownBox(m);
  TKmzSaved saved;
  saved.Width = box.I1 - box.I0;
  saved.Height = box.J1 - box.J0;
  // A surface 20000 squares wide is refused here rather than handed to GDAL.
  if (saved.Width > CMaxRasterSide || saved.Height > CMaxRasterSide)
    throw EBaseError("The surface is too large for a KMZ of one pixel per square: take a larger square");
  // One pixel per square, centred in it: in longitude and latitude the
  // program's frame is a plain scaling, so GDAL tiles it without warping.
  std::vector<double> columnX(static_cast<size_t>(saved.Width)), rowY(static_cast<size_t>(saved.Height));
  // Column c samples the centre of square I0 + c: FPXBeg + (I0 + c + 0.5)·FPSqLen.
  for (size_t c = 0; c < columnX.size(); ++c) columnX[c] = m.FPXBeg + (box.I0 + static_cast<double>(c) + 0.5) * m.FPSqLen;
  for (size_t r = 0; r < rowY.size(); ++r) rowY[r] = m.FPYBeg + (box.J0 + static_cast<double>(r) + 0.5) * m.FPSqLen;
  const TSurfacePainter painter(data, style);
  const std::vector<TArgb> pixels = painter.Paint(columnX, rowY);
  saved.Bounds = ShownBounds(data, box);
  const TMapBounds& b = saved.Bounds;
  // The origin is the north-west corner, and pixels are (East − West)/Width degrees wide. The
  // height is negative because rows run south.
  const double transform[6] = {b.West, (b.East - b.West) / saved.Width, 0, b.North, 0, (b.South - b.North) / saved.Height};

  const TGdalSession session;
  const TMemFolder folder;
  const GDALDatasetUniquePtr raster = RgbaDataset(pixels, saved.Width, saved.Height, transform, Reference(4326), session);
  CPLStringList options;
  options.SetNameValue("FORMAT", "PNG");
  options.SetNameValue("NAME", MapName(style).c_str());
  const std::string surfaceKmz = folder.File("surface.kmz");
  // The copy is closed at once by the temporary pointer, and success is judged by the session.
  GDALDatasetUniquePtr(GdalDriver("KMLSUPEROVERLAY").CreateCopy(surfaceKmz.c_str(), raster.get(), FALSE, options.List(),
                                                                  nullptr, nullptr));
  if (session.Failed()) session.Fail("GDAL cannot write the super-overlay");
  const std::string mapKmz = folder.File("map.kmz");
  // The .kmz name makes LIBKML write a zip archive, which ZipEntries then reads.
  saved.Isobaths = WriteMapKml(data, style, mapKmz, session);
  const std::string legend = folder.File("legend.png");
  WriteMemFile(legend, LegendPng(painter, style.IsobathStep));

  // The legend goes under layers/ because the overlay's href is relative to the folder where
  // LIBKML keeps the layer. The super-overlay's files go under layers/surface/ to meet the link to
  // surface/doc.kml.
  std::vector<std::pair<std::string, std::string>> extras{{"layers/legend.png", legend}};
  for (const std::string& name : ZipEntries(surfaceKmz))
    extras.emplace_back("layers/surface/" + name, "/vsizip/" + surfaceKmz + "/" + name);
  const std::string joined = folder.File("joined.kmz");
  JoinKmz(mapKmz, extras, joined, session);
  TMemFolder::SaveTo(joined, filename);
  return saved;
}

int32_t ZoomForResolution(double metres, double latitude) {
  // Metres per pixel at zoom 0 on this latitude, which is PixelMetres(0)·cos(latitude). The zoom
  // whose pixel best matches the square is log2 of this divided by the square's size, rounded.
  const double equatorial = PixelMetres(0) * std::cos(latitude * std::numbers::pi / 180);
  const double zoom = std::round(std::log2(equatorial / metres));
  // Square length 1 m at 60° gives 78271.5, log2 ≈ 16.26, so zoom 16. Zero or negative lengths
  // give a non-finite value and therefore zoom 0, and the result is clamped to 0..22.
  return static_cast<int32_t>(std::clamp(std::isfinite(zoom) ? zoom : 0.0, 0.0, static_cast<double>(CMaxZoom)));
}

TMbtilesSaved SaveSurfaceAsMbtiles(const TScanTrackData& data, const TTiledMapStyle& style, const std::string& filename,
                                   int32_t coarser) {
  CheckMbtilesFileName(filename);
  const TLinearTrianlesPlaneUnpackedModel& m = *data.FModel;
  CheckSurfaceToSave(m);
  CheckIsobathStep(style.IsobathStep);
  // Refused before any work starts.
  if (coarser < 0 || coarser > 10) throw EBaseError("The coarser zoom levels must number 0 to 10, not " + std::to_string(coarser));
  const TMapBounds shown = ShownBounds(data, ShownBox(m));
  // The zoom is set by the square's length at the middle latitude of the shown bounds.
  TMercatorWindow window = MercatorWindow(shown, ZoomForResolution(m.FPSqLen, (shown.North + shown.South) / 2));
  // Steps coarser until both sides are at most 16384, or until zoom 0.
  while (window.Zoom > 0 && (window.Width > CMaxRasterSide || window.Height > CMaxRasterSide))
    window = MercatorWindow(shown, window.Zoom - 1);

  std::vector<double> columnX(static_cast<size_t>(window.Width)), rowY(static_cast<size_t>(window.Height));
  // Each column's centre longitude is converted with latitude 0, since x depends only on longitude
  // here. Rows below are converted likewise with longitude 0, and unlike the columns they are not
  // evenly spaced in the plane.
  for (size_t c = 0; c < columnX.size(); ++c) {
    double y;
    LongLatToPlane(data.FModelFrameAveLat, LongitudeOfX(window.Left() + (static_cast<double>(c) + 0.5) * window.Resolution()),
                   0, columnX[c], y);
  }
  for (size_t r = 0; r < rowY.size(); ++r) {
    double x;
    LongLatToPlane(data.FModelFrameAveLat, 0, LatitudeOfY(window.Top() - (static_cast<double>(r) + 0.5) * window.Resolution()),
                   x, rowY[r]);
  }
  const TSurfacePainter painter(data, style);
  std::vector<TArgb> pixels = painter.Paint(columnX, rowY);
  // The isobaths and labels become part of the pixels before GDAL tiles them.
  TMercatorPainter(data, window, pixels).DrawIsobaths(style.IsobathStep);

  TMbtilesSaved saved;
  saved.MaxZoom = window.Zoom;
  // With zoom 3 and 5 coarser levels, the least zoom is 0.
  saved.MinZoom = std::max(0, window.Zoom - coarser);
  saved.Width = window.Width;
  saved.Height = window.Height;
  const double res = window.Resolution();
  // The bounds of the whole window pixels, which are slightly larger than the shown squares.
  saved.Bounds = TMapBounds{LongitudeOfX(window.Left()), LatitudeOfY(window.Top() - window.Height * res),
                            LongitudeOfX(window.Left() + window.Width * res), LatitudeOfY(window.Top())};
  const double transform[6] = {window.Left(), res, 0, window.Top(), 0, -res};

  const TGdalSession session;
  const GDALDatasetUniquePtr raster = RgbaDataset(pixels, window.Width, window.Height, transform, Reference(3857), session);
  CPLStringList options;
  options.SetNameValue("TILE_FORMAT", "PNG");
  options.SetNameValue("RESAMPLING", "NEAREST");  // the pixels are the tiles' own already
  options.SetNameValue("NAME", MapName(style).c_str());
  options.SetNameValue("DESCRIPTION", ("Глубины, изобаты через " + FloatToStr(style.IsobathStep) + " м").c_str());
  options.SetNameValue("TYPE", "overlay");
  std::vector<int> factors;
  // One factor per coarser level: zoom 17 with least zoom 14 gives 2, 4 and 8.
  for (int32_t level = 1; level <= window.Zoom - saved.MinZoom; ++level) factors.push_back(1 << level);
  // GDAL's MBTiles driver makes its database only on disk, under a name of
  // its own extension: in a folder of the system's, moved to the target whole.
  const TDiskFolder folder;
  const std::string tilesname = folder.File("map.mbtiles");
  GDALDatasetUniquePtr tiles(
      GdalDriver("MBTiles").CreateCopy(tilesname.c_str(), raster.get(), FALSE, options.List(), nullptr, nullptr));
  if (!tiles) session.Fail("GDAL cannot write the tiles");
  // The coarser levels are built on the dataset just made: on the file opened
  // anew GDAL stops at the level where the surface fits in one tile. Doing
  // so, GDAL 3.6 fails to record the new least zoom level (its SQL runs
  // without a connection) while the tiles come out complete: its messages
  // are left aside, and the level is recorded in the closed file.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  const bool built = factors.empty() || tiles->BuildOverviews("AVERAGE", static_cast<int>(factors.size()), factors.data(),
                                                              0, nullptr, nullptr, nullptr) == CE_None;
  // The file must be closed before SQLite opens it.
  tiles.reset();
  CPLPopErrorHandler();
  if (!built) session.Fail("GDAL cannot write the coarser zoom levels");
  RecordMinZoom(tilesname, saved.MinZoom);
  // The file is moved to the target only after the least zoom is recorded.
  TDiskFolder::SaveTo(tilesname, filename);
  return saved;
}
