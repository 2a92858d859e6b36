/*
 * Checks the JPEG encoder and decoder against the libjpeg command-line tools djpeg and cjpeg,
 * which must be on the path. Pictures made by TestPicture are encoded, decoded by both sides and
 * compared pixel for pixel, and our bytes are compared with cjpeg's at quality 90. Small helpers
 * write PPM input for the tools, parse djpeg's PPM output and walk marker segments up to the first
 * scan. The remaining cases check that bad input raises EInvalidGraphic or EFCreateError, and that
 * a failed save leaves the target untouched.
 */
#include "JpegFile_u.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"

namespace {

// Smooth gradients in every channel with one hard edge; the top byte is noise
// the encoder must ignore.
std::vector<uint32_t> TestPicture(int width, int height) {
  // Multiplying as size_t keeps a large width × height from overflowing int.
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Red and green run 0 … 254 because x < width. For width 101 at x = 100, red is 25500 / 101
      // = 252.
      const uint32_t red = uint32_t(x * 255 / width), green = uint32_t(y * 255 / height);
      // The single column x == width / 2 is full blue and forms the hard edge. For width 101 it is
      // column 50.
      const uint32_t blue = x == width / 2 ? 255 : uint32_t((x + y) * 255 / (width + height));
      // Only the low 8 bits of x * 37 + y survive the shift into the top byte, so that byte varies
      // from pixel to pixel.
      pixels[size_t(y * width + x)] = uint32_t(x * 37 + y) << 24 | red << 16 | green << 8 | blue;
    }
  return pixels;
}

