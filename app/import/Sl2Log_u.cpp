#include "Sl2Log_u.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "LogSource_u.h"

namespace {

// Where a frame header keeps what the reader takes.
struct TSlLayout {
  int64_t Header;  // bytes of a frame header
  size_t Size;     // u16: bytes of the whole frame; the next one follows it
  size_t Channel;  // u16: 0 primary, 1 secondary, 2 down imaging, 3 to 5 side imaging
  size_t Ping;     // u32: shared by the frames of one ping on every channel
  size_t Depth;    // f32: feet
  size_t X;        // i32: spherical Mercator metres east
  size_t Y;        // i32: spherical Mercator metres north
  size_t Millis;   // i32: milliseconds of the log's clock, negative at the start of some logs
  size_t UnixTime; // u32: seconds since 1970 in the first frame of many logs
};

constexpr TSlLayout CSl2Layout{144, 28, 32, 36, 64, 108, 112, 140, 60};
constexpr TSlLayout CSl3Layout{168, 8, 12, 16, 48, 92, 96, 124, 40};

constexpr int64_t CFileHeader = 8;
// The radius of the logs' Mercator projection (the polar one).
constexpr double CMercatorRadius = 6356752.3142;
// A clock value counts as a date only between 2000 and 2100.
constexpr uint32_t CFirstPlausibleTime = 946684800;
constexpr uint32_t CLastPlausibleTime = 4102444800u;
constexpr uint16_t CLowestSideImaging = 3;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

float F32(const uint8_t* p) {
  const uint32_t bits = U32(p);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The frames of a file in order. A frame is good when its own-offset field
// holds its place in the file and its size lies between the header's and the
// end of the file; anything else is damage, passed over to the next place
// whose own-offset field matches.
class TFrameWalker {
public:
  TFrameWalker(TFileWindow& window, int64_t filesize, const TSlLayout& layout)
      : FWindow(window), FSize(filesize), FLayout(layout) {}

  // The next good frame's header and its place; nullptr at the end.
  const uint8_t* Next(int64_t& place) {
    while (FPos < FSize) {
      const uint8_t* header = FWindow.Bytes(FPos, static_cast<size_t>(FLayout.Header));
      if (header && OwnOffsetAt(header, FPos)) {
        const int64_t size = U16(header + FLayout.Size);
        if (size >= FLayout.Header && size <= FSize - FPos) {
          place = FPos;
          FPos += size;
          return header;
        }
      }
      const int64_t next = NextMarker(FPos + 1);
      if (next < 0) {
        FinishAtDamage();
        return nullptr;
      }
      DamagedBytes += next - FPos;
      FPos = next;
    }
    return nullptr;
  }

  int64_t DamagedBytes = 0;
  int64_t TruncatedFrames = 0;

private:
  static bool OwnOffsetAt(const uint8_t* p, int64_t place) { return U32(p) == static_cast<uint32_t>(place); }

  // The rest of the file holds no further frame: a frame that starts here
  // and is cut by the end is a truncated last frame, anything else damage.
  void FinishAtDamage() {
    const uint8_t* own = FWindow.Bytes(FPos, 4);
    if (own && OwnOffsetAt(own, FPos))
      ++TruncatedFrames;
    else
      DamagedBytes += FSize - FPos;
    FPos = FSize;
  }

  // The first place from `from` on whose own-offset field matches; -1: none.
  int64_t NextMarker(int64_t from) {
    for (int64_t q = from; q <= FSize - 4;) {
      size_t available = 0;
      const uint8_t* p = FWindow.Span(q, 4, available);
      if (!p) return -1;
      const size_t places = available - 3;
      for (size_t i = 0; i < places; ++i)
        if (OwnOffsetAt(p + i, q + static_cast<int64_t>(i))) return q + static_cast<int64_t>(i);
      q += static_cast<int64_t>(places);
    }
    return -1;
  }

  TFileWindow& FWindow;
  const int64_t FSize;
  const TSlLayout& FLayout;
  int64_t FPos = CFileHeader;
};

constexpr int32_t CReadChannels = 3;  // 0 primary, 1 secondary, 2 down imaging; the rest side imaging

// What the frames of one channel gave.
struct TChannelTally {
  int64_t Frames = 0;
  int64_t Repeats = 0;
  int64_t NoPosition = 0;
  int64_t NoDepth = 0;
  int64_t Soundings = 0;
  bool HasPing = false;
  uint32_t LastPing = 0;
};

// One pass over the frames: the channels' tallies, and which channel's
// soundings were appended.
struct TSlPass {
  TChannelTally Tally[CReadChannels];
  int64_t SideImaging = 0;
  int32_t Appended = -1;
  bool Stopped = false;
};

double MercatorLongitude(int32_t x) { return x / CMercatorRadius * (180 / std::numbers::pi); }

double MercatorLatitude(int32_t y) {
  return (2 * std::atan(std::exp(y / CMercatorRadius)) - std::numbers::pi / 2) * (180 / std::numbers::pi);
}

// Appends the soundings of channel `fixed`, or with -1 those of the best
// channel seen so far (what another gave is taken back when a better one
// shows up), and tallies every channel for the choice after the pass.
TSlPass ReadSlFrames(const TLogFile& file, const TSlLayout& layout, TLogReadContext& context, int32_t fixed) {
  TLogImportReport& report = context.Report;
  const double draft = context.Options.Draft;
  TFileWindow window(file);
  TFrameWalker frames(window, file.Size(), layout);

  // Times run from the first frame's date and clock; without a plausible
  // date the soundings have no time.
  bool first = true;
  double baseTime = std::numeric_limits<double>::quiet_NaN();
  uint32_t baseMillis = 0;

  TSlPass pass;
  pass.Appended = fixed;
  int64_t place = 0;
  while (const uint8_t* header = frames.Next(place)) {
    ++report.RecordsRead;
    if (context.Progress.At(place)) {
      pass.Stopped = true;
      return pass;
    }
    if (first) {
      first = false;
      const uint32_t date = U32(header + layout.UnixTime);
      baseMillis = U32(header + layout.Millis);
      if (date >= CFirstPlausibleTime && date < CLastPlausibleTime) baseTime = date;
    }
    const uint16_t channel = U16(header + layout.Channel);
    if (channel >= CReadChannels) {
      ++pass.SideImaging;
      continue;
    }
    if (fixed < 0 && (pass.Appended < 0 || channel < pass.Appended)) {
      context.Out.Restart();
      pass.Appended = channel;
    }
    TChannelTally& tally = pass.Tally[channel];
    ++tally.Frames;
    const uint32_t ping = U32(header + layout.Ping);
    if (tally.HasPing && ping == tally.LastPing) {
      ++tally.Repeats;
      continue;
    }
    tally.HasPing = true;
    tally.LastPing = ping;
    const int32_t x = I32(header + layout.X);
    const int32_t y = I32(header + layout.Y);
    if (x == 0 && y == 0) {
      ++tally.NoPosition;
      continue;
    }
    const float depthFeet = F32(header + layout.Depth);
    if (!(std::isfinite(depthFeet) && depthFeet > 0)) {
      ++tally.NoDepth;
      continue;
    }
    const double longitude = MercatorLongitude(x);
    const double latitude = MercatorLatitude(y);
    tally.Soundings += IsPosition(longitude, latitude);
    if (channel != pass.Appended) continue;
    // The difference modulo 2^32: right for a clock that starts negative and
    // for one that passes 2^31, within the 24 days no log lasts.
    const double millis = static_cast<int32_t>(U32(header + layout.Millis) - baseMillis);
    context.Out.Add(longitude, latitude, depthFeet * CMetresPerFoot + draft, baseTime + millis / 1000);
  }
  report.Skipped.DamagedBytes += frames.DamagedBytes;
  report.Skipped.TruncatedFrames += frames.TruncatedFrames;
  return pass;
}

// The frames the pass did not append, by reason.
void CountSkipped(const TSlPass& pass, TLogImportReport& report) {
  report.Skipped.OtherChannels += pass.SideImaging;
  for (int32_t channel = 0; channel < CReadChannels; ++channel) {
    const TChannelTally& tally = pass.Tally[channel];
    if (channel != pass.Appended) {
      report.Skipped.OtherChannels += tally.Frames;
      continue;
    }
    report.Skipped.OtherChannels += tally.Repeats;
    report.Skipped.NoPosition += tally.NoPosition;
    report.Skipped.NoDepth += tally.NoDepth;
  }
}

}  // namespace

TLogFormat SlFormatOfHead(std::string_view head, std::string_view extension) {
  if (head.size() < static_cast<size_t>(CFileHeader)) return lfUnknown;
  const auto* bytes = reinterpret_cast<const uint8_t*>(head.data());
  const uint16_t format = U16(bytes);
  const uint16_t version = U16(bytes + 2);
  const uint16_t reserved = U16(bytes + 6);
  const bool firstFrameMarked = head.size() >= 12 && U32(bytes + 8) == static_cast<uint32_t>(CFileHeader);
  if (format == 2 && (firstFrameMarked || extension == ".sl2")) return lfSl2;
  if (format == 3 && (firstFrameMarked || extension == ".sl3")) return lfSl3;
  if (format == 1 && (extension == ".slg" || (version <= 1 && reserved == 0))) return lfSlg;
  return lfUnknown;
}

void ReadSlLog(const TLogFile& file, TLogFormat format, TLogReadContext& context) {
  const TSlLayout& layout = format == lfSl3 ? CSl3Layout : CSl2Layout;
  TSlPass pass = ReadSlFrames(file, layout, context, -1);
  if (pass.Stopped) return;
  int64_t soundings[CReadChannels];
  for (int32_t channel = 0; channel < CReadChannels; ++channel)
    soundings[channel] = pass.Tally[channel].Frames > 0 ? pass.Tally[channel].Soundings : -1;
  const int32_t best = ChooseDepthKind(soundings);
  if (best >= 0 && best != pass.Appended) {
    // A stray frame of a better channel took the pass's place: the file is
    // read again for the channel chosen.
    context.Out.RestartFile();
    pass = ReadSlFrames(file, layout, context, best);
    if (pass.Stopped) return;
  }
  CountSkipped(pass, context.Report);
}
