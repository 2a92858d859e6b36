#include "BmpFile_u.h"

#include <cstdlib>

#include "GeneralHelpers_u.h"

namespace {

constexpr size_t fileHeaderSize = 14;
constexpr size_t infoHeaderSize = 40;
constexpr uint32_t biRgb = 0;
constexpr uint32_t biBitfields = 3;

uint32_t ReadU32(std::span<const uint8_t> bytes, size_t pos) {
  return uint32_t{bytes[pos]} | uint32_t{bytes[pos + 1]} << 8 | uint32_t{bytes[pos + 2]} << 16 |
         uint32_t{bytes[pos + 3]} << 24;
}

uint16_t ReadU16(std::span<const uint8_t> bytes, size_t pos) {
  return static_cast<uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
}

[[noreturn]] void Invalid() { throw EInvalidGraphic("Bitmap image is not valid"); }

}  // namespace

void DecodeBmp(std::span<const uint8_t> bytes, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
  if (bytes.size() < fileHeaderSize + infoHeaderSize || bytes[0] != 'B' || bytes[1] != 'M') Invalid();
  const uint64_t dataOffset = ReadU32(bytes, 10);
  const uint64_t headerSize = ReadU32(bytes, 14);
  if (headerSize < infoHeaderSize || fileHeaderSize + headerSize > bytes.size()) Invalid();
  const int64_t fileWidth = static_cast<int32_t>(ReadU32(bytes, 18));
  const int64_t fileHeight = static_cast<int32_t>(ReadU32(bytes, 22));
  const uint16_t planes = ReadU16(bytes, 26);
  const uint16_t bitCount = ReadU16(bytes, 28);
  const uint32_t compression = ReadU32(bytes, 30);
  if (planes != 1 || (bitCount != 24 && bitCount != 32) || fileWidth <= 0 || fileHeight == 0 || fileHeight == INT32_MIN)
    Invalid();
  if (compression == biBitfields) {
    // The masks follow a BITMAPINFOHEADER, or are part of a longer header: at
    // the same place either way.
    const size_t masks = fileHeaderSize + infoHeaderSize;
    if (bitCount != 32 || masks + 12 > bytes.size() || ReadU32(bytes, masks) != 0x00FF0000 ||
        ReadU32(bytes, masks + 4) != 0x0000FF00 || ReadU32(bytes, masks + 8) != 0x000000FF)
      Invalid();
  } else if (compression != biRgb) {
    Invalid();
  }

  const uint64_t rows = static_cast<uint64_t>(std::llabs(fileHeight));
  const uint64_t columns = static_cast<uint64_t>(fileWidth);
  const uint64_t bytesPerPixel = bitCount / 8;
  const uint64_t stride = (columns * bitCount + 31) / 32 * 4;
  // Checked against the bytes present before anything is allocated.
  if (dataOffset > bytes.size() || rows > (bytes.size() - dataOffset) / stride) Invalid();

  std::vector<uint32_t> decoded(columns * rows);
  for (uint64_t y = 0; y < rows; ++y) {
    const uint64_t fileRow = fileHeight > 0 ? rows - 1 - y : y;
    const uint8_t* src = bytes.data() + dataOffset + fileRow * stride;
    uint32_t* dest = decoded.data() + y * columns;
    for (uint64_t x = 0; x < columns; ++x, src += bytesPerPixel)
      dest[x] = uint32_t{src[0]} | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16;
  }
  width = static_cast<int32_t>(fileWidth);
  height = static_cast<int32_t>(rows);
  pixels.swap(decoded);
}
