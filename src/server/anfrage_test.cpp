#include "server/anfrage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavo::server {
namespace {

struct Posten {
  std::string text;
  std::int64_t menge = 0;
};
void from_json(const nlohmann::json& j, Posten& p) { Felder{j}("text", p.text)("menge", p.menge); }

struct Eingabe {
  std::string benutzer = "vorher";
  std::int64_t zahl = 7;
  bool aktiv = false;
  std::optional<std::string> notiz;
  std::vector<Posten> posten;
};
void from_json(const nlohmann::json& j, Eingabe& e) {
  Felder{j}("benutzer", e.benutzer)("zahl", e.zahl)("aktiv", e.aktiv)("notiz", e.notiz)("posten", e.posten);
}

httplib::Request anfrage(std::string koerper) {
  httplib::Request req;
  req.method = "POST";
  req.body = std::move(koerper);
  return req;
}

TEST(Lies, SchluesselOhneRuecksichtAufGrossschreibung) {
  httplib::Response res;
  Eingabe e;
  ASSERT_TRUE(lies(res, anfrage(R"({"BENUTZER":"chef","Zahl":-3,"aktiv":true,"unbekannt":[1,2],)"
                                R"("posten":[{"Text":"a","MENGE":2}]} danach beliebiger Text {)"),
                   e));
  EXPECT_EQ(e.benutzer, "chef");
  EXPECT_EQ(e.zahl, -3);
  EXPECT_TRUE(e.aktiv);
  EXPECT_FALSE(e.notiz.has_value());
  ASSERT_EQ(e.posten.size(), 1u);
  EXPECT_EQ(e.posten[0].text, "a");
  EXPECT_EQ(e.posten[0].menge, 2);
  EXPECT_EQ(res.status, -1) << "nothing answered on success";
}

TEST(Lies, ExakterSchluesselVorAnderenSchreibweisen) {
  httplib::Response res;
  Eingabe e;
  ASSERT_TRUE(lies(res, anfrage(R"({"Benutzer":"gross","benutzer":"genau"})"), e));
  EXPECT_EQ(e.benutzer, "genau");
}

TEST(Lies, FehlendeUndNullFelderBleibenStehen) {
  httplib::Response res;
  Eingabe e;
  e.notiz = "alt";
  ASSERT_TRUE(lies(res, anfrage(R"({"benutzer":null,"notiz":null})"), e));
  EXPECT_EQ(e.benutzer, "vorher");
  EXPECT_EQ(e.zahl, 7);
  EXPECT_EQ(e.notiz, "alt");
  ASSERT_TRUE(lies(res, anfrage("null"), e));
  EXPECT_EQ(e.benutzer, "vorher");
}

TEST(Lies, UngueltigeKoerperBeantworten400) {
  const std::string rand(8192 - 16, ' ');
  const std::vector<std::pair<std::string, std::string>> faelle = {
      {"leer", ""},
      {"nur Leerraum", "  \n"},
      {"kein JSON", "benutzer=chef"},
      {"abgebrochen", R"({"benutzer":"chef")"},
      {"Text statt Zahl", R"({"zahl":"5"})"},
      {"Bruch statt ganzer Zahl", R"({"zahl":1.5})"},
      {"Wahrheitswert statt Zahl", R"({"zahl":true})"},
      {"Zahl statt Text", R"({"benutzer":5})"},
      {"Zahl über int64", R"({"zahl":9223372036854775808})"},
      {"Liste statt Objekt", R"([{"benutzer":"chef"}])"},
      {"Objekt statt Liste", R"({"posten":{"text":"a"}})"},
      {"falscher Typ tief innen", R"({"posten":[{"menge":"viel"}]})"},
      {"8193 Bytes", R"({"benutzer":"x"})" + rand + "  "},
  };
  for (const auto& [name, koerper] : faelle) {
    httplib::Response res;
    Eingabe e;
    EXPECT_FALSE(lies(res, anfrage(koerper), e)) << name;
    EXPECT_EQ(res.status, 400) << name;
    EXPECT_EQ(res.body, "{\"fehler\":\"Ungültige Anfrage\"}\n") << name;
  }
}

TEST(Lies, GrenzeGiltBisEinschliesslich) {
  httplib::Response res;
  Eingabe e;
  const std::string genau = R"({"benutzer":"x"})" + std::string(8192 - 16, ' ');
  ASSERT_EQ(genau.size(), 8192u);
  EXPECT_TRUE(lies(res, anfrage(genau), e));
  EXPECT_FALSE(lies(res, anfrage(R"({"benutzer":"x"} )"), e, 16));
  EXPECT_TRUE(lies(res, anfrage(R"({"benutzer":"x"} )"), e, 17));
}

TEST(GleicherUrsprung, InhaltstypUndHerkunft) {
  struct Fall {
    const char* typ;
    const char* herkunft;  // nullptr: no header
    const char* host;
    bool erwartet;
  };
  const Fall faelle[] = {
      {"application/json", nullptr, "192.168.1.5:8443", true},
      {"application/json; charset=utf-8", "", "192.168.1.5:8443", true},
      {"application/json", "https://192.168.1.5:8443", "192.168.1.5:8443", true},
      {"application/json", "https://192.168.1.5:8443", "10.0.0.4:8443", false},
      {"application/json", "https://192.168.1.5", "192.168.1.5:8443", false},
      {"application/json", "https://evil.example", "192.168.1.5:8443", false},
      {"application/json", "null", "192.168.1.5:8443", false},
      {"text/plain", nullptr, "192.168.1.5:8443", false},
      {"application/x-www-form-urlencoded", "https://192.168.1.5:8443", "192.168.1.5:8443", false},
      {nullptr, nullptr, "192.168.1.5:8443", false},
  };
  for (const auto& f : faelle) {
    httplib::Request req;
    if (f.typ) req.set_header("Content-Type", f.typ);
    if (f.herkunft) req.set_header("Origin", f.herkunft);
    req.set_header("Host", f.host);
    EXPECT_EQ(gleicherUrsprung(req), f.erwartet)
        << (f.typ ? f.typ : "-") << " | " << (f.herkunft ? f.herkunft : "-") << " | " << f.host;
  }
}

TEST(Zahlen, QueryUndPfad) {
  const std::pair<const char*, std::int64_t> faelle[] = {
      {"5", 5},  {"+5", 5},  {"-2", -2}, {"0", 0},    {"", 0},   {"5x", 0},  {" 5", 0},
      {"1.0", 0}, {"+-1", 0}, {"9223372036854775807", 9223372036854775807}, {"9223372036854775808", 0},
  };
  for (const auto& [text, wert] : faelle) {
    httplib::Request req;
    req.params.emplace("ma", text);
    EXPECT_EQ(queryMA(req), wert) << text;
    Treffer t;
    t.platzhalter.emplace_back("id", text);
    EXPECT_EQ(pfadID(t), wert) << text;
  }
  EXPECT_EQ(queryMA(httplib::Request{}), 0);
  EXPECT_EQ(pfadID(Treffer{}), 0);
}

}  // namespace
}  // namespace tavo::server
