// Small helpers used everywhere: errors, text, numbers, time, randomness,
// file streams, file listing and the assertion handler.
#pragma once

#include <cstdint>
#include <atomic>
#include <cstdio>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Errors. Each carries the exact text the user sees in the message box.

class EBaseError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
class EFOpenError : public EBaseError {
public:
  using EBaseError::EBaseError;
};
class EFCreateError : public EBaseError {
public:
  using EBaseError::EBaseError;
};
class EWriteError : public EBaseError {
public:
  using EBaseError::EBaseError;
};
class EConvertError : public EBaseError {
public:
  using EBaseError::EBaseError;
};
// A file or buffer that holds no picture we can read, or a picture that
// cannot be encoded.
class EInvalidGraphic : public EBaseError {
public:
  using EBaseError::EBaseError;
};
class EZeroDivide : public EBaseError {
public:
  EZeroDivide() : EBaseError("Floating point division by zero") {}
};
class EInvalidOp : public EBaseError {
public:
  EInvalidOp() : EBaseError("Invalid floating point operation") {}
};
// An allocation that cannot be satisfied.
class EOutOfMemory : public EBaseError {
public:
  EOutOfMemory() : EBaseError("Out of memory") {}
};

// "Cannot open file "name". reason" with the system's reason for errnum.
EFOpenError MakeFOpenError(const std::string& filename, int errnum);
// "Cannot create file "name". reason" with the system's reason for errnum.
EFCreateError MakeFCreateError(const std::string& filename, int errnum);

// The text the user is shown for an error that stopped a command: the
// family's own text, and "Out of memory" for an allocation that failed in the
// standard library (whose own texts are C++ type names).
std::string ErrorMessageText(const std::exception& error);

// ---------------------------------------------------------------------------
// Message boxes and assertions. The core never shows a window: it hands the
// text to a sink, which the window replaces with a real message box.

using TMessageBoxSink = std::function<void(const std::string& caption, const std::string& text)>;
// Installs the sink; an empty function restores the default (standard error).
void SetMessageBoxSink(TMessageBoxSink sink);
void ShowMessageBox(const std::string& caption, const std::string& text);

// Marks places where a debugger breakpoint is wanted.
void DBNop();

// Reports a failed check and returns: the program goes on after it.
void MyAssertProc(const std::string& message, const std::string& filename, int linenumber);

#define MY_ASSERT(cond)                                                  \
  do {                                                                   \
    if (!(cond)) MyAssertProc("Assertion failure", __FILE_NAME__, __LINE__); \
  } while (0)

#define MY_ASSERT_MSG(cond, msg)                               \
  do {                                                         \
    if (!(cond)) MyAssertProc((msg), __FILE_NAME__, __LINE__); \
  } while (0)

// ---------------------------------------------------------------------------
// Text helpers. A blank is any character whose code is 32 or less.

inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
std::string CuttenString(std::string_view str);
// The same as a view of `str`, without a copy.
std::string_view TrimBlanks(std::string_view str);
std::vector<std::string> SeekStrings(std::string_view str, int defaultnum = 10);
// Splits a line into at most `maxfields` fields, blanks around each cut
// off. A field that starts with a double quote runs to the next one, and
// holds separators. With ' ' any run of blanks separates and no field is
// empty; with another separator every one separates. The last field ends at
// the next separator, so a line of more fields gives only the first ones.
size_t SplitFields(std::string_view line, char separator, std::string_view* fields, size_t maxfields);
std::vector<std::string> SeekStrings(std::string_view str, char sepchar, int defaultnum);
int CharsCountInString(std::string_view str, char ch);
std::string ReplaceCharsInString(std::string_view str, char oldchar, char newchar);
bool StringFilled(std::string_view str);

// ---------------------------------------------------------------------------
// Numbers

double Safe(double value);
bool Equal(double value1, double value2);
double SafeSqrt(double value);
int64_t truncup(double value);
int64_t truncdown(double value);

