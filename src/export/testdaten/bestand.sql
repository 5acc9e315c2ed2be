-- A small company as an earlier release stored it: three employees on different models, two
-- months of stamps with a night shift into a Sunday, vacation over the year's end, sickness,
-- and the payroll settings. Reports from it must not change when a release adds features the
-- company does not use.
INSERT INTO einstellung (schluessel, wert) VALUES
  ('betrieb_name', 'Schreinerei Bestand'), ('bundesland', 'BY'), ('erfassung_ab', '2025-11-01'),
  ('datev_berater', '12345'), ('datev_mandant', '678'), ('datev_lohnart', '100'),
  ('datev_stunden_fuer', 'alle'), ('datev_zuschlag', '{"nacht":"1101","sonntag":"1102","feiertag":"1103"}');

INSERT INTO abwesenheitsart (kuerzel, name, faktor, urlaub, freigabe, oeffentlich, sortierung) VALUES
  ('UR', 'Urlaub', 1.0, 1.0, 1, 1, 0), ('HU', 'Halber Urlaubstag', 0.5, 0.5, 1, 1, 1),
  ('KR', 'Krankheit', 1.0, 0, 0, 0, 2);

INSERT INTO arbeitszeitmodell (id, name, soll_mo, soll_di, soll_mi, soll_do, soll_fr, ohne_zeitkonto, arbeitstage) VALUES
  (1, 'Vollzeit', 480, 480, 480, 480, 480, 0, 0),
  (2, 'Teilzeit', 300, 300, 300, 0, 0, 0, 0),
  (3, 'Stundenlohn', 0, 0, 0, 0, 0, 1, 31);

INSERT INTO mitarbeiter (id, personalnr, vorname, nachname, benutzer, passwort_hash, rolle, bundesland, eintritt,
                         urlaub_tage, zeitkonto_start_min) VALUES
  (1, '1', 'Erika', 'Muster', 'erika', 'h', 'mitarbeiter', 'BY', '2024-01-01', 30, 125),
  (2, '2', 'Tim', 'Teil', 'tim', 'h', 'mitarbeiter', 'BY', '2025-03-01', 18, 0),
  (3, '3', 'Sepp', 'Stunde', 'sepp', 'h', 'mitarbeiter', 'BY', '2025-06-01', 0, 0),
  (4, '4', 'Anna', 'Admin', 'anna', 'h', 'admin', 'BY', '2024-01-01', 30, 0);

INSERT INTO ma_modell (ma_id, modell_id, gueltig_ab) VALUES
  (1, 1, '2024-01-01'), (2, 2, '2025-03-01'), (3, 3, '2025-06-01'), (4, 1, '2024-01-01');

INSERT INTO abwesenheit (ma_id, von, bis, kuerzel, status, erstellt) VALUES
  (1, '2025-12-29', '2025-12-31', 'UR', 'genehmigt', '2025-10-01T08:00:00Z'),
  (1, '2025-11-21', '2025-11-21', 'HU', 'genehmigt', '2025-10-01T08:00:00Z'),
  (2, '2025-11-10', '2025-11-12', 'KR', 'genehmigt', '2025-11-10T08:00:00Z');

-- Weekdays: full-time 08:00 to 16:45 with half an hour's break, part-time Monday to Wednesday
-- 09:00 to 14:00, hourly 07:00 to 15:00 without a stamped break. Berlin is UTC+1 in winter.
WITH RECURSIVE tag(d) AS (SELECT '2025-11-01' UNION ALL SELECT date(d, '+1 day') FROM tag WHERE d < '2025-12-31'),
werktag AS (SELECT d, CAST(strftime('%w', d) AS INTEGER) AS w FROM tag
            WHERE strftime('%w', d) NOT IN ('0', '6') AND d NOT IN ('2025-12-25', '2025-12-26'))
INSERT INTO stempel (ma_id, zeit, art, quelle, erstellt)
SELECT 1, d || 'T07:00:00Z', 'kommen', 'web', d || 'T07:00:00Z' FROM werktag WHERE d < '2025-12-29'
UNION ALL SELECT 1, d || 'T11:00:00Z', 'pause_start', 'web', d FROM werktag WHERE d < '2025-12-29' AND d != '2025-11-21'
UNION ALL SELECT 1, d || 'T11:30:00Z', 'pause_ende', 'web', d FROM werktag WHERE d < '2025-12-29' AND d != '2025-11-21'
UNION ALL SELECT 1, d || CASE WHEN d = '2025-11-21' THEN 'T11:00:00Z' ELSE 'T15:45:00Z' END, 'gehen', 'web', d
  FROM werktag WHERE d < '2025-12-29'
UNION ALL SELECT 2, d || 'T08:00:00Z', 'kommen', 'terminal', d FROM werktag
  WHERE w IN (1, 2, 3) AND d NOT BETWEEN '2025-11-10' AND '2025-11-12'
UNION ALL SELECT 2, d || 'T13:00:00Z', 'gehen', 'terminal', d FROM werktag
  WHERE w IN (1, 2, 3) AND d NOT BETWEEN '2025-11-10' AND '2025-11-12'
UNION ALL SELECT 3, d || 'T06:00:00Z', 'kommen', 'web', d FROM werktag
UNION ALL SELECT 3, d || 'T14:00:00Z', 'gehen', 'web', d FROM werktag;

-- A night shift from Saturday into Sunday, work on a holiday and a day without departure.
INSERT INTO stempel (ma_id, zeit, art, quelle, status, grund, erstellt) VALUES
  (3, '2025-12-06T19:00:00Z', 'kommen', 'web', 'ok', '', '2025-12-06T19:00:00Z'),
  (3, '2025-12-07T03:30:00Z', 'gehen', 'web', 'ok', '', '2025-12-07T03:30:00Z'),
  (3, '2025-12-26T08:00:00Z', 'kommen', 'nachtrag', 'ok', 'Notdienst', '2025-12-27T08:00:00Z'),
  (3, '2025-12-26T12:00:00Z', 'gehen', 'nachtrag', 'ok', 'Notdienst', '2025-12-27T08:00:00Z'),
  (2, '2025-12-17T08:00:00Z', 'pause_start', 'web', 'ok', '', '2025-12-17T08:00:00Z');
UPDATE stempel SET storniert = '2025-12-18T08:00:00Z' WHERE ma_id = 2 AND zeit = '2025-12-17T13:00:00Z';
