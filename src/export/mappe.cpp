/*
 * Wraps libxlsxwriter for the reports: a workbook written to a temporary file, a file object that
 * owns the result by descriptor, and free functions for styles and cells. A workbook is built by
 * adding sheets with Blatt, filling them through the cell writers and calling Fertig once at the
 * end. Styles and sheets belong to the workbook, so their pointers are dead once Fertig has run.
 * Failures go through pruefe or systemFehler, while the cell writers ignore the writer's return
 * codes.
 */
#include "export/mappe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "basis/text.h"
#include "export/kodierung.h"

namespace tavo::bericht {

namespace {

// Reads errno when it is called, so it has to follow the failing call directly; Fertig restores a
// saved value first, because it removes the file in between.
std::runtime_error systemFehler(const std::string& was) {
  return std::runtime_error("Arbeitsmappe: " + was + ": " + std::strerror(errno));
}

lxw_format* neuerStil(lxw_workbook* buch) {
  lxw_format* f = workbook_add_format(buch);
  if (f == nullptr) throw std::runtime_error("Arbeitsmappe: Zellformat konnte nicht angelegt werden");
  return f;
}

void untenLinie(lxw_format* f) {
  format_set_bottom(f, LXW_BORDER_THIN);
  format_set_bottom_color(f, 0xD6DFDD);
}

void flaeche(lxw_format* f, lxw_color_t farbe) {
  format_set_pattern(f, LXW_PATTERN_SOLID);
  format_set_bg_color(f, farbe);
}

}  // namespace

// Without the self-check, assigning an object to itself would close its file and then mark it as
// moved from.
XlsxDatei& XlsxDatei::operator=(XlsxDatei&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

XlsxDatei::~XlsxDatei() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t XlsxDatei::Groesse() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw systemFehler("Größe");
  return static_cast<std::uint64_t>(st.st_size);
}

bool XlsxDatei::Senden(const std::function<bool(const char*, std::size_t)>& senke) const {
  std::vector<char> puffer(64 * 1024);
  off_t pos = 0;
  for (;;) {
    // pread takes the position as an argument and leaves the descriptor's own offset alone, so a
    // repeated call of Senden starts at byte 0 again. If each read fills the buffer, 150000 bytes
    // arrive as 65536, 65536 and 18928; an empty file returns true without calling senke.
    const ssize_t n = ::pread(fd_, puffer.data(), puffer.size(), pos);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw systemFehler("Lesen");
    }
    if (n == 0) return true;
    if (!senke(puffer.data(), static_cast<std::size_t>(n))) return false;
    pos += n;
  }
}

std::string XlsxDatei::Inhalt() const {
  std::string aus;
  aus.reserve(Groesse());
  Senden([&](const char* p, std::size_t n) {
    aus.append(p, n);
    return true;
  });
  return aus;
}

Mappe::Mappe(const std::filesystem::path& ordner)
    : ordner_((ordner.empty() ? std::filesystem::temp_directory_path() : ordner).string()) {
  // mkstemp replaces the X's in place, so this string then holds the real path. Its descriptor is
  // closed at once, because the writer opens the file by name.
  std::string muster = (std::filesystem::path(ordner_) / "tavo-mappe-XXXXXX").string();
  const int fd = ::mkstemp(muster.data());  // mode 0600
  if (fd < 0) throw systemFehler("Temporäre Datei in " + ordner_);
  ::close(fd);
  pfad_ = muster;
  lxw_workbook_options optionen{};
  optionen.tmpdir = ordner_.data();
  buch_ = workbook_new_opt(pfad_.c_str(), &optionen);
  // Removed by hand, since the destructor does not run for an object whose constructor throws.
  if (buch_ == nullptr) {
    ::unlink(pfad_.c_str());
    throw std::runtime_error("Arbeitsmappe: konnte nicht angelegt werden");
  }
}

Mappe::~Mappe() {
  if (buch_ != nullptr) lxw_workbook_free(buch_);
  if (!pfad_.empty()) ::unlink(pfad_.c_str());
}

lxw_worksheet* Mappe::Blatt(const std::string& name) {
  // The writer puts a sheet name into the workbook's XML as it is; a control character there
  // makes office suites refuse the whole file.
  const std::string gueltig = GueltigesUtf8(basis::OhneSteuerzeichen(name));
  // Checked before adding, because the add call reports a refusal only as a null pointer, while
  // this one returns a code that pruefe can put into words.
  pruefe(workbook_validate_sheet_name(buch_, gueltig.c_str()));
  lxw_worksheet* blatt = workbook_add_worksheet(buch_, gueltig.c_str());
  if (blatt == nullptr) throw std::runtime_error("Arbeitsmappe: Blatt „" + gueltig + "“ nicht angelegt");
  return blatt;
}

