// A small page-layout layer over libharu for the time sheet: A4 portrait in millimetres with
// the origin at the top left, the core fonts Helvetica and Helvetica-Bold in WinAnsiEncoding,
// text cells with border, alignment and fill, lines, and a footer drawn on every page.
//
// Texts are given as UTF-8 and converted to Windows-1252 on output; a character the code
// page lacks prints as ".". A cell's text sits 1 mm inside its left or right edge and is
// centred vertically. Errors the library reports while laying out are kept and thrown by
// `Fertig` (std::runtime_error); a page that cannot be added throws at once. The whole
// document is built in memory: libharu writes nothing before `Fertig`. One object per thread.
#pragma once

#include <hpdf.h>

#include <functional>
#include <string>
#include <string_view>

namespace tavo::bericht {

class Pdf {
 public:
  static constexpr double kBreite = 210, kHoehe = 297, kRand = 10, kInnen = 1;

  Pdf();
  Pdf(const Pdf&) = delete;
  Pdf& operator=(const Pdf&) = delete;
  ~Pdf();

  void Titel(std::string_view titel);
  void Ersteller(std::string_view ersteller);
  // Called at the end of every page; font and colours are restored afterwards.
  void Fusszeile(std::function<void(Pdf&)> fuss) { fuss_ = std::move(fuss); }

  // Ends the current page (footer) and starts a new one at the top-left margin.
  void NeueSeite();
  int Seite() const { return seite_; }

  void Schrift(bool fett, double punkt);
  void Textfarbe(int r, int g, int b);
  void Fuellfarbe(int r, int g, int b);

  // A cell at the current position. `rand`: "", "B" (bottom) or "T" (top); `ausrichtung`
  // 'L', 'C' or 'R'. With `umbruch` the position moves to the left margin below the cell,
  // else to the right of it.
  void Zelle(double w, double h, std::string_view text, std::string_view rand = "", bool umbruch = false,
             char ausrichtung = 'L', bool fuellen = false);
  // Width of the text in the current font, in millimetres.
  double Textbreite(std::string_view text) const;
  void Linie(double x1, double y1, double x2, double y2);

  double X() const { return x_; }
  double Y() const { return y_; }
  void SetzeXY(double x, double y) {
    x_ = x;
    y_ = y;
  }
  // To the left margin, `h` millimetres down.
  void Zeilenumbruch(double h) {
    x_ = kRand;
    y_ += h;
  }

  // Ends the last page and returns the finished document.
  std::string Fertig();

 private:
  struct Farbe {
    int r = 0, g = 0, b = 0;
  };
  void setzeSchrift() const;
  void pruefe() const;
  static void HPDF_STDCALL fehlerMelden(HPDF_STATUS nummer, HPDF_STATUS detail, void* selbst);

  HPDF_Doc doc_ = nullptr;
  HPDF_Page seite_h_ = nullptr;
  HPDF_Font normal_ = nullptr, fett_ = nullptr;
  int seite_ = 0;
  double x_ = kRand, y_ = kRand;
  bool fettAn_ = false;
  double punkt_ = 10;
  Farbe text_, fuellung_;
  std::function<void(Pdf&)> fuss_;
  HPDF_STATUS fehler_ = HPDF_OK, detail_ = 0;
};

}  // namespace tavo::bericht
