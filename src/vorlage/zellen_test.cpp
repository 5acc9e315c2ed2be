#include "vorlage/zellen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavo::vorlage {
namespace {

TEST(Getrimmt, EntferntUnicodeLeerraumNurAmRand) {
  const std::vector<std::pair<std::string, std::string>> faelle = {
      {"  Anna \t", "Anna"},
      {"\xc2\xa0" "Anna\xc2\xa0", "Anna"},             // no-break spaces from pasted web pages
      {"\xe2\x80\x83 M\xc3\xbcller\r\n", "M\xc3\xbcller"},  // em space, line break
      {"Anna Maria", "Anna Maria"},
      {"\xc3\xa4", "\xc3\xa4"},  // ä is no space although it shares a lead byte range with NBSP
      {" \xa0 ", "\xa0"},        // a stray byte is not a character and stays
      {"   ", ""},
  };
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(getrimmt(ein), aus) << ein;
}

TEST(GanzzahlText, SchneidetNurNullNachkommastellenAb) {
  const std::vector<std::pair<std::string, std::string>> faelle = {
      {"1234.0", "1234"},  {"1234.000", "1234"}, {"-5.0", "-5"},       {"1.5E3", "1500"},
      {"1234", "1234"},    {"12.5", "12.5"},     {"0815", "0815"},     {"A-17.0", "A-17.0"},
      {"1.2.3", "1.2.3"},  {"", ""},             {".", "."},           {"1e20.0", "1e20.0"},
      // beyond 2^53 a double cannot tell whole numbers apart: kept as written
      {"12345678901234567.0", "12345678901234567.0"},
  };
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(ganzzahlText(ein), aus) << ein;
}

TEST(Datum, TextformenUndSerielleZahlen) {
  struct Fall {
    std::string text;
    std::optional<std::string> tag;
  };
  const std::vector<Fall> faelle = {
      {"", ""},
      {"01.03.2025", "2025-03-01"},
      {"1.3.2025", "2025-03-01"},
      {"01.3.2025", "2025-03-01"},
      {"2025-03-01", "2025-03-01"},
      {"01.03.25", "2025-03-01"},
      {"31.12.68", "2068-12-31"},
      {"01.01.69", "1969-01-01"},
      {"29.02.2024", "2024-02-29"},
      {"45717", "2025-03-01"},        // serial date, 1900 system
      {"45717.75", "2025-03-01"},     // a time of day is dropped
      {"45716.9999999999", "2025-03-01"},  // a hair before midnight counts as midnight
      {"20001", "1954-10-04"},
      {"199999", "2447-07-29"},
      {"20000", std::nullopt},        // bounds of serial dates are exclusive
      {"200000", std::nullopt},
      {"29.02.2025", std::nullopt},
      {"31.04.2025", std::nullopt},
      {"1.3.25", std::nullopt},       // one-digit day and month only with four-digit year
      {"001.03.2025", std::nullopt},
      {"2025-3-1", std::nullopt},
      {"1. 3. 2025", std::nullopt},
      {"März 2025", std::nullopt},
      {"45717,5", std::nullopt},
  };
  for (const Fall& f : faelle) EXPECT_EQ(datum(f.text), f.tag) << f.text;
}

TEST(Datum, SerielleZahlenImSystem1904) {
  EXPECT_EQ(datum("44255", true), "2025-03-01");
  EXPECT_EQ(datum("1.3.2025", true), "2025-03-01");  // text is not affected
}

TEST(Dezimal, KommaUndPunktEndlicheZahlen) {
  const std::vector<std::pair<std::string, std::optional<double>>> faelle = {
      {"", 0.0},        {"30", 30.0},      {"24,5", 24.5},      {"24.5", 24.5},   {"-60", -60.0},
      {"+2", 2.0},      {",5", 0.5},       {"5,", 5.0},         {"1e2", 100.0},   {"0", 0.0},
      {"1,234,5", std::nullopt},  // only the first comma is the decimal point
      {"1.234,5", std::nullopt},  {"24 5", std::nullopt},  {"abc", std::nullopt}, {"nan", std::nullopt},
      {"inf", std::nullopt},      {"1e400", std::nullopt}, {"0x10", std::nullopt}, {"-", std::nullopt},
      {"1e", std::nullopt},
  };
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(dezimal(ein), aus) << ein;
}

TEST(Stunden, DezimalOderStundenUndMinuten) {
  const std::vector<std::pair<std::string, std::optional<int64_t>>> faelle = {
      {"", 0},           {"12,5", 750},     {"-3:15", -195},   {"+2", 120},     {"-0:30", -30},
      {"3:59", 239},     {"3:00", 180},     {"0:5", 5},        {"- 1 : 30", -90},  // blanks are removed
      {"1,5", 90},       {"-1.5", -90},     {"0,0083", 0},     {"0,0084", 1},   {"-0,0084", -1},
      {"0,025", 2},      // 1.5 minutes: halves away from zero
      {"-0,025", -2},
      {"--2", -120},     // the sign comes from the first character, all leading signs go
      {"+-2", 120},
      {"-", 0},
      {"3:75", std::nullopt},  {"3:60", std::nullopt},  {"3:", std::nullopt},   {":30", std::nullopt},
      {"3:-5", std::nullopt},  {"3:15:00", std::nullopt}, {"1,5:30", std::nullopt}, {"zwei", std::nullopt},
      {"1e300", std::nullopt},  // would not fit into minutes
      {"99999999999999999999:00", std::nullopt},
  };
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(stunden(ein), aus) << ein;
}

}  // namespace
}  // namespace tavo::vorlage
