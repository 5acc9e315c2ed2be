/*
 * Turns text into a QR code image held in memory, and bytes into Base64 text. `QRPNG` gets the
 * module matrix from libqrencode, paints it enlarged into a white grey-scale raster and hands the
 * rows to `png`, which lets libpng write through a callback into a string. Library failures end as
 * exceptions once the C structures are released.
 */
#include "server/qr.h"

#include <openssl/evp.h>
#include <png.h>
#include <qrencode.h>

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tavo::server {

namespace {

struct QRFrei {
  void operator()(QRcode* q) const { QRcode_free(q); }
};

// libpng calls this repeatedly with pieces of the output, so it must append; the target is the
// string registered with `png_set_write_fn`.
void schreibeDaten(png_structp png, png_bytep daten, png_size_t laenge) {
  auto* ziel = static_cast<std::string*>(png_get_io_ptr(png));
  ziel->append(reinterpret_cast<const char*>(daten), laenge);
}

// Must be passed even though it is empty: given null, libpng may use its default flush, which
// treats the string pointer as a `FILE*`.
void nichtsZuLeeren(png_structp) {}

// Grey-scale PNG, one byte per pixel, rows as given.
std::string png(const std::vector<std::vector<png_byte>>& zeilen, int kante) {
  std::string aus;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (p == nullptr) throw std::runtime_error("PNG: kein Speicher");
  png_infop info = png_create_info_struct(p);
  // libpng reports errors by jumping back here, where `setjmp` then returns non-zero; both
  // structures are freed before the throw.
  if (info == nullptr || setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    throw std::runtime_error("PNG konnte nicht geschrieben werden");
  }
  png_set_write_fn(p, &aus, schreibeDaten, nichtsZuLeeren);
  png_set_IHDR(p, info, kante, kante, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  for (const auto& z : zeilen) png_write_row(p, z.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return aus;
}

}  // namespace

std::string QRPNG(std::string_view text, int kante) {
  // The copy supplies the terminating zero that the C function needs and a `string_view` does not
  // guarantee.
  const std::string t(text);
  std::unique_ptr<QRcode, QRFrei> qr(QRcode_encodeString8bit(t.c_str(), 0, QR_ECLEVEL_M));
  if (!qr) throw std::runtime_error("QR-Code konnte nicht erzeugt werden");
  const int module = qr->width;
  const int ruhe = 4;
  // Whole pixels per module keep the edges sharp. With 29 modules and 320 pixels: 320 / 37 = 8
  // pixels each, and a margin of (320 - 232) / 2 = 44, above the required 32.
  const int proModul = kante / (module + 2 * ruhe);
  if (proModul < 1) throw std::runtime_error("QR-Code passt nicht in das Bild");
  const int rand = (kante - module * proModul) / 2;

  std::vector<std::vector<png_byte>> zeilen(kante, std::vector<png_byte>(kante, 0xFF));
  for (int y = 0; y < module; ++y) {
    for (int x = 0; x < module; ++x) {
      // Only the lowest bit gives the colour; the other bits describe the module's role.
      if ((qr->data[y * module + x] & 1) == 0) continue;
      for (int dy = 0; dy < proModul; ++dy) {
        auto& zeile = zeilen[rand + y * proModul + dy];
        std::fill_n(zeile.begin() + rand + x * proModul, proModul, png_byte{0});
      }
    }
  }
  return png(zeilen, kante);
}

std::string Base64(std::string_view daten) {
  // Four characters for each started group of three bytes: 1 byte gives 4, 4 bytes give 8. The
  // zero that `EVP_EncodeBlock` adds lands on the string's own terminator.
  std::string aus(4 * ((daten.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(aus.data()),
                                reinterpret_cast<const unsigned char*>(daten.data()), static_cast<int>(daten.size()));
  aus.resize(static_cast<std::size_t>(n));
  return aus;
}

}  // namespace tavo::server
