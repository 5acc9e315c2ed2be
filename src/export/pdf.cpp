/*
 * Lays out A4 pages through libharu and returns the PDF as bytes. Callers give millimetres from
 * the top left, which the drawing methods flip and scale to points. Position, font and colours are
 * kept in the object; Zelle reads them and moves the position on. Library errors are stored by a
 * callback and thrown by pruefe. NeueSeite must come before drawing, and Fertig last, as it frees
 * the document.
 */
#include "export/pdf.h"

#include <fmt/format.h>

#include <stdexcept>

#include "export/kodierung.h"

namespace tavo::bericht {

namespace {

constexpr double kPunktJeMm = 72.0 / 25.4;
constexpr double kLinienbreite = 0.2;  // mm

HPDF_REAL pt(double mm) { return static_cast<HPDF_REAL>(mm * kPunktJeMm); }

}  // namespace

// Called from inside the C library, so it records and returns instead of throwing; a later pruefe
// throws.
void HPDF_STDCALL Pdf::fehlerMelden(HPDF_STATUS nummer, HPDF_STATUS detail, void* selbst) {
  auto* pdf = static_cast<Pdf*>(selbst);
  if (nummer == HPDF_STREAM_EOF) return;  // reading the finished document to its end
  if (pdf->fehler_ == HPDF_OK) {  // the first error is the cause; later ones follow from it
    pdf->fehler_ = nummer;
    pdf->detail_ = detail;
  }
}

Pdf::Pdf() {
  doc_ = HPDF_New(&Pdf::fehlerMelden, this);
  if (doc_ == nullptr) throw std::runtime_error("PDF: Dokument konnte nicht angelegt werden");
  HPDF_SetCompressionMode(doc_, HPDF_COMP_ALL);
  normal_ = HPDF_GetFont(doc_, "Helvetica", "WinAnsiEncoding");
  fett_ = HPDF_GetFont(doc_, "Helvetica-Bold", "WinAnsiEncoding");
  pruefe();
}

Pdf::~Pdf() {
  if (doc_ != nullptr) HPDF_Free(doc_);
}

void Pdf::pruefe() const {
  if (fehler_ != HPDF_OK) {
    throw std::runtime_error(fmt::format("PDF: Fehler 0x{:04X} (Detail {})", fehler_, detail_));
  }
}

void Pdf::Titel(std::string_view titel) { HPDF_SetInfoAttr(doc_, HPDF_INFO_TITLE, Windows1252(titel).c_str()); }

void Pdf::Ersteller(std::string_view ersteller) {
  HPDF_SetInfoAttr(doc_, HPDF_INFO_CREATOR, Windows1252(ersteller).c_str());
}

// Before the first page the choice just stays in the fields; NeueSeite applies it, as a new PDF
// page has no font selected.
void Pdf::setzeSchrift() const {
  if (seite_h_ != nullptr) HPDF_Page_SetFontAndSize(seite_h_, fettAn_ ? fett_ : normal_, static_cast<HPDF_REAL>(punkt_));
}

void Pdf::NeueSeite() {
  // The footer runs before seite_h_ and seite_ change, so it draws on the page being ended and
  // Seite() gives that page's number.
  if (seite_h_ != nullptr && fuss_) {
    const bool fett = fettAn_;
    const double punkt = punkt_;
    const Farbe text = text_, fuellung = fuellung_;
    fuss_(*this);
    fettAn_ = fett;
    punkt_ = punkt;
    text_ = text;
    fuellung_ = fuellung;
  }
  seite_h_ = HPDF_AddPage(doc_);
  if (seite_h_ == nullptr) {
    pruefe();
    throw std::runtime_error("PDF: Seite konnte nicht angelegt werden");
  }
  HPDF_Page_SetSize(seite_h_, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
  HPDF_Page_SetLineWidth(seite_h_, pt(kLinienbreite));
  ++seite_;
  x_ = kRand;
  y_ = kRand;
  setzeSchrift();
}

void Pdf::Schrift(bool fett, double punkt) {
  fettAn_ = fett;
  punkt_ = punkt;
  setzeSchrift();
}

void Pdf::Textfarbe(int r, int g, int b) { text_ = {r, g, b}; }

void Pdf::Fuellfarbe(int r, int g, int b) { fuellung_ = {r, g, b}; }

double Pdf::Textbreite(std::string_view text) const {
  if (seite_h_ == nullptr) return 0;
  const std::string bytes = Windows1252(text);
  return HPDF_Page_TextWidth(seite_h_, bytes.c_str()) / kPunktJeMm;
}

void Pdf::Linie(double x1, double y1, double x2, double y2) {
  HPDF_Page_SetRGBStroke(seite_h_, 0, 0, 0);
  HPDF_Page_MoveTo(seite_h_, pt(x1), pt(kHoehe - y1));
  HPDF_Page_LineTo(seite_h_, pt(x2), pt(kHoehe - y2));
  HPDF_Page_Stroke(seite_h_);
}

void Pdf::Zelle(double w, double h, std::string_view text, std::string_view rand, bool umbruch, char ausrichtung,
                bool fuellen) {
  const auto farbe = [](int v) { return static_cast<HPDF_REAL>(v / 255.0); };
  // Filled first, beneath border and text. A PDF rectangle starts at its lower left corner, hence
  // the extra h.
  if (fuellen) {
    HPDF_Page_SetRGBFill(seite_h_, farbe(fuellung_.r), farbe(fuellung_.g), farbe(fuellung_.b));
    HPDF_Page_Rectangle(seite_h_, pt(x_), pt(kHoehe - y_ - h), pt(w), pt(h));
    HPDF_Page_Fill(seite_h_);
  }
  if (rand == "B") Linie(x_, y_ + h, x_ + w, y_ + h);
  if (rand == "T") Linie(x_, y_, x_ + w, y_);
  if (!text.empty()) {
    const std::string bytes = Windows1252(text);
    const double breite = HPDF_Page_TextWidth(seite_h_, bytes.c_str()) / kPunktJeMm;
    // With w = 40 and a text 12 mm wide, dx is 1 for 'L', 27 for 'R' and 14 for 'C'. Text too wide
    // for the cell is neither cut nor wrapped.
    double dx = kInnen;
    if (ausrichtung == 'R') dx = w - kInnen - breite;
    if (ausrichtung == 'C') dx = (w - breite) / 2;
    // The baseline lies below the middle so that the letters look centred: y_ = 10, h = 6 and 10
    // pt give 10 + 3 + 1.06 = 14.06 mm.
    const double grundlinie = y_ + 0.5 * h + 0.3 * punkt_ / kPunktJeMm;
    // PDF paints text in the fill colour too, so it is set again after the background.
    HPDF_Page_SetRGBFill(seite_h_, farbe(text_.r), farbe(text_.g), farbe(text_.b));
    HPDF_Page_BeginText(seite_h_);
    HPDF_Page_TextOut(seite_h_, pt(x_ + dx), pt(kHoehe - grundlinie), bytes.c_str());
    HPDF_Page_EndText(seite_h_);
  }
  if (umbruch) {
    x_ = kRand;
    y_ += h;
  } else {
    x_ += w;
  }
}

std::string Pdf::Fertig() {
  if (seite_h_ != nullptr && fuss_) fuss_(*this);
  pruefe();
  if (HPDF_SaveToStream(doc_) != HPDF_OK) pruefe();
  pruefe();
  std::string aus(HPDF_GetStreamSize(doc_), '\0');
  std::size_t gelesen = 0;
  // n goes in as the room left and comes back as the bytes read, so partial reads are joined.
  while (gelesen < aus.size()) {
    auto n = static_cast<HPDF_UINT32>(aus.size() - gelesen);
    HPDF_ReadFromStream(doc_, reinterpret_cast<HPDF_BYTE*>(aus.data() + gelesen), &n);
    pruefe();
    if (n == 0) break;
    gelesen += n;
  }
  aus.resize(gelesen);
  HPDF_Free(doc_);  // the pages go before the caller copies the document on
  // Null keeps the destructor from freeing the document twice.
  doc_ = nullptr;
  seite_h_ = nullptr;
  return aus;
}

}  // namespace tavo::bericht
