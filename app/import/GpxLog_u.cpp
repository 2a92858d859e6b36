#include "GpxLog_u.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "IsoTime_u.h"
#include "LogSource_u.h"
#include "LogText_u.h"

namespace {

constexpr int64_t CBlock = int64_t(1) << 20;
// A time or a depth is short; longer text is not one, and is not kept.
constexpr size_t CMaxValueText = 64;

// The name without its namespace prefix.
std::string_view LocalName(const XML_Char* name) {
  const std::string_view full(name);
  const size_t colon = full.rfind(':');
  return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

void XMLCALL OnText(void* user, const XML_Char* text, int length);

class TGpxReader {
public:
  TGpxReader(TLogReadContext& context, XML_Parser parser)
      : FContext(context), FReport(context.Report), FParser(parser) {}

  void Start(const XML_Char* name, const XML_Char** attributes) {
    ++FLevel;
    const std::string_view local = LocalName(name);
    if (FPointLevel == 0) {
      if (local == "trk" || local == "rte") FContext.Out.StartTrack();
      if (local == "trkpt" || local == "rtept") StartPoint(attributes);
      return;
    }
    if (FCapture != cNone) return;
    if (local == "time" && FLevel == FPointLevel + 1)
      FCapture = cTime;
    else if (local == "depth" && !FHasDepth)
      FCapture = cDepth;
    if (FCapture != cNone) {
      FCaptureLevel = FLevel;
      FText.clear();
      // Only the text of a value is handed over: expat passes the rest by
      // without a call.
      XML_SetCharacterDataHandler(FParser, OnText);
    }
  }

  void End() {
    if (FCapture != cNone && FLevel == FCaptureLevel) EndCapture();
    if (FPointLevel != 0 && FLevel == FPointLevel) EndPoint();
    --FLevel;
  }

  void Text(const XML_Char* text, int length) {
    if (FText.size() + static_cast<size_t>(length) > CMaxValueText)
      FTextTooLong = true;
    else
      FText.append(text, static_cast<size_t>(length));
  }

private:
  enum TCapture { cNone, cTime, cDepth };

  void StartPoint(const XML_Char** attributes) {
    FPointLevel = FLevel;
    FLatitude = FLongitude = std::numeric_limits<double>::quiet_NaN();
    FTime = std::numeric_limits<double>::quiet_NaN();
    FHasDepth = false;
    FUnreadable = false;
    for (const XML_Char** a = attributes; a[0] && a[1]; a += 2) {
      const std::string_view attribute(a[0]);
      double* target = attribute == "lat" ? &FLatitude : attribute == "lon" ? &FLongitude : nullptr;
      if (target && !ParseLogNumber(a[1], *target)) FUnreadable = true;
    }
  }

  void EndCapture() {
    const bool readable = !FTextTooLong;
    FTextTooLong = false;
    if (FCapture == cTime) {
      if (readable) ParseIsoTime(FText, FTime);
    } else if (readable && ParseLogNumber(FText, FDepth)) {
      FHasDepth = true;
    } else if (!readable || StringFilled(FText)) {
      FUnreadable = true;
    }
    FCapture = cNone;
    XML_SetCharacterDataHandler(FParser, nullptr);
  }

  void EndPoint() {
    FPointLevel = 0;
    ++FReport.RecordsRead;
    if (FUnreadable)
      ++FReport.Skipped.Unreadable;
    else if (!FHasDepth)
      ++FReport.Skipped.NoDepth;
    else
      FContext.Out.Add(FLongitude, FLatitude, FDepth + FContext.Options.Draft, FTime);
  }

  TLogReadContext& FContext;
  TLogImportReport& FReport;
  const XML_Parser FParser;
  int FLevel = 0;       // depth of the element being read
  int FPointLevel = 0;  // that of the open point; 0: none
  double FLatitude = 0, FLongitude = 0, FDepth = 0, FTime = 0;
  bool FHasDepth = false;
  bool FUnreadable = false;
  TCapture FCapture = cNone;
  int FCaptureLevel = 0;
  std::string FText;
  bool FTextTooLong = false;
};

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  static_cast<TGpxReader*>(user)->Start(name, attributes);
}

void XMLCALL OnEnd(void* user, const XML_Char*) { static_cast<TGpxReader*>(user)->End(); }

void XMLCALL OnText(void* user, const XML_Char* text, int length) { static_cast<TGpxReader*>(user)->Text(text, length); }

class TExpatParser {
public:
  TExpatParser() : FParser(XML_ParserCreate(nullptr)) {
    if (!FParser) throw EOutOfMemory();
  }
  ~TExpatParser() { XML_ParserFree(FParser); }
  TExpatParser(const TExpatParser&) = delete;
  TExpatParser& operator=(const TExpatParser&) = delete;
  XML_Parser Get() const { return FParser; }

private:
  XML_Parser FParser;
};

}  // namespace

bool LooksLikeGpx(std::string_view head) { return head.find("<gpx") != std::string_view::npos; }

void ReadGpxLog(const TLogFile& file, TLogReadContext& context) {
  const TExpatParser parser;
  XML_Parser p = parser.Get();
  TGpxReader reader(context, p);
  XML_SetUserData(p, &reader);
  XML_SetElementHandler(p, OnStart, OnEnd);
  // A megabyte at a time; a small file needs a small buffer only.
  const auto block = static_cast<size_t>(std::clamp<int64_t>(file.Size() + 1, 4096, CBlock));
  int64_t position = 0;
  for (;;) {
    void* buffer = XML_GetBuffer(p, static_cast<int>(block));
    if (!buffer) throw EOutOfMemory();
    const size_t got = file.ReadAt(position, buffer, block);
    position += static_cast<int64_t>(got);
    if (XML_ParseBuffer(p, static_cast<int>(got), got == 0) == XML_STATUS_ERROR) {
      const int64_t at = XML_GetCurrentByteIndex(p);
      context.Report.Skipped.DamagedBytes += std::max<int64_t>(0, std::max(file.Size(), position) - std::max<int64_t>(at, 0));
      return;
    }
    if (got == 0 || context.Progress.At(position)) return;
  }
}
