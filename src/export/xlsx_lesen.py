"""Reads a workbook with openpyxl and prints what the tests check as JSON.

Usage: xlsx_lesen.py FILE [--werte]. With --werte the cached values of formula cells are read
(data_only), else the formulas themselves. Every non-empty or styled cell is listed with its
value, number format, font, fill, bottom border and alignment.
"""
import datetime
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter


def farbe(c):
    if c is None or c.rgb is None or not isinstance(c.rgb, str):
        return None
    return c.rgb[-6:].upper()


def wert(v):
    if isinstance(v, (datetime.datetime, datetime.date)):
        return v.strftime("%Y-%m-%d")
    if isinstance(v, datetime.time):
        return v.strftime("%H:%M")
    return v


def zelle(c):
    return {
        "wert": wert(c.value),
        "format": c.number_format,
        "fett": bool(c.font.b),
        "groesse": c.font.sz,
        "schrift": farbe(c.font.color),
        "fuellung": c.fill.fill_type,
        "flaeche": farbe(c.fill.fgColor) if c.fill.fill_type else None,
        "unten": c.border.bottom.style,
        "unten_farbe": farbe(c.border.bottom.color) if c.border.bottom.style else None,
        "vertikal": c.alignment.vertical,
        "umbruch": bool(c.alignment.wrap_text),
    }


def breiten(ws):
    """Width per column letter; one stored entry may cover a range of columns."""
    aus = {}
    for v in ws.column_dimensions.values():
        if v.customWidth and v.min:
            for i in range(v.min, v.max + 1):
                aus[get_column_letter(i)] = v.width
    return aus


def blatt(ws):
    zellen = {}
    for zeile in ws.iter_rows():
        for c in zeile:
            if c.value is not None or c.has_style:
                zellen[c.coordinate] = zelle(c)
    return {
        "name": ws.title,
        "zellen": zellen,
        "max_zeile": ws.max_row,
        "fixiert": ws.freeze_panes,
        "bereich": [
            {"pane": s.pane, "aktiv": s.activeCell} for s in ws.sheet_view.selection
        ],
        "pane": ws.sheet_view.pane.activePane if ws.sheet_view.pane else None,
        "zeilenhoehen": {str(k): v.height for k, v in ws.row_dimensions.items() if v.height},
        "breiten": breiten(ws),
        "tabellen": [
            {"name": t.displayName, "ref": t.ref, "stil": t.tableStyleInfo.name if t.tableStyleInfo else None,
             "spalten": [s.name for s in t.tableColumns]}
            for t in ws.tables.values()
        ],
        "filter": ws.auto_filter.ref,
        "quer": ws.page_setup.orientation,
        # Absent attributes mean the file format's default of 1.
        "seiten_breit": 1 if ws.page_setup.fitToWidth is None else int(ws.page_setup.fitToWidth),
        "seiten_hoch": 1 if ws.page_setup.fitToHeight is None else int(ws.page_setup.fitToHeight),
        "anpassen": bool(ws.sheet_properties.pageSetUpPr and ws.sheet_properties.pageSetUpPr.fitToPage),
    }


def main():
    datei = sys.argv[1]
    mappe = openpyxl.load_workbook(datei, data_only="--werte" in sys.argv[2:])
    print(json.dumps({
        "blaetter": [blatt(ws) for ws in mappe.worksheets],
        "aktiv": mappe.index(mappe.active),
    }, ensure_ascii=False, default=str))


main()
