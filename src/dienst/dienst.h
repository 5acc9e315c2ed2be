// The service object: the one object through which the web server reaches every business
// operation, made of one part per topic. Each topic part declares its records and operations
// in its own header:
//
//   konto        konto.h         periods, the running day, time account, month, vacation, presence
//   stempel      stempel.h       clocking, offline upload, corrections, day detail, period lock
//   abwesenheit  abwesenheit.h   absence types and entries, the staff calendar
//   antraege     antraege.h      the inbox of open requests and the decisions on them
//   stammdaten   stammdaten.h    employees, work-time models and their assignment
//   zugang       zugang.h        passwords, first-run set-up, login sessions
//   terminal     terminal.h      stamping terminals and PINs
//   datenschutz  datenschutz.h   retention, anonymisation, data-access report
//   einstellungen einstellungen.h the settings page and the company's display data
//   projekte     projekte.h      projects, day bookings, booked hours of a period
//   pruefung     pruefung.h      compliance review and key figures
//   protokoll    protokoll.h     the audit log
//   import       import.h        the employee import from the template's rows
//   betriebsruhe betriebsruhe.h  company days off
//   buchungen    buchungen.h     bookings on the time account
//   kalenderabo  kalenderabo.h   personal calendar feeds: the subscription and what a feed shows
//   benachrichtigung benachrichtigung.h e-mail settings and the queue of notices
//
// `Dienst` owns the private core (kern.h: pool, zone, clock, settings, holiday cache, audit
// writing, evaluation basis) and hands it to the parts; it offers no way to the database itself.
// It is safe to call from many threads at once (see kern.h). It must not outlive the database.
#pragma once

#include "basis/zeit.h"
#include "db/datenbank.h"
#include "dienst/abwesenheit.h"
#include "dienst/antraege.h"
#include "dienst/benachrichtigung.h"
#include "dienst/betriebsruhe.h"
#include "dienst/buchungen.h"
#include "dienst/datenschutz.h"
#include "dienst/einstellungen.h"
#include "dienst/import.h"
#include "dienst/kern.h"
#include "dienst/kalenderabo.h"
#include "dienst/konto.h"
#include "dienst/projekte.h"
#include "dienst/protokoll.h"
#include "dienst/pruefung.h"
#include "dienst/stammdaten.h"
#include "dienst/stempel.h"
#include "dienst/terminal.h"
#include "dienst/zugang.h"

namespace tavo::dienst {

class Dienst {
 private:
  Kern kern;  // first: every part holds a reference to it

 public:
  Dienst(db::Datenbank& db, basis::Zone loc, basis::Uhr jetzt);
  Dienst(const Dienst&) = delete;
  Dienst& operator=(const Dienst&) = delete;

  // The present moment and the business time zone, for answers that show them.
  basis::Moment Jetzt() const { return kern.Jetzt(); }
  const basis::Zone& Zone() const { return kern.Loc; }
  const basis::Uhr& Uhr() const { return kern.Jetzt; }

  // In the order of their dependencies: a part may use the building blocks of those above it.
  const Benachrichtigungsdienst benachrichtigung{kern};
  const Kontodienst konto{kern};
  const Stempeldienst stempel{kern, konto, benachrichtigung};
  const Abwesenheitsdienst abwesenheit{kern, konto, stempel, benachrichtigung};
  const Antragsdienst antraege{kern, konto, stempel, abwesenheit, benachrichtigung};
  const Terminaldienst terminal{kern};
  const Datenschutzdienst datenschutz{kern};
  const Stammdatendienst stammdaten{kern, stempel, terminal, datenschutz};
  const Zugangsdienst zugang{kern, benachrichtigung};
  const Einstellungsdienst einstellungen{kern, datenschutz};
  const Pruefdienst pruefung{kern, konto, stempel};
  const Protokolldienst protokoll{kern};
  const Projektdienst projekte{kern, konto, stempel};
  const Importdienst import{kern, stammdaten};
  const Betriebsruhedienst betriebsruhe{kern, stempel};
  const Buchungsdienst buchungen{kern, stempel};
  const KalenderAbodienst kalenderabo{kern, abwesenheit};
};

}  // namespace tavo::dienst
