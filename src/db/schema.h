// The database schema of the current version and the statements that bring an older
// database up to it, one step per version.
#pragma once

#include <string_view>
#include <vector>

namespace tavo::db {

inline constexpr int kSchemaVersion = 9;

// The complete schema; every statement uses IF NOT EXISTS, so running it again changes nothing.
std::string_view SchemaSQL();

// The statements that lift a database from version ziel-1 to version ziel (2 ≤ ziel ≤ 9).
const std::vector<std::string_view>& MigrationsSchritt(int ziel);

}  // namespace tavo::db
