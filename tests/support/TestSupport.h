// Shared pieces of the tests: a recorder for message boxes and assertions, a
// fresh lifetime registry per test, temporary folders and tiny bitmap files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "GeneralHelpers_u.h"
#include "custommanagers_u.h"

// Records every message box (assertions included) while alive.
class TMessageRecorder {
public:
  TMessageRecorder() {
    SetMessageBoxSink([this](const std::string& caption, const std::string& text) {
      captions.push_back(caption);
      texts.push_back(text);
    });
  }
  ~TMessageRecorder() { SetMessageBoxSink(nullptr); }
  TMessageRecorder(const TMessageRecorder&) = delete;
  TMessageRecorder& operator=(const TMessageRecorder&) = delete;

  size_t AssertCount() const {
    size_t n = 0;
    for (const auto& t : texts) n += t.rfind("Algorithm assert error: ", 0) == 0;
    return n;
  }

  std::vector<std::string> captions;
  std::vector<std::string> texts;
};

// A folder of its own for one test, removed afterwards.
class TTempDir {
public:
  TTempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("lotvane_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

// Installs a fresh registry with an open section for the lifetime of the scope.
class TRegistryScope {
public:
  TRegistryScope() {
    ProjectGarbageFinder = std::make_unique<TGarbageFinder>(dir_.file("garbreport.txt"));
    ProjectGarbageFinder->StartSection();
  }
  ~TRegistryScope() { ProjectGarbageFinder.reset(); }
  TRegistryScope(const TRegistryScope&) = delete;
  TRegistryScope& operator=(const TRegistryScope&) = delete;

  TGarbageFinder& finder() { return *ProjectGarbageFinder; }
  // Texts of the log items from `from` on.
  std::vector<std::string> LogTexts(int from = 0) const {
    std::vector<std::string> res;
    for (int i = from; i < ProjectGarbageFinder->FullLogCount(); ++i)
      res.push_back(ProjectGarbageFinder->LogMessage(ProjectGarbageFinder->LogItem(i).LogMesType));
    return res;
  }

private:
  TTempDir dir_;
};

// How many numbers the program's generator has given since RandSeed(seed),
// found by drawing the next one and looking for it in the seed's sequence.
inline int DrawsSince(uint64_t seed, int most = 100000) {
  const double next = Random();
  RandSeed(seed);
  for (int draws = 0; draws <= most; ++draws)
    if (Random() == next) return draws;
  return -1;
}

inline std::string ReadFileBytes(const std::string& filename) {
  std::ifstream in(filename, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Splits CR LF ended text into lines; a last line without CR LF is kept too.
inline std::vector<std::string> SplitCrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

inline void PutU32(std::vector<uint8_t>& bytes, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[pos + size_t(i)] = uint8_t(v >> (8 * i));
}

// A bitmap file with the pixels given top row first, written bottom-up for a
// positive height as files usually are.
inline std::vector<uint8_t> MakeBmp(int width, int height, int bits, const std::vector<uint32_t>& pixels,
                                    uint32_t headerSize = 40, uint32_t compression = 0) {
  const size_t rows = size_t(std::abs(height));
  const size_t stride = (size_t(width) * size_t(bits) + 31) / 32 * 4;
  const size_t offset = 14 + headerSize + (headerSize == 40 && compression == 3 ? 12 : 0);
  std::vector<uint8_t> bytes(offset + stride * rows);
  bytes[0] = 'B';
  bytes[1] = 'M';
  PutU32(bytes, 2, uint32_t(bytes.size()));
  PutU32(bytes, 10, uint32_t(offset));
  PutU32(bytes, 14, headerSize);
  PutU32(bytes, 18, uint32_t(width));
  PutU32(bytes, 22, uint32_t(height));
  bytes[26] = 1;
  bytes[28] = uint8_t(bits);
  PutU32(bytes, 30, compression);
  if (compression == 3) {
    PutU32(bytes, 54, 0x00FF0000);
    PutU32(bytes, 58, 0x0000FF00);
    PutU32(bytes, 62, 0x000000FF);
  }
  for (size_t y = 0; y < rows; ++y) {
    const size_t fileRow = height > 0 ? rows - 1 - y : y;
    for (size_t x = 0; x < size_t(width); ++x)
      for (size_t b = 0; b < size_t(bits / 8); ++b)
        bytes[offset + fileRow * stride + x * size_t(bits / 8) + b] = uint8_t(pixels[y * size_t(width) + x] >> (8 * b));
  }
  return bytes;
}
