// Login, sessions and the password confirmation of sensitive routes.
//
// A login gives the browser a session cookie `tavo_sitzung` holding a random token that is
// valid for exactly 90 days; the service layer keeps only the token's SHA-256 (zugang.h).
// Every route guarded `Angemeldet` or `Admin` passes `mitAnmeldung`, which checks in this order:
// same origin for every method but GET, a valid session of an active employee, no pending own
// password change, the administrator role, and for the routes of the confirmation set a password
// confirmation less than 30 minutes old. The first failing check answers; otherwise the
// employee is left in `Treffer::akteur` for the handler (`akteur`).
//
// Failed logins are counted in the server's `Anmeldesperre` per name and address; wrong passwords
// given inside a session (the confirmation and the old password of the own change) per employee,
// under one key (`passwortSperre`). Tokens and passwords are never logged and never written into
// an answer body. All functions are safe from any thread; database errors are thrown (answered
// 500 by the server) unless noted.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dienst/mitarbeiter.h"
#include "server/routen.h"

namespace tavo::server {

class Server;

inline constexpr const char* kSitzungCookie = "tavo_sitzung";
// Login and confirmation bodies.
inline constexpr std::size_t kAnmeldeGrenze = 4096;

inline constexpr const char* kAbgelehnt = "Anfrage abgelehnt";
inline constexpr const char* kZuVieleFehlversuche = "Zu viele Fehlversuche. Bitte eine Minute warten.";

// SHA-256 of the token's characters as 64 lower-case hex digits: what the database stores.
std::string tokenHash(std::string_view token);
// 32 random bytes, URL-safe Base64 without padding (43 characters).
std::string neuesToken();

// The lockout key of the password checks inside a session of employee `ma`.
std::string passwortSperre(std::int64_t ma);

// The client's address as the connection shows it; forwarding headers are not read.
std::string clientIP(const httplib::Request& req);
// The value of the first cookie of that name; nothing when there is none.
std::optional<std::string> cookie(const httplib::Request& req, std::string_view name);

// Creates the employee's session and sets the cookie; throws when it cannot be stored.
void neueSitzung(Server& s, httplib::Response& res, const httplib::Request& req, std::int64_t ma);
// The active employee of the request's unexpired session, or nothing.
std::optional<dienst::Mitarbeiter> angemeldet(const Server& s, const httplib::Request& req);
// Whether the session's confirmation is less than 30 minutes old; moves it to now when it is.
bool bestaetigtNoch(const Server& s, const httplib::Request& req);
// Whether a route (as registered) needs a recent confirmation.
bool brauchtBestaetigung(std::string_view methode, std::string_view muster);
// Ends the request's session, if any, and tells the browser to drop the cookie; a failure to
// end it is logged, the cookie goes all the same.
void abmelden(const Server& s, const httplib::Request& req, httplib::Response& res);

// The session gate of the server (see above).
bool mitAnmeldung(const Server& s, const httplib::Request& req, httplib::Response& res, Treffer& t);
// The employee the gate let through; only for handlers of guarded routes.
const dienst::Mitarbeiter& akteur(const Treffer& t);

// Who is logged in, for login, set-up and GET /api/ich: keys in sorted order.
nlohmann::ordered_json ichDaten(const Server& s, const dienst::Mitarbeiter& m);

// Registers login, logout, confirmation and GET /api/ich and makes `mitAnmeldung` the gate.
// Makes the throwaway hash for unknown user names, so it is paid for at start.
void anmeldungRouten(Server& s);

}  // namespace tavo::server
