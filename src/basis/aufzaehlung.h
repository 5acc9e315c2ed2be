// Enums inside, texts only at the edges. An enum whose values run 0, 1, … keeps its texts (the
// JSON and database spelling) in an array in the same order; these helpers turn one into the
// other. Text from outside that names no value gives none; a stored value that names none is
// damage no writer can have made and throws an internal error.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "basis/text.h"

namespace tavo::basis {

template <typename E, std::size_t N>
constexpr std::string_view TextVon(const std::array<std::string_view, N>& texte, E wert) {
  return texte[static_cast<std::size_t>(wert)];
}

template <typename E, std::size_t N>
constexpr std::optional<E> WertVon(const std::array<std::string_view, N>& texte, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (texte[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// `was` names the kind of value for the error ("Stempelart").
template <typename E, std::size_t N>
E GespeicherterWert(const std::array<std::string_view, N>& texte, std::string_view text, std::string_view was) {
  if (const auto w = WertVon<E>(texte, text)) return *w;
  throw std::runtime_error(std::string(was) + " unbekannt: " + Zitiert(text));
}

}  // namespace tavo::basis
