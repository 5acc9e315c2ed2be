// The service layer on Linux: a systemd unit "taktora.service" managed with systemctl, the
// program file /opt/taktora/tavo, the data folder /var/lib/taktora, and the firewall opened with
// ufw or, without it, nft.
//
// How the service manager's concepts are met here:
// - connecting with full rights: systemd runs the machine (/run/systemd/system exists) and the
//   unit folder is writable; otherwise kKeineBerechtigung.
// - the service entry: the unit file in the unit folder, enabled (starts with the machine);
//   arguments in ExecStart. The service runs as the system account "taktora" (User=), created
//   with useradd when missing and owner of the data folder, in systemd's sandbox: the system
//   read-only, writable only the data folder and the second backup folder (ReadWritePaths=),
//   no capabilities (CAP_NET_BIND_SERVICE alone for a port below 1024), private /tmp and /dev,
//   restricted address families and system calls (README: "Als Dienst unter Linux").
//   Rewriting the entry (Erneuern) keeps program and arguments, read back from ExecStart.
// - recovery actions: Restart=on-failure after RestartSec=10, at most four starts a day
//   (StartLimitBurst=4 in StartLimitIntervalSec=1d: the first start and three restarts). An
//   explicit start clears the count first (reset-failed), as a manual start always works.
// - states: ActiveState inactive/failed = stopped, activating = start pending,
//   active/reloading = running, deactivating = stop pending.
// - the stop control: `systemctl stop --no-block`; systemd sends SIGTERM, which ends the run like
//   Ctrl+C, and kills the process after TimeoutStopSec=20 (the server needs at most 10 seconds).
// - the firewall rule "Taktora": ufw allows the two TCP ports with the comment "Taktora"; nft adds
//   a rule with that comment to the chain input of table inet filter (not kept across a reboot:
//   the boot loads the administrator's own rule set). Rules are removed by their comment.
#pragma once

#include <memory>
#include <string>

#include "main/dienststeuerung.h"

namespace tavo::programm {

inline constexpr const char* kUnitName = "taktora.service";
// The service's system account.
inline constexpr const char* kDienstkonto = "taktora";

// Where the layer finds everything. All of it can be moved for tests (or a staged system).
struct LinuxOrte {
  std::string units = "/etc/systemd/system";
  std::string programmOrdner = "/opt/taktora";
  std::string daten = "/var/lib/taktora";
  std::string systemdLauf = "/run/systemd/system";  // exists while systemd runs the machine
  std::string systemctl = "systemctl";
  std::string ufw = "ufw";
  std::string nft = "nft";
  std::string getent = "getent";    // asks for the account
  std::string useradd = "useradd";  // creates it
  Takt takt;

  // The defaults, with the four paths above placed below $TAVO_WURZEL when it is set, and the
  // status queries $TAVO_DIENST_TAKT_MS milliseconds apart when that is a positive number.
  static LinuxOrte AusUmgebung();
};

std::unique_ptr<Dienststeuerung> LinuxDienst(const LinuxOrte& orte);

}  // namespace tavo::programm
