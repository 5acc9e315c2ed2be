#!/usr/bin/env python3
"""Reads an iCalendar file with the Python icalendar library and prints what it understood as
JSON: the calendar's name, every event (uid, summary, start, end, status, transp) and the
parse problems the library noted. Used by the calendar feed tests."""
import json
import sys

import icalendar

with open(sys.argv[1], 'rb') as f:
    daten = f.read()
kal = icalendar.Calendar.from_ical(daten)
fehler = []
termine = []
for teil in kal.walk():
    fehler += [f'{teil.name}: {e}' for e in getattr(teil, 'errors', [])]
    if teil.name != 'VEVENT':
        continue
    termine.append({
        'uid': str(teil['UID']),
        'summary': str(teil['SUMMARY']),
        'start': teil.decoded('DTSTART').isoformat(),
        'ende': teil.decoded('DTEND').isoformat(),
        'status': str(teil.get('STATUS', '')),
        'transp': str(teil.get('TRANSP', '')),
        'dtstamp': teil.decoded('DTSTAMP').isoformat(),
    })
print(json.dumps({
    'name': str(kal.get('X-WR-CALNAME', '')),
    'version': str(kal.get('VERSION', '')),
    'termine': termine,
    'fehler': fehler,
}, ensure_ascii=False))
