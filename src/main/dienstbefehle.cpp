#include "main/dienstbefehle.h"

#include <filesystem>

#include "basis/fehler.h"
#include "main/befehlszeile.h"
#include "main/starte.h"

namespace tavo::programm {

void installieren(Dienststeuerung& d, Dienstwerte werte, std::ostream& aus) {
  auto v = d.verbinden();
  if (v->Vorhanden()) throw basis::Fehler(kBereitsInstalliert);
  // The service does not start in the folder the command was given in.
  werte.daten = std::filesystem::absolute(werte.daten).lexically_normal().string();
  d.kopiereSelbst();
  // The service's account must pass through the parents.
  legeOrdnerAn(std::filesystem::path(werte.daten).parent_path().string(), 0755);
  legeOrdnerAn(werte.daten);
  v->Anlegen(d.zielExe(), Dienstargumente(werte));
  d.firewall(Regel::Entfernen, werte);  // a rule left from an earlier installation
  d.firewall(Regel::Oeffnen, werte);
  v->Starten();
  aus << "Taktora ist installiert und läuft.\n"
      << "  Programm: " << d.zielExe() << "\n"
      << "  Daten:    " << werte.daten << "\n"
      << "  Einrichten im Browser: http://localhost:" << werte.http << "/\n";
}

void aktualisieren(Dienststeuerung& d, std::ostream& aus) {
  auto v = d.verbinden();
  if (!v->Vorhanden()) throw basis::Fehler(kNichtInstalliertAktualisieren);
  if (v->Status() != Dienststatus::Gestoppt) {
    try {
      v->StoppSenden();
    } catch (const std::exception&) {
      // the wait below tells whether it stopped
    }
    warteAufStatus(*v, Dienststatus::Gestoppt, d.takt());
  }
  d.kopiereSelbst();
  v->Erneuern(std::nullopt);  // an entry of an older version gets the current account and sandbox
  v->Starten();
  aus << "Aktualisiert auf Version " << kVersion << ".\n";
}

void deinstallieren(Dienststeuerung& d, std::ostream& aus) {
  auto v = d.verbinden();
  if (!v->Vorhanden()) throw basis::Fehler(kNichtInstalliert);
  try {
    v->StoppSenden();
    warteAufStatus(*v, Dienststatus::Gestoppt, d.takt());
  } catch (const std::exception&) {
    // a service that does not stop is removed all the same
  }
  v->Loeschen();
  d.firewall(Regel::Entfernen, Dienstwerte{});
  aus << "Dienst entfernt. Die Daten bleiben in " << d.dienstDaten() << " erhalten.\n";
}

}  // namespace tavo::programm
