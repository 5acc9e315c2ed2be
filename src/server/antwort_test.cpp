/*
 * Checks the exact bytes and headers of the API's answers. Values go through schreibeJSON and are
 * compared as whole bodies, so key order, null against [] and the final newline all count. Errors
 * are made as exception pointers, passed to antworteFehler in its different forms, and compared by
 * status, body and captured log. The last test looks at the download header alone.
 */
#include "server/antwort.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "basis/fehler.h"
#include "server/test_hilfe.h"

namespace tavo::server {
namespace {

using test::Mitschnitt;

// The fields are deliberately not in alphabetical order, so the expected body shows whether
// records keep their own order or get sorted.
struct Eintrag {
  std::string zeit;
  std::int64_t id = 0;
  std::optional<std::vector<int>> liste;
  std::vector<int> leer;
};
void to_json(nlohmann::ordered_json& j, const Eintrag& e) {
  j = nlohmann::ordered_json{{"zeit", e.zeit}, {"id", e.id}, {"liste", e.liste}, {"leer", e.leer}};
}

TEST(SchreibeJSON, KonventionenDerAPI) {
  httplib::Response res;
  // The byte \xff can never occur in valid UTF-8; it must come out as U+FFFD, the bytes EF BF BD,
  // and not make the writing fail.
  const std::map<std::string, Eintrag> werte = {{"zz", {"12:00", 2, std::nullopt, {}}},
                                                {"aa", {"\xff", 1, std::vector<int>{}, {}}}};
  schreibeJSON(res, 201, werte);
  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(res.get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(res.get_header_value("Cache-Control"), "no-store");
  // Map keys sorted, record fields in their order, absent list null, empty list [], bad UTF-8 replaced.
  EXPECT_EQ(res.body,
            "{\"aa\":{\"zeit\":\"\xEF\xBF\xBD\",\"id\":1,\"liste\":[],\"leer\":[]},"
            "\"zz\":{\"zeit\":\"12:00\",\"id\":2,\"liste\":null,\"leer\":[]}}\n");

  nlohmann::json sortiert = {{"b", 1}, {"a", 2}};
  // Writes to the response already used above, which is what gives the count of Cache-Control
  // headers below its meaning.
  schreibeJSON(res, 200, sortiert);
  EXPECT_EQ(res.body, "{\"a\":2,\"b\":1}\n");
  EXPECT_EQ(res.get_header_value_count("Cache-Control"), 1u);
}

TEST(AntworteFehler, StatusNachArtUndFormAuchVerschachtelt) {
  // Returns a runtime_error that carries innen nested inside it. The outer type alone would count
  // as internal, so the expected 422 or 404 shows that the kind is found by looking inward.
  auto verschachtelt = [](auto innen) {
    try {
      try {
        throw innen;
      } catch (...) {
        // Must be thrown while innen is being handled, since throw_with_nested captures the
        // current exception.
        std::throw_with_nested(std::runtime_error("Korrektur: gescheitert"));
      }
    } catch (...) {
      return std::current_exception();
    }
  };
  // Sets both options, to show that its own 404 text wins over the 500 of the plain-text form
  // while internal errors still answer with their own text.
  const Fehlerform monat{.klartext = true, .nichtGefunden = "Mitarbeiter nicht gefunden"};
  const basis::Fehler konflikt("Diese Buchung passt nicht zum aktuellen Status", basis::Fehlerart::Konflikt);
  struct Fall {
    const char* name;
    std::exception_ptr e;
    Fehlerform form;
    int status;
    const char* koerper;
    const char* log;  // "" = no log line
  };
  // Log lines are expected only for internal errors, also where the client receives the text
  // itself. For a nested internal error the log holds just the outer message, "Korrektur:
  // gescheitert". The thrown 42 covers exceptions not derived from std::exception, which have no
  // text of their own.
  const Fall faelle[] = {
      {"Fehler", std::make_exception_ptr(basis::Fehler("Der Zeitraum ist gesperrt.")), kStandard, 422,
       "{\"fehler\":\"Der Zeitraum ist gesperrt.\"}\n", ""},
      {"Fehler verschachtelt", verschachtelt(basis::Fehler("Die Zeit liegt in der Zukunft.")), kStandard, 422,
       "{\"fehler\":\"Die Zeit liegt in der Zukunft.\"}\n", ""},
      {"Konflikt", std::make_exception_ptr(konflikt), kStandard, 409,
       "{\"fehler\":\"Diese Buchung passt nicht zum aktuellen Status\"}\n", ""},
      {"nicht gefunden", std::make_exception_ptr(basis::NichtGefunden()), kStandard, 404,
       "{\"fehler\":\"Nicht gefunden\"}\n", ""},
      {"nicht gefunden verschachtelt", verschachtelt(basis::NichtGefunden()), kStandard, 404,
       "{\"fehler\":\"Nicht gefunden\"}\n", ""},
      {"intern", std::make_exception_ptr(std::runtime_error("Datenbank: disk I/O error")), kStandard, 500,
       "{\"fehler\":\"Interner Fehler, bitte erneut versuchen\"}\n", "Fehler: Datenbank: disk I/O error\n"},
      {"intern verschachtelt", verschachtelt(std::logic_error("kaputt")), kStandard, 500,
       "{\"fehler\":\"Interner Fehler, bitte erneut versuchen\"}\n", "Fehler: Korrektur: gescheitert\n"},
      {"keine std::exception", std::make_exception_ptr(42), kStandard, 500,
       "{\"fehler\":\"Interner Fehler, bitte erneut versuchen\"}\n", "Fehler: unbekannter Fehler\n"},
      // The plain-text form of the overview routes.
      {"Klartext Fehler", std::make_exception_ptr(basis::Fehler("Ungültiges Datum")), kKlartext, 500,
       "{\"fehler\":\"Ungültiges Datum\"}\n", ""},
      {"Klartext Konflikt", std::make_exception_ptr(konflikt), kKlartext, 409,
       "{\"fehler\":\"Diese Buchung passt nicht zum aktuellen Status\"}\n", ""},
      {"Klartext nicht gefunden", std::make_exception_ptr(basis::NichtGefunden()), kKlartext, 500,
       "{\"fehler\":\"nicht gefunden\"}\n", ""},
      {"Klartext nicht gefunden mit Text", std::make_exception_ptr(basis::NichtGefunden()), monat, 404,
       "{\"fehler\":\"Mitarbeiter nicht gefunden\"}\n", ""},
      {"Klartext intern", std::make_exception_ptr(std::runtime_error("database is locked")), monat, 500,
       "{\"fehler\":\"database is locked\"}\n", "Fehler: database is locked\n"},
  };
  for (const auto& f : faelle) {
    // Created before the call and anew for each case, so the captured text belongs to this one
    // answer.
    Mitschnitt log;
    httplib::Response res;
    antworteFehler(res, f.e, f.form);
    EXPECT_EQ(res.status, f.status) << f.name;
    EXPECT_EQ(res.body, f.koerper) << f.name;
    EXPECT_EQ(res.get_header_value("Cache-Control"), "no-store") << f.name;
    const std::string text = log.Text();
    // An empty expectation demands complete silence, so a refusal that started to log would fail
    // here too.
    if (*f.log) {
      // "YYYY/MM/DD HH:MM:SS " and the message.
      ASSERT_GE(text.size(), 20u) << f.name;
      EXPECT_EQ(text.substr(20), f.log) << f.name;
    } else {
      EXPECT_EQ(text, "") << f.name;
    }
  }
}

TEST(Download, NameKannDenKopfNichtSprengen) {
  httplib::Response res;
  download(res, "marvolen-tavo-ca.crt");
  EXPECT_EQ(res.get_header_value("Content-Disposition"), "attachment; filename=\"marvolen-tavo-ca.crt\"");
  httplib::Response boese;
  // Each unsafe character becomes one underscore, so the line break of CR and LF leaves two. The
  // name then stays inside its quotes and cannot begin a second header line.
  download(boese, "a\"; filename=\"x.exe\r\nSet-Cookie: s=1\\.txt");
  EXPECT_EQ(boese.get_header_value("Content-Disposition"),
            "attachment; filename=\"a_; filename=_x.exe__Set-Cookie: s=1_.txt\"");
}

}  // namespace
}  // namespace tavo::server
