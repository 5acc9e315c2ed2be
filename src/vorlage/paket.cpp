/*
 * Opens a ZIP archive held in memory and hands out its parts as inflated strings. The constructor
 * opens and checks the archive; Teil then locates a part, compares its declared size with the
 * budget, inflates it in blocks and charges the bytes to later calls.
 */
#include "vorlage/paket.h"

#include <fmt/format.h>

#include <memory>

#include "basis/fehler.h"

namespace tavo::vorlage {

namespace {

struct DateiZu {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

Paket::Paket(std::string_view daten, std::size_t budget) : budget_(budget), gesamt_(budget) {
  zip_error_t fehler;
  zip_error_init(&fehler);
  zip_source_t* quelle = zip_source_buffer_create(daten.data(), daten.size(), 0, &fehler);
  if (quelle != nullptr) {
    zip_ = zip_open_from_source(quelle, ZIP_RDONLY | ZIP_CHECKCONS, &fehler);
    // A successful open takes over the source, so it is freed here just when opening failed.
    if (zip_ == nullptr) zip_source_free(quelle);
  }
  zip_error_fini(&fehler);
  if (zip_ == nullptr) throw basis::Fehler(kKeineExcelDatei);
}

Paket::~Paket() { zip_discard(zip_); }

std::optional<std::string> Paket::Teil(std::string_view name) {
  const zip_int64_t index = zip_name_locate(zip_, std::string(name).c_str(), ZIP_FL_NOCASE);
  if (index < 0) return std::nullopt;
  const auto zuGross = [&] {
    return basis::Fehler(fmt::format("Die Datei ist entpackt zu groß (mehr als {} MB)", gesamt_ / 1000000));
  };
  zip_stat_t st;
  if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0 &&
      st.size > budget_) {
    throw zuGross();
  }
  const std::unique_ptr<zip_file_t, DateiZu> datei(zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0));
  if (!datei) throw basis::Fehler(kKeineExcelDatei);
  // The declared size may lie; only the bytes actually inflated count.
  std::string inhalt;
  char puffer[65536];
  for (;;) {
    const zip_int64_t n = zip_fread(datei.get(), puffer, sizeof puffer);
    if (n < 0) throw basis::Fehler(kKeineExcelDatei);
    if (n == 0) break;
    // inhalt never outgrows budget_, so the unsigned subtraction cannot wrap: with 100 bytes left
    // and 60 read, a block of 41 throws and one of 40 fits.
    if (static_cast<std::size_t>(n) > budget_ - inhalt.size()) throw zuGross();
    inhalt.append(puffer, static_cast<std::size_t>(n));
  }
  // Charged after a complete read, so a part that throws leaves the budget unchanged.
  budget_ -= inhalt.size();
  return inhalt;
}

}  // namespace tavo::vorlage
