"""Fills an import template the way a user would in a spreadsheet program.

Usage: fuellen.py VORLAGE.xlsx AUSGABE.xlsx [1904]
Dates go in as real dates and as typed text, numbers as numbers; with "1904" the workbook is
saved in the 1904 date system.
"""
import datetime
import sys

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904


def main():
    wb = openpyxl.load_workbook(sys.argv[1])
    if len(sys.argv) > 3 and sys.argv[3] == "1904":
        wb.epoch = CALENDAR_MAC_1904
    ws = wb["Mitarbeiter"]
    zeilen = {
        # A: personnel number as a whole number, a float and text; I/J: real dates and text
        2: [1001, "Frau", "Anna", "Schmidt", None, "Administrator", "Büro", "by",
            datetime.date(2025, 3, 1), None, "Vollzeit 40 Std.", 30, "12,5", 2.5, 0],
        3: [1002.0, "Herr", "Jörg", "Müller-Lüdenscheid", "jm", None, None, None,
            "1.3.2025", datetime.datetime(2026, 6, 30, 0, 0), "teilzeit 20 std.", 24.5, -3.25, None, 1.5],
        # row 4 stays empty and is skipped
        5: ["A-17", None, "Chloé", "Dupont", None, "mitarbeiter", None, "NW",
            "01.03.25", None, "Minijob", "20,5", "-0:30", "0", None],
        6: ["1004", None, "Max", "Muster", None, "Chef", None, None,
            "März 2025", None, "Minijob", "viele", "3:75", "x", "y"],
    }
    for r, werte in zeilen.items():
        for i, w in enumerate(werte):
            if w is not None:
                ws.cell(row=r, column=i + 1, value=w)
    wb.save(sys.argv[2])


main()