// Rounds to the nearest whole number, a tie going to the even one, without a
// library call: adding and taking away 2^52 leaves the rounding to the FPU's
// own round-to-nearest-even (values of 2^52 and more are whole already).
inline double RoundHalfEven(double value) {
  constexpr double two52 = 4503599627370496.0;
  if (!(value < two52 && value > -two52)) return value;
  return value >= 0 ? (value + two52) - two52 : (value - two52) + two52;
}
// The same as an integer.
inline int64_t RoundToEven(double value) { return static_cast<int64_t>(RoundHalfEven(value)); }

// General format: at most 15 significant digits, no trailing zeros, fixed
// notation from 0.00001 up to 15 digits before the point, else 1.5E-7 style.
std::string FloatToStr(double value);
// The general format with every "." and "," turned into "_", for file names:
// 0.05 gives 0_05, 1.5E-7 gives 1_5E-7.
std::string FineFloatToStr(double value);
// Fixed notation with `decimals` digits after the point ("%.Nf"), locale-free.
std::string FormatFixed(double value, int decimals);
// Appends the same text as FormatFixed.
void AppendFixed(std::string& out, double value, int decimals);
// Writes the same text as FormatFixed at `out` (room for CMaxFixedLength
// characters) and returns the end of what it wrote.
constexpr size_t CMaxFixedLength = 400;
char* WriteFixed(char* out, double value, int decimals);

// A whole number with its thousands set apart by spaces: 5 525, -1 234 567.
std::string GroupedCount(int64_t value);

// Text to number, "." as decimal separator whatever the locale. Leading and
// trailing blanks are allowed. Raise EConvertError with
// "'text' is not a valid floating point value" / "... integer value".
double StrToFloat(std::string_view text);
int32_t StrToInt(std::string_view text);
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToInt(std::string_view text, int32_t& value);

// ---------------------------------------------------------------------------
// Time and randomness

// Milliseconds from a monotonic clock, 32 bits, wrapping. While the fast tick
// source runs, a read is one memory load: the speed profiler reads the counter
// six times per grid node in every fit iteration.
inline uint32_t GetTickCount();
// Starts and stops a background thread that refreshes the counter every
// millisecond; without it every read asks the clock (a few nanoseconds).
void StartFastTickSource();
void StopFastTickSource();
// The time of day as a fraction of a day (0 at midnight).
double TimeOfDay();
// The time-of-day part of `time` (days) as "hh:mm:ss".
std::string GetTimeString(double time);

// The process-wide uniform generator in [0, 1); seeded from the clock at
// start, explicitly by tests and by the batch tool's --seed.
double Random();
void RandSeed(uint64_t seed);
void Randomize();

// ---------------------------------------------------------------------------
// Geometry

struct TVect2d {
  double x = 0;
  double y = 0;
  static TVect2d CreateNew(double x, double y) { return TVect2d{x, y}; }
  friend TVect2d operator-(const TVect2d& a, const TVect2d& b) { return TVect2d{a.x - b.x, a.y - b.y}; }
};

// ---------------------------------------------------------------------------
// File streams

class TMyFileStream {
public:
  enum class TMode { OpenRead, Create };
  // Raises EFOpenError (read) or EFCreateError (create) with the system's reason.
  TMyFileStream(const std::string& filename, TMode mode);
  ~TMyFileStream();
  TMyFileStream(const TMyFileStream&) = delete;
  TMyFileStream& operator=(const TMyFileStream&) = delete;

  int64_t Size() const { return FSize; }
  int64_t Position() const;
  void Seek(int64_t pos);
  // Reads up to count bytes; returns how many were read.
  size_t Read(void* buffer, size_t count);
  // Raises EWriteError when not all bytes could be written.
  void Write(const void* buffer, size_t count);
  // Pushes written data to the disk; raises EWriteError on failure.
  void Sync();
  // Flushes and closes; raises EWriteError when the data did not reach the file.
  void Close();

private:
  std::string FFileName;
  std::FILE* FFile = nullptr;
  int64_t FSize = 0;
};

