/*
 * Opens a log with a plain descriptor and reads it only by position through ReadAt, so the window
 * and the line reader never depend on a shared file offset. TFileWindow rereads a block starting
 * at the asked position whenever a span lies outside what it holds. TLineReader moves the unread
 * tail of its buffer to the front, appends the next block, and searches for line ends only within
 * the bytes it holds.
 */
#include "LogSource_u.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "GeneralHelpers_u.h"

namespace {

constexpr size_t CHeadBytes = 64 * 1024;
// A window of 1 MB: it stays in the processor's cache while its frame
// headers are read, and bounds the memory whatever the file's size.
constexpr int64_t CWindowBytes = int64_t(1) << 20;
// The most TLineReader reads at a time; a smaller file is read in one block of its size plus one,
// and never less than 4096 bytes.
constexpr int64_t CTextBlock = int64_t(1) << 20;

}  // namespace

TLogFile::TLogFile(const std::string& filename) : FName(filename) {
  FFd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (FFd < 0) throw MakeFOpenError(filename, errno);
  struct stat info {};
  // A folder can be opened for reading here, so it is refused with EISDIR; the error is taken
  // before close, which could change errno.
  if (::fstat(FFd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int err = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(FFd);
    throw MakeFOpenError(filename, err);
  }
  // Anything but a regular file, such as a pipe, counts as size 0 because its st_size does not
  // give its length.
  FSize = S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : 0;
}

TLogFile::~TLogFile() { ::close(FFd); }

// pread may return fewer bytes than asked, so the loop goes on until it has all of them; EINTR is
// retried, and 0 (end of file) or an error stops it, so a short count means either.
size_t TLogFile::ReadAt(int64_t pos, void* buffer, size_t count) const {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(FFd, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(pos) + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

std::string TLogFile::Head() const { return Head(CHeadBytes); }

std::string TLogFile::Head(size_t maxbytes) const {
  // With no known size, maxbytes are allocated, and the resize below trims the string to what was
  // actually read.
  std::string head(FSize > 0 ? std::min<size_t>(maxbytes, static_cast<size_t>(FSize)) : maxbytes, '\0');
  head.resize(ReadAt(0, head.data(), head.size()));
  return head;
}

// ---------------------------------------------------------------------------

TFileWindow::TFileWindow(const TLogFile& file) : FFile(file) {}

bool TFileWindow::ReadFrom(int64_t pos) {
  // Cleared first, so a failed read leaves nothing held rather than stale bytes under the new
  // FBegin.
  FLength = 0;
  const size_t length = static_cast<size_t>(std::min<int64_t>(CWindowBytes, FFile.Size() - pos));
  if (FBuffer.size() < length) FBuffer.resize(length);
  FBegin = pos;
  FLength = FFile.ReadAt(pos, FBuffer.data(), length);
  return FLength > 0;
}

const uint8_t* TFileWindow::Bytes(int64_t pos, size_t count) {
  size_t available = 0;
  return Span(pos, count, available);
}

const uint8_t* TFileWindow::Span(int64_t pos, size_t count, size_t& available) {
  available = 0;
  // Comparing pos with Size - count avoids overflowing pos + count; with a size of 100, pos 98 and
  // count 4 give 98 > 96, so the result is nullptr.
  if (pos < 0 || count > CMaxSpan || pos > FFile.Size() - static_cast<int64_t>(count)) return nullptr;
  const auto inside = [&] { return pos >= FBegin && pos + static_cast<int64_t>(count) <= FBegin + static_cast<int64_t>(FLength); };
  // A span that crosses the window's end is reread from pos; the second test catches a read that
  // came back short.
  if (!inside() && (!ReadFrom(pos) || !inside())) return nullptr;
  // Every held byte from pos onwards, which can be far more than count, so a caller can walk many
  // frames without further calls.
  available = static_cast<size_t>(FBegin + static_cast<int64_t>(FLength) - pos);
  return FBuffer.data() + (pos - FBegin);
}

// ---------------------------------------------------------------------------

// A megabyte at a time; a small file needs a small buffer only.
TLineReader::TLineReader(const TLogFile& file)
    : FFile(file), FBlock(static_cast<size_t>(std::clamp<int64_t>(file.Size() + 1, 4096, CTextBlock))) {}

bool TLineReader::Fill() {
  if (FAtEnd) return false;
  const size_t kept = FEnd - FPos;
  if (FPos > 0) std::memmove(FBuffer.data(), FBuffer.data() + FPos, kept);
  FPos = 0;
  FEnd = kept;
  // The buffer grows to the kept tail plus one block, so an unfinished line of up to
  // CMaxLineLength stays whole.
  if (FBuffer.size() < kept + FBlock) FBuffer.resize(kept + FBlock);
  const bool first = FFilePos == 0;
  const size_t got = FFile.ReadAt(FFilePos, FBuffer.data() + kept, FBlock);
  FFilePos += static_cast<int64_t>(got);
  FEnd += got;
  if (got == 0) {
    FAtEnd = true;
    return false;
  }
  if (first) {
    const char* text = FBuffer.data();
    if (got >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) FPos = 3;
    // The line end is chosen from the first block alone: CR only when that block has a CR and no
    // LF.
    if (!std::memchr(text, '\n', got) && std::memchr(text, '\r', got)) FLineEnd = '\r';
  }
  return true;
}

bool TLineReader::Next(std::string_view& line, bool& overlong) {
  overlong = false;
  for (;;) {
    const char* begin = FBuffer.data() + FPos;
    const auto* found = FPos < FEnd ? static_cast<const char*>(std::memchr(begin, FLineEnd, FEnd - FPos)) : nullptr;
    if (found || (FAtEnd && FPos < FEnd)) {
      const size_t length = found ? static_cast<size_t>(found - begin) : FEnd - FPos;
      // Steps past the terminator, but not past the last unterminated bytes at the end of the
      // file.
      FPos += found ? length + 1 : length;
      if (overlong) {
        line = {};
        return true;
      }
      line = std::string_view(begin, length);
      // A CR before the LF belongs to a CRLF line end and is dropped.
      if (FLineEnd == '\n' && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      return true;
    }
    if (FAtEnd) {
      // Only an overlong line can be pending here: its end is the file's.
      line = {};
      return overlong;
    }
    // Past this length the held bytes are discarded (FPos = FEnd, so Fill keeps none), and the
    // search for the line's end continues in later blocks.
    if (FEnd - FPos > CMaxLineLength) {
      // Too long for a line of a log: its bytes are dropped as they come.
      overlong = true;
      FPos = FEnd;
    }
    Fill();
  }
}
