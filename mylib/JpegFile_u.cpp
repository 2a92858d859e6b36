#include "JpegFile_u.h"

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "GeneralHelpers_u.h"

static_assert(std::endian::native == std::endian::little, "0x00RRGGBB is read as bytes blue, green, red, x");

namespace {

// libjpeg's default error handler calls exit(). Ours jumps back to RunGuarded
// with the library's message.
struct TJpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// A warning means corrupt or truncated data: such a picture is not read, and
// reading on would let a tiny file claim a huge picture.
void EmitMessage(j_common_ptr cinfo, int msg_level) {
  if (msg_level < 0) ErrorExit(cinfo);
}

void OutputMessage(j_common_ptr) {}

jpeg_error_mgr* InstallErrorManager(TJpegErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
  err.message[0] = '\0';
  return &err.pub;
}

// Runs body; false when libjpeg failed inside it. A failure leaves body by
// longjmp, so body must own nothing with a destructor: everything it uses lives
// in the caller.
template <class TBody>
bool RunGuarded(TJpegErrorManager& err, TBody&& body) {
  if (setjmp(err.jump) != 0) return false;
  body();
  return true;
}

EInvalidGraphic JpegError(const TJpegErrorManager& err) {
  return EInvalidGraphic(std::string("JPEG error: ") + err.message);
}

struct TCompressState {
  jpeg_compress_struct cinfo{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ~TCompressState() {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
};

struct TDecompressState {
  jpeg_decompress_struct cinfo{};
  ~TDecompressState() { jpeg_destroy_decompress(&cinfo); }
};

}  // namespace

std::vector<uint8_t> EncodeJpeg(const uint32_t* pixels, ptrdiff_t stride, int32_t width, int32_t height) {
  TJpegErrorManager err;
  TCompressState state;
  state.cinfo.err = InstallErrorManager(err);
  jpeg_compress_struct& cinfo = state.cinfo;
  const bool ok = RunGuarded(err, [&] {
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &state.buffer, &state.size);
    // A negative side becomes huge and is refused by libjpeg.
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    // 0x00RRGGBB is blue, green, red, x in memory: libjpeg reads it as it is.
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(pixels + cinfo.next_scanline * stride));
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
  });
  if (!ok) throw JpegError(err);
  return std::vector<uint8_t>(state.buffer, state.buffer + state.size);
}

void SaveJpegToFile(const uint32_t* pixels, ptrdiff_t stride, int32_t width, int32_t height,
                    const std::string& filename) {
  ReplaceFileWith(filename, EncodeJpeg(pixels, stride, width, height));
}

void DecodeJpeg(std::span<const uint8_t> bytes, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
  TJpegErrorManager err;
  TDecompressState state;
  state.cinfo.err = InstallErrorManager(err);
  jpeg_decompress_struct& cinfo = state.cinfo;
  std::vector<uint32_t> decoded;
  const bool ok = RunGuarded(err, [&] {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    const size_t rowLength = cinfo.output_width;
    // Rows are added as they are decoded, so memory follows the data read,
    // not the size the header claims.
    while (cinfo.output_scanline < cinfo.output_height) {
      decoded.resize(decoded.size() + rowLength);
      JSAMPROW row = reinterpret_cast<JSAMPROW>(decoded.data() + decoded.size() - rowLength);
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  });
  if (!ok) throw JpegError(err);
  for (uint32_t& p : decoded) p &= 0x00FFFFFF;  // libjpeg leaves the x byte undefined
  width = static_cast<int32_t>(cinfo.output_width);
  height = static_cast<int32_t>(cinfo.output_height);
  pixels.swap(decoded);
}
