/*
 * Takes each backup as one locked sequence: make the folder, name the file after the current
 * minute, write it under a temporary name and rename it, then copy it to the second folder and
 * prune the old ones. The folder itself is the only record of the backups; status, pruning and the
 * daily check all read it through the same listing, so a restart loses nothing but the last error
 * text. Path lookups apply the same name and file-type rules before anything is served.
 */
#include "sicherung/sicherung.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "basis/fehler.h"
#include "basis/log.h"
#include "basis/text.h"
#include "db/kopie.h"
#include "sicherung/dateien.h"
#include "sicherung/verschluesseln.h"

namespace tavo::sicherung {

namespace fs = std::filesystem;

void to_json(nlohmann::ordered_json& j, const Datei& d) {
  j = nlohmann::ordered_json{{"name", d.name}, {"groesse", d.groesse}, {"zeit", d.zeit}};
}

void to_json(nlohmann::ordered_json& j, const Status& s) {
  j = nlohmann::ordered_json::object();
  j["dateien"] = nlohmann::ordered_json::array();
  for (const auto& d : s.dateien) j["dateien"].push_back(d);
  if (!s.fehler.empty()) j["fehler"] = s.fehler;
  j["verzeichnis"] = s.verzeichnis;
}

// A '0' in the pattern stands for any digit and every other character must match exactly. Only the
// form is checked, not the calendar: tavo-2025-99-99-0000.db passes, tavo-2025-1-01-0300.db fails
// on its length. As no path separator can pass, an accepted name cannot lead out of the folder.
bool IstSicherungsName(std::string_view name) {
  constexpr std::string_view kMuster = "tavo-0000-00-00-0000.db";
  if (name.size() != kMuster.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool ziffer = name[i] >= '0' && name[i] <= '9';
    if (kMuster[i] == '0' ? !ziffer : name[i] != kMuster[i]) return false;
  }
  return true;
}

Download::Download(Download&& o) noexcept
    : pfad_(std::move(o.pfad_)), name_(std::move(o.name_)), temporaer_(o.temporaer_) {
  // The moved-from object gives up ownership, otherwise both destructors would remove the
  // temporary file.
  o.temporaer_ = false;
}

void Download::Aufraeumen() noexcept {
  if (temporaer_) entferne(pfad_);
  temporaer_ = false;
}

Sicherung::Sicherung(db::Datenbank& db, Einstellung e) : db_(db), e_(std::move(e)) {
  // With 0 the pruning would delete the backup just taken; a negative value would become a huge
  // index there and nothing would ever go.
  if (e_.behalten < 1) throw std::invalid_argument("Sicherung: behalten muss mindestens 1 sein");
}

std::string Sicherung::Jetzt() {
  std::lock_guard<std::mutex> l(mu_);
  // Outside the try block: a folder that cannot be made throws its own message and leaves the
  // recorded problem as it was.
  ordnerAnlegen(e_.verzeichnis);
  const std::string name = cctz::format("tavo-%Y-%m-%d-%H%M.db", e_.uhr(), e_.loc);
  try {
    kopieAnlegen(name);
  } catch (const std::exception& e) {
    letzterFehl_ = e.what();
    throw std::runtime_error(std::string("Sicherung: ") + e.what());
  }
  // Cleared before the second copy, which may record a new problem. Pruning comes last, so the
  // second copy still finds its source even if a clock set back makes this name the oldest.
  letzterFehl_.clear();
  zweiteKopie(name);
  aufraeumen();
  return name;
}

void Sicherung::kopieAnlegen(const std::string& name) {
  // SQLite fills the empty owner-only file and keeps its mode; the descriptor stays open until
  // SQLite is done, since closing any descriptor of a file drops the process's locks on it.
  TempDatei tmp(e_.verzeichnis, name + ".", ".tmp");
  db::KopieAnlegen(db_, tmp.Pfad().string());
  tmp.Abschliessen();
  // Renaming over an older file of the same minute replaces it only once the new one is complete.
  tmp.Ersetze(e_.verzeichnis / name);
}

void Sicherung::zweiteKopie(const std::string& name) {
  try {
    const std::string ziel(basis::Getrimmt(e_.ziel ? e_.ziel() : std::string()));
    if (ziel.empty()) return;
    const std::string schluessel = e_.schluessel ? e_.schluessel() : std::string();
    const fs::path quelle = e_.verzeichnis / name;
    if (!schluessel.empty()) {
      ordnerAnlegen(ziel);
      Verschluesseln(quelle, fs::path(ziel) / (name + ".verschluesselt"), schluessel);
    } else {
      kopiere(quelle, fs::path(ziel) / name);
    }
  } catch (const std::exception& e) {
    letzterFehl_ = std::string("Kopie in den Zielordner fehlgeschlagen: ") + e.what();
    basis::Logf("Sicherung: {}", letzterFehl_);
  }
}

sicherung::Status Sicherung::Status() {
  std::lock_guard<std::mutex> l(mu_);
  return {liste(), letzterFehl_, e_.verzeichnis.string()};
}

std::vector<Datei> Sicherung::liste() const {
  std::vector<Datei> dateien;
  std::error_code ec;
  for (fs::directory_iterator it(e_.verzeichnis, ec), ende; !ec && it != ende; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat st {};
    // Only regular files: a link named like a backup must not hand out what it points to.
    if (!IstSicherungsName(name) || ::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const basis::Moment geaendert{std::chrono::seconds(st.st_mtim.tv_sec)};
    dateien.push_back({name, static_cast<int64_t>(st.st_size), basis::DatumUhrzeit(geaendert, e_.loc)});
  }
  // All fields are zero-padded and ordered from year to minute, so descending name order is newest
  // first; the modification time plays no part.
  std::sort(dateien.begin(), dateien.end(), [](const Datei& a, const Datei& b) { return a.name > b.name; });
  return dateien;
}

void Sicherung::aufraeumen() const {
  const auto dateien = liste();
  for (std::size_t i = static_cast<std::size_t>(e_.behalten); i < dateien.size(); ++i) {
    entferne(e_.verzeichnis / dateien[i].name);
  }
}

int Sicherung::ResteEntfernen() {
  std::lock_guard<std::mutex> l(mu_);
  int n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(e_.verzeichnis, ec), ende; !ec && it != ende; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // SQLite's journal of the copy in progress goes with it.
    for (const std::string_view anhang : {"-journal", "-wal", "-shm"}) {
      if (name.ends_with(anhang)) name.resize(name.size() - anhang.size());
    }
    if (!name.ends_with(".tmp")) continue;
    // The backup name is 23 characters, so more than 28 are needed: tavo-2025-01-01-0300.db.tmp
    // has 27 and stays, while tavo-2025-01-01-0300.db.Ab12Cd.tmp has 34 and goes.
    constexpr std::size_t kLaenge = std::string_view("tavo-0000-00-00-0000.db").size();
    // "<backup name>." + at least one random character + ".tmp"
    const bool kopie = name.size() > kLaenge + 5 && name[kLaenge] == '.' &&
                       IstSicherungsName(std::string_view(name).substr(0, kLaenge));
    if (!kopie && !name.starts_with("download-")) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    entferne(it->path());
    ++n;
  }
  return n;
}

std::optional<fs::path> Sicherung::Pfad(std::string_view name) const {
  if (!IstSicherungsName(name)) return std::nullopt;
  fs::path pfad = e_.verzeichnis / std::string(name);
  struct stat st {};
  if (::lstat(pfad.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return pfad;
}

Download Sicherung::FuerDownload(std::string_view name) const {
  const auto pfad = Pfad(name);
  if (!pfad) throw basis::NichtGefunden();
  const std::string schluessel = e_.schluessel ? e_.schluessel() : std::string();
  if (schluessel.empty()) return Download(*pfad, std::string(name), false);
  // Until Behalten, a failed encryption makes tmp remove its file; afterwards the returned
  // Download is its owner.
  TempDatei tmp(e_.verzeichnis, "download-", ".tmp");
  Verschluesseln(*pfad, tmp.Pfad(), schluessel);
  tmp.Behalten();
  return Download(tmp.Pfad(), std::string(name) + ".verschluesselt", true);
}

void Sicherung::Taeglich(const basis::Abbruch& abbruch) {
  // The check runs before the first wait, so it happens once even when already cancelled.
  do {
    pruefeTag();
  } while (!abbruch.Warte(e_.intervall));
}

void Sicherung::pruefeTag() {
  try {
    const std::string heute = "tavo-" + basis::FormatDatum(basis::LokalerTag(e_.uhr(), e_.loc));
    // Status and Jetzt each lock the mutex, so it must not be held here. A failed copy leaves
    // nothing listed for today, and the check after the next interval tries again.
    for (const auto& d : Status().dateien) {
      if (d.name.starts_with(heute)) return;
    }
    basis::Logf("Sicherung angelegt: {}", Jetzt());
  } catch (const std::exception& e) {
    basis::Log(e.what());
  }
}

}  // namespace tavo::sicherung
