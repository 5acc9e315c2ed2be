// The maintenance commands for the person at the server machine when the web app cannot help:
// `passwort` (an emergency start password, or the list of administrators), `wiederherstellen`
// (the database back from a backup file), `sicherungsordner` (the folder of the second backup
// copy, which the Linux service may write only once it is entered in its unit) and
// `fingerabdruck` (the company CA's fingerprint, to be compared on each device before it trusts
// the CA). They work on the files of the data directory and need no login: only someone with
// access to it can run them. Run as root, they leave what they wrote to the owner of the data
// directory (the service's account, see datenrechte.h), so the service can open it.
//
// Data directory: when the service is installed and `daten` is the console default
// (`standardDaten(false)`), all work on the service's data directory instead.
//
// Errors are thrown; their text is the log line (exit code 1). Sentences for the person at the
// console are `basis::Fehler`. One thread only.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "main/dienststeuerung.h"

namespace tavo::programm {

// `daten`, or the service's data directory as described above.
std::string wartungsDaten(Dienststeuerung& d, const std::string& daten);

// With a user name: a new start password for that active account, printed with the note that
// all its logins ended. Without: the usage line and the active administrators.
void passwortNotfall(Dienststeuerung& d, const std::string& daten, const std::string& benutzer, std::ostream& aus);

// Prints the SHA-256 fingerprint of the CA in the data directory, as the start log and the
// administration's devices page show it. Creates nothing; without a CA a `basis::Fehler`.
void fingerabdruckZeigen(Dienststeuerung& d, const std::string& daten, std::ostream& aus);

// Shows the prompt on `aus` and reads the backup password; throws on failure (the text follows
// "Kennwort lesen: ").
using KennwortLeser = std::function<std::string(std::ostream& aus, const std::string& aufforderung)>;

// The password from the terminal on standard input without echo, switched off before the
// prompt appears and restored on every way out (also on Ctrl+C); or one line from a pipe.
std::string KennwortVomTerminal(std::ostream& aus, const std::string& aufforderung);

// Restores `datei` into the data directory. An encrypted file's password is read and tested
// before anything is stopped; an installed, running service is stopped around the restore and
// started again after success (after a failure it stays stopped).
void wiederherstellen(Dienststeuerung& d, const std::string& daten, const std::string& datei, std::ostream& aus,
                      const KennwortLeser& kennwort = KennwortVomTerminal);

// Without `ordner`: the usage line and the folder entered. With "-": no second copy any more.
// Otherwise the absolute folder becomes the second backup folder, as on the backup page: a missing
// folder is created for the data directory's owner (0700), an existing one must be writable by
// that owner; the installed service's entry lets it write there (Verwaltung::Erneuern) and a
// running service is restarted to apply it. The audit log records the change like the backup
// page's, with no acting user and the address "lokal".
void sicherungsordner(Dienststeuerung& d, const std::string& daten, const std::string& ordner, std::ostream& aus);

}  // namespace tavo::programm
