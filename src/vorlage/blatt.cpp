#include "vorlage/blatt.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <pugixml.hpp>
#include <unordered_map>
#include <variant>

#include "basis/fehler.h"
#include "basis/text.h"
#include "basis/zeit.h"
#include "vorlage/paket.h"

namespace tavo::vorlage {

namespace {

constexpr int kLetzteSpalte = 16384;
constexpr int64_t kLetzteZeile = 1048576;

[[noreturn]] void beschaedigt(const std::string& was) {
  throw basis::Fehler("Die Excel-Datei ist beschädigt: " + was);
}

// Element names without their namespace prefix: writers differ in the prefixes they use.
std::string_view lokal(const char* name) {
  const std::string_view s(name);
  const std::size_t k = s.rfind(':');
  return k == std::string_view::npos ? s : s.substr(k + 1);
}

pugi::xml_node kind(pugi::xml_node n, std::string_view name) {
  for (pugi::xml_node k : n.children()) {
    if (k.type() == pugi::node_element && lokal(k.name()) == name) return k;
  }
  return {};
}

// The relationship id of a sheet entry: the attribute "id" of the relationships namespace,
// whatever its prefix.
std::string_view beziehungsID(pugi::xml_node n) {
  for (pugi::xml_attribute a : n.attributes()) {
    const std::string_view name(a.name());
    if (name.find(':') != std::string_view::npos && lokal(a.name()) == "id") return a.value();
  }
  return {};
}

std::string text(pugi::xml_node n) {
  std::string s;
  for (pugi::xml_node k : n.children()) {
    if (k.type() == pugi::node_pcdata || k.type() == pugi::node_cdata) s += k.value();
  }
  return s;
}

int hexWert(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void alsUtf8(std::string& aus, char32_t c) {
  if (c < 0x80) {
    aus += static_cast<char>(c);
  } else if (c < 0x800) {
    aus += static_cast<char>(0xc0 | (c >> 6));
    aus += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    aus += static_cast<char>(0xe0 | (c >> 12));
    aus += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    aus += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// Spreadsheet strings escape characters XML cannot carry as _xHHHH_ (and a literal "_x" as
// _x005F_x).
std::string entschluesselt(std::string_view s) {
  std::string aus;
  aus.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      char32_t c = 0;
      bool hex = true;
      for (std::size_t k = 2; k < 6; ++k) {
        const int h = hexWert(s[i + k]);
        hex = hex && h >= 0;
        c = c * 16 + static_cast<char32_t>(std::max(h, 0));
      }
      if (hex && c != 0 && (c < 0xd800 || c > 0xdfff)) {
        alsUtf8(aus, c);
        i += 6;
        continue;
      }
    }
    aus += s[i];
  }
  return aus;
}

// A string item: plain text or rich-text runs; phonetic hints are no part of the value.
std::string stringInhalt(pugi::xml_node n) {
  std::string s;
  for (pugi::xml_node k : n.children()) {
    if (k.type() != pugi::node_element) continue;
    if (lokal(k.name()) == "t") {
      s += text(k);
    } else if (lokal(k.name()) == "r") {
      s += text(kind(k, "t"));
    }
  }
  return entschluesselt(s);
}

bool gueltigesUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      n = 2;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      n = 3;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      n = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((b(i + k) & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (b(i + k) & 0x3f);
    }
    static constexpr char32_t kleinste[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kleinste[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

std::optional<int64_t> ziffernWert(std::string_view s, std::size_t hoechstens) {
  if (s.empty() || s.size() > hoechstens) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Up to 20 printable ASCII characters of a damaged reference, for the message.
std::string zeigbar(std::string_view s) {
  std::string aus;
  for (std::size_t i = 0; i < s.size() && i < 20; ++i) aus += s[i] >= 0x20 && s[i] < 0x7f ? s[i] : '?';
  return s.size() > 20 ? aus + "…" : aus;
}

std::string spaltenName(int spalte) {
  std::string s;
  for (; spalte > 0; spalte = (spalte - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (spalte - 1) % 26));
  return s;
}

// A parsed XML part; pugixml parses in place, so the document points into `daten`.
struct XmlTeil {
  std::string daten;
  pugi::xml_document dok;
  pugi::xml_node Wurzel() const { return dok.document_element(); }
};

std::unique_ptr<XmlTeil> ladeXml(Paket& paket, const std::string& name, const BlattGrenzen& grenzen) {
  std::optional<std::string> daten = paket.Teil(name);
  if (!daten) return nullptr;
  // pugixml spends about 60 bytes per element and 40 per attribute; counting the characters
  // that open them bounds its memory before anything is allocated.
  const auto markup = static_cast<std::size_t>(std::count_if(daten->begin(), daten->end(),
                                                             [](char c) { return c == '<' || c == '='; }));
  if (markup > grenzen.Knoten) throw basis::Fehler("Die Datei enthält zu viele Einträge für einen Import");
  auto teil = std::make_unique<XmlTeil>();
  teil->daten = std::move(*daten);
  const pugi::xml_parse_result ergebnis =
      teil->dok.load_buffer_inplace(teil->daten.data(), teil->daten.size(),
                                    pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype);
  if (!ergebnis) throw basis::Fehler(kKeineExcelDatei);
  // Workbook parts never carry a document type; one that does may declare entities meant to
  // blow up a parser, so such a file is refused outright.
  for (pugi::xml_node k : teil->dok.children()) {
    if (k.type() == pugi::node_doctype) {
      throw basis::Fehler("Die Datei enthält eine DTD-Angabe und wird aus Sicherheitsgründen nicht gelesen");
    }
  }
  if (!teil->Wurzel()) throw basis::Fehler(kKeineExcelDatei);
  return teil;
}

struct Beziehung {
  std::string typ, ziel;
  bool extern_ = false;
};

std::string ordnerVon(std::string_view teil) {
  const std::size_t k = teil.rfind('/');
  return k == std::string_view::npos ? std::string() : std::string(teil.substr(0, k + 1));
}

// The part a relationship target names, relative to the source's folder or absolute; nullopt
// when it leaves the package.
std::optional<std::string> zielPfad(std::string_view ordner, std::string_view ziel) {
  std::string dekodiert;
  for (std::size_t i = 0; i < ziel.size(); ++i) {
    if (ziel[i] == '%' && i + 2 < ziel.size() && hexWert(ziel[i + 1]) >= 0 && hexWert(ziel[i + 2]) >= 0) {
      dekodiert += static_cast<char>(hexWert(ziel[i + 1]) * 16 + hexWert(ziel[i + 2]));
      i += 2;
    } else {
      dekodiert += ziel[i];
    }
  }
  const std::string voll = !dekodiert.empty() && dekodiert[0] == '/' ? dekodiert : std::string(ordner) + dekodiert;
  std::vector<std::string_view> teile;
  std::string_view rest(voll);
  while (!rest.empty()) {
    const std::size_t k = rest.find('/');
    const std::string_view stueck = rest.substr(0, k);
    rest = k == std::string_view::npos ? std::string_view() : rest.substr(k + 1);
    if (stueck.empty() || stueck == ".") continue;
    if (stueck == "..") {
      if (teile.empty()) return std::nullopt;
      teile.pop_back();
    } else {
      teile.push_back(stueck);
    }
  }
  if (teile.empty()) return std::nullopt;
  std::string pfad;
  for (const std::string_view t : teile) {
    if (!pfad.empty()) pfad += '/';
    pfad += t;
  }
  return pfad;
}

// The relationships of a part ("" = the package itself); nullopt when it has none.
std::optional<std::map<std::string, Beziehung>> beziehungen(Paket& paket, std::string_view teil,
                                                             const BlattGrenzen& grenzen) {
  const std::size_t k = teil.rfind('/');
  const std::string name = k == std::string_view::npos ? std::string(teil) : std::string(teil.substr(k + 1));
  const std::unique_ptr<XmlTeil> xml = ladeXml(paket, ordnerVon(teil) + "_rels/" + name + ".rels", grenzen);
  if (!xml) return std::nullopt;
  std::map<std::string, Beziehung> aus;
  for (pugi::xml_node b : xml->Wurzel().children()) {
    if (b.type() != pugi::node_element || lokal(b.name()) != "Relationship") continue;
    aus.emplace(b.attribute("Id").value(),
                Beziehung{b.attribute("Type").value(), b.attribute("Target").value(),
                          std::string_view(b.attribute("TargetMode").value()) == "External"});
  }
  return aus;
}

bool endetMit(std::string_view s, std::string_view ende) {
  return s.size() >= ende.size() && s.substr(s.size() - ende.size()) == ende;
}

// The first internal relationship of the type (compared by its last path segment, which
// transitional and strict workbooks share).
std::optional<std::string> zielVomTyp(const std::map<std::string, Beziehung>& bez, std::string_view typ,
                                      std::string_view ordner) {
  for (const auto& [id, b] : bez) {
    if (!b.extern_ && endetMit(b.typ, typ)) return zielPfad(ordner, b.ziel);
  }
  return std::nullopt;
}

// A cell's value as stored, unless it names a shared string: then its index. Dates of
// date-typed cells keep only their day, like serial dates.
std::variant<std::string, std::size_t> zellwert(pugi::xml_node c, const std::string& bezug) {
  const std::string_view typ = c.attribute("t").value();
  if (typ == "inlineStr") return stringInhalt(kind(c, "is"));
  std::string v = text(kind(c, "v"));
  if (typ == "s") {
    const std::optional<int64_t> i = ziffernWert(v, 10);
    if (!i) beschaedigt(fmt::format("Zelle {} verweist auf einen Text, den es nicht gibt", bezug));
    return static_cast<std::size_t>(*i);
  }
  if (typ == "str") return entschluesselt(v);
  if (typ == "d" && v.size() >= 10 && (v.size() == 10 || v[10] == 'T') && basis::ParseDatum(v.substr(0, 10))) {
    return v.substr(0, 10);
  }
  return v;
}

}  // namespace

std::optional<std::pair<int, int64_t>> Zellbezug(std::string_view s) {
  std::size_t i = 0;
  int spalte = 0;
  for (; i < s.size() && i < 4; ++i) {
    const char c = s[i];
    if (c >= 'A' && c <= 'Z') {
      spalte = spalte * 26 + (c - 'A' + 1);
    } else if (c >= 'a' && c <= 'z') {
      spalte = spalte * 26 + (c - 'a' + 1);
    } else {
      break;
    }
  }
  if (i == 0 || spalte > kLetzteSpalte) return std::nullopt;
  const std::optional<int64_t> zeile = ziffernWert(s.substr(i), 7);
  if (!zeile || *zeile < 1 || *zeile > kLetzteZeile) return std::nullopt;
  return std::pair{spalte, *zeile};
}

struct Blattleser::Zustand {
  Zustand(std::string_view datei, int spalten, const BlattGrenzen& grenzen)
      : paket(datei, grenzen.Bytes), grenzen(grenzen), spalten(spalten) {}

  const std::string& gemeinsamerText(std::size_t i, const std::string& bezug);
  // The text of a kept cell, checked against the limits; "" for an empty cell.
  std::string_view zellText(pugi::xml_node c, int spalte, const std::string& bezug);
  // The kept cells of the row into `zeile`; false when none of them holds text.
  bool liesZeile(pugi::xml_node row, int64_t r);

  Paket paket;
  const BlattGrenzen grenzen;
  const int spalten;
  bool gefunden = false;
  bool system1904 = false;
  std::unique_ptr<XmlTeil> blatt;
  pugi::xml_node naechsteZeile;  // the next child of sheetData to look at
  int64_t letzteZeile = 0;
  std::size_t zellen = 0;  // kept cells with text so far

  // Shared strings, read on first use; each entry is decoded once, when a kept cell names it.
  std::optional<std::string> textePfad;
  std::unique_ptr<XmlTeil> texteXml;
  std::vector<pugi::xml_node> texte;
  std::unordered_map<std::size_t, std::string> entschluesselteTexte;

  BlattZeile zeile;
  std::vector<std::string> eigene;  // the row's own cell texts, one per kept column
};

const std::string& Blattleser::Zustand::gemeinsamerText(std::size_t i, const std::string& bezug) {
  if (!texteXml) {
    texteXml = textePfad ? ladeXml(paket, *textePfad, grenzen) : nullptr;
    if (!texteXml) beschaedigt("die gemeinsamen Texte fehlen");
    for (pugi::xml_node si : texteXml->Wurzel().children()) {
      if (si.type() == pugi::node_element && lokal(si.name()) == "si") texte.push_back(si);
    }
  }
  if (i >= texte.size()) beschaedigt(fmt::format("Zelle {} verweist auf einen Text, den es nicht gibt", bezug));
  auto [eintrag, neu] = entschluesselteTexte.try_emplace(i);
  if (neu) eintrag->second = stringInhalt(texte[i]);
  return eintrag->second;
}

std::string_view Blattleser::Zustand::zellText(pugi::xml_node c, int spalte, const std::string& bezug) {
  // A formula's stored result may be missing or stale; only typed values are imported.
  if (kind(c, "f")) {
    throw basis::Fehler(
        fmt::format("Zelle {} enthält eine Formel. Bitte nur Werte eintragen (Formeln als Werte einfügen).", bezug));
  }
  std::string_view wert;
  std::variant<std::string, std::size_t> w = zellwert(c, bezug);
  if (const std::size_t* i = std::get_if<std::size_t>(&w)) {
    wert = gemeinsamerText(*i, bezug);
  } else {
    std::string& eigen = eigene[static_cast<std::size_t>(spalte - 1)];
    eigen = std::move(std::get<std::string>(w));
    wert = eigen;
  }
  // A character takes at most four bytes, so a longer text is refused before it is looked at.
  const auto zuLang = [&] {
    return basis::Fehler(fmt::format("Zelle {} enthält mehr als {} Zeichen. So lange Angaben braucht kein Mitarbeiter.",
                                     bezug, grenzen.Zeichen));
  };
  if (wert.size() > 4 * grenzen.Zeichen) throw zuLang();
  if (!gueltigesUtf8(wert)) beschaedigt(fmt::format("Zelle {} enthält ungültige Zeichen", bezug));
  if (wert.size() > grenzen.Zeichen && basis::Zeichenzahl(wert) > grenzen.Zeichen) throw zuLang();
  if (!wert.empty() && ++zellen > grenzen.Zellen) {
    throw basis::Fehler(
        fmt::format("Das Blatt enthält mehr als {} ausgefüllte Zellen; so viele braucht kein Import.", grenzen.Zellen));
  }
  return wert;
}

bool Blattleser::Zustand::liesZeile(pugi::xml_node row, int64_t r) {
  zeile.Nr = r;
  zeile.Zellen.assign(static_cast<std::size_t>(spalten), std::string_view());
  bool text = false;
  int spalte = 0;
  for (pugi::xml_node c : row.children()) {
    if (c.type() != pugi::node_element || lokal(c.name()) != "c") continue;
    std::string bezug;
    if (const pugi::xml_attribute a = c.attribute("r")) {
      const auto zb = Zellbezug(a.value());
      if (!zb || zb->second != r) beschaedigt(fmt::format("ungültiger Zellbezug „{}“", zeigbar(a.value())));
      spalte = zb->first;
      bezug = a.value();
    } else {
      if (++spalte > kLetzteSpalte) beschaedigt(fmt::format("zu viele Zellen in Zeile {}", r));
      bezug = spaltenName(spalte) + std::to_string(r);
    }
    if (spalte > spalten) continue;
    const std::string_view wert = zellText(c, spalte, bezug);
    zeile.Zellen[static_cast<std::size_t>(spalte - 1)] = wert;
    text = text || !wert.empty();
  }
  return text;
}

Blattleser::Blattleser(std::string_view datei, std::string_view name, int spalten, const BlattGrenzen& grenzen)
    : z_(std::make_unique<Zustand>(datei, spalten, grenzen)) {
  Paket& paket = z_->paket;
  const auto paketBez = beziehungen(paket, "", grenzen);
  if (!paketBez) throw basis::Fehler(kKeineExcelDatei);
  const std::optional<std::string> mappePfad = zielVomTyp(*paketBez, "/officeDocument", "");
  if (!mappePfad) throw basis::Fehler(kKeineExcelDatei);
  const std::unique_ptr<XmlTeil> mappe = ladeXml(paket, *mappePfad, grenzen);
  if (!mappe || lokal(mappe->Wurzel().name()) != "workbook") throw basis::Fehler(kKeineExcelDatei);
  const auto mappeBez = beziehungen(paket, *mappePfad, grenzen);
  if (!mappeBez) throw basis::Fehler(kKeineExcelDatei);

  const std::string_view s1904 = kind(mappe->Wurzel(), "workbookPr").attribute("date1904").value();
  z_->system1904 = s1904 == "1" || s1904 == "true";

  std::string_view id;
  bool gefunden = false;
  for (pugi::xml_node s : kind(mappe->Wurzel(), "sheets").children()) {
    if (s.type() == pugi::node_element && lokal(s.name()) == "sheet" && s.attribute("name").value() == name) {
      id = beziehungsID(s);
      gefunden = true;
      break;
    }
  }
  if (!gefunden) return;
  const auto bez = mappeBez->find(std::string(id));
  if (bez == mappeBez->end()) beschaedigt("das Blatt ist nicht verknüpft");
  if (bez->second.extern_ || !endetMit(bez->second.typ, "/worksheet")) return;  // e.g. a chart sheet
  const std::string ordner = ordnerVon(*mappePfad);
  const std::optional<std::string> blattPfad = zielPfad(ordner, bez->second.ziel);
  z_->blatt = blattPfad ? ladeXml(paket, *blattPfad, grenzen) : nullptr;
  if (!z_->blatt) beschaedigt("das Blatt fehlt");
  z_->gefunden = true;
  z_->naechsteZeile = kind(z_->blatt->Wurzel(), "sheetData").first_child();
  z_->textePfad = zielVomTyp(*mappeBez, "/sharedStrings", ordner);
  z_->eigene.resize(static_cast<std::size_t>(spalten));
}

Blattleser::~Blattleser() = default;

bool Blattleser::Gefunden() const { return z_->gefunden; }

bool Blattleser::System1904() const { return z_->system1904; }

const BlattZeile* Blattleser::Naechste() {
  Zustand& z = *z_;
  while (pugi::xml_node row = z.naechsteZeile) {
    z.naechsteZeile = row.next_sibling();
    if (row.type() != pugi::node_element || lokal(row.name()) != "row") continue;
    int64_t r = z.letzteZeile + 1;
    if (const pugi::xml_attribute a = row.attribute("r")) {
      const std::optional<int64_t> nr = ziffernWert(a.value(), 7);
      if (!nr || *nr < 1 || *nr > kLetzteZeile) beschaedigt(fmt::format("ungültige Zeilennummer „{}“", zeigbar(a.value())));
      // Rows are handed out as they come, so their order cannot be mended afterwards.
      if (*nr <= z.letzteZeile) beschaedigt(fmt::format("Zeile {} steht hinter Zeile {}", *nr, z.letzteZeile));
      r = *nr;
    } else if (r > kLetzteZeile) {
      beschaedigt("zu viele Zeilen");
    }
    z.letzteZeile = r;
    if (z.liesZeile(row, r)) return &z.zeile;
  }
  return nullptr;
}

}  // namespace tavo::vorlage
