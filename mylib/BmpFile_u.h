// A small reader of Windows bitmap files: uncompressed 24- and 32-bit pixels
// only, which is what other programs write for true-colour pictures.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Accepts a BITMAPINFOHEADER or any later (longer) header, rows bottom-up
// (positive height) or top-down (negative height), padded to 4 bytes, and for
// 32 bits also BI_BITFIELDS with the usual masks. The fourth byte of 32-bit
// pixels is ignored. Pixels come out as 0x00RRGGBB, top row first; bytes after
// the pixel rows are ignored. Anything else, and pixel data shorter than the
// header promises, raises EInvalidGraphic "Bitmap image is not valid". The
// results are set only on success.
void DecodeBmp(std::span<const uint8_t> bytes, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);
