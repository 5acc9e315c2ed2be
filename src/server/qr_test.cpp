/*
 * Checks the finished images from outside: the PNG is decoded again and each module compared with
 * a matrix encoded separately from the same text. Base64 is compared with fixed pairs.
 */
#include "server/qr.h"

#include <gtest/gtest.h>
#include <png.h>
#include <qrencode.h>

#include <memory>
#include <vector>

namespace tavo::server {
namespace {

// Grey values of a PNG, read back with libpng's simplified API.
std::vector<unsigned char> pixel(const std::string& datei, unsigned* breite, unsigned* hoehe) {
  // On failure the result is empty and the sizes stay untouched, so the caller's zeros fail the
  // size checks before a pixel is accessed.
  png_image bild{};
  bild.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&bild, datei.data(), datei.size())) return {};
  // Must be set before `PNG_IMAGE_SIZE`, which depends on the format; grey means one byte per
  // pixel.
  bild.format = PNG_FORMAT_GRAY;
  std::vector<unsigned char> p(PNG_IMAGE_SIZE(bild));
  if (!png_image_finish_read(&bild, nullptr, p.data(), 0, nullptr)) return {};
  *breite = bild.width;
  *hoehe = bild.height;
  return p;
}

TEST(QRPNG, ModuleLiegenWieImCodeMitRuhezone) {
  const std::string text = "http://192.168.178.20:8080/";
  unsigned b = 0, h = 0;
  const auto p = pixel(QRPNG(text), &b, &h);
  ASSERT_EQ(b, 320u);
  ASSERT_EQ(h, 320u);

  // The reference matrix at level M; a different level gives different format bits.
  std::unique_ptr<QRcode, void (*)(QRcode*)> qr(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), QRcode_free);
  const int module = qr->width;
  // The 8 is the quiet zone of four modules on both sides.
  const int groesse = 320 / (module + 8);
  const int rand = (320 - module * groesse) / 2;
  ASSERT_GE(rand, 4 * groesse) << "quiet zone of four modules";
  // Mismatches are counted so that a shifted image gives one failure rather than hundreds.
  int abweichend = 0;
  for (int y = 0; y < module; ++y) {
    for (int x = 0; x < module; ++x) {
      const bool schwarz = qr->data[y * module + x] & 1;
      // Samples the pixel in the middle of the module: with 8 pixels per module, 4 pixels in from
      // its left and top edges.
      const unsigned char mitte = p[(rand + y * groesse + groesse / 2) * 320 + rand + x * groesse + groesse / 2];
      abweichend += schwarz != (mitte == 0);
    }
  }
  EXPECT_EQ(abweichend, 0);
  for (int i = 0; i < 320; ++i) {
    ASSERT_EQ(p[i], 255) << "top edge white";
    // The last row above the code; a code placed one row too high would show here.
    ASSERT_EQ(p[(rand - 1) * 320 + i], 255) << "quiet zone white";
  }
}

TEST(Base64, MitAuffuellung) {
  // The lengths cover all three remainders modulo 3, thus two, one and no padding characters; the
  // last pair covers bytes above 0x7F and the character "/".
  const std::pair<const char*, const char*> faelle[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                                        {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(Base64(ein), aus) << aus;
}

}  // namespace
}  // namespace tavo::server
