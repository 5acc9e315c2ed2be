"""Describes an import template as JSON, as a spreadsheet program sees it (through openpyxl).

Usage: beschreiben.py VORLAGE.xlsx...  -> a JSON list, one description per file, on standard output
"""
import json
import sys

import openpyxl


def farbe(c):
    return c.rgb if c is not None and isinstance(c.rgb, str) else None


def zelle(ws, ref):
    c = ws[ref]
    return {
        "wert": c.value,
        "format": c.number_format,
        "fett": bool(c.font.b),
        "groesse": c.font.sz,
        "schrift": farbe(c.font.color),
        "muster": c.fill.fill_type,
        "fuellung": farbe(c.fill.fgColor),
        "umbruch": bool(c.alignment.wrap_text),
        "vertikal": c.alignment.vertical,
    }


def beschreibe(datei):
    wb = openpyxl.load_workbook(datei)
    ma = wb["Mitarbeiter"]
    aus = {
        "blaetter": wb.sheetnames,
        "aktiv": wb.active.title,
        "kopf": [zelle(ma, f"{chr(65 + i)}1") for i in range(15)],
        # rows 2 and 501 carry the column formats, row 502 no longer
        "formate": {r: [ma.cell(row=r, column=i + 1).number_format for i in range(15)] for r in (2, 501, 502)},
        "breiten": [ma.column_dimensions[chr(65 + i)].width for i in range(15)],
        "kopfhoehe": ma.row_dimensions[1].height,
        "fixiert": ma.freeze_panes,
        "bereich": ma.sheet_view.pane.activePane if ma.sheet_view.pane else None,
        "pruefungen": sorted(
            [
                {
                    "bereich": str(dv.sqref),
                    "typ": dv.type,
                    "formel": dv.formula1,
                    "titel": dv.promptTitle,
                    "text": dv.prompt,
                    "leer_erlaubt": bool(dv.allow_blank),
                    "hinweis_zeigen": bool(dv.showInputMessage),
                }
                for dv in ma.data_validations.dataValidation
            ],
            key=lambda d: d["bereich"],
        ),
        "listen": [[c for c in zeile] for zeile in wb["Listen"].iter_rows(values_only=True)],
        "listen_breite_a": wb["Listen"].column_dimensions["A"].width,
        "anleitung": [wb["Anleitung"].cell(row=r, column=1).value for r in range(1, 16)],
        "anleitung_titel": zelle(wb["Anleitung"], "A1"),
        "anleitung_breite_a": wb["Anleitung"].column_dimensions["A"].width,
    }
    return aus


json.dump([beschreibe(d) for d in sys.argv[1:]], sys.stdout, ensure_ascii=False, default=str)
