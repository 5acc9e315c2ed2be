/*
 * Carries out querying, stopping and starting the service over whatever Verwaltung a
 * Dienststeuerung hands out. The three operations open a connection of their own and check
 * Vorhanden() before they go on. Querying and stopping turn a failure into false, while starting
 * lets it reach the caller.
 */
#include "main/dienststeuerung.h"

#include <stdexcept>
#include <thread>

#include "basis/fehler.h"

namespace tavo::programm {

std::vector<std::string> Dienstargumente(const Dienstwerte& w) {
  std::vector<std::string> a = {"-daten", w.daten, "-https", std::to_string(w.https), "-http", std::to_string(w.http)};
  if (w.musterbetrieb) a.push_back("-musterbetrieb");
  return a;
}

void warteAufStatus(Verwaltung& verwaltung, Dienststatus ziel, const Takt& takt) {
  // The pause follows the last query too, so with the defaults the throw comes after 60 × 500 ms
  // plus the time the queries take.
  for (int i = 0; i < takt.versuche; ++i) {
    if (verwaltung.Status() == ziel) return;
    std::this_thread::sleep_for(takt.abstand);
  }
  throw basis::Fehler(kReagiertNicht);
}

bool istInstalliert(Dienststeuerung& d) {
  try {
    return d.verbinden()->Vorhanden();
  } catch (const std::exception&) {
    return false;
  }
}

bool dienstStoppen(Dienststeuerung& d) {
  std::unique_ptr<Verwaltung> v;
  try {
    v = d.verbinden();
    if (!v->Vorhanden()) return false;
    // A service about to start would come up in the middle of the caller's work.
    const Dienststatus s = v->Status();
    if (s != Dienststatus::Laeuft && s != Dienststatus::Startet) return false;
    v->StoppSenden();
  } catch (const std::exception&) {
    return false;
  }
  try {
    warteAufStatus(*v, Dienststatus::Gestoppt, d.takt());
  } catch (const std::exception&) {
  }
  // True even after a timeout: the request has gone out, so the caller has a service to start
  // again.
  return true;
}

void dienstStarten(Dienststeuerung& d) {
  auto v = d.verbinden();
  if (!v->Vorhanden()) throw std::runtime_error("Dienst Taktora nicht gefunden");
  v->Starten();
}

bool istInstalliert() { return istInstalliert(*Plattformdienst()); }
bool dienstStoppen() { return dienstStoppen(*Plattformdienst()); }
void dienstStarten() { dienstStarten(*Plattformdienst()); }

}  // namespace tavo::programm
