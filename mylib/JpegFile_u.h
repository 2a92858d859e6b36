// JPEG pictures through libjpeg-turbo. Pictures are written as baseline 24-bit
// colour at quality 90 with the library's defaults otherwise. Pixels are
// 0x00RRGGBB in rows `stride` pixels apart; the top byte is ignored on the way
// in and 0 on the way out. libjpeg never ends the program: its failures, and
// its warnings about corrupt data, raise EInvalidGraphic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The JPEG file's bytes. An empty picture or a side above 65500 raises.
std::vector<uint8_t> EncodeJpeg(const uint32_t* pixels, ptrdiff_t stride, int32_t width, int32_t height);

// Encodes, then writes a temporary file beside filename and renames it over
// filename only once it is complete, so a failure never harms an existing
// file. Raises EInvalidGraphic (nothing written), EFCreateError ("Cannot create
// file ...") when the place cannot be written, or EWriteError.
void SaveJpegToFile(const uint32_t* pixels, ptrdiff_t stride, int32_t width, int32_t height,
                    const std::string& filename);

// Any JPEG libjpeg reads (greyscale is widened to colour). The results are
// set only on success.
void DecodeJpeg(std::span<const uint8_t> bytes, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);
