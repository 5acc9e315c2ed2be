// The Content-Disposition value of a download whose file name may come from stored data.
//
// The plain `filename` parameter is ASCII only: quotes, backslashes and control characters
// become "_", and so does every non-ASCII character, so no name can break or add a header.
// A name with non-ASCII characters also gets an RFC 6266 `filename*` in UTF-8, percent-encoded,
// which current browsers prefer. Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace tavo::basis {

// "attachment; filename=\"…\"" and, for non-ASCII names, "; filename*=UTF-8''…".
std::string AnhangKopf(std::string_view dateiname);

}  // namespace tavo::basis