// Little-endian reads of the next 4, 4 and 8 bytes. They do not check how many
// bytes the stream delivered (missing bytes read as zero): callers read only
// within the stream's size.
template <class TStream>
int32_t hfReadInt32(TStream& stream);
template <class TStream>
float hfReadSingle(TStream& stream);
template <class TStream>
double hfReadDouble(TStream& stream);

// ---------------------------------------------------------------------------
// Files and names

using TFileNameCheckFunc = bool (*)(const std::string& filename);

// Full names of the files in `dir` matching `filter` ("*.acu"; letter case is
// ignored); with `recurse`, files of subfolders come before the folder's own.
std::vector<std::string> GetFilesInDirWithChekcFunc(std::string dir, const std::string& filter, bool recurse,
                                                     TFileNameCheckFunc checkfunc);
std::vector<std::string> GetFilesInDir(const std::string& dir, const std::string& filter, bool recurse);

// True when `name` matches the mask (* and ?), without regard to letter case.
bool MatchesMask(std::string_view name, std::string_view mask);

// Places `add` into `str` so that its point (or the place just after its end)
// falls on column `pointpos` (1-based); a negative column starts it just after.
std::string InsertDigitToStr(std::string str, const std::string& add, int pointpos);
std::string AddOrReplaceExt(const std::string& name, std::string ext);
// The name with "." + ext added when its file name (not its folder) has no
// point at all: a name typed without an extension gets the format's own.
std::string WithDefaultExt(const std::string& filename, const char* ext);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day);

// The file name without its folder.
std::string ExtractFileName(const std::string& path);
// The file name's extension with its dot, in lower case (".gpkg"); empty
// for a name without one.
std::string LowerCaseExtension(const std::string& filename);
// The folder of the running executable, with a trailing "/".
std::string ExeDir();

// Writes `lines`, each ended by CR LF, replacing `filename`.
// Raises EFCreateError or EWriteError.
void SaveLinesToFile(const std::vector<std::string>& lines, const std::string& filename);
// Writes all `size` bytes of `data` to the descriptor `fd`, again where the
// system takes a part; false with errno set when that fails.
bool WriteAll(int fd, const void* data, size_t size);
// Writes `bytes` to a temporary file beside `filename` and renames it over
// `filename` only once it is complete, so a failure never harms an existing
// file. Raises EFCreateError when the place cannot be written, EWriteError.
void ReplaceFileWith(const std::string& filename, std::span<const uint8_t> bytes);
// The same for a writer of its own: `write` fills the new empty file beside
// `filename` (through fd, or by opening tempname), raising on a failure,
// which leaves `filename` untouched.
void ReplaceFileBy(const std::string& filename, const std::function<void(int fd, const std::string& tempname)>& write);

// ---------------------------------------------------------------------------

uint32_t ClockTickCount();
extern std::atomic<bool> FastTicksRunning;
extern std::atomic<uint32_t> FastTicks;

inline uint32_t GetTickCount() {
  return FastTicksRunning.load(std::memory_order_relaxed) ? FastTicks.load(std::memory_order_relaxed) : ClockTickCount();
}

template <class TStream>
int32_t hfReadInt32(TStream& stream) {
  unsigned char b[4] = {0, 0, 0, 0};
  stream.Read(b, 4);
  const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return static_cast<int32_t>(v);
}

template <class TStream>
float hfReadSingle(TStream& stream) {
  const int32_t bits = hfReadInt32(stream);
  float v;
  static_assert(sizeof(v) == sizeof(bits));
  __builtin_memcpy(&v, &bits, sizeof(v));
  return v;
}

template <class TStream>
double hfReadDouble(TStream& stream) {
  unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  stream.Read(b, 8);
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
  double v;
  __builtin_memcpy(&v, &bits, sizeof(v));
  return v;
}