// The file is opened before its name is removed, which keeps the bytes reachable, and the removal
// comes before both error checks, so a failed close or open leaves no file either. Clearing buch_
// and pfad_ leaves the destructor nothing to do.
XlsxDatei Mappe::Fertig() {
  lxw_workbook* buch = buch_;
  buch_ = nullptr;  // workbook_close frees it in every case
  const lxw_error fehler = workbook_close(buch);
  const int fd = fehler == LXW_NO_ERROR ? ::open(pfad_.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  const int offenFehler = errno;
  ::unlink(pfad_.c_str());
  pfad_.clear();
  pruefe(fehler);
  if (fd < 0) {
    errno = offenFehler;
    throw systemFehler("Öffnen");
  }
  return XlsxDatei(fd);
}

Stile neueStile(lxw_workbook* buch) {
  Stile s{};
  s.Titel = neuerStil(buch);
  format_set_bold(s.Titel);
  format_set_font_size(s.Titel, 14);
  format_set_font_color(s.Titel, 0x0B6A6E);

  s.Untertitel = neuerStil(buch);
  format_set_font_color(s.Untertitel, 0x56666D);

  s.Kopf = neuerStil(buch);
  format_set_bold(s.Kopf);
  format_set_font_color(s.Kopf, 0xFFFFFF);
  flaeche(s.Kopf, 0x0B6A6E);
  format_set_align(s.Kopf, LXW_ALIGN_VERTICAL_CENTER);
  format_set_text_wrap(s.Kopf);

  s.Text = neuerStil(buch);
  untenLinie(s.Text);

  s.Datum = neuerStil(buch);
  untenLinie(s.Datum);
  format_set_num_format(s.Datum, "dd.mm.yyyy");

  s.Zeit = neuerStil(buch);
  untenLinie(s.Zeit);
  format_set_num_format(s.Zeit, "hh:mm");

  s.Zahl = neuerStil(buch);
  untenLinie(s.Zahl);
  format_set_num_format(s.Zahl, kZahlenformat);

  s.SummeZahl = neuerStil(buch);
  format_set_bold(s.SummeZahl);
  flaeche(s.SummeZahl, 0xE0EEED);
  format_set_num_format(s.SummeZahl, kZahlenformat);

  s.SummeText = neuerStil(buch);
  format_set_bold(s.SummeText);
  flaeche(s.SummeText, 0xE0EEED);

  s.Hinweis = neuerStil(buch);
  format_set_font_color(s.Hinweis, 0xAE3A36);
  untenLinie(s.Hinweis);
  format_set_text_wrap(s.Hinweis);
  return s;
}

void pruefe(lxw_error fehler) {
  if (fehler != LXW_NO_ERROR) throw std::runtime_error(std::string("Arbeitsmappe: ") + lxw_strerror(fehler));
}

// Column letters have no zero digit, hence the n - 1 in both places: column 28 gives 27 % 26 = 1,
// a B, then n = 1, an A in front, so Zelle(7, 28) is AB7.
std::string Zelle(int zeile, int spalte) {
  std::string name;
  for (int n = spalte; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name + std::to_string(zeile);
}

void Text(lxw_worksheet* blatt, int zeile, int spalte, std::string_view text, lxw_format* stil) {
  worksheet_write_string(blatt, static_cast<lxw_row_t>(zeile - 1), static_cast<lxw_col_t>(spalte - 1),
                         GueltigesUtf8(basis::OhneSteuerzeichen(text)).c_str(), stil);
}

void Zahl(lxw_worksheet* blatt, int zeile, int spalte, double wert, lxw_format* stil) {
  worksheet_write_number(blatt, static_cast<lxw_row_t>(zeile - 1), static_cast<lxw_col_t>(spalte - 1), wert, stil);
}

void Datum(lxw_worksheet* blatt, int zeile, int spalte, basis::Tag tag, lxw_format* stil) {
  lxw_datetime dt{};
  dt.year = static_cast<int>(tag.year());
  dt.month = tag.month();
  dt.day = tag.day();
  worksheet_write_datetime(blatt, static_cast<lxw_row_t>(zeile - 1), static_cast<lxw_col_t>(spalte - 1), &dt, stil);
}

void Leer(lxw_worksheet* blatt, int zeile, int spalte, lxw_format* stil) {
  worksheet_write_blank(blatt, static_cast<lxw_row_t>(zeile - 1), static_cast<lxw_col_t>(spalte - 1), stil);
}

// The writer does not calculate formulas: wert is stored as the result beside the formula, so it
// must be the sum of the same rows. Column 4 with rows 5 to 8 becomes =SUM(D5:D8).
void Summe(lxw_worksheet* blatt, int zeile, int spalte, int vonZeile, int bisZeile, double wert, lxw_format* stil) {
  const std::string formel = "=SUM(" + Zelle(vonZeile, spalte) + ":" + Zelle(bisZeile, spalte) + ")";
  worksheet_write_formula_num(blatt, static_cast<lxw_row_t>(zeile - 1), static_cast<lxw_col_t>(spalte - 1),
                              formel.c_str(), stil, wert);
}

void Breite(lxw_worksheet* blatt, int von, int bis, double breite) {
  worksheet_set_column(blatt, static_cast<lxw_col_t>(von - 1), static_cast<lxw_col_t>(bis - 1), breite, nullptr);
}

}  // namespace tavo::bericht
