// What the header of a request says about its body, judged before a byte of the body is read.
//
// A body must announce its length with Content-Length, within the listener's limit; a request
// without Content-Length and Transfer-Encoding has no body, as HTTP/1.1 has it for requests.
// Refused are: any Transfer-Encoding (411: chunked bodies have no length to check beforehand),
// any Content-Encoding (415: a packed body grows unchecked while it is unpacked), a malformed
// or contradictory Content-Length (400) and one above the limit (413). Pure functions.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace tavo::server {

struct Koerperurteil {
  int status = 0;           // 0: accepted; otherwise the status of the refusal
  const char* text = "";    // the refusal as a sentence for the user
  std::size_t laenge = 0;   // when accepted: the announced length, 0 without a body
  bool ohneAngabe = false;  // when accepted: no Content-Length was given
};

Koerperurteil PruefeKoerper(const httplib::Headers& kopf, std::size_t grenze);

// How long a whole request of `laenge` body bytes may take from its first byte to its last: the
// header's 10 s, plus time for the body at 64 KiB/s (a phone on a bad network sends its stamps
// or offline uploads, at most 64 KiB, well within that), at most 30 s in all.
std::chrono::milliseconds Anfragefrist(std::size_t laenge);

}  // namespace tavo::server
