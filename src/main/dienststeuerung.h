// The service layer: the program as an operating-system service named "Taktora" that starts
// with the machine and restarts itself after a crash, and the small operations that query, stop
// and start it.
//
// `Dienststeuerung` is what one platform supplies (systemd on Linux, the service control manager
// on Windows). The free operations below and the commands in dienstbefehle.h are written once
// over it. There is at most one such service per machine.
//
// Errors: everything throws. Sentences meant for the person at the console are `basis::Fehler`
// (the exact texts below); failures of the service manager, of a command or of a file are
// std::runtime_error carrying the system's own text. Not thread-safe: the commands run on one
// thread, and the maintenance commands call these operations from their one thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "main/starte.h"

namespace tavo::programm {

inline constexpr const char* kKeineBerechtigung =
    "keine Berechtigung: bitte die Eingabeaufforderung als Administrator öffnen";
inline constexpr const char* kReagiertNicht = "der Dienst reagiert nicht";

enum class Dienststatus { Gestoppt, Startet, Laeuft, Stoppt };

// How warteAufStatus asks: `versuche` queries, `abstand` apart (60 × 500 ms = 30 seconds).
struct Takt {
  int versuche = 60;
  std::chrono::milliseconds abstand{500};
};

// What the service is started with.
struct Dienstwerte {
  std::string daten;
  int https = 8443;
  int http = 8080;
  bool musterbetrieb = false;
};

// "-daten", daten, "-https", app port, "-http", set-up port, and "-musterbetrieb" when set.
std::vector<std::string> Dienstargumente(const Dienstwerte& werte);

// An open connection to the service manager, about the one service "Taktora". Closed when
// destroyed.
class Verwaltung {
 public:
  virtual ~Verwaltung() = default;
  // Whether the service entry exists.
  virtual bool Vorhanden() = 0;
  // Throws when the manager cannot say.
  virtual Dienststatus Status() = 0;
  // Creates the entry: starts with the machine, is restarted 10 seconds after a failure, at
  // most three times a day. Runs on Linux as a system account of its own that owns the data
  // folder ("-daten" in `argumente`), in a sandbox; on Windows with the system's own rights.
  // A failure to create it throws; a failure to set the restarts alone is ignored.
  virtual void Anlegen(const std::string& programm, const std::vector<std::string>& argumente) = 0;
  // Rewrites the entry as this version writes it, keeping program and arguments: on Linux the
  // unit with its current sandbox, the account created when missing and given the data folder
  // again. `zweitordner`, when given, becomes the folder of the second backup copy the service
  // may write ("" for none); otherwise the one in the entry stays. Nothing on Windows.
  virtual void Erneuern(const std::optional<std::string>& zweitordner) {}
  virtual void Starten() = 0;
  // Asks the service to stop and returns at once; warteAufStatus sees the outcome.
  virtual void StoppSenden() = 0;
  // Removes the entry; a service that is still running goes once it stops.
  virtual void Loeschen() = 0;
};

enum class Regel { Entfernen, Oeffnen };

class Dienststeuerung {
 public:
  virtual ~Dienststeuerung() = default;
  // The service's program file.
  virtual std::string zielExe() const = 0;
  // The service's data folder, `standardDaten(true)`.
  virtual std::string dienstDaten() const = 0;
  // Connects with the rights to create and remove services; any failure throws
  // Fehler(kKeineBerechtigung).
  virtual std::unique_ptr<Verwaltung> verbinden() = 0;
  // Copies the running executable to zielExe(); does nothing when it already runs from there.
  // A target that cannot be written throws "Programmdatei lässt sich nicht ersetzen (läuft der
  // Dienst noch?): " + the cause.
  virtual void kopiereSelbst() = 0;
  // Removes the inbound firewall rule "Taktora", or adds it for the program and its ports.
  // Never throws: a failure is logged as "Firewall: <error> <output>".
  virtual void firewall(Regel regel, const Dienstwerte& werte) = 0;
  virtual Takt takt() const { return {}; }
};

// The layer of the platform this program was built for.
std::unique_ptr<Dienststeuerung> Plattformdienst();

// Queries the state up to takt.versuche times, takt.abstand apart, until it is `ziel`. A failing
// query throws its error at once; after the last query throws kReagiertNicht.
void warteAufStatus(Verwaltung& verwaltung, Dienststatus ziel, const Takt& takt);

// For the maintenance commands, which stop the service around their work and start it again.
// Each has an overload on the platform's own layer.
//
// True when the manager can be reached and the service exists; any failure gives false.
bool istInstalliert(Dienststeuerung& d);
bool istInstalliert();
// Stops the service when it is running or about to start: sends the stop request, waits for the
// state stopped (the outcome of the wait is ignored) and returns true. Otherwise, and when the
// manager cannot be reached, returns false.
bool dienstStoppen(Dienststeuerung& d);
bool dienstStoppen();
// Starts the installed service with its registered arguments. Throws the error of verbinden,
// when the service does not exist, or when starting fails.
void dienstStarten(Dienststeuerung& d);
void dienstStarten();

#ifdef _WIN32
// The run under the Windows service manager: reports the states, runs `starte` with `werte` on a
// task of its own and cancels it on the manager's stop or shutdown request. A failing start
// ends the service with exit code 1, so that the recovery actions restart it. Throws when the
// service dispatcher cannot be reached. (Under systemd the stop request is SIGTERM, which the
// console run already answers.)
void Dienstlauf(const StartWerte& werte);
#endif

}  // namespace tavo::programm
