// The queue worker and the test message.
#include "post/zusteller.h"

#include "basis/log.h"
#include "basis/text.h"
#include "basis/zeit.h"

namespace tavo::post {

void Postamt::Senden(const std::string& an, const std::string& betreff, const std::string& inhalt,
                     const basis::Abbruch* abbruch) const {
  const auto z = d.benachrichtigung.Zugang();
  if (!z) throw SendeFehler("Es ist kein Mailserver eingerichtet");
  Zugang zugang{z->Server, z->Port, z->Tls == dienst::MailTLS::TLS, z->Benutzer, "", ca_};
  if (!z->KennwortChiffrat.empty()) zugang.Kennwort = tresor_.Entschluesseln(z->KennwortChiffrat);
  // A subject holds names; one stored before names were checked may carry a line break, which no
  // header may, and the notice would be refused on every attempt.
  post::Senden(zugang, {z->Absender, an, basis::OhneSteuerzeichen(betreff), inhalt}, d.Jetzt(), abbruch);
}

void Postamt::Testnachricht(int64_t ma) const {
  const std::string an = d.benachrichtigung.Adresse(ma);
  if (an.empty()) {
    throw SendeFehler("Für Ihr Konto ist keine E-Mail-Adresse hinterlegt (Mitarbeiter › Persönliche Daten)");
  }
  Senden(an, "Testnachricht von Taktora",
         "Diese Testnachricht bestätigt, dass Taktora über den eingerichteten Mailserver senden kann.\n\n"
         "Gesendet am " + basis::DatumUhrzeit(d.Jetzt(), d.Zone()) + ".\n");
}

int Zusteller::Runde(const basis::Abbruch& ende) const {
  int gesendet = 0;
  try {
    // Only reads while mail is not configured: an unconfigured company sees no extra writes.
    if (d.Jetzt() >= aufgeraeumt_ + std::chrono::hours(1) && d.benachrichtigung.Zugang()) {
      d.benachrichtigung.Aufraeumen();
      aufgeraeumt_ = d.Jetzt();
    }
    if (d.benachrichtigung.WochenberichtFaellig()) {
      std::vector<std::string> zeilen;
      for (const auto& p : d.pruefung.ZuPruefen()) {
        const auto tag = basis::ParseDatum(p.Datum);
        zeilen.push_back((tag ? basis::DatumDeutsch(*tag) : p.Datum) + " " + p.Name + ": " + p.Text);
      }
      d.benachrichtigung.WochenberichtVormerken(zeilen);
    }
    for (const auto& n : d.benachrichtigung.Faellige(50)) {
      if (ende.Abgebrochen()) break;
      try {
        amt_.Senden(n.Empfaenger, n.Betreff, n.Inhalt, &ende);
        d.benachrichtigung.Gesendet(n.ID);
        ++gesendet;
      } catch (const basis::Fehler& f) {
        // Shutting down is no failed attempt: the notice stays due for the next start.
        if (ende.Abgebrochen()) break;
        d.benachrichtigung.Fehlgeschlagen(n.ID, f.what());
      }
    }
  } catch (const std::exception& e) {
    basis::Logf("E-Mail-Versand: {}", e.what());
  }
  return gesendet;
}

void Zusteller::Lauf(const basis::Abbruch& ende) const {
  do {
    Runde(ende);
  } while (!ende.Warte(takt_));
}

}  // namespace tavo::post
