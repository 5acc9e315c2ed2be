#include "basis/anhang.h"

#include <gtest/gtest.h>

namespace tavo::basis {
namespace {

TEST(AnhangKopf, NamenAusDatenBleibenImKopf) {
  struct Fall {
    const char* name;
    const char* kopf;
  } faelle[] = {
      {"DATEV_LuG_2025-03.txt", "attachment; filename=\"DATEV_LuG_2025-03.txt\""},
      // An injected parameter and a header line stay inside the quoted value.
      {"a\"; filename=\"x.exe\r\nSet-Cookie: s=1\\.txt",
       "attachment; filename=\"a_; filename=_x.exe__Set-Cookie: s=1_.txt\""},
      {"Auskunft_Müller.xlsx",
       "attachment; filename=\"Auskunft_M_ller.xlsx\"; filename*=UTF-8''Auskunft_M%C3%BCller.xlsx"},
      // Non-ASCII together with characters that must not reach either parameter.
      {"Ä \"b\"\n€;.pdf",
       "attachment; filename=\"_ _b___;.pdf\"; filename*=UTF-8''%C3%84%20_b__%E2%82%AC%3B.pdf"},
      // Invalid UTF-8 is not passed on, and alone it does not call for filename*.
      {"x\xff.txt", "attachment; filename=\"x_.txt\""},
  };
  for (const auto& f : faelle) EXPECT_EQ(AnhangKopf(f.name), f.kopf) << f.name;
}

}  // namespace
}  // namespace tavo::basis
