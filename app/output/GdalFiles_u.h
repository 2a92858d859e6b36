// Files that GDAL writes are made whole in its in-memory file system (or, for
// writers that work only on disk, in a temporary folder) and put in place at
// once, so that a failure leaves the user's file as it was.
#pragma once

#include <string>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

class TGdalSession;

class TMemFolder {
public:
  TMemFolder();
  ~TMemFolder();
  TMemFolder(const TMemFolder&) = delete;
  TMemFolder& operator=(const TMemFolder&) = delete;

  // The in-memory name of a file in this folder.
  std::string File(const std::string& name) const { return FPath + "/" + name; }

  // Writes the in-memory file to `filename`, complete or not at all. Raises
  // EBaseError when GDAL wrote nothing, EFCreateError or EWriteError.
  static void SaveTo(const std::string& memname, const std::string& filename);

private:
  std::string FPath;
};

// A new folder of the system's temporary files, removed with everything in
// it: for writers that make their files only on disk (GDAL's MBTiles driver,
// mkgmap).
class TDiskFolder {
public:
  TDiskFolder();
  ~TDiskFolder();
  TDiskFolder(const TDiskFolder&) = delete;
  TDiskFolder& operator=(const TDiskFolder&) = delete;

  // The folder's absolute path, and the path of a file in it.
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + "/" + name; }

  // Copies the file `name` to `filename`, complete or not at all. Raises
  // EFOpenError, EFCreateError or EWriteError.
  static void SaveTo(const std::string& name, const std::string& filename);

private:
  std::string FPath;
};

// A new vector file of GDAL's driver in memory, with one layer of `type` in
// longitude and latitude (EPSG:4326). Raises EBaseError with GDAL's reason.
struct TVectorFile {
  GDALDatasetUniquePtr Dataset;
  OGRLayer* Layer = nullptr;
  bool Transaction = false;

  TVectorFile(const char* drivername, const std::string& memname, const char* layername, OGRwkbGeometryType type,
              const TGdalSession& session);
  // One transaction for all features: a GeoPackage otherwise commits each one.
  void Begin();
  // Commits and closes; false when either failed.
  bool End(bool ok);
};

// The driver of that name; raises EBaseError when this GDAL has none.
GDALDriver& GdalDriver(const char* drivername);
