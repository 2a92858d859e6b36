/*
 * Checks DecodeBmp against files built by MakeBmp, with single fields patched by PutU32 or a byte
 * write. True-colour layouts must give the right width, height and pixels. Every unsupported or
 * malformed file must throw EInvalidGraphic with one fixed message and leave the caller's outputs
 * as they were.
 */
#include "BmpFile_u.h"

#include <gtest/gtest.h>

#include "GeneralHelpers_u.h"
#include "TestSupport.h"

namespace {

// Width and height start at -1, so a decode that throws before writing them can be told apart from
// one that succeeds.
struct TDecoded {
  std::vector<uint32_t> pixels;
  int32_t width = -1, height = -1;
};

TDecoded Decode(const std::vector<uint8_t>& bytes) {
  TDecoded d;
  DecodeBmp(bytes, d.pixels, d.width, d.height);
  return d;
}

TEST(BmpFile, ReadsTrueColourLayouts) {
  // Six pixels fill the 3 × 2 image row by row.
  const std::vector<uint32_t> three{0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x010203};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int width, height;
    std::vector<uint32_t> expected;
  };
  // A negative height asks MakeBmp for top-down rows, yet the expected pixels keep the same order,
  // so the decoder must return rows top first whatever order they are stored in.
  const Case cases[] = {
      {"24 bits bottom-up with padded rows", MakeBmp(3, 2, 24, three), 3, 2, three},
      {"24 bits top-down", MakeBmp(3, -2, 24, three), 3, 2, three},
      {"32 bits, the fourth byte ignored", MakeBmp(2, 1, 32, {0xFF123456, 0x80ABCDEF}), 2, 1, {0x123456, 0xABCDEF}},
      {"32 bits with the usual bit fields", MakeBmp(1, 2, 32, {1, 2}, 40, 3), 1, 2, {1, 2}},
      {"version 5 header with bit fields", MakeBmp(1, 1, 32, {0x00FF00}, 124, 3), 1, 1, {0x00FF00}},
  };
  for (const auto& c : cases) {
    const TDecoded d = Decode(c.bytes);
    EXPECT_EQ(d.width, c.width) << c.name;
    EXPECT_EQ(d.height, c.height) << c.name;
    EXPECT_EQ(d.pixels, c.expected) << c.name;
  }
}

TEST(BmpFile, RejectsWhatItDoesNotReadWithoutTouchingTheResults) {
  const std::vector<uint8_t> good = MakeBmp(3, 2, 24, std::vector<uint32_t>(6, 0x123456));
  // Copies the good file and overwrites one 32-bit field at a byte offset, following the usual BMP
  // layout (10 data offset, 14 header size, 18 width, 22 height, 30 compression).
  const auto changed = [&](size_t pos, uint32_t v) {
    std::vector<uint8_t> bytes = good;
    PutU32(bytes, pos, v);
    return bytes;
  };
  const auto withByte = [&](size_t pos, uint8_t v) {
    std::vector<uint8_t> bytes = good;
    bytes[pos] = v;
    return bytes;
  };
  std::vector<uint8_t> oddMasks = MakeBmp(1, 1, 32, {0}, 40, 3);
  // Offset 54 lies just past the 14-byte file header and 40-byte info header, where the first
  // bit-field mask is stored.
  PutU32(oddMasks, 54, 0xFF000000);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"not BM", withByte(1, 'X')},
      {"pixel data one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"8 bits per pixel", withByte(28, 8)},
      {"run-length compressed", changed(30, 1)},
      {"bit fields on 24 bits", changed(30, 3)},
      {"unusual bit field masks", oddMasks},
      {"core header", changed(14, 12)},
      {"header longer than the file", changed(14, 4000)},
      {"two planes", withByte(26, 2)},
      {"zero width", changed(18, 0)},
      {"negative width", changed(18, uint32_t(-3))},
      {"zero height", changed(22, 0)},
      {"huge height claimed", changed(22, 0x7FFFFFFF)},
      {"lowest height", changed(22, 0x80000000)},
      {"pixel data offset past the end", changed(10, 100000)},
  };
  for (const auto& c : cases) {
    TDecoded d;
    // The sentinel {7} shows whether a rejected file still wrote into the pixel vector.
    d.pixels = {7};
    try {
      DecodeBmp(c.bytes, d.pixels, d.width, d.height);
      // Reaching this line means no exception was thrown, so the case was wrongly accepted.
      ADD_FAILURE() << c.name << " was read";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "Bitmap image is not valid") << c.name;
    }
    EXPECT_EQ(d.pixels, std::vector<uint32_t>{7}) << c.name;
    EXPECT_EQ(d.width, -1) << c.name;
  }
}

}  // namespace
