/*
 * Checks how request bodies, headers and numbers are read before a handler acts on them. Most
 * cases build an httplib::Request by hand and pass it to lies, which fills an Eingabe through the
 * Felder chains below and otherwise leaves a finished 400 answer in the response. The
 * begrenztesJSON tests go one layer down and try the parser alone, against nlohmann's and against
 * its limits. The remaining tests cover the origin rule and the reading of ids from query and
 * path.
 */
#include "server/anfrage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "basis/testspeicher.h"

namespace tavo::server {
namespace {

struct Posten {
  std::string text;
  std::int64_t menge = 0;
};
void from_json(const nlohmann::json& j, Posten& p) { Felder{j}("text", p.text)("menge", p.menge); }

// The defaults differ from what an empty value would give, so a test can tell a field that was
// left alone from one that was overwritten with "" or 0.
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

// Sets no headers at all, so the lies tests depend on the body alone and not on a content type.
httplib::Request anfrage(std::string koerper) {
  httplib::Request req;
  req.method = "POST";
  req.body = std::move(koerper);
  return req;
}

TEST(Lies, SchluesselOhneRuecksichtAufGrossschreibung) {
  httplib::Response res;
  Eingabe e;
  // One body carries several tolerances at once: keys in other letter case, also inside the nested
  // list, an unknown key that is skipped, and text after the closing brace that is not read.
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
  // -1 is the status of a fresh httplib::Response; on success lies must leave it alone, since the
  // handler still has to write its own answer.
  EXPECT_EQ(res.status, -1) << "nothing answered on success";
}

TEST(Lies, ExakterSchluesselVorAnderenSchreibweisen) {
  httplib::Response res;
  Eingabe e;
  // The other spelling comes first in the text and also sorts first, since "B" lies before "b".
  // Taking the first match regardless of case would therefore yield "gross".
  ASSERT_TRUE(lies(res, anfrage(R"({"Benutzer":"gross","benutzer":"genau"})"), e));
  EXPECT_EQ(e.benutzer, "genau");
}

TEST(Lies, FehlendeUndNullFelderBleibenStehen) {
  httplib::Response res;
  Eingabe e;
  // Starts with a value so that null can be told from a reset: a JSON null leaves even an optional
  // as it was and does not empty it.
  e.notiz = "alt";
  ASSERT_TRUE(lies(res, anfrage(R"({"benutzer":null,"notiz":null})"), e));
  EXPECT_EQ(e.benutzer, "vorher");
  EXPECT_EQ(e.zahl, 7);
  EXPECT_EQ(e.notiz, "alt");
  // A body that is just null counts as an object without fields, unlike an empty body, which is
  // refused in the next test.
  ASSERT_TRUE(lies(res, anfrage("null"), e));
  EXPECT_EQ(e.benutzer, "vorher");
}

TEST(Lies, UngueltigeKoerperBeantworten400) {
  // The object {"benutzer":"x"} is 16 bytes long, so this padding fills it to exactly 8192; the
  // blanks appended in the last case push it over the default limit.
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
    // A new response and target for each case, so that a status or body left by one case cannot
    // satisfy the next.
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
  // The limit counts the whole body, including blanks after the value: 16 bytes of object plus one
  // blank make 17, refused at 16 and accepted at 17.
  EXPECT_FALSE(lies(res, anfrage(R"({"benutzer":"x"} )"), e, 16));
  EXPECT_TRUE(lies(res, anfrage(R"({"benutzer":"x"} )"), e, 17));
}

TEST(BegrenztesJSON, BautDenselbenWertWieNlohmann) {
  // nlohmann's own parser is the second implementation: same tree, same refusals.
  const char* const texte[] = {
      "null", "true", "-0", "0.5e-3", "18446744073709551615", "-9223372036854775808", R"("\u00e4\ud83d\ude00")",
      "[]", "{}", R"([1,[2,[3,{}]],{"a":[]}])", R"({"b":1,"a":{"x":[true,null]},"a":{"y":2}})",
      R"({"":{"":""}})", " \n[ 1 , 2 ] ",
      // refused by both
      "", "[1,]", "{\"a\"}", "[1e999]", "\"\\x\"", "[[[]]", "nul",
  };
  // Wide enough that none of the texts reaches a limit, so a refusal here comes from the syntax or
  // from a number out of range such as 1e999.
  const JSONGrenzen weit{.Bytes = 1 << 20, .Werte = 1 << 20, .Tiefe = 64};
  for (const char* text : texte) {
    const nlohmann::json erwartet = nlohmann::json::parse(text, nullptr, false);
    // The last argument demands that the text hold nothing but the value, as nlohmann's parse
    // does; without it the two could disagree on trailing text.
    const std::optional<nlohmann::json> j = begrenztesJSON(text, weit, true);
    if (erwartet.is_discarded()) {
      EXPECT_FALSE(j.has_value()) << text;
    } else {
      ASSERT_TRUE(j.has_value()) << text;
      // Compares the written form because nlohmann's == treats 1 and 1.0 as equal, while dump
      // shows whether a number was stored as integer or as floating point.
      EXPECT_EQ(j->dump(), erwartet.dump()) << text;
    }
  }
  // Text after the value: ignored unless the whole text must be the value.
  EXPECT_EQ(begrenztesJSON("[1] [2", weit), nlohmann::json::array({1}));
  EXPECT_FALSE(begrenztesJSON("[1] [2", weit, true).has_value());
}

TEST(BegrenztesJSON, TiefeUndWerteBisEinschliesslich) {
  // tief(3) gives "[[[]]]", three lists inside one another.
  const auto tief = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  struct Fall {
    const char* name;
    std::string text;
    JSONGrenzen grenzen;
    bool gelesen;
  };
  // Containers count as values themselves: [1,[],{},null] is the outer list plus four entries, so
  // 5. In {"a":1,"b":2} the object and two values make 3. Depth counts lists and objects alike, so
  // {"a":[{"b":{}}]} is 4 deep. Limits not named in a case keep the defaults of JSONGrenzen.
  const std::vector<Fall> faelle = {
      {"Tiefe 3 bei 3", tief(3), {.Werte = 100, .Tiefe = 3}, true},
      {"Tiefe 4 bei 3", tief(4), {.Werte = 100, .Tiefe = 3}, false},
      {"Objekte zählen mit", R"({"a":[{"b":1}]})", {.Werte = 100, .Tiefe = 3}, true},
      {"Objekte zählen mit, zu tief", R"({"a":[{"b":{}}]})", {.Werte = 100, .Tiefe = 3}, false},
      {"Zahlen machen nichts tiefer", "[1]", {.Werte = 100, .Tiefe = 1}, true},
      {"5 Werte bei 5", "[1,[],{},null]", {.Werte = 5}, true},
      {"6 Werte bei 5", "[1,[],{},null,2]", {.Werte = 5}, false},
      {"Schlüssel zählen nicht, ihre Werte schon", R"({"a":1,"b":2})", {.Werte = 3}, true},
      {"ein Wert zu viel im Objekt", R"({"a":1,"b":2,"c":3})", {.Werte = 3}, false},
      {"Bytes bis einschließlich", "[1]  ", {.Bytes = 5}, true},
      {"ein Byte zu viel", "[1]   ", {.Bytes = 5}, false},
  };
  for (const Fall& f : faelle) EXPECT_EQ(begrenztesJSON(f.text, f.grenzen).has_value(), f.gelesen) << f.name;
}

TEST(BegrenztesJSON, VerschachtelteListenKostenNurWasGelesenIst) {
  // The review's body: 15 MiB of nested arrays, over half a gigabyte as a tree.
  const std::string koerper = std::string(15 * 512 * 1024, '[') + std::string(15 * 512 * 1024, ']');
  // The byte limit equals the body's length exactly, so the size lets it through and the refusal
  // has to come from the nesting or the number of values.
  const JSONGrenzen grenzen{.Bytes = 15 * 1024 * 1024, .Werte = 16};
  std::optional<nlohmann::json> j;
  const auto mb = basis::SpitzenZuwachsMB([&] { j = begrenztesJSON(koerper, grenzen); });
  EXPECT_FALSE(j.has_value());
  // A nesting deeper than the default is refused on every route.
  httplib::Response res;
  Eingabe e;
  EXPECT_FALSE(lies(res, anfrage(R"({"posten":)" + std::string(17, '[') + std::string(17, ']') + "}"), e));
  EXPECT_EQ(res.body, "{\"fehler\":\"Ungültige Anfrage\"}\n");
  // Stands after the functional checks, so those still run where memory cannot be measured.
  if (!basis::SpeicherMessbar()) GTEST_SKIP() << "peak memory is not measurable here";
  ASSERT_TRUE(mb.has_value());
  EXPECT_LT(*mb, 4.0);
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
    // A null pointer leaves the header out, whereas "" sends it empty; the table needs both.
    if (f.typ) req.set_header("Content-Type", f.typ);
    if (f.herkunft) req.set_header("Origin", f.herkunft);
    req.set_header("Host", f.host);
    EXPECT_EQ(gleicherUrsprung(req), f.erwartet)
        << (f.typ ? f.typ : "-") << " | " << (f.herkunft ? f.herkunft : "-") << " | " << f.host;
  }
}

TEST(Zahlen, QueryUndPfad) {
  // The whole text must be a number: "5x", " 5" and "1.0" give 0 instead of a partial 5 or 1. One
  // above the int64 maximum also gives 0 and is not clamped.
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
