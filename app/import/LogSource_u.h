// Reading a log file without holding it: a window that moves along a binary
// file, and the lines of a text file, each read a block at a time. Both check
// every length against the file before they hand out bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A log file opened for reading. Raises EFOpenError ("Cannot open file ...")
// as the survey's readers do, for a folder too.
class TLogFile {
public:
  explicit TLogFile(const std::string& filename);
  ~TLogFile();
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  const std::string& Name() const { return FName; }
  int64_t Size() const { return FSize; }
  int Descriptor() const { return FFd; }
  // Reads up to `count` bytes at `pos`; returns how many were read.
  size_t ReadAt(int64_t pos, void* buffer, size_t count) const;
  // The first bytes of the file (up to 64 KB, or `maxbytes`), for telling its format.
  std::string Head() const;
  std::string Head(size_t maxbytes) const;

private:
  std::string FName;
  int FFd = -1;
  int64_t FSize = 0;
};

// A part of a binary file held at a time, read a block at once: a file of
// any size costs one window of memory.
class TFileWindow {
public:
  static constexpr size_t CMaxSpan = 4096;  // the most bytes one Bytes call may ask for

  explicit TFileWindow(const TLogFile& file);

  // The bytes [pos, pos + count), or nullptr when they do not all lie in the file.
  const uint8_t* Bytes(int64_t pos, size_t count);
  // The bytes held from `pos` on, at least `count` of them (nullptr when
  // the file has fewer); `available` is set to how many may be read.
  const uint8_t* Span(int64_t pos, size_t count, size_t& available);

private:
  bool ReadFrom(int64_t pos);

  const TLogFile& FFile;
  std::vector<uint8_t> FBuffer;
  int64_t FBegin = 0;  // file position of FBuffer[0]
  size_t FLength = 0;  // bytes held
};

// The lines of a text file, a block at a time; a UTF-8 byte-order mark is
// skipped. A file with any LF ends its lines at LF (a CR before it is
// dropped), one without at CR.
class TLineReader {
public:
  static constexpr size_t CMaxLineLength = size_t(1) << 20;

  explicit TLineReader(const TLogFile& file);
  // The next line; false at the end of the file. A line longer than
  // CMaxLineLength comes as empty with `overlong` set: its bytes are passed over.
  bool Next(std::string_view& line, bool& overlong);
  // Bytes of the file consumed so far.
  int64_t Position() const { return FFilePos - static_cast<int64_t>(FEnd - FPos); }

private:
  bool Fill();

  const TLogFile& FFile;
  const size_t FBlock;  // bytes read at a time
  std::vector<char> FBuffer;
  size_t FPos = 0;  // next unread byte in FBuffer
  size_t FEnd = 0;  // end of the bytes held
  int64_t FFilePos = 0;  // file position after the bytes held
  bool FAtEnd = false;
  char FLineEnd = '\n';
};
