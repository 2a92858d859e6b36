/*
 * Scratch places where a file is built whole before it replaces the user's. TMemFolder names a
 * distinct folder in GDAL's /vsimem, and TDiskFolder makes a real one with mkdtemp; each removes
 * its contents on destruction, so SaveTo must run while the folder object lives. TVectorFile
 * creates a driver's dataset with one WGS 84 layer and wraps an optional transaction.
 */
#include "GdalFiles_u.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <span>
#include <system_error>

#include <cpl_vsi.h>

#include "GdalSession_u.h"
#include "GeneralHelpers_u.h"

TMemFolder::TMemFolder() {
  // The atomic counter gives each instance a distinct path, even across threads, so two saves at
  // once never share files.
  static std::atomic<unsigned> counter{0};
  FPath = "/vsimem/lotvane_gis_" + std::to_string(counter++);
}

TMemFolder::~TMemFolder() { VSIRmdirRecursive(FPath.c_str()); }

void TMemFolder::SaveTo(const std::string& memname, const std::string& filename) {
  vsi_l_offset length = 0;
  // FALSE leaves the buffer owned by GDAL, so the bytes stay valid until the destructor removes
  // the folder.
  GByte* const bytes = VSIGetMemFileBuffer(memname.c_str(), &length, FALSE);
  if (bytes == nullptr) throw EBaseError("GDAL wrote no data for \"" + filename + "\"");
  ReplaceFileWith(filename, std::span<const uint8_t>(bytes, static_cast<size_t>(length)));
}

TDiskFolder::TDiskFolder() {
  std::string pattern = (std::filesystem::absolute(std::filesystem::temp_directory_path()) / "lotvane-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so pattern becomes the created folder's path.
  if (::mkdtemp(pattern.data()) == nullptr) throw MakeFCreateError(pattern, errno);
  FPath = pattern;
}

TDiskFolder::~TDiskFolder() {
  // Errors are ignored because a destructor must not throw.
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

void TDiskFolder::SaveTo(const std::string& name, const std::string& filename) {
  const int in = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw MakeFOpenError(name, errno);
  try {
    ReplaceFileBy(filename, [&](int out, const std::string&) {
      char buffer[1 << 16];
      for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        // A read interrupted by a signal is retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw EBaseError("Error reading file \"" + name + "\". " + std::generic_category().message(errno));
        if (got == 0) break;
        if (!WriteAll(out, buffer, static_cast<size_t>(got)))
          throw EWriteError("Error writing file \"" + filename + "\". " + std::generic_category().message(errno));
      }
    });
  } catch (...) {
    ::close(in);
    // The descriptor is already closed here, so a failed copy leaks none.
    throw;
  }
  ::close(in);
}

TVectorFile::TVectorFile(const char* drivername, const std::string& memname, const char* layername,
                         OGRwkbGeometryType type, const TGdalSession& session) {
  Dataset.reset(GdalDriver(drivername).Create(memname.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!Dataset) session.Fail(std::string("GDAL cannot create the ") + layername + " file");
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  // Keeps x as longitude and y as latitude, the order in which features set their points.
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  Layer = Dataset->CreateLayer(layername, &wgs84, type, nullptr);
  if (Layer == nullptr) session.Fail(std::string("GDAL cannot create the ") + layername + " layer");
}

void TVectorFile::Begin() {
  // Records whether a transaction really started, so End commits only then.
  Transaction = Dataset->TestCapability(ODsCTransactions) && Dataset->StartTransaction() == OGRERR_NONE;
}

bool TVectorFile::End(bool ok) {
  if (Transaction && ok) ok = Dataset->CommitTransaction() == OGRERR_NONE;
  // The dataset is closed whether or not the commit succeeded.
  Dataset.reset();
  return ok;
}

GDALDriver& GdalDriver(const char* drivername) {
  GDALDriver* const driver = GetGDALDriverManager()->GetDriverByName(drivername);
  if (driver == nullptr) throw EBaseError(std::string("GDAL has no ") + drivername + " driver");
  return *driver;
}
