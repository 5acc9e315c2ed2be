// The presence board.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "dienst/konto.h"

namespace tavo::dienst {

namespace {

// Sort key of the board: present 0, on break 1, anything else 2. `Draussen` leaves the switch by
// `break`, so the final return also covers a value outside the enum.
int rang(regeln::Zustand status) {
  switch (status) {
    case regeln::Zustand::Anwesend: return 0;
    case regeln::Zustand::Pause: return 1;
    case regeln::Zustand::Draussen: break;
  }
  return 2;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Anwesenheit& a) {
  j = nlohmann::ordered_json::object();
  j["id"] = a.ID;
  j["name"] = a.Name;
  j["abteilung"] = a.Abteilung;
  j["status"] = std::string(regeln::Text(a.Status));
  if (!a.Seit.empty()) j["seit"] = a.Seit;
  if (!a.Abwesenheit.empty()) j["abwesenheit"] = a.Abwesenheit;
  j["heute_min"] = a.HeuteMin;
  j["soll_min"] = a.SollMin;
}

std::vector<Anwesenheit> Kontodienst::Anwesenheiten() const {
  // One instant serves every row, so all states and minutes on the board refer to the same moment.
  const basis::Moment jetzt = k.Jetzt();
  auto v = k.DB.Ausleihen();
  std::vector<Anwesenheit> liste;
  // The company days are the same for everyone: read once for the whole board.
  const Grundlagen betrieb = k.betriebsGrundlagen(*v);
  for (const dienst::Mitarbeiter& m : k.mitarbeiterListe(*v, false)) {
    const regeln::TagErgebnis tag = Heute(*v, m.ID, jetzt, &betrieb);
    Anwesenheit a;
    a.ID = m.ID;
    a.Name = m.Name();
    a.Abteilung = m.Abteilung;
    a.Status = tag.Status;
    a.Seit = tag.StatusSeit;
    a.Abwesenheit = tag.Abwesenheit;
    a.HeuteMin = tag.NettoMin;
    a.SollMin = tag.SollMin;
    liste.push_back(std::move(a));
  }
  // The sort must be stable: `rang` knows just three groups, and within each the order of
  // `mitarbeiterListe` has to survive. Two people on break stay in the order the list gave them.
  std::stable_sort(liste.begin(), liste.end(),
                   [](const Anwesenheit& a, const Anwesenheit& b) { return rang(a.Status) < rang(b.Status); });
  return liste;
}

}  // namespace tavo::dienst
