/*
 * Supplies the shared helpers declared in the header: error objects with the texts users see,
 * blank-aware text splitting, number formatting and parsing with "." whatever the locale, a
 * millisecond tick counter that a background thread can keep current, a seeded random generator, a
 * buffered file stream, wildcard file listing, and file replacement through a synced temporary
 * file and a rename. The message box sink, the random engine, the ticker thread and its mutex live
 * in function-local statics, so each exists once per process and is built on first use. File
 * errors end with SystemReason applied to the errno saved right after the failing call.
 */
#include "GeneralHelpers_u.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// The C library's text for an errno value, used as the closing sentence of every file error
// message here.
std::string SystemReason(int errnum) { return std::generic_category().message(errnum); }

// Opens a new file beside filename; -1 with errno set when none can be made.
int CreateTemporaryBeside(const std::string& filename, std::string& tempname) {
  // Names take the form filename.~PID-N. O_EXCL makes open fail with EEXIST when a name is taken,
  // so the loop tries the next N; after 100 taken names it returns -1 with errno still EEXIST, and
  // any other error stops the loop at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempname = filename + ".~" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    const int fd = open(tempname.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Built on first use and kept until exit; an empty function means no sink is installed.
TMessageBoxSink& MessageBoxSink() {
  static TMessageBoxSink sink;
  return sink;
}

// A fixed seed gives the same sequence in every run until RandSeed or Randomize reseeds the
// engine.
std::mt19937_64& RandomEngine() {
  static std::mt19937_64 engine(0x5eed);
  return engine;
}

}  // namespace

