#include "GpxLog_u.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "IsoTime_u.h"
#include "LogSource_u.h"
#include "LogText_u.h"

// Expat reads every byte of a GPX file a few times over (its tokens, their
// names, the attributes, a hash of every name), which is most of an import's
// time. Most files repeat one shape of point, plain ASCII markup without
// entities, comments or sections, and such a point is read here directly:
// once expat has read up to the end of a point, the points that follow in
// that plain shape are read without it, and expat goes on from the first
// byte that is not one. What is left out is a whole, well-formed element in
// the content of the same parent, so expat judges the rest of the file as
// before, and the points give the same events (the reader below) either way.

namespace {

constexpr int64_t CBlock = int64_t(1) << 20;
// A time or a depth is short; longer text is not one, and is not kept.
constexpr size_t CMaxValueText = 64;

// The name without its namespace prefix.
std::string_view LocalName(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool IsPointName(std::string_view local) { return local == "trkpt" || local == "rtept"; }

// What the points of a file give, from the events of its elements, whoever
// reads them. `forEachAttribute(f)` calls f(name, value) for every attribute.
class TGpxReader {
public:
  explicit TGpxReader(TLogReadContext& context) : FContext(context), FReport(context.Report) {}

  template <class TForEachAttribute>
  void Start(std::string_view name, const TForEachAttribute& forEachAttribute) {
    ++FLevel;
    const std::string_view local = LocalName(name);
    if (FPointLevel == 0) {
      if (local == "trk" || local == "rte") FContext.Out.StartTrack();
      if (IsPointName(local)) StartPoint(forEachAttribute);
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
    }
  }

  // True when the element ended was a point.
  bool End() {
    if (FCapture != cNone && FLevel == FCaptureLevel) EndCapture();
    const bool point = FPointLevel != 0 && FLevel == FPointLevel;
    if (point) EndPoint();
    --FLevel;
    return point;
  }

  void Text(std::string_view text) {
    if (FText.size() + text.size() > CMaxValueText)
      FTextTooLong = true;
    else
      FText.append(text);
  }

  // Only the text of a value is wanted.
  bool Capturing() const { return FCapture != cNone; }

private:
  enum TCapture { cNone, cTime, cDepth };

  template <class TForEachAttribute>
  void StartPoint(const TForEachAttribute& forEachAttribute) {
    FPointLevel = FLevel;
    FLatitude = FLongitude = std::numeric_limits<double>::quiet_NaN();
    FTime = std::numeric_limits<double>::quiet_NaN();
    FHasDepth = false;
    FUnreadable = false;
    forEachAttribute([this](std::string_view attribute, std::string_view value) {
      double* target = attribute == "lat" ? &FLatitude : attribute == "lon" ? &FLongitude : nullptr;
      if (target && !ParseLogNumber(value, *target)) FUnreadable = true;
    });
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

// ---------------------------------------------------------------------------
// Points in the plain shape.

// The characters of the plain shape, by kind: a table, as they are asked
// about for every byte of a point.
enum TCharKind : uint8_t { ckNameStart = 1, ckName = 2, ckBlank = 4, ckText = 8, ckValue = 16 };

constexpr std::array<uint8_t, 256> CCharKinds = [] {
  std::array<uint8_t, 256> kinds{};
  for (int c = 0x20; c <= 0x7E; ++c) kinds[c] = ckText | ckValue;
  // Printable ASCII and line ends in text, without the markup of references
  // and sections; in values no blank but the space, which expat would turn
  // into spaces, and the quotes are told apart where they are read.
  for (const char c : {'<', '&'}) kinds[static_cast<uint8_t>(c)] = 0;
  kinds[']'] = ckValue;
  for (const char c : {'\t', '\n', '\r'}) kinds[static_cast<uint8_t>(c)] = ckText | ckBlank;
  kinds[' '] |= ckBlank;
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') kinds[c] |= ckNameStart | ckName;
    if ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':') kinds[c] |= ckName;
  }
  return kinds;
}();

bool Is(char c, TCharKind kind) { return (CCharKinds[static_cast<uint8_t>(c)] & kind) != 0; }
bool IsBlank(char c) { return Is(c, ckBlank); }

enum TPlainResult { prPoint, prOther, prNotPlain, prNeedMore };

struct TPlainAttribute {
  std::string_view Name, Value;
};

struct TPlainEvent {
  enum TKind : uint8_t { eStart, eEnd, eText };
  TKind Kind;
  std::string_view Text;   // the name of a start, the characters of a text
  size_t FirstAttribute;   // a start's attributes in the scanner's list
  size_t AttributeCount;
};

// Reads one point element in the plain shape: names of ASCII letters,
// digits and "_-.:", attributes in quotes of printable ASCII, text of
// printable ASCII and line ends, elements nested up to CMaxDepth; no
// references, comments, sections, instructions, "]" or duplicate attributes.
// Anything else is left to expat.
class TPlainPointScanner {
public:
  // The point at the start of `bytes`: prPoint and its length in `consumed`;
  // prOther when they do not start with a point's start tag; prNeedMore when
  // they end inside the point.
  TPlainResult Scan(std::string_view bytes, size_t& consumed) {
    FEvents.clear();
    FAttributes.clear();
    FStart = FPos = bytes.data();
    FEnd = FStart + bytes.size();
    if (const TPlainResult r = PointName(); r != prPoint) return r;
    std::string_view open[CMaxDepth];
    size_t depth = 0;
    do {
      std::string_view name;
      bool empty = false;
      if (const TPlainResult r = StartTag(name, empty); r != prPoint) return r;
      if (empty)
        FEvents.push_back({TPlainEvent::eEnd, {}, 0, 0});
      else if (depth == CMaxDepth)
        return prNotPlain;
      else
        open[depth++] = name;
      // The content up to a child's start tag, or to the end of the element and its parents.
      while (depth > 0) {
        const char* const text = FPos;
        while (FPos < FEnd && Is(*FPos, ckText)) ++FPos;
        if (FEnd - FPos < 2) return prNeedMore;
        if (*FPos != '<') return prNotPlain;
        if (FPos > text) FEvents.push_back({TPlainEvent::eText, std::string_view(text, static_cast<size_t>(FPos - text)), 0, 0});
        if (FPos[1] != '/') break;
        FPos += 2;
        if (const TPlainResult r = EndTag(open[depth - 1]); r != prPoint) return r;
        FEvents.push_back({TPlainEvent::eEnd, {}, 0, 0});
        --depth;
      }
    } while (depth > 0);
    consumed = static_cast<size_t>(FPos - FStart);
    return prPoint;
  }

  const std::vector<TPlainEvent>& Events() const { return FEvents; }
  const TPlainAttribute* AttributesOf(const TPlainEvent& start) const { return FAttributes.data() + start.FirstAttribute; }

private:
  static constexpr size_t CMaxDepth = 16;
  static constexpr size_t CMaxAttributes = 16;

  // Whether the bytes start with the start tag of a point, without reading it.
  TPlainResult PointName() {
    if (FEnd - FPos < 2) return prNeedMore;
    if (FPos[0] != '<') return prOther;
    ++FPos;
    std::string_view name;
    const TPlainResult r = Name(name);
    FPos = FStart;
    if (r == prNeedMore) return r;
    return r == prPoint && IsPointName(LocalName(name)) ? prPoint : prOther;
  }

  TPlainResult Name(std::string_view& name) {
    const char* const start = FPos;
    if (FPos == FEnd) return prNeedMore;
    if (!Is(*FPos, ckNameStart)) return prNotPlain;
    while (++FPos < FEnd && Is(*FPos, ckName)) {}
    if (FPos == FEnd) return prNeedMore;
    name = std::string_view(start, static_cast<size_t>(FPos - start));
    return prPoint;
  }

  void SkipBlanks() {
    while (FPos < FEnd && IsBlank(*FPos)) ++FPos;
  }

  TPlainResult StartTag(std::string_view& name, bool& empty) {
    ++FPos;  // the "<" before it was seen
    if (const TPlainResult r = Name(name); r != prPoint) return r;
    const size_t first = FAttributes.size();
    for (;;) {
      const char* const blanks = FPos;
      SkipBlanks();
      if (FPos == FEnd) return prNeedMore;
      if (*FPos == '>' || *FPos == '/') break;
      if (FPos == blanks || FAttributes.size() - first == CMaxAttributes) return prNotPlain;
      TPlainAttribute attribute;
      if (const TPlainResult r = Attribute(attribute); r != prPoint) return r;
      for (size_t a = first; a < FAttributes.size(); ++a)
        if (FAttributes[a].Name == attribute.Name) return prNotPlain;
      FAttributes.push_back(attribute);
    }
    empty = *FPos == '/';
    if (empty && ++FPos == FEnd) return prNeedMore;
    if (*FPos != '>') return prNotPlain;
    ++FPos;
    FEvents.push_back({TPlainEvent::eStart, name, first, FAttributes.size() - first});
    return prPoint;
  }

  TPlainResult Attribute(TPlainAttribute& attribute) {
    if (const TPlainResult r = Name(attribute.Name); r != prPoint) return r;
    SkipBlanks();
    if (FPos == FEnd) return prNeedMore;
    if (*FPos != '=') return prNotPlain;
    ++FPos;
    SkipBlanks();
    if (FPos == FEnd) return prNeedMore;
    const char quote = *FPos;
    if (quote != '"' && quote != '\'') return prNotPlain;
    const char* const value = ++FPos;
    while (FPos < FEnd && Is(*FPos, ckValue) && *FPos != quote) ++FPos;
    if (FPos == FEnd) return prNeedMore;
    if (*FPos != quote) return prNotPlain;
    attribute.Value = std::string_view(value, static_cast<size_t>(FPos - value));
    ++FPos;
    return prPoint;
  }

  // After its "</".
  TPlainResult EndTag(std::string_view open) {
    std::string_view name;
    if (const TPlainResult r = Name(name); r != prPoint) return r;
    if (name != open) return prNotPlain;
    SkipBlanks();
    if (FPos == FEnd) return prNeedMore;
    if (*FPos != '>') return prNotPlain;
    ++FPos;
    return prPoint;
  }

  std::vector<TPlainEvent> FEvents;
  std::vector<TPlainAttribute> FAttributes;
  const char* FStart = nullptr;
  const char* FPos = nullptr;
  const char* FEnd = nullptr;
};

// Text as expat hands it over: a CR LF or a lone CR is one LF.
std::string_view WithXmlLineEnds(std::string_view text, std::string& scratch) {
  if (text.find('\r') == std::string_view::npos) return text;
  scratch.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      scratch += text[i];
      continue;
    }
    scratch += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return scratch;
}

void ReplayPoint(const TPlainPointScanner& scanner, TGpxReader& reader, std::string& scratch) {
  for (const TPlainEvent& event : scanner.Events()) {
    switch (event.Kind) {
      case TPlainEvent::eStart: {
        const TPlainAttribute* const attributes = scanner.AttributesOf(event);
        reader.Start(event.Text, [&](const auto& f) {
          for (size_t a = 0; a < event.AttributeCount; ++a) f(attributes[a].Name, attributes[a].Value);
        });
        break;
      }
      case TPlainEvent::eEnd: reader.End(); break;
      case TPlainEvent::eText:
        if (reader.Capturing()) reader.Text(WithXmlLineEnds(event.Text, scratch));
        break;
    }
  }
}

// The end of the next end tag of a point in `bytes` (its offset after the
// ">"), or npos. It may lie in a comment or a section: only expat tells.
size_t NextPointEnd(std::string_view bytes) {
  for (size_t at = bytes.find("</"); at != std::string_view::npos; at = bytes.find("</", at + 2)) {
    size_t end = at + 2;
    while (end < bytes.size() && Is(bytes[end], ckName)) ++end;
    if (!IsPointName(LocalName(bytes.substr(at + 2, end - at - 2)))) continue;
    while (end < bytes.size() && IsBlank(bytes[end])) ++end;
    if (end < bytes.size() && bytes[end] == '>') return end + 1;
  }
  return std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Expat.

class TExpatGpx {
public:
  explicit TExpatGpx(TGpxReader& reader) : FParser(XML_ParserCreate(nullptr)), FReader(reader) {
    if (!FParser) throw EOutOfMemory();
    XML_SetUserData(FParser, this);
    XML_SetElementHandler(FParser, OnStart, OnEnd);
    XML_SetStartDoctypeDeclHandler(FParser, OnDoctype);
  }
  ~TExpatGpx() { XML_ParserFree(FParser); }
  TExpatGpx(const TExpatGpx&) = delete;
  TExpatGpx& operator=(const TExpatGpx&) = delete;

  // False at an XML error.
  bool Parse(std::string_view bytes, bool last) {
    FFed += static_cast<int64_t>(bytes.size());
    return XML_Parse(FParser, bytes.data(), static_cast<int>(bytes.size()), last) != XML_STATUS_ERROR;
  }
  // Where the error is among the bytes parsed.
  int64_t ErrorIndex() const { return std::max<int64_t>(XML_GetCurrentByteIndex(FParser), 0); }
  // The bytes parsed so far end with the end tag of a point, and expat holds
  // none back; a file with a DTD, which could give attributes defaults or
  // other types, is left to expat whole.
  bool AtPointEnd() const { return FPointEnd == FFed && !FDoctype; }

private:
  static void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto& self = *static_cast<TExpatGpx*>(user);
    self.FReader.Start(name, [attributes](const auto& f) {
      for (const XML_Char** a = attributes; a[0] && a[1]; a += 2) f(a[0], a[1]);
    });
    // Only the text of a value is handed over: expat passes the rest by without a call.
    XML_SetCharacterDataHandler(self.FParser, self.FReader.Capturing() ? OnText : nullptr);
  }

  static void XMLCALL OnEnd(void* user, const XML_Char*) {
    auto& self = *static_cast<TExpatGpx*>(user);
    if (self.FReader.End())
      self.FPointEnd = XML_GetCurrentByteIndex(self.FParser) + XML_GetCurrentByteCount(self.FParser);
    XML_SetCharacterDataHandler(self.FParser, self.FReader.Capturing() ? OnText : nullptr);
  }

  static void XMLCALL OnText(void* user, const XML_Char* text, int length) {
    static_cast<TExpatGpx*>(user)->FReader.Text(std::string_view(text, static_cast<size_t>(length)));
  }

  static void XMLCALL OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<TExpatGpx*>(user)->FDoctype = true;
  }

