/*
 * Tests for the general helpers: number formatting and parsing that ignore the process locale,
 * text trimming and splitting, rounding helpers, file-name extension rules, the assert hook,
 * little-endian stream reads, error texts, wildcard directory listing, the seeded random
 * generator, time strings and the tick counter. Most checks compare against literal strings, and a
 * few use std::to_chars or std::nearbyint as the reference. Files are written into a TTempDir. The
 * locale is restored and the fast tick source is stopped before their tests end.
 */
#include "GeneralHelpers_u.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <random>
#include <clocale>
#include <cmath>
#include <fstream>
#include <new>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace {

// The table shows the rule: at most 15 significant digits (123456789012345 stays whole, one more
// digit switches to 1.23456789012346E15), plain notation down to 0.00001 but an exponent from
// 1E-6, and an upper-case E with no plus sign or padding; 0.1 + 0.2 prints 0.3 because it is
// rounded to 15 digits.
TEST(FloatToStr, GeneralFormatTable) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {1, "1"},
      {-1, "-1"},
      {0.05, "0.05"},
      {1.5E-7, "1.5E-7"},
      {1E20, "1E20"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0.1 + 0.2, "0.3"},
      {2.5, "2.5"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {99999.99999999999, "100000"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {-0.000123, "-0.000123"},
      {110600, "110600"},
      {-2.5e-300, "-2.5E-300"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
}

// The decimal point becomes an underscore, while the exponent stays as in FloatToStr.
TEST(FloatToStr, FileNameForm) {
  EXPECT_EQ(FineFloatToStr(0.05), "0_05");
  EXPECT_EQ(FineFloatToStr(3), "3");
  EXPECT_EQ(FineFloatToStr(2.5), "2_5");
  EXPECT_EQ(FineFloatToStr(1.5e-7), "1_5E-7");
}

// If neither comma-decimal locale is installed, the checks are skipped and the test passes without
// testing anything.
TEST(FloatToStr, IgnoresProcessLocale) {
  // A window toolkit may switch the process to the user's locale.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale returns static storage that the next call may overwrite, so the name is copied
  // before switching.
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "ru_RU.UTF-8")) {
    EXPECT_EQ(FloatToStr(2.5), "2.5");
    EXPECT_EQ(FormatFixed(2.5, 2), "2.50");
    EXPECT_EQ(StrToFloat("2.5"), 2.5);
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(FormatFixed, MatchesPrintfFixed) {
  EXPECT_EQ(FormatFixed(60.5, 13), "60.5000000000000");
  EXPECT_EQ(FormatFixed(4.567, 2), "4.57");
  EXPECT_EQ(FormatFixed(-0.125, 2), "-0.12");  // ties resolved on the binary value, like printf
  // Eighteen decimals expose the binary value's digits past the 17th significant one, so the
  // output is the exact expansion, not the shortest round-trip text.
  EXPECT_EQ(FormatFixed(1.0 / 3.0, 18), "0.333333333333333315");
}

// std::to_chars with a precision gives correctly rounded fixed digits, so every mismatch is
// reported with its value and decimal count.
TEST(FormatFixed, AgreesWithTheStandardLibraryDigitForDigit) {
  std::mt19937_64 rnd(3);
  std::vector<double> values = {0.0, -0.0, -0.001, 0.005, 0.015, 0.125, 2.5, 1e-300, 5e-324, 1e15, 9.2e5, 12345678.5, 1e300};
  for (int i = 0; i < 20000; ++i) {
    const double scale = std::ldexp(1.0, static_cast<int>(rnd() % 80) - 40);
    // rnd() >> 11 keeps 53 bits, which times 2^-53 gives a uniform value in [0, 1); after the
    // shift it lies in [-0.5, 0.5) and is scaled by 2^-40 to 2^39.
    values.push_back((static_cast<double>(rnd() >> 11) * 0x1.0p-53 - 0.5) * scale);
    values.push_back(60 + static_cast<double>(rnd() % 100000000) * 1e-8);  // coordinates written with 13 decimals
  }
  for (const double v : values)
    for (const int decimals : {0, 1, 2, 13, 18}) {
      // 1e300 with 18 decimals needs 301 + 1 + 18 = 320 characters, within 512.
      char buf[512];
      const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
      ASSERT_EQ(FormatFixed(v, decimals), std::string(buf, res.ptr)) << v << " " << decimals;
    }
}

TEST(StrToNumber, ParsesAndRejects) {
  EXPECT_EQ(StrToFloat("60.1"), 60.1);
  EXPECT_EQ(StrToFloat(" -5.5 "), -5.5);
  EXPECT_EQ(StrToFloat("+1e3"), 1000.0);
  EXPECT_EQ(StrToFloat(".5"), 0.5);
  EXPECT_EQ(StrToInt("16"), 16);
  EXPECT_EQ(StrToInt(" -3"), -3);

  // Whitespace-only text, trailing junk, a comma separator, nan, inf, overflow, hex and a doubled
  // sign are all refused, and the message quotes the input.
  for (const char* bad : {"", " ", "abc", "1,5", "5.5x", "nan", "inf", "1e400", "0x10", "--1"}) {
    try {
      StrToFloat(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid floating point value");
    }
  }
  // 3000000000 is above 2147483647 and is refused like the fractional and trailing-letter inputs.
  for (const char* bad : {"", "1.5", "3000000000", "12a"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid integer value");
    }
  }
}

// Both ends lose spaces, tabs, CR and LF; StringFilled also treats the control character 0x01 as
// blank.
TEST(TextHelpers, CuttenStringAndStringFilled) {
  EXPECT_EQ(CuttenString("  a b \t\r\n"), "a b");
  EXPECT_EQ(CuttenString(" \t "), "");
  EXPECT_EQ(CuttenString(""), "");
  EXPECT_TRUE(StringFilled(" x "));
  EXPECT_FALSE(StringFilled(" \t\x01"));
  EXPECT_EQ(CharsCountInString("a.b.c", '.'), 2);
  EXPECT_EQ(ReplaceCharsInString("\"T1\"", '"', ' '), " T1 ");
}

// The default separator merges whitespace runs, an explicit separator drops empty fields, and a
// tab separator keeps the space inside "b c".
TEST(TextHelpers, SeekStringsTable) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SeekStrings("  a  bb\tc  "), (V{"a", "bb", "c"}));
  EXPECT_EQ(SeekStrings(" \t "), V{});
  EXPECT_EQ(SeekStrings("a,,b,", ',', 4), (V{"a", "b"}));
  EXPECT_EQ(SeekStrings(",60.1,,30.2,5.5,T1", ',', 4), (V{"60.1", "30.2", "5.5", "T1"}));
  EXPECT_EQ(SeekStrings("a\t\tb c", '\t', 4), (V{"a", "b c"}));
}

// Safe moves magnitudes below 1e-10 out to ±1e-10 and keeps the sign, with zero going to +1e-10;
// truncup is floor plus one (2.0 gives 3), truncdown is floor, and RoundToEven breaks ties toward
// even.
TEST(NumberHelpers, SafeEqualSqrtTrunc) {
  EXPECT_EQ(Safe(0), 1e-10);
  EXPECT_EQ(Safe(-1e-12), -1e-10);
  EXPECT_EQ(Safe(1e-10), 1e-10);
  EXPECT_EQ(Safe(-3), -3);
  EXPECT_TRUE(Equal(1, 1 + 1e-11));
  EXPECT_FALSE(Equal(1, 1 + 1e-9));
  EXPECT_EQ(SafeSqrt(-4), 0);
  EXPECT_EQ(SafeSqrt(9), 3);
  EXPECT_EQ(truncup(2.0), 3);
  EXPECT_EQ(truncup(-2.0), -1);
  EXPECT_EQ(truncup(-2.5), -2);
  EXPECT_EQ(truncdown(-2.5), -3);
  EXPECT_EQ(truncdown(2.0), 2);
  EXPECT_EQ(RoundToEven(2.5), 2);
  EXPECT_EQ(RoundToEven(3.5), 4);
  EXPECT_EQ(RoundToEven(-2.5), -2);
  std::mt19937_64 rnd(9);
  for (int i = 0; i < 100000; ++i) {
    // The value in [-0.5, 0.5) is scaled by 2^-10 to 2^59, which covers small fractions and
    // magnitudes past 2^52 where every double is already an integer.
    const double v = std::ldexp(static_cast<double>(rnd() >> 11) * 0x1.0p-53 - 0.5, static_cast<int>(rnd() % 70) - 10);
    ASSERT_EQ(RoundHalfEven(v), std::nearbyint(v)) << v;
  }
  // 4503599627370495.5 is 2^52 - 0.5, the largest magnitude that still has a half.
  for (const double v : {0.5, 1.5, -0.5, -1.5, 4503599627370495.5, -4503599627370495.5, 1e300, -0.0})
    EXPECT_EQ(RoundHalfEven(v), std::nearbyint(v)) << v;
}

// INT64_MIN cannot be negated in int64_t, yet all 19 digits must come out grouped.
TEST(GroupedCount, ThousandsSetApart) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"},          {7, "7"},
      {999, "999"},      {1000, "1 000"},
      {5525, "5 525"},   {1234567, "1 234 567"},
      {-1234, "-1 234"}, {INT64_MIN, "-9 223 372 036 854 775 808"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(GroupedCount(value), text) << value;
}

// A positive pos puts the decimal point, or the implied point after the last digit, at that
// 1-based column: "12.5" at 6 writes '.' in column 6 after a padding space, and "125" fills
// columns 3 to 5; a negative pos starts the text after column |pos|.
TEST(InsertDigitToStr, AlignsOnThePoint) {
  struct Case {
    const char* line;
    const char* add;
    int pos;
    const char* expected;
  };
  const Case cases[] = {
      {"ab", "12.5", 6, "ab 12.5"},
      {"ab", "125", 6, "ab125"},
      {"ab", "125", -6, "ab    125"},
      {"abcdefghij", "1.5", 4, "ab1.5fghij"},  // overwrites in place, keeps the length
      {"", "---", 5, " ---"},
      // A column too far to the left clips the text at column 1.
      {"abc", "12345.6", 2, "5.6"},
      {"abc", "123", 0, "abc"},
      {"abc", "12345", 1, "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(InsertDigitToStr(c.line, c.add, c.pos), c.expected) << c.line << " " << c.add;
}

// A leading '.' or '*.' on ext is dropped; an existing ".b" or ".txt" is replaced, while
// "picture.jpeg" gets ".jpg" appended.
TEST(AddOrReplaceExt, Table) {
  struct Case {
    const char* name;
    const char* ext;
    const char* expected;
  };
  const Case cases[] = {
      {"picture.jpeg", "jpg", "picture.jpeg.jpg"}, {"data.csv", "csv", "data.csv"}, {"data", "csv", "data.csv"},
      {"a.b", "txt", "a.txt"},                     {"report", ".csv", "report.csv"}, {"map", "*.jpg", "map.jpg"},
      {"data.txt", "csv", "data.csv"},
      // A point in a folder's name is not the file's extension.
      {"/tmp/run.1/m", "jpg", "/tmp/run.1/m.jpg"},     {"/tmp/ab.c/d", "csv", "/tmp/ab.c/d.csv"},
      {"/tmp/run.1/a.b", "txt", "/tmp/run.1/a.txt"},   {"/x/picture.jpeg", "jpg", "/x/picture.jpeg.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddOrReplaceExt(c.name, c.ext), c.expected) << c.name;
}

// A name is left alone once its last path component holds a point, even a trailing one as in
// "map.".
TEST(WithDefaultExt, Table) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"map", "map.pdf"},          {"map.png", "map.png"},       {"map.", "map."},
      {"/tmp/run.1/m", "/tmp/run.1/m.pdf"},  // a point in a folder's name is not the file's
      {"/tmp/run/m.svg", "/tmp/run/m.svg"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithDefaultExt(c.name, "pdf"), c.expected) << c.name;
}

// The recorder captures the message texts, and ++after running shows that a failed MY_ASSERT
// returns instead of aborting.
TEST(MyAssertProc, BuildsTheTextAndCarriesOn) {
  TMessageRecorder rec;
  int after = 0;
  MY_ASSERT(1 == 2);
  ++after;
  ASSERT_EQ(rec.texts.size(), 1u);
  EXPECT_EQ(rec.captions[0], "");
  // rfind with position 0 is a prefix test, since the line number depends on where the macro sits.
  EXPECT_EQ(rec.texts[0].rfind("Algorithm assert error: Assertion failure GeneralHelpers_test.cpp, line ", 0), 0u);
  EXPECT_EQ(after, 1);
  MyAssertProc("Assertion failure", "UniversalArrays_u.h", 42);
  EXPECT_EQ(rec.texts[1], "Algorithm assert error: Assertion failure UniversalArrays_u.h, line 42");
}

TEST(StreamHelpers, ReadLittleEndianValues) {
  TTempDir dir;
  const std::string name = dir.file("values.bin");
  {
    std::ofstream out(name, std::ios::binary);
    // Bytes are little-endian: -2 as FE FF FF FF, then 1.5f and 60.5 in IEEE form, then one spare
    // byte.
    const unsigned char bytes[] = {0xFE, 0xFF, 0xFF, 0xFF,                          // -2
                                   0x00, 0x00, 0xC0, 0x3F,                          // 1.5f
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x4E, 0x40,  // 60.5
                                   0x01};
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  TMyFileStream stream(name, TMyFileStream::TMode::OpenRead);
  EXPECT_EQ(stream.Size(), 17);
  EXPECT_EQ(hfReadInt32(stream), -2);
  EXPECT_EQ(hfReadSingle(stream), 1.5f);
  EXPECT_EQ(hfReadDouble(stream), 60.5);
  // The single remaining byte 0x01 reads as 1, so the three absent bytes count as zero and no
  // exception is thrown.
  EXPECT_EQ(hfReadInt32(stream), 1);  // only one byte left: the rest reads as zero
}

TEST(StreamHelpers, MissingFileRaisesOpenError) {
  try {
    TMyFileStream stream("/nonexistent/x.acu", TMyFileStream::TMode::OpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    // The text joins the quoted name with the platform's message for the missing file.
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"/nonexistent/x.acu\". No such file or directory");
  }
  EXPECT_THROW(TMyFileStream("/nonexistent/x.csv", TMyFileStream::TMode::Create), EFCreateError);
}

TEST(ErrorMessageText, FailedAllocationsShowThePlatformsText) {
  const auto textOf = [](const auto& raise) -> std::string {
    try {
      raise();
    } catch (const std::exception& e) {
      return ErrorMessageText(e);
    }
    return "nothing raised";
  };
  EXPECT_EQ(textOf([] { throw std::bad_alloc(); }), "Out of memory");
  // A vector longer than max_size() throws std::length_error, and that too maps to "Out of
  // memory".
  EXPECT_EQ(textOf([] { std::vector<double>(std::vector<double>().max_size() + 1); }), "Out of memory");
  EXPECT_EQ(textOf([] { throw EOutOfMemory(); }), "Out of memory");
  EXPECT_EQ(textOf([] { throw EZeroDivide(); }), "Floating point division by zero");
  EXPECT_EQ(textOf([] { throw MakeFOpenError("a.csv", EISDIR); }), "Cannot open file \"a.csv\". Is a directory");
}

// Masks match without regard to case (B.ACU, e.Acu), the folder named folder.acu is not listed, a
// trailing slash on the root is optional, a recursive listing puts deeper folders first, and an
// empty or missing root gives an empty list.
TEST(GetFilesInDir, ListsMatchingFilesSubfoldersFirst) {
  TTempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.path() / "sub" / "deep");
  fs::create_directories(dir.path() / "folder.acu");
  for (const char* f : {"a.acu", "B.ACU", "c.csv", "sub/d.acu", "sub/deep/e.Acu"}) std::ofstream(dir.file(f)) << "x";

  const std::string root = dir.path().string();
  auto flat = GetFilesInDir(root + "/", "*.acu", false);
  // The flat listing's order is not checked, so it is sorted before comparing.
  std::sort(flat.begin(), flat.end());
  EXPECT_EQ(flat, (std::vector<std::string>{root + "/B.ACU", root + "/a.acu"}));
  auto flatNoSlash = GetFilesInDir(root, "*.acu", false);
  std::sort(flatNoSlash.begin(), flatNoSlash.end());
  EXPECT_EQ(flatNoSlash, flat);

  const auto deep = GetFilesInDir(root, "*.acu", true);
  ASSERT_EQ(deep.size(), 4u);
  EXPECT_EQ(deep[0], root + "/sub/deep/e.Acu");
  EXPECT_EQ(deep[1], root + "/sub/d.acu");

  const auto checked =
      GetFilesInDirWithChekcFunc(root, "*", false, [](const std::string& n) { return n.rfind("c", 0) == 0; });
  EXPECT_EQ(checked, (std::vector<std::string>{root + "/c.csv"}));
  EXPECT_TRUE(GetFilesInDir("", "*.acu", false).empty());
  EXPECT_TRUE(GetFilesInDir(root + "/missing", "*.acu", true).empty());
}

// The mask must cover the whole name, and '?' stands for exactly one character.
TEST(MatchesMask, Wildcards) {
  EXPECT_TRUE(MatchesMask("TRACK01.ACU", "*.acu"));
  EXPECT_TRUE(MatchesMask("a.acu", "?.acu"));
  EXPECT_FALSE(MatchesMask("a.acu.bak", "*.acu"));
  EXPECT_TRUE(MatchesMask("anything", "*"));
  EXPECT_FALSE(MatchesMask("ab.acu", "?.acu"));
}

TEST(RandomAndTime, SeededGeneratorRepeatsAndStaysBelowOne) {
  RandSeed(7);
  std::vector<double> first;
  for (int i = 0; i < 1000; ++i) first.push_back(Random());
  RandSeed(7);
  for (int i = 0; i < 1000; ++i) {
    const double v = Random();
    EXPECT_EQ(v, first[static_cast<size_t>(i)]);
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
  }
  // The argument is a fraction of a day with whole days ignored, so 1 + 3661/86400 is 01:01:01.
  EXPECT_EQ(GetTimeString(0.5), "12:00:00");
  EXPECT_EQ(GetTimeString(1.0 + 3661.0 / 86400.0), "01:01:01");
  const double t = TimeOfDay();
  EXPECT_GE(t, 0.0);
  EXPECT_LT(t, 1.0);
}

}  // namespace

namespace {

TEST(GetTickCount, FastSourceFollowsTheClock) {
  for (const bool fast : {false, true}) {
    if (fast) StartFastTickSource();
    const uint32_t t0 = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // Unsigned subtraction gives the right elapsed time even if the 32-bit counter wraps between
    // the two reads.
    const uint32_t elapsed = GetTickCount() - t0;
    // The bounds leave room for scheduler slack around the 40 ms sleep.
    EXPECT_GE(elapsed, 30u) << fast;
    EXPECT_LT(elapsed, 1000u) << fast;
  }
  StopFastTickSource();
  StopFastTickSource();  // stopping twice is harmless
}

}  // namespace
