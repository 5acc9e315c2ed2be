// Reading the administrator's forms from request bodies: the employee form with its private
// data, the work-time model and the settings page, with the keys their `to_json` writes.
//
// They follow the request readers of anfrage.h (keys in any letter case, missing or null keeps
// the field, a wrong type throws `UngueltigeEingabe`). They live in the namespace of the records
// so that `lies` finds them. A model's `soll` and `arbeitstage` must have exactly seven entries;
// the settings' `erfassung_ab` is not read, since nobody changes it through this form.
#pragma once

#include <nlohmann/json.hpp>

#include "dienst/einstellungen.h"
#include "dienst/stammdaten.h"

namespace tavo::dienst {

void from_json(const nlohmann::json& j, Privat& p);
void from_json(const nlohmann::json& j, MitarbeiterEingabe& e);
void from_json(const nlohmann::json& j, Modell& m);
void from_json(const nlohmann::json& j, Einstellungen& e);

}  // namespace tavo::dienst