  const XML_Parser FParser;
  TGpxReader& FReader;
  int64_t FFed = 0;       // bytes handed to expat
  int64_t FPointEnd = -1;  // where in them the last point it read ended
  bool FDoctype = false;
};

// The file a block at a time in a buffer of our own, from which the bytes
// read and not yet taken are handed out.
class TGpxBytes {
public:
  explicit TGpxBytes(const TLogFile& file)
      // A megabyte at a time; a small file needs a small buffer only.
      : FFile(file), FBuffer(static_cast<size_t>(std::clamp<int64_t>(file.Size() + 1, 4096, CBlock))) {}

  std::string_view Pending() const { return std::string_view(FBuffer.data() + FBegin, FEnd - FBegin); }
  void Take(size_t count) { FBegin += count; }
  // Reads on behind the pending bytes; false when nothing more came (the
  // end of the file, or no room left beside them).
  bool ReadMore() {
    std::memmove(FBuffer.data(), FBuffer.data() + FBegin, FEnd - FBegin);
    FEnd -= FBegin;
    FBegin = 0;
    const size_t got = FFile.ReadAt(FRead, FBuffer.data() + FEnd, FBuffer.size() - FEnd);
    FRead += static_cast<int64_t>(got);
    FEnd += got;
    return got > 0;
  }
  // Bytes of the file read so far.
  int64_t Read() const { return FRead; }

private:
  const TLogFile& FFile;
  std::vector<char> FBuffer;
  size_t FBegin = 0, FEnd = 0;  // the pending bytes in FBuffer
  int64_t FRead = 0;
};

