// The route groups of the JSON API beyond login (auth.h), each registered by one function
// that `Server` calls while it builds its route table, and the small rules they share.
//
// Handlers take the acting employee from the session gate (`akteur`) and the client's address
// from the connection (`clientIP`). Unless a group says otherwise, errors of service operations
// are thrown and answered by the server's one error convention.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dienst/mitarbeiter.h"
#include "regeln/tag.h"

namespace tavo::server {

class Server;

// The employee's day: /api/heute, /api/stempeln, /api/stempel/nachreichen, /api/monat,
// /api/hinweise.
void heuteRouten(Server& s);
// Day detail and corrections: /api/tag, /api/nachtrag, /api/stempel/stornieren,
// /api/admin/stempel/aendern.
void korrekturRouten(Server& s);
// Administration: the overview, the vacation values and the audit log.
void verwaltungRouten(Server& s);
// First-run set-up: GET and POST /api/einrichtung.
void einrichtungRouten(Server& s);
// Stamping terminals and PINs: /api/terminal…, /api/admin/terminal…, the PIN routes.
void terminalRouten(Server& s);
// Absences, the staff calendar and decisions on requests.
void abwesenheitRouten(Server& s);
// Master data: employees, passwords, models, settings, data protection; the own password.
void stammdatenRouten(Server& s);
// Backups: the list, a backup now, second folder, backup password, download.
void sicherungRouten(Server& s);
// E-mail notices: GET/POST /api/admin/mail, POST /api/admin/mail/test.
void benachrichtigungRouten(Server& s);
// The employee import: GET /api/admin/import/vorlage, POST /api/admin/import.
void importRouten(Server& s);

// Document downloads, the payroll settings and file, the data-access workbook.
void exportRouten(Server& s);
// Project lists, an employee's projects of a day, the administrator's projects and report.
void projektRouten(Server& s);
// Company days off (/api/admin/betriebsruhe…) and time-account bookings
// (/api/admin/mitarbeiter/{id}/buchungen, /api/admin/buchungen/{id}/stornieren).
void betriebRouten(Server& s);


// Whether the connection comes from this machine (a loopback address); forwarding headers are
// not read.
bool istLokal(const httplib::Request& req);

// The employee an operation works on: `ma` counts only when it is 1 or more and the actor is an
// administrator; otherwise the actor's own id.
std::int64_t fuerMA(const dienst::Mitarbeiter& akteur, std::int64_t ma);

// The stamp kinds allowed next, as their texts.
std::vector<std::string> naechsteArten(regeln::Zustand status);

// A query number (decimal, optional sign); 0 when missing or unreadable.
std::int64_t queryZahl(const httplib::Request& req, const char* name);

// Year and month of the present moment in the business time zone.
std::pair<int, int> jetztJahrMonat(const Server& s);

}  // namespace tavo::server
