// Work-time models: daily targets per weekday, the monthly cap of marginal employment, hourly
// pay without a time account, and the usual working days of models without fixed targets.
//
// Arrays run Monday (index 0) to Sunday (6) here, unlike the Sunday-first arrays of the
// evaluation basis. A model's times can only change while nobody is assigned to it, so that
// evaluated past months never change under a model.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavo::dienst {

struct Modell {
  int64_t ID = 0;  // 0 in a save = new model
  std::string Name;
  std::string Beschreibung;
  std::array<int64_t, 7> Soll{};  // target minutes, Monday first
  int64_t MonatMaxMin = 0;        // 0 = no cap
  bool OhneZeitkonto = false;
  std::array<bool, 7> Arbeitstage{};  // only kept while every target is 0
  int64_t Verwendet = 0;              // assignment rows naming the model
};

// Bit 0 = Monday … bit 6 = Sunday.
int64_t TageMaske(const std::array<bool, 7>& tage);
std::array<bool, 7> TageAusMaskeMoSo(int64_t maske);

void to_json(nlohmann::ordered_json& j, const Modell& m);

}  // namespace tavo::dienst
