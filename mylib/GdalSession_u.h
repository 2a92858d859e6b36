// GDAL set up once per process, and its messages during one operation
// collected instead of going to standard error, so that its first failure
// becomes the operation's error.
#pragma once

#include <string>

#include <cpl_error.h>

class TGdalSession {
public:
  TGdalSession();
  ~TGdalSession();
  TGdalSession(const TGdalSession&) = delete;
  TGdalSession& operator=(const TGdalSession&) = delete;

  // Raises EBaseError with GDAL's first failure, or with `what` when GDAL
  // reported none.
  [[noreturn]] void Fail(const std::string& what) const;
  bool Failed() const { return !FFailure.empty(); }

private:
  static void CPL_STDCALL Collect(CPLErr errclass, CPLErrorNum, const char* message);

  std::string FFailure;
};
