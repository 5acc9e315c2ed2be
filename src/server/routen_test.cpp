#include "server/routen.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavo::server {
namespace {

class RoutenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* m : {"/api/admin/mitarbeiter/{id}", "/api/admin/mitarbeiter/alle", "/api/admin/mitarbeiter/{id}/urlaub",
                          "/api/admin/sicherung/{name}", "/api/ich"}) {
      r.Registriere("GET", m, Waechter::Admin, nichts);
    }
    r.Registriere("POST", "/api/admin/mitarbeiter/{id}/urlaub", Waechter::Admin, nichts);
    r.Registriere("POST", "/api/admin/mitarbeiter", Waechter::Admin, nichts);
    r.Registriere("POST", "/api/stempeln", Waechter::Angemeldet, nichts);
    r.Registriere("GET", "/", Waechter::Keiner, nichts);
  }
  Handler nichts = [](const httplib::Request&, httplib::Response&, const Treffer&) {};
  Routen r;
};

TEST_F(RoutenTest, SpezifischsteRouteGewinnt) {
  struct Fall {
    const char* methode;
    const char* pfad;
    const char* muster;  // "" = no route for this method
    const char* erlaubt;
  };
  const Fall faelle[] = {
      {"GET", "/api/admin/mitarbeiter/alle", "/api/admin/mitarbeiter/alle", ""},
      {"GET", "/api/admin/mitarbeiter/5", "/api/admin/mitarbeiter/{id}", ""},
      {"GET", "/api/admin/mitarbeiter/5/urlaub", "/api/admin/mitarbeiter/{id}/urlaub", ""},
      {"POST", "/api/admin/mitarbeiter/5/urlaub", "/api/admin/mitarbeiter/{id}/urlaub", ""},
      {"HEAD", "/api/ich", "/api/ich", ""},
      // Everything else falls to the web client, also under /api/ and with a trailing slash.
      {"GET", "/api/gibtesnicht", "/", ""},
      {"GET", "/api/ich/", "/", ""},
      {"GET", "/api/admin/mitarbeiter//urlaub", "/", ""},  // a placeholder takes no empty segment
      {"GET", "/kalender/2025", "/", ""},
      {"GET", "/", "/", ""},
      {"HEAD", "/icons/icon-192.png", "/", ""},
      // Known paths with another method; as GET / fits every path, any other method fits none.
      {"POST", "/api/ich", "", "GET, HEAD"},
      {"DELETE", "/api/admin/mitarbeiter/5/urlaub", "", "GET, HEAD, POST"},
      {"GET", "/api/stempeln", "/", ""},
      {"PUT", "/api/stempeln", "", "GET, HEAD, POST"},
      {"POST", "/api/gibtesnicht", "", "GET, HEAD"},
      {"OPTIONS", "/", "", "GET, HEAD"},
  };
  for (const auto& f : faelle) {
    const Treffer t = r.Finde(f.methode, f.pfad);
    SCOPED_TRACE(std::string(f.methode) + " " + f.pfad);
    if (*f.muster) {
      ASSERT_NE(t.route, nullptr);
      EXPECT_EQ(t.route->muster, f.muster);
    } else {
      EXPECT_EQ(t.route, nullptr);
      EXPECT_EQ(t.erlaubt, f.erlaubt);
    }
  }
}

TEST_F(RoutenTest, PlatzhalterWerdenGeliefert) {
  auto t = r.Finde("GET", "/api/admin/mitarbeiter/42/urlaub");
  EXPECT_EQ(t.Platzhalter("id"), "42");
  EXPECT_EQ(t.Platzhalter("name"), "");
  t = r.Finde("GET", "/api/admin/sicherung/tavo-2025-03-01.db");
  EXPECT_EQ(t.Platzhalter("name"), "tavo-2025-03-01.db");
  EXPECT_EQ(t.route->waechter, Waechter::Admin);
}

TEST_F(RoutenTest, PlatzhalterMitEndung) {
  r.Registriere("GET", "/kalender/{token}.ics", Waechter::Keiner, nichts);
  const struct {
    const char* pfad;
    const char* muster;
    const char* token;
  } faelle[] = {
      {"/kalender/abc.ics", "/kalender/{token}.ics", "abc"},
      {"/kalender/a.ics.ics", "/kalender/{token}.ics", "a.ics"},
      {"/kalender/.ics", "/", ""},  // the placeholder takes at least one character
      {"/kalender/abc.ics.txt", "/", ""},
      {"/kalender/abc.ICS", "/", ""},
      {"/kalender/2025", "/", ""},
      {"/kalender/abc.ics/x", "/", ""},
  };
  for (const auto& f : faelle) {
    const Treffer t = r.Finde("GET", f.pfad);
    ASSERT_NE(t.route, nullptr) << f.pfad;
    EXPECT_EQ(t.route->muster, f.muster) << f.pfad;
    EXPECT_EQ(t.Platzhalter("token"), f.token) << f.pfad;
  }
  // The ending is part of the pattern's form: the same one under another name is a duplicate,
  // another ending or none is a route of its own, and the literal segment wins over both.
  EXPECT_THROW(r.Registriere("GET", "/kalender/{name}.ics", Waechter::Keiner, nichts), std::logic_error);
  r.Registriere("GET", "/kalender/{name}", Waechter::Keiner, nichts);
  r.Registriere("GET", "/kalender/alle.ics", Waechter::Keiner, nichts);
  EXPECT_EQ(r.Finde("GET", "/kalender/abc.ics").route->muster, "/kalender/{token}.ics");
  EXPECT_EQ(r.Finde("GET", "/kalender/abc").route->muster, "/kalender/{name}");
  EXPECT_EQ(r.Finde("GET", "/kalender/alle.ics").route->muster, "/kalender/alle.ics");
}

TEST_F(RoutenTest, FehlerhafteOderDoppelteMusterWerdenAbgewiesen) {
  for (const char* m : {"api/ohne-strich", "", "/a/{id", "/a/x{id}", "/a//b", "/api/admin/mitarbeiter/{name}",
                        "/a/{}.ics", "/a/{x}{y}", "/a/{x}.i{s}", "/a/{x{y}}"}) {
    EXPECT_THROW(r.Registriere("GET", m, Waechter::Keiner, nichts), std::logic_error) << m;
  }
  // The same pattern with another method is a route of its own.
  EXPECT_NO_THROW(r.Registriere("DELETE", "/api/ich", Waechter::Angemeldet, nichts));
}

}  // namespace
}  // namespace tavo::server
