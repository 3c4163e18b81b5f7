#!/usr/bin/env python3
"""Reads an .xlsx workbook with openpyxl, as a spreadsheet would, and prints
what a test checks of its first sheet as one JSON object: the sheet's name,
every row's values (numbers as numbers, an empty cell as null), the cells
that hold a formula, whether each header cell is bold, the frozen corner
and each column's width."""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
rows = [[cell.value for cell in row] for row in sheet.iter_rows()]
formulas = [cell.coordinate for row in sheet.iter_rows() for cell in row if cell.data_type == "f"]
bold = [bool(cell.font and cell.font.b) for cell in sheet[1]] if rows else []
widths = [sheet.column_dimensions[get_column_letter(c)].width for c in range(1, sheet.max_column + 1)]
json.dump(
    {
        "sheets": book.sheetnames,
        "rows": rows,
        "formulas": formulas,
        "bold": bold,
        "frozen": sheet.freeze_panes,
        "widths": widths,
    },
    sys.stdout,
    ensure_ascii=False,
)