// Takes the plain points at the start of the pending bytes, each with the
// blanks before it; blanks before anything else are left to expat, which
// tells an error after them where it told it before. prNeedMore when the
// bytes ran out, prOther or prNotPlain for what stopped the points.
TPlainResult ReadPlainPoints(TGpxBytes& bytes, TPlainPointScanner& scanner, TGpxReader& reader, std::string& scratch,
                             int64_t& taken) {
  for (;;) {
    const std::string_view pending = bytes.Pending();
    size_t blanks = 0;
    while (blanks < pending.size() && IsBlank(pending[blanks])) ++blanks;
    size_t consumed = 0;
    const TPlainResult r = scanner.Scan(pending.substr(blanks), consumed);
    if (r != prPoint) return r;
    ReplayPoint(scanner, reader, scratch);
    bytes.Take(blanks + consumed);
    taken += static_cast<int64_t>(blanks + consumed);
  }
}

}  // namespace

bool LooksLikeGpx(std::string_view head) { return head.find("<gpx") != std::string_view::npos; }

void ReadGpxLog(const TLogFile& file, TLogReadContext& context) {
  TGpxReader reader(context);
  TExpatGpx expat(reader);
  TPlainPointScanner scanner;
  TGpxBytes bytes(file);
  std::string scratch;
  int64_t taken = 0;       // bytes read without expat
  bool plain = false;      // expat stands at the end of a point
  bool seekPlain = true;   // a plain point may follow the next point expat reads
  const auto damaged = [&] {
    const int64_t at = expat.ErrorIndex() + taken;
    context.Report.Skipped.DamagedBytes += std::max<int64_t>(0, std::max(file.Size(), bytes.Read()) - at);
  };
  for (;;) {
    if (bytes.Pending().empty()) {
      if (!bytes.ReadMore()) break;
      seekPlain = true;
      if (context.Progress.At(bytes.Read())) return;
    }
    if (plain) {
      const TPlainResult r = ReadPlainPoints(bytes, scanner, reader, scratch, taken);
      if (r == prNeedMore && bytes.ReadMore()) {
        if (context.Progress.At(bytes.Read())) return;
        continue;
      }
      plain = false;
      // A point that is not plain is likely followed by more of its kind:
      // the rest of the block goes to expat at once.
      seekPlain = r != prNotPlain;
    }
    const std::string_view pending = bytes.Pending();
    const size_t pointEnd = seekPlain ? NextPointEnd(pending) : std::string_view::npos;
    const std::string_view chunk = pointEnd == std::string_view::npos ? pending : pending.substr(0, pointEnd);
    if (!expat.Parse(chunk, false)) return damaged();
    bytes.Take(chunk.size());
    plain = expat.AtPointEnd();
  }
  if (!expat.Parse({}, true)) damaged();
}
