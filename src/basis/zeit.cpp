/*
 * Converts between points in time, civil dates and text, with cctz supplying the zone rules.
 * Berlin's rules come from data embedded in the program: `LadeBerlin` asks for a private zone
 * name, cctz calls the factory installed here, and the factory returns a reader over the embedded
 * bytes. The parsers check shape and ranges themselves, because cctz's civil types normalise an
 * out-of-range field instead of refusing it.
 */
#include "basis/zeit.h"

#include <cctz/zone_info_source.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tavo::eingebettet {
extern const unsigned char zone_berlin[];
extern const std::size_t zone_berlin_groesse;
}  // namespace tavo::eingebettet

namespace {

constexpr const char* kBerlinName = "Europe/Berlin";
// Our own name for the embedded data, so that it can never be confused with a host file.
constexpr const char* kEingebettet = "tavo:Europe/Berlin";

// Reads forward through a memory block it does not own, so the block must outlive the reader.
class SpeicherQuelle : public cctz::ZoneInfoSource {
 public:
  SpeicherQuelle(const unsigned char* daten, std::size_t groesse) : daten_(daten), rest_(groesse) {}
  std::size_t Read(void* ziel, std::size_t n) override {
    // Clamping makes the last read short and later ones return 0, as at the end of a file.
    n = std::min(n, rest_);
    std::memcpy(ziel, daten_, n);
    daten_ += n;
    rest_ -= n;
    return n;
  }
  int Skip(std::size_t n) override {
    if (n > rest_) return -1;
    daten_ += n;
    rest_ -= n;
    return 0;
  }
  std::string Version() const override { return "eingebettet"; }

 private:
  const unsigned char* daten_;
  std::size_t rest_;
};

std::unique_ptr<cctz::ZoneInfoSource> zonenQuelle(
    const std::string& name,
    const std::function<std::unique_ptr<cctz::ZoneInfoSource>(const std::string&)>& standard) {
  if (name == kEingebettet) {
    return std::make_unique<SpeicherQuelle>(tavo::eingebettet::zone_berlin,
                                            tavo::eingebettet::zone_berlin_groesse);
  }
  // Other names go to cctz's own loader, so other zones load as usual.
  return standard(name);
}

}  // namespace

// cctz asks this factory for every zone it loads; ours serves the embedded Berlin data.
namespace cctz_extension {
ZoneInfoSourceFactory zone_info_source_factory = zonenQuelle;
}  // namespace cctz_extension