// Moves both ends inward past blanks; an all-blank text yields an empty view at its end.
std::string_view TrimBlanks(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// ---------------------------------------------------------------------------

EFOpenError MakeFOpenError(const std::string& filename, int errnum) {
  return EFOpenError("Cannot open file \"" + filename + "\". " + SystemReason(errnum));
}

EFCreateError MakeFCreateError(const std::string& filename, int errnum) {
  return EFCreateError("Cannot create file \"" + filename + "\". " + SystemReason(errnum));
}

std::string ErrorMessageText(const std::exception& error) {
  // A container asked for more elements than it can ever hold fails the same
  // way as an allocation the memory cannot satisfy.
  if (dynamic_cast<const std::bad_alloc*>(&error) || dynamic_cast<const std::length_error*>(&error))
    return EOutOfMemory().what();
  // Every other exception, EBaseError and its families included, shows its own text unchanged.
  return error.what();
}

void SetMessageBoxSink(TMessageBoxSink sink) { MessageBoxSink() = std::move(sink); }

void ShowMessageBox(const std::string& caption, const std::string& text) {
  if (MessageBoxSink()) {
    MessageBoxSink()(caption, text);
    return;
  }
  // Without a sink the caption, when not empty, prefixes the text as "caption: text" on one line
  // of standard error.
  std::cerr << (caption.empty() ? std::string() : caption + ": ") << text << std::endl;
}

// Has no effect; MyAssertProc calls it after reporting, so a breakpoint here stops at every failed
// assertion.
void DBNop() {}

void MyAssertProc(const std::string& message, const std::string& filename, int linenumber) {
  ShowMessageBox("", "Algorithm assert error: " + message + " " + filename + ", line " + std::to_string(linenumber));
  DBNop();
}

// ---------------------------------------------------------------------------

std::string CuttenString(std::string_view str) { return std::string(TrimBlanks(str)); }

// The fields are views into `line` and stay valid only while its text does. With ',' the line ` a
// , "b,c" ,` gives "a", "b,c" and an empty third field, since a trailing separator opens one more
// field; an empty line gives one empty field with ',' and none with ' '.
size_t SplitFields(std::string_view line, char separator, std::string_view* fields, size_t maxfields) {
  const bool blanks = separator == ' ';
  const auto isSeparator = [&](char c) { return blanks ? IsBlank(c) : c == separator; };
  size_t count = 0;
  size_t pos = 0;
  const size_t n = line.size();
  // Blanks before a field are skipped, except a blank that is itself the separator, such as a tab,
  // so two tabs in a row still give an empty field.
  while (count < maxfields) {
    while (pos < n && IsBlank(line[pos]) && (blanks || line[pos] != separator)) ++pos;
    // Only with ' ' does a line ending in blanks end the list here.
    if (blanks && pos == n) break;
    std::string_view field;
    if (pos < n && line[pos] == '"') {
      const size_t close = line.find('"', pos + 1);
      // A quote that is never closed runs to the end of the line.
      const size_t end = close == std::string_view::npos ? n : close;
      // The text between the quotes is kept as it is, inner blanks included.
      field = line.substr(pos + 1, end - pos - 1);
      // Whatever follows the closing quote up to the next separator is dropped: `"ab"cd,e` gives
      // "ab" and then "e".
      pos = end == n ? n : end + 1;
      while (pos < n && !isSeparator(line[pos])) ++pos;
    } else {
      const size_t start = pos;
      while (pos < n && !isSeparator(line[pos])) ++pos;
      field = TrimBlanks(line.substr(start, pos - start));
    }
    fields[count++] = field;
    // A field that reaches the end of the line ends the list; otherwise the separator is stepped
    // over and another field follows, even an empty one.
    if (pos >= n) break;
    ++pos;  // the separator
  }
  return count;
}

// Splits on runs of blanks, so no item is empty; defaultnum only reserves room and never limits
// the count, and a negative value reserves none.
std::vector<std::string> SeekStrings(std::string_view str, int defaultnum) {
  std::vector<std::string> items;
  items.reserve(std::max(defaultnum, 0));
  size_t i = 0;
  while (i < str.size()) {
    while (i < str.size() && IsBlank(str[i])) ++i;
    const size_t b = i;
    while (i < str.size() && !IsBlank(str[i])) ++i;
    if (i > b) items.emplace_back(str.substr(b, i - b));
  }
  return items;
}

// The same with one character as separator: runs of it count as one, so "a;;b;" gives "a" and "b".
std::vector<std::string> SeekStrings(std::string_view str, char sepchar, int defaultnum) {
  std::vector<std::string> items;
  items.reserve(std::max(defaultnum, 0));
  size_t i = 0;
  while (i < str.size()) {
    while (i < str.size() && str[i] == sepchar) ++i;
    const size_t b = i;
    while (i < str.size() && str[i] != sepchar) ++i;
    if (i > b) items.emplace_back(str.substr(b, i - b));
  }
  return items;
}

int CharsCountInString(std::string_view str, char ch) {
  return static_cast<int>(std::count(str.begin(), str.end(), ch));
}

std::string ReplaceCharsInString(std::string_view str, char oldchar, char newchar) {
  std::string res(str);
  std::replace(res.begin(), res.end(), oldchar, newchar);
  return res;
}

// True when any character's code is above 32; an empty text is not filled.
bool StringFilled(std::string_view str) {
  return std::any_of(str.begin(), str.end(), [](char c) { return !IsBlank(c); });
}

// ---------------------------------------------------------------------------

double Safe(double value) {
  // Keeps a value away from zero so it can be a divisor: anything smaller in size than 1e-10
  // becomes 1e-10 with its sign, and 0 or -0 becomes +1e-10.
  if (std::fabs(value) >= 1e-10) return value;
  return value < 0 ? -1e-10 : 1e-10;
}

// An absolute tolerance of 1e-10, the same whatever the size of the values.
bool Equal(double value1, double value2) { return std::fabs(value1 - value2) <= 1e-10; }

// Zero and negative values give 0 instead of NaN.
double SafeSqrt(double value) { return value <= 0 ? 0 : std::sqrt(value); }

// The next whole number strictly above the value: 2.0 gives 3, -2.5 gives -2.
int64_t truncup(double value) { return static_cast<int64_t>(std::floor(value)) + 1; }

// Rounds toward minus infinity, not toward zero: -2.5 gives -3.
int64_t truncdown(double value) { return static_cast<int64_t>(std::floor(value)); }

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";

  // Round to 15 significant digits first: the notation follows the rounded value.
  char buf[64];
  // Scientific notation with 14 digits after the point is 15 significant digits; 0.1 becomes
  // "1.00000000000000e-01".
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string_view sci(buf, res.ptr - buf);
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const size_t epos = sci.find('e');
  int exponent = 0;
  // Steps over a '+' in the exponent, which from_chars does not accept.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+'), sci.data() + sci.size(), exponent);
  std::string digits;
  // The mantissa's digits without its point; once the trailing zeros are dropped, 0.1 leaves the
  // digits "1" and exponent -1.
  digits += sci[0];
  digits.append(sci.substr(2, epos - 2));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  // Fixed notation for exponents -5 to 14: 0.00015 (exponent -4) becomes "0." plus three zeros
  // plus "15", and 1234.5 (exponent 3) becomes "1234" "." "5".
  if (exponent >= -5 && exponent <= 14) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else if (static_cast<int>(digits.size()) <= exponent + 1) {
      // Every digit lies before the point: 1.5e3 has digits "15" and exponent 3, so two zeros
      // follow, giving "1500".
      out += digits;
      out.append(static_cast<size_t>(exponent + 1) - digits.size(), '0');
    } else {
      out.append(digits, 0, static_cast<size_t>(exponent + 1));
      out += '.';
      out.append(digits, static_cast<size_t>(exponent + 1));
    }
    return out;
  }
  // Outside that range: 1.5e-7 gives "1.5E-7" and 2e20 gives "2E20".
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'E';
  out += std::to_string(exponent);
  return out;
}