void WriteBytes(const std::string& filename, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the file is complete before any
  // tool reads it.
  std::ofstream(filename, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<uint8_t> ReadBytes(const std::string& filename) {
  const std::string text = ReadFileBytes(filename);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A binary PPM of the pixels, as the reference encoder reads it.
std::string Ppm(const std::vector<uint32_t>& pixels, int width, int height) {
  // Maxval 255 means one byte per sample. The single newline after it is the last header byte.
  std::string text = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  // Only the low 24 bits are written, as R, G, B. The top byte is dropped.
  for (uint32_t p : pixels) text += {char(p >> 16), char(p >> 8), char(p)};
  return text;
}

struct TPpm {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

TPpm ReadPpm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  TPpm ppm;
  in >> magic >> ppm.width >> ppm.height >> maxval;
  // Consumes the one whitespace byte after maxval, so tellg then points at the first sample.
  in.get();
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(maxval, 255);
  const std::string data = bytes.substr(size_t(in.tellg()));
  EXPECT_EQ(data.size(), size_t(ppm.width) * size_t(ppm.height) * 3);
  for (size_t i = 0; i + 2 < data.size(); i += 3)
    ppm.pixels.push_back(uint32_t(uint8_t(data[i])) << 16 | uint32_t(uint8_t(data[i + 1])) << 8 | uint8_t(data[i + 2]));
  return ppm;
}

// A failed ASSERT here returns only from this helper. The test goes on and fails later on the
// missing output file.
void RunTool(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

struct TSegment {
  int marker;
  size_t pos;  // of its 0xFF
};

// The marker segments from after SOI up to the first scan.
std::vector<TSegment> Segments(const std::vector<uint8_t>& bytes) {
  std::vector<TSegment> segments;
  // Starts at 2 to skip SOI. Each segment is 0xFF, a marker byte, then a big-endian length that
  // counts itself but not the marker. A length of 0x0011 therefore puts the next marker 19 bytes
  // on.
  size_t pos = 2;
  // Stops at SOS (0xDA), where entropy-coded data begin, at any byte that is not 0xFF, or when
  // fewer than 4 bytes are left.
  while (pos + 4 <= bytes.size() && bytes[pos] == 0xFF && bytes[pos + 1] != 0xDA) {
    segments.push_back({bytes[pos + 1], pos});
    pos += 2 + (size_t(bytes[pos + 2]) << 8 | bytes[pos + 3]);
  }
  return segments;
}

// The start-of-frame markers: 0xC0..0xCF except DHT, JPG and DAC.
std::vector<int> FrameMarkers(const std::vector<uint8_t>& bytes) {
  std::vector<int> markers;
  for (const TSegment& s : Segments(bytes))
    if (s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 && s.marker != 0xCC)
      markers.push_back(s.marker);
  return markers;
}

TEST(JpegFile, ReferenceDecoderReadsOurFileAsWeDo) {
  TTempDir dir;
  // Neither size is a multiple of 8.
  const int width = 101, height = 67;
  const auto pixels = TestPicture(width, height);
  SaveJpegToFile(pixels.data(), width, width, height, dir.file("map.jpg"));
  RunTool("djpeg -pnm " + dir.file("map.jpg") + " > " + dir.file("map.ppm"));
  const TPpm decoded = ReadPpm(ReadFileBytes(dir.file("map.ppm")));
  EXPECT_EQ(decoded.width, width);
  EXPECT_EQ(decoded.height, height);

  std::vector<uint32_t> ours;
  int32_t w = 0, h = 0;
  DecodeJpeg(ReadBytes(dir.file("map.jpg")), ours, w, h);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  // Exact equality is required: djpeg and our decoder must produce the same pixels.
  EXPECT_EQ(ours, decoded.pixels);  // the same library decodes the same way

  // Quality 90 keeps the channels near the original, in their places.
  double errorSum = 0;
  for (size_t i = 0; i < pixels.size(); ++i)
    for (int shift : {0, 8, 16}) errorSum += std::abs(int(pixels[i] >> shift & 0xFF) - int(ours[i] >> shift & 0xFF));
  // The mean absolute error is taken over all three channels. It must be above zero, which shows
  // the data went through lossy coding.
  const double meanError = errorSum / double(pixels.size() * 3);
  EXPECT_LT(meanError, 3) << meanError;
  EXPECT_GT(meanError, 0);
}

TEST(JpegFile, BaselineAndByteIdenticalToTheReferenceEncoderAtQuality90) {
  TTempDir dir;
  struct Case {
    const char* name;
    int width, height;
  };
  // The cases are an odd size, a strip only 8 rows high, and a single pixel.
  for (const Case c : {Case{"odd size", 37, 23}, Case{"wide", 300, 8}, Case{"one pixel", 1, 1}}) {
    const auto pixels = TestPicture(c.width, c.height);
    const std::vector<uint8_t> ours = EncodeJpeg(pixels.data(), c.width, c.width, c.height);
    EXPECT_EQ(FrameMarkers(ours), std::vector<int>{0xC0}) << c.name;  // SOF0 only: baseline, no SOF2
    WriteBytes(dir.file("in.ppm"), Ppm(pixels, c.width, c.height));
    RunTool("cjpeg -quality 90 " + dir.file("in.ppm") + " > " + dir.file("ref.jpg"));
    // Byte identity requires every header segment and all scan data to match cjpeg's output.
    EXPECT_TRUE(AsString(ours) == ReadFileBytes(dir.file("ref.jpg"))) << c.name;
  }
}

TEST(JpegFile, EncoderFailuresRaiseInsteadOfEndingTheProgram) {
  const auto pixels = TestPicture(4, 4);
  struct Case {
    const char* name;
    int width, height;
    const char* message;
  };
  // A negative width gets the same message as an oversized one.
  const Case cases[] = {
      {"empty", 0, 0, "JPEG error: Empty JPEG image (DNL not supported)"},
      {"too wide", 70000, 1, "JPEG error: Maximum supported image dimension is 65500 pixels"},
      {"negative", -4, 4, "JPEG error: Maximum supported image dimension is 65500 pixels"},
  };
  for (const auto& c : cases) {
    try {
      EncodeJpeg(pixels.data(), 4, c.width, c.height);
      ADD_FAILURE() << c.name;
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

TEST(JpegFile, DecoderRejectsDamagedDataAndKeepsItsResults) {
  const auto pixels = TestPicture(40, 30);
  const std::vector<uint8_t> good = EncodeJpeg(pixels.data(), 40, 40, 30);
  std::vector<uint8_t> badPrecision = good;
  for (const TSegment& s : Segments(good))
    if (s.marker == 0xC0) badPrecision[s.pos + 4] = 7;  // sample precision
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"not a JPEG", {'B', 'M', 0, 0, 0, 0}},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 200)},
      {"cut in the scan", std::vector<uint8_t>(good.begin(), good.end() - 100)},
      {"7-bit samples", badPrecision},
  };
  for (const auto& c : cases) {
    // Out, w and h are seeded with values the decoder would not produce, so any write before the
    // throw shows up.
    std::vector<uint32_t> out{7};
    int32_t w = -1, h = -1;
    EXPECT_THROW(DecodeJpeg(c.bytes, out, w, h), EInvalidGraphic) << c.name;
    EXPECT_EQ(out, std::vector<uint32_t>{7}) << c.name;
    EXPECT_EQ(w, -1) << c.name;
  }
}

TEST(JpegFile, DecoderWidensGreyscaleToColour) {
  TTempDir dir;
  const auto pixels = TestPicture(16, 16);
  WriteBytes(dir.file("in.ppm"), Ppm(pixels, 16, 16));
  RunTool("cjpeg -grayscale " + dir.file("in.ppm") + " > " + dir.file("grey.jpg"));
  std::vector<uint32_t> out;
  int32_t w = 0, h = 0;
  DecodeJpeg(ReadBytes(dir.file("grey.jpg")), out, w, h);
  ASSERT_EQ(out.size(), 256u);
  // (p & 0xFF) * 0x010101 copies the blue byte into green and red. The check therefore needs equal
  // channels and a zero top byte.
  for (uint32_t p : out) EXPECT_EQ(p, (p & 0xFF) * 0x010101) << std::hex << p;
}

TEST(JpegFile, SaveReplacesTheFileOnlyWhenTheNewOneIsComplete) {
  TTempDir dir;
  const std::string name = dir.file("map.jpg");
  WriteBytes(name, "old picture");
  const auto pixels = TestPicture(20, 10);
  SaveJpegToFile(pixels.data(), 20, 20, 10, name);
  // The old content has been replaced by exactly the bytes EncodeJpeg gives.
  EXPECT_EQ(ReadFileBytes(name), AsString(EncodeJpeg(pixels.data(), 20, 20, 10)));

  // A picture that cannot be encoded leaves the file as it was.
  EXPECT_THROW(SaveJpegToFile(pixels.data(), 20, 0, 10, name), EInvalidGraphic);
  EXPECT_EQ(ReadFileBytes(name), AsString(EncodeJpeg(pixels.data(), 20, 20, 10)));
  // So does a target that cannot be replaced (a folder).
  std::filesystem::create_directory(dir.file("folder.jpg"));
  try {
    SaveJpegToFile(pixels.data(), 20, 20, 10, dir.file("folder.jpg"));
    ADD_FAILURE() << "a folder was replaced";
  } catch (const EFCreateError& e) {
    // The message ends with the system's text for the failure.
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + dir.file("folder.jpg") + "\". Is a directory");
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.jpg")));
  // No temporary file is left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  // Only map.jpg and folder.jpg may remain. A leftover temporary from either failed save would
  // make three.
  EXPECT_EQ(entries, 2);
}

TEST(JpegFile, UnwritablePlaceRaisesCreateError) {
  const auto pixels = TestPicture(4, 4);
  try {
    // The parent folder does not exist, so creation fails before anything is written.
    SaveJpegToFile(pixels.data(), 4, 4, 4, "/nonexistent-folder/map.jpg");
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_STREQ(e.what(), "Cannot create file \"/nonexistent-folder/map.jpg\". No such file or directory");
  }
}

}  // namespace
