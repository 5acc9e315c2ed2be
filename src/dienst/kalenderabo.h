// Personal calendar subscriptions: every user may hold one secret feed address that calendar
// apps read without a session, and the content such a feed shows.
//
// Only the SHA-256 of the address's token is stored (the caller makes the token and passes its
// hash); creating a new one revokes the one before, in the same transaction, so a user never
// holds two. A feed shows the absences its owner may see in the staff calendar (`kalTag`), with
// two differences: requests still waiting appear only in the owner's own feed, never in an
// administrator's; and only the owner's own absences carry their type, everyone else's read
// "Name: abwesend" in every feed, an administrator's included, as the address needs no session
// and the type may be health data. No remark ever enters a feed. Absences of inactive employees
// are left out as in the calendar; a token of a revoked subscription or of an inactive user
// finds nothing. Changing operations write one audit entry, which never holds the token or its
// hash. Naming and errors as in kern.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dienst/abwesenheit.h"
#include "dienst/kern.h"

namespace tavo::dienst {

// The user's subscription as the settings card shows it; the address itself is never stored.
struct KalenderAbo {
  bool Aktiv = false;
  std::string Erstellt;  // RFC 3339, UTC; empty without an active subscription
};

void to_json(nlohmann::ordered_json& j, const KalenderAbo& a);

// What someone else's absence reads in a feed, after the name.
inline constexpr const char* kFeedAbwesend = "abwesend";

// One all-day event of a feed.
struct FeedTermin {
  std::string Schluessel;  // stable per item: "abwesenheit-42", "feiertag-2025-12-25", "betriebsruhe-2025-12-24"
  std::string Von, Bis;    // first and last day (YYYY-MM-DD), both included
  std::string Titel;
  bool Vorlaeufig = false;  // the owner's own request, not yet approved
  bool Belegt = false;      // the owner's own absence: busy in the owner's calendar
};

struct KalenderFeed {
  int64_t MaID = 0;
  std::string Von, Bis;  // the window shown: 1 January of last year to 31 December in two years
  std::vector<FeedTermin> Termine;  // absences latest first day first, then holidays and company days off by day
};

void to_json(nlohmann::ordered_json& j, const FeedTermin& t);

// Inside the caller's transaction: marks the employee's active subscription revoked now.
// Returns whether there was one. Password resets call this too, so an address made by whoever
// knew the old password stops working with it.
bool aboWiderrufen(db::Verbindung& v, int64_t ma, std::string_view jetzt);
// When the employee's active subscription was made (RFC 3339, UTC); "" without one.
std::string aboErstellt(db::Verbindung& v, int64_t ma);

class KalenderAbodienst {
 public:
  KalenderAbodienst(const Kern& k, const Abwesenheitsdienst& abwesenheit) : k(k), abwesenheit(abwesenheit) {}

  KalenderAbo Abo(int64_t ma) const;
  // Replaces the actor's subscription by one with this token hash.
  void Anlegen(std::string_view tokenHash, const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  // Revokes the subscription of employee `ma` (the actor's own, or anyone's by an
  // administrator: the route decides); without one there is nothing to do and nothing is audited.
  void Widerrufen(int64_t ma, const dienst::Mitarbeiter& akteur, std::string_view ip) const;
  // The feed of the active subscription with this token hash; none for any other hash.
  std::optional<KalenderFeed> Feed(std::string_view tokenHash) const;

 private:
  const Kern& k;
  const Abwesenheitsdienst& abwesenheit;
};

}  // namespace tavo::dienst
