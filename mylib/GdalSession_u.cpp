/*
 * Registers GDAL's drivers once per process, then for each session's lifetime routes GDAL messages
 * to Collect, which keeps the first failure for Fail to raise.
 */
#include "GdalSession_u.h"

#include <mutex>

#include <gdal_priv.h>

#include "GeneralHelpers_u.h"

TGdalSession::TGdalSession() {
  static std::once_flag registered;
  std::call_once(registered, [] { GDALAllRegister(); });
  CPLPushErrorHandlerEx(&Collect, this);
}

TGdalSession::~TGdalSession() { CPLPopErrorHandler(); }

void TGdalSession::Fail(const std::string& what) const {
  throw EBaseError(FFailure.empty() ? what : "GDAL: " + FFailure);
}

void CPL_STDCALL TGdalSession::Collect(CPLErr errclass, CPLErrorNum, const char* message) {
  auto* self = static_cast<TGdalSession*>(CPLGetErrorHandlerUserData());
  // Warnings are dropped, and a later failure never overwrites the first one kept.
  if (errclass >= CE_Failure && self->FFailure.empty()) self->FFailure = message ? message : "unknown error";
}