namespace {

// The exact decimal rounding of |value| x 10^decimals, ties to even, for the
// values a survey holds (normal numbers with |value| x 10^decimals below
// 2^63): the same digits as the general path, several times faster, which
// matters when millions of coordinates are written.
bool TryScaledInteger(double value, int decimals, uint64_t& scaled) {
  // The pow10 table holds 10^0 to 10^18, so any other count of decimals takes the general path.
  if (decimals < 0 || decimals > 18) return false;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
  // A biased exponent of 0 is a zero of either sign or a subnormal; a zero scales to 0.
  if (biased == 0) {
    if (fraction != 0) return false;  // subnormal
    scaled = 0;
    return true;
  }
  const uint64_t m = fraction | uint64_t(1) << 52;
  // 1075 is the exponent bias 1023 plus the 52 fraction bits, so the value is m × 2^(biased −
  // 1075).
  const int shift = 1075 - biased;  // |value| = m / 2^shift
  // A shift of 0 or less is a value of 2^52 or more, and one above 120 a value below 2^-67; both
  // go to the general path, which keeps every shift within the 128-bit product.
  if (shift <= 0 || shift > 120) return false;
  static constexpr uint64_t pow10[] = {1,
                                       10,
                                       100,
                                       1000,
                                       10000,
                                       100000,
                                       1000000,
                                       10000000,
                                       100000000,
                                       1000000000,
                                       10000000000,
                                       100000000000,
                                       1000000000000,
                                       10000000000000,
                                       100000000000000,
                                       1000000000000000,
                                       10000000000000000,
                                       100000000000000000,
                                       1000000000000000000};
  // m is below 2^53 and 10^18 below 2^60, so the product stays under 2^113 and is exact in 128
  // bits.
  const unsigned __int128 num = static_cast<unsigned __int128>(m) * pow10[decimals];
  // q is num / 2^shift truncated and rem the remainder; comparing rem with half of 2^shift rounds
  // to nearest, a tie going to the even q. For 0.5 with 0 decimals, m is 2^52 and shift 53, so q
  // is 0 and rem equals half, and q stays 0; 1.5 gives q 1 with a tie and becomes 2.
  unsigned __int128 q = num >> shift;
  const unsigned __int128 rem = num - (q << shift);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  if (rem > half || (rem == half && (q & 1))) ++q;
  // Results of 2^63 or more are declined, so the digit loop below never sees more than 19 digits.
  if (q >> 63) return false;
  scaled = static_cast<uint64_t>(q);
  return true;
}

}  // namespace

char* WriteFixed(char* out, double value, int decimals) {
  uint64_t scaled = 0;
  // NaN, the infinities and every value the exact path declines go through to_chars fixed notation
  // with the same number of decimals.
  if (!std::isfinite(value) || !TryScaledInteger(value, decimals, scaled))
    return std::to_chars(out, out + CMaxFixedLength, value, std::chars_format::fixed, decimals).ptr;
  // signbit also writes '-' before a result that rounds to zero: -0.001 with 2 decimals gives
  // "-0.00".
  if (std::signbit(value)) *out++ = '-';
  // Digits from the last one backwards, with at least one before the point.
  char digits[24];
  int count = 0;
  // The loop runs at least decimals + 1 times: 0.05 with 2 decimals scales to 5, gives the digits
  // 5, 0, 0, and is written back to front as "0.05".
  do {
    digits[count++] = static_cast<char>('0' + scaled % 10);
    scaled /= 10;
  } while (scaled != 0 || count <= decimals);
  // The point follows the digit at index decimals, leaving exactly that many digits after it; with
  // 0 decimals none is written.
  for (int i = count - 1; i >= 0; --i) {
    *out++ = digits[i];
    if (i == decimals && decimals > 0) *out++ = '.';
  }
  return out;
}

