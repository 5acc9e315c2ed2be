#include "main/programm.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <set>
#include <stdexcept>
#include <thread>

#include "basis/log.h"
#include "basis/text.h"
#include "main/befehlszeile.h"
#include "main/dienstbefehle.h"
#include "main/plattform.h"
#include "main/starte.h"
#include "main/wartung.h"

namespace tavo::programm {

namespace {

void schreibe(int fd, const std::string& text) {
  std::size_t weg = 0;
  while (weg < text.size()) {
    const ssize_t n = ::write(fd, text.data() + weg, text.size() - weg);
    if (n <= 0) return;
    weg += static_cast<std::size_t>(n);
  }
}

// Each connection holds a descriptor. The soft limit a service manager or shell usually sets
// (1024) would leave connections beyond about a thousand waiting in the backlog until others
// end; the hard limit is the one the machine's owner set for the process.
void offeneDateienErhoehen() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

// Ctrl+C and SIGTERM cancel the run. The signals are blocked in every thread and taken by one
// waiting thread, so no handler runs in the middle of other work. This is also the run under
// systemd, whose stop request is SIGTERM.
void konsolenlauf(const StartWerte& werte) {
  offeneDateienErhoehen();
  sigset_t signale;
  sigemptyset(&signale);
  sigaddset(&signale, SIGINT);
  sigaddset(&signale, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signale, nullptr);

  static basis::Abbruch abbruch;
  std::thread([signale] {
    int sig;
    while (sigwait(&signale, &sig) == 0) abbruch.Abbrechen();
  }).detach();

  starte(abbruch, werte);
}

}  // namespace

int Ausfuehren(const std::vector<std::string>& args) {
  // Whatever this process creates is its owner's alone: the database and its -wal and -shm,
  // keys, the log, backups, and what SQLite or a library creates beside them. Files meant for
  // others (the program file, the unit file, the certificates) set their modes explicitly.
  ::umask(077);
  const Gelesen g = LiesBefehlszeile(args);
  if (!g.zeile) {
    schreibe(2, g.fehlerText);
    return g.code;
  }
  const Befehlszeile& z = *g.zeile;

  if (z.befehl == "version") {
    schreibe(1, std::string("Taktora ") + kVersion + "\n");
    return 0;
  }
  if (z.befehl == "hilfe" || z.befehl == "help") {
    schreibe(2, Hilfetext());
    return 0;
  }

  std::string daten = z.optionen.daten;
  if (daten.empty()) daten = standardDaten(z.befehl == "installieren" || UnterDienstverwaltung());

  try {
    if (z.befehl.empty()) {
      const StartWerte werte{daten, z.optionen.https, z.optionen.http, z.optionen.musterbetrieb};
#ifdef _WIN32
      if (UnterDienstverwaltung()) {
        Dienstlauf(werte);
        return 0;
      }
#endif
      konsolenlauf(werte);
    } else if (z.befehl == "installieren") {
      installieren(*Plattformdienst(), Dienstwerte{daten, z.optionen.https, z.optionen.http, z.optionen.musterbetrieb},
                   std::cout);
    } else if (z.befehl == "aktualisieren") {
      aktualisieren(*Plattformdienst(), std::cout);
    } else if (z.befehl == "deinstallieren") {
      deinstallieren(*Plattformdienst(), std::cout);
    } else if (z.befehl == "passwort") {
      passwortNotfall(*Plattformdienst(), daten, z.rest, std::cout);
    } else if (z.befehl == "fingerabdruck") {
      fingerabdruckZeigen(*Plattformdienst(), daten, std::cout);
    } else if (z.befehl == "wiederherstellen") {
      wiederherstellen(*Plattformdienst(), daten, z.rest, std::cout);
    } else if (z.befehl == "sicherungsordner") {
      sicherungsordner(*Plattformdienst(), daten, z.rest, std::cout);
    } else {
      throw std::runtime_error("unbekannter Befehl " + basis::Zitiert(z.befehl) +
                               " (tavo.exe hilfe zeigt alle Befehle)");
    }
  } catch (const std::exception& e) {
    std::cout.flush();
    basis::Log(e.what());
    return 1;
  }
  std::cout.flush();
  return 0;
}

}  // namespace tavo::programm
