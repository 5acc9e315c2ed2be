// The personal calendar feed's routes: GET /kalender/<token>.ics without a session, and
// GET and POST /api/kalender-abo, POST /api/kalender-abo/widerrufen for the logged-in user.
#pragma once

namespace tavo::server {

class Server;

void kalenderAboRouten(Server& s);

}  // namespace tavo::server