void AppendFixed(std::string& out, double value, int decimals) {
  // CMaxFixedLength is also the room the to_chars path in WriteFixed is given.
  char buf[CMaxFixedLength];
  out.append(buf, WriteFixed(buf, value, decimals));
}

std::string GroupedCount(int64_t value) {
  // 0 − x in unsigned arithmetic gives the magnitude even of the most negative int64_t, whose
  // negation has no signed value.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char digits[24];
  const size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  std::string text = value < 0 ? "-" : "";
  for (size_t i = 0; i < n; ++i) {
    // A space goes before each digit that starts a group of three counted from the right: 1234567
    // has n = 7, so spaces fall before i = 1 and i = 4, giving "1 234 567".
    if (i > 0 && (n - i) % 3 == 0) text += ' ';
    text += digits[i];
  }
  return text;
}

std::string FineFloatToStr(double value) {
  std::string text = FloatToStr(value);
  for (char& c : text)
    if (c == '.' || c == ',') c = '_';
  return text;
}

std::string FormatFixed(double value, int decimals) {
  std::string out;
  AppendFixed(out, value, decimals);
  return out;
}

bool TryStrToFloat(std::string_view text, double& value) {
  std::string_view t = TrimBlanks(text);
  // from_chars rejects a leading '+', so it is removed here; a '+' inside an exponent still
  // passes.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  // Only plain decimal numbers: no "inf", "nan" or hexadecimal forms.
  for (const char c : t)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+')
      return false;
  double v = 0;
  // General format accepts fixed and exponent forms. The whole trimmed text must be used, and a
  // value out of range sets ec, so both fail and leave value untouched.
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != t.data() + t.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// from_chars reports a value outside int32 as out of range, so "3000000000" fails instead of
// wrapping; value is written only on success.
bool TryStrToInt(std::string_view text, int32_t& value) {
  std::string_view t = TrimBlanks(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  int32_t v = 0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return false;
  value = v;
  return true;
}

double StrToFloat(std::string_view text) {
  double v = 0;
  // The message quotes the text as given, blanks included.
  if (!TryStrToFloat(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return v;
}

int32_t StrToInt(std::string_view text) {
  int32_t v = 0;
  if (!TryStrToInt(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return v;
}

// ---------------------------------------------------------------------------

std::atomic<bool> FastTicksRunning{false};
// The latest millisecond count stored by the ticker thread; GetTickCount reads it only while
// FastTicksRunning is set.
std::atomic<uint32_t> FastTicks{0};

namespace {

std::mutex& TickerMutex() {
  static std::mutex m;
  return m;
}

std::thread& Ticker() {
  static std::thread t;
  return t;
}

// Asks the ticker loop to end; StartFastTickSource clears it and StopFastTickSource sets it, each
// under TickerMutex.
std::atomic<bool> TickerStop{false};

}  // namespace

uint32_t ClockTickCount() {
  // The coarse clock is cheap; its resolution (a few milliseconds) is what a
  // tick counter promises.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  // Milliseconds from a monotonic start, cut to 32 bits, so the count wraps about every 49.7 days.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void StartFastTickSource() {
  // The mutex keeps start and stop apart; a start while the thread is joinable returns at once.
  std::lock_guard lock(TickerMutex());
  if (Ticker().joinable()) return;
  // The counter is filled before the thread starts and before the flag is raised.
  FastTicks.store(ClockTickCount(), std::memory_order_relaxed);
  TickerStop = false;
  Ticker() = std::thread([] {
    while (!TickerStop.load(std::memory_order_relaxed)) {
      FastTicks.store(ClockTickCount(), std::memory_order_relaxed);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  FastTicksRunning = true;
}

void StopFastTickSource() {
  std::lock_guard lock(TickerMutex());
  if (!Ticker().joinable()) return;
  // The flag drops first so readers go back to the clock; join then waits for the loop to finish
  // its current sleep.
  FastTicksRunning = false;
  TickerStop = true;
  Ticker().join();
}

double TimeOfDay() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // localtime_r writes into the caller's tm, so calls from several threads share no result buffer.
  localtime_r(&t, &local);
  // tm holds whole seconds only, so the milliseconds come from the epoch count: 12:00:00.500 gives
  // 43200.5 / 86400, about 0.5000058.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ms / 1000.0;
  return seconds / 86400.0;
}

std::string GetTimeString(double time) {
  const double frac = time - std::floor(time);
  // frac × 86400 can land just below a whole second, and 1e-6 lifts it back; a fraction just below
  // 1 can still reach 86400 and is held at 23:59:59. A negative time uses its positive fraction:
  // -0.25 gives 18:00:00.
  int64_t seconds = static_cast<int64_t>(std::floor(frac * 86400.0 + 1e-6));
  if (seconds >= 86400) seconds = 86399;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
  return buf;
}

// The top 53 bits are kept because a double's mantissa holds exactly 53, so the product is exact
// and never rounds up to 1.
double Random() {
  // 53 random bits: every value is a multiple of 2^-53 below 1.
  return static_cast<double>(RandomEngine()() >> 11) * 0x1.0p-53;
}

void RandSeed(uint64_t seed) { RandomEngine().seed(seed); }

void Randomize() {
  // The clock's count as seed gives a new sequence in each run; the same seed through RandSeed
  // repeats one.
  RandSeed(static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

// ---------------------------------------------------------------------------

TMyFileStream::TMyFileStream(const std::string& filename, TMode mode) : FFileName(filename) {
  // Binary mode passes bytes unchanged; Create truncates an existing file.
  FFile = std::fopen(filename.c_str(), mode == TMode::OpenRead ? "rb" : "wb");
  if (!FFile) {
    // errno is saved before building the message can change it.
    const int err = errno;
    if (mode == TMode::OpenRead) throw MakeFOpenError(filename, err);
    throw MakeFCreateError(filename, err);
  }
  if (mode == TMode::OpenRead) {
    // A folder opens like a file here, and then reads as nothing.
    struct stat info {};
    // The file is closed here because a constructor that throws runs no destructor.
    if (fstat(fileno(FFile), &info) == 0 && S_ISDIR(info.st_mode)) {
      std::fclose(FFile);
      FFile = nullptr;
      throw MakeFOpenError(filename, EISDIR);
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(filename, ec);
    // A size that cannot be read counts as 0; in Create mode FSize starts at 0 and grows only with
    // Write.
    FSize = ec ? 0 : static_cast<int64_t>(size);
  }
}

TMyFileStream::~TMyFileStream() {
  if (FFile) std::fclose(FFile);
}

// 0 when the stream has been closed.
int64_t TMyFileStream::Position() const { return FFile ? static_cast<int64_t>(ftello(FFile)) : 0; }

void TMyFileStream::Seek(int64_t pos) {
  if (FFile) fseeko(FFile, static_cast<off_t>(pos), SEEK_SET);
}

// A short count means the end of the file or an error; the two are not told apart.
size_t TMyFileStream::Read(void* buffer, size_t count) { return FFile ? std::fread(buffer, 1, count, FFile) : 0; }

void TMyFileStream::Write(const void* buffer, size_t count) {
  // fwrite only buffers, so a disk error may show up later in Sync or Close instead of here.
  if (!FFile || std::fwrite(buffer, 1, count, FFile) != count) {
    const int err = errno;
    throw EWriteError("Error writing file \"" + FFileName + "\". " + SystemReason(err));
  }
  FSize += static_cast<int64_t>(count);
}

void TMyFileStream::Sync() {
  // fflush hands the buffer to the system and fsync asks it to put the data on the disk; a failure
  // of either raises.
  if (FFile && (std::fflush(FFile) != 0 || fsync(fileno(FFile)) != 0)) {
    const int err = errno;
    throw EWriteError("Error writing file \"" + FFileName + "\". " + SystemReason(err));
  }
}

void TMyFileStream::Close() {
  if (!FFile) return;
  std::FILE* f = FFile;
  // FFile is cleared before anything can throw, so the destructor never closes this file a second
  // time.
  FFile = nullptr;
  const bool ok = std::fflush(f) == 0;
  const int err = errno;
  // fclose runs whether or not the flush succeeded, so the file is released either way.
  if (std::fclose(f) != 0 || !ok) throw EWriteError("Error writing file \"" + FFileName + "\". " + SystemReason(err));
}

// ---------------------------------------------------------------------------

bool MatchesMask(std::string_view name, std::string_view mask) {
  // Iterative wildcard match with one backtrack point for the last '*'.
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  // Letters are compared through tolower, one byte at a time.
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    // "a.ACU" against "*.acu": the star records starM 0 and starN 0, 'a' fails against '.', so the
    // star takes 'a' (starN 1) and the rest matches letter for letter.
    if (m < mask.size() && (mask[m] == '?' || (mask[m] != '*' && same(mask[m], name[n])))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      // After a mismatch the latest star takes one more character of name and matching resumes
      // just after that star.
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // Once the name is used up, only stars may remain in the mask: "ab" matches "ab*" but not "ab?".
  return m == mask.size();
}

namespace {

// With recurse, subfolders are listed first, depth first, then the folder's own files. A folder
// that cannot be opened adds nothing, since any error ends that loop.
void ListFolder(const std::string& dir, const std::string& filter, bool recurse, TFileNameCheckFunc checkfunc,
                std::vector<std::string>& result) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (recurse) {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code typeEc;
      // An entry whose type cannot be read counts as not a folder: it is not entered here and is
      // treated as a file below.
      if (it->is_directory(typeEc)) ListFolder(dir + "/" + it->path().filename().string(), filter, recurse, checkfunc, result);
    }
  }
  // Resets the code the first pass left before the folder is listed again.
  ec.clear();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (it->is_directory(typeEc)) continue;
    const std::string name = it->path().filename().string();
    if (!MatchesMask(name, filter)) continue;
    if (checkfunc && !checkfunc(name)) continue;
    // Paths are built from dir with '/', so results keep the caller's form of dir, relative or
    // absolute.
    result.push_back(dir + "/" + name);
  }
}

}  // namespace

std::vector<std::string> GetFilesInDirWithChekcFunc(std::string dir, const std::string& filter, bool recurse,
                                                     TFileNameCheckFunc checkfunc) {
  std::vector<std::string> result;
  if (dir.empty()) return result;
  // One trailing '/' or '\\' is removed, so joining adds exactly one separator.
  if (dir.back() == '\\' || dir.back() == '/') dir.pop_back();
  // The root folder loses its only separator above; listing "" must still mean "/".
  ListFolder(dir.empty() ? std::string("/") : dir, filter, recurse, checkfunc, result);
  // Listing "/" builds names as "//name" and "//sub/x"; removing the first character leaves
  // "/name" and "/sub/x".
  if (dir.empty())
    for (auto& name : result) name.erase(0, 1);
  return result;
}

std::vector<std::string> GetFilesInDir(const std::string& dir, const std::string& filter, bool recurse) {
  return GetFilesInDirWithChekcFunc(dir, filter, recurse, nullptr);
}

std::string InsertDigitToStr(std::string str, const std::string& add, int pointpos) {
  // addppos is the point's column within add, 1-based: add's length + 1 when add has no point, as
  // if the point followed it, or 0 for a negative pointpos, which puts add's first character at
  // column pointpos + 1.
  int addppos = pointpos < 0 ? 0 : static_cast<int>(add.size()) + 1;
  pointpos = std::abs(pointpos);
  const size_t point = add.find('.');
  if (point != std::string::npos) addppos = static_cast<int>(point) + 1;
  // For str "abcdefgh", add "12.5" and pointpos 4: addppos is 3 and beg 2, so "bcde" becomes
  // "12.5", giving "a12.5fgh" with the point in column 4.
  const int beg = pointpos - addppos + 1;
  // A text that would begin before column 1 is clipped at column 1.
  const int skip = beg < 1 ? 1 - beg : 0;
  // No part of add would land at column 1 or later, so str is returned unchanged.
  if (skip >= static_cast<int>(add.size())) return str;
  const size_t first = static_cast<size_t>(beg + skip - 1);
  const size_t count = add.size() - static_cast<size_t>(skip);
  // A short str is padded with spaces up to the end of add.
  if (str.size() < first + count) str.resize(first + count, ' ');
  str.replace(first, count, add, static_cast<size_t>(skip), count);
  return str;
}

std::string AddOrReplaceExt(const std::string& name, std::string ext) {
  const size_t extPoint = ext.find('.');
  // Everything up to and including a point in ext is dropped, so ".txt" and "txt" both give "txt".
  if (extPoint != std::string::npos) ext.erase(0, extPoint + 1);
  // Only the file name's own last characters count: a point in a folder's
  // name ("run.1/m") is not an extension.
  const size_t slash = name.rfind('/');
  const size_t nameBeg = slash == std::string::npos ? 0 : slash + 1;
  // Only the last four characters of the file name are searched, from the first point among them:
  // "m.dat" becomes "m.txt", while "data.json", whose point is five from the end, gains ".txt".
  const size_t from = name.size() - nameBeg > 4 ? name.size() - 4 : nameBeg;
  const size_t point = name.find('.', from);
  const std::string stem = point == std::string::npos ? name : name.substr(0, point);
  return stem + "." + ext;
}

std::string WithDefaultExt(const std::string& filename, const char* ext) {
  // Only the part after the last '/' is checked, so "run.1/m" gets the extension and ".hidden"
  // does not.
  return ExtractFileName(filename).find('.') == std::string::npos ? filename + "." + ext : filename;
}

int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, so the leap day falls at a year's end; January and February
  // belong to the year before.
  year -= month <= 2;
  // Eras of 400 years, each 146097 days long; subtracting 399 floors the division for negative
  // years.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // The day within the March-based year: (153 × shifted month + 2) / 5 gives month starts 0, 31,
  // 61 and so on from March.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 is the count for 1970-01-01, so that date gives 0; 2000-03-01 gives 730485 − 719468 =
  // 11017.
  return era * 146097 + dayOfEra - 719468;
}

std::string ExtractFileName(const std::string& path) {
  // Only '/' separates; a backslash stays part of the name.
  const size_t sep = path.find_last_of('/');
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string LowerCaseExtension(const std::string& filename) {
  const std::string name = ExtractFileName(filename);
  // The folder part is dropped first, so a point there does not count; "a.tar.GZ" gives ".gz".
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return "";
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}


std::string ExeDir() {
  std::error_code ec;
  // Follows the Linux /proc link to the running executable; when it cannot be read, the current
  // folder "./" is used.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  return exe.parent_path().string() + "/";
}

void SaveLinesToFile(const std::vector<std::string>& lines, const std::string& filename) {
  TMyFileStream stream(filename, TMyFileStream::TMode::Create);
  std::string text;
  for (const auto& line : lines) {
    text += line;
    // Every line, the last included, ends with CR LF; an empty list leaves an empty file.
    text += "\r\n";
  }
  stream.Write(text.data(), text.size());
  // Close is called here so that a flush failure raises EWriteError instead of going unseen in the
  // destructor.
  stream.Close();
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    // A write interrupted by a signal before it wrote anything is retried.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of 0 bytes sets no errno of its own, so EIO gives callers a reason.
      if (written == 0) errno = EIO;
      return false;
    }
    // A partial write moves past the bytes written and loops for the rest.
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void ReplaceFileBy(const std::string& filename, const std::function<void(int fd, const std::string& tempname)>& write) {
  // rename would replace a file we may not write; refuse it as a plain create would.
  if (access(filename.c_str(), F_OK) == 0 && access(filename.c_str(), W_OK) != 0)
    throw MakeFCreateError(filename, errno);
  std::string tempname;
  // The temporary sits in the same folder as filename, so the rename stays within one file system.
  const int fd = CreateTemporaryBeside(filename, tempname);
  if (fd < 0) throw MakeFCreateError(filename, errno);
  try {
    write(fd, tempname);
  } catch (...) {
    close(fd);
    unlink(tempname.c_str());
    throw;
  }
  // On the disk before it takes the old file's place: a crash then leaves
  // one of the two whole.
  const bool synced = fsync(fd) == 0;
  // The first failure's errno is kept: fsync's when it failed, close's otherwise.
  int err = errno;
  const bool closed = close(fd) == 0;
  if (synced && !closed) err = errno;
  if (!synced || !closed) {
    unlink(tempname.c_str());
    throw EWriteError("Error writing file \"" + filename + "\". " + SystemReason(err));
  }
  // rename swaps the new file in as one step, so readers see either the old or the new content; on
  // failure the temporary is removed and filename is left as it was.
  if (std::rename(tempname.c_str(), filename.c_str()) != 0) {
    err = errno;
    unlink(tempname.c_str());
    throw MakeFCreateError(filename, err);
  }
}

void ReplaceFileWith(const std::string& filename, std::span<const uint8_t> bytes) {
  // The temporary's name goes unused: the bytes go straight through fd.
  ReplaceFileBy(filename, [&](int fd, const std::string&) {
    if (!WriteAll(fd, bytes.data(), bytes.size()))
      throw EWriteError("Error writing file \"" + filename + "\". " + SystemReason(errno));
  });
}
