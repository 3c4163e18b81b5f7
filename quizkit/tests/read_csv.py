#!/usr/bin/env python3
"""Reads a CSV file with Python's csv module, strictly, and prints its rows
as one JSON array of arrays, for a test to compare with what it expects."""
import csv
import json
import sys

with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, strict=True))
json.dump(rows, sys.stdout, ensure_ascii=False)