namespace tavo::basis {

Moment Systemzeit() {
  return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

Zone LadeBerlin() {
  Zone z;
  // On failure cctz leaves the zone at UTC, so without the exception times would silently be
  // shifted.
  if (!cctz::load_time_zone(kEingebettet, &z)) {
    throw std::runtime_error(std::string("Zeitzone ") + kBerlinName + " kann nicht geladen werden");
  }
  return z;
}

const Zone& Berlin() {
  // Loaded by the first call, even when several threads arrive together. If loading throws, the
  // next call tries again.
  static const Zone zone = LadeBerlin();
  return zone;
}

namespace {

// On failure `wert` may already hold part of the number, so it counts only when the result is
// true.
bool ziffern(std::string_view s, std::size_t pos, std::size_t n, int& wert) {
  if (pos + n > s.size()) return false;
  wert = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    wert = wert * 10 + (s[i] - '0');
  }
  return true;
}

bool gueltigerTag(int j, int m, int t) {
  return m >= 1 && m <= 12 && t >= 1 && t <= TageImMonat(j, m);
}

}  // namespace

std::optional<Moment> ParseRFC3339(std::string_view s) {
  int j, mo, t, h, mi, se;
  // The length test comes before the first index into `s` and makes the fixed positions valid. 20
  // is the 19 characters up to the seconds plus at least a "Z".
  if (!ziffern(s, 0, 4, j) || s.size() < 20 || s[4] != '-' || !ziffern(s, 5, 2, mo) || s[7] != '-' ||
      !ziffern(s, 8, 2, t) || s[10] != 'T' || !ziffern(s, 11, 2, h) || s[13] != ':' ||
      !ziffern(s, 14, 2, mi) || s[16] != ':' || !ziffern(s, 17, 2, se)) {
    return std::nullopt;
  }
  if (!gueltigerTag(j, mo, t) || h > 23 || mi > 59 || se > 59) return std::nullopt;
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    // The fraction is skipped, not rounded: "12:00:05.9Z" gives the same moment as "12:00:05Z". A
    // dot without digits is refused.
    if (pos == start) return std::nullopt;
  }
  int versatz = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!ziffern(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !ziffern(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // "-02:30" gives (2 * 60 + 30) * 60 * -1 = -9000 seconds.
    versatz = (oh * 60 + om) * 60 * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const auto utc = cctz::convert(Sekunde(j, mo, t, h, mi, se), cctz::utc_time_zone());
  // The offset is local time minus UTC and is therefore subtracted: 12:00:00+02:00 is 10:00:00Z.
  return std::chrono::time_point_cast<std::chrono::seconds>(utc) - std::chrono::seconds(versatz);
}

std::string RFC3339UTC(Moment m) {
  return cctz::format("%Y-%m-%dT%H:%M:%SZ", m, cctz::utc_time_zone());
}

std::string RFC3339(Moment m, const Zone& zone) {
  return cctz::format("%Y-%m-%dT%H:%M:%S%Ez", m, zone);
}

std::optional<Tag> ParseDatum(std::string_view s) {
  int j, m, t;
  if (s.size() != 10 || !ziffern(s, 0, 4, j) || s[4] != '-' || !ziffern(s, 5, 2, m) || s[7] != '-' ||
      !ziffern(s, 8, 2, t) || !gueltigerTag(j, m, t)) {
    return std::nullopt;
  }
  return Tag(j, m, t);
}

std::string FormatDatum(Tag t) {
  return fmt::format("{:04d}-{:02d}-{:02d}", t.year(), t.month(), t.day());
}

Sekunde Lokal(Moment m, const Zone& zone) { return cctz::convert(m, zone); }

// The day depends on the zone: 2025-01-01T23:30:00Z is already 2 January in Berlin.
Tag LokalerTag(Moment m, const Zone& zone) { return Tag(Lokal(m, zone)); }

// In Berlin, 02:30 on 2025-10-26 occurs twice and gives 00:30Z, the summer reading. 02:30 on
// 2025-03-30 is skipped and gives 01:30Z, which is 03:30 local time.
Moment ZuMoment(Sekunde s, const Zone& zone) {
  // `pre` is the first occurrence of a repeated time and, for a skipped one, the reading with
  // the offset in force before the change.
  return std::chrono::time_point_cast<std::chrono::seconds>(zone.lookup(s).pre);
}

Moment Mitternacht(Tag t, const Zone& zone) {
  const auto info = zone.lookup(Sekunde(t));
  // A midnight skipped by a change starts the day at the change itself.
  const auto tp = info.kind == cctz::time_zone::civil_lookup::SKIPPED ? info.trans : info.pre;
  return std::chrono::time_point_cast<std::chrono::seconds>(tp);
}

// For 2025-07-01 in Berlin this is "2025-06-30T22:00:00Z", so the date in the text can be the day
// before.
std::string MitternachtUTC(Tag t, const Zone& zone) { return RFC3339UTC(Mitternacht(t, zone)); }

int Wochentag(Tag t) {
  switch (cctz::get_weekday(t)) {
    case cctz::weekday::sunday: return 0;
    case cctz::weekday::monday: return 1;
    case cctz::weekday::tuesday: return 2;
    case cctz::weekday::wednesday: return 3;
    case cctz::weekday::thursday: return 4;
    case cctz::weekday::friday: return 5;
    case cctz::weekday::saturday: return 6;
  }
  return 0;
}

bool Schaltjahr(int64_t j) { return (j % 4 == 0 && j % 100 != 0) || j % 400 == 0; }

int TageImMonat(int64_t j, int m) {
  static constexpr int tage[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && Schaltjahr(j) ? 29 : tage[m - 1];
}

// Whole minutes from `a` to `b`, negative when `b` is earlier. Division truncates towards zero:
// 119 seconds give 1, -119 give -1.
int64_t Minuten(Moment a, Moment b) { return (b - a).count() / 60; }

std::string DatumUhrzeit(Moment m, const Zone& zone) {
  return cctz::format("%d.%m.%Y %H:%M", m, zone);
}

std::string DatumDeutsch(Tag t) {
  return fmt::format("{:02d}.{:02d}.{:04d}", t.day(), t.month(), t.year());
}

}  // namespace tavo::basis
