#!/usr/bin/env python3
"""The figures of a close-day report, worked out anew from the CSV export of
the tables, against the report's report.csv and its text on standard output.

    close_day_figures.py EXPORT_DIR REPORT_CSV REPORT_TEXT

EXPORT_DIR holds TABLE.csv as `molvaran-data export` writes them, taken
before the close. Prints each difference and exits 1 when there is any.
"""
import csv
import sys

export_dir, report_csv, report_text = sys.argv[1:4]
problems = []


def table(name):
    with open(f"{export_dir}/{name}.csv", encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f))


goods = table("tovar")
pizzerias = table("pizzeria")
vehicles = table("mashine")
orders = table("zakaz")
lines = table("zakaz_tovar")


def slot(value, size):
    v = int(value)
    return v if 0 <= v < size else None


# --- the figures, from the export ---
want = {}
revenue = sum(int(o["price"]) for o in orders)  # export writes the price unsigned
want["orders"] = [[str(len(orders)), str(len(lines)), str(revenue)]]


def shares(records, field, name_columns):
    n = {i: 0 for i in range(len(records))}
    rev = {i: 0 for i in range(len(records))}
    none_n = none_rev = 0
    for o in orders:
        i = slot(o[field], len(records))
        if i is None:
            none_n += 1
            none_rev += int(o["price"])
        else:
            n[i] += 1
            rev[i] += int(o["price"])
    # Numbered as the program's grid numbers its rows, from 1.
    rows = [[str(i + 1)] + [records[i][c] for c in name_columns] + [str(n[i]), str(rev[i])]
            for i in range(len(records))]
    if none_n:
        rows.append(["none"] + [""] * len(name_columns) + [str(none_n), str(none_rev)])
    return rows


want["vehicles"] = shares(vehicles, "mashine", ["name"])
want["pizzerias"] = shares(pizzerias, "pizzeria", ["short_name", "name"])

units = [0] * len(goods)
count = [0] * len(goods)
none_units = none_lines = 0
for line in lines:
    i = slot(line["tovar"], len(goods))
    c = int(line["count"])
    if i is None:
        none_lines += 1
        none_units += max(c, 0)
    else:
        count[i] += 1
        units[i] += max(c, 0)


def group(i):
    t = int(goods[i]["type"])
    return 0 if t == 1 else 1 if t == 2 else 2


order = sorted(range(len(goods)), key=lambda i: (group(i), -units[i]))  # stable
want["goods"] = [[str(i + 1), goods[i]["type"], goods[i]["short_name"], goods[i]["name"],
                  str(units[i]), str(count[i])] for i in order]
if none_lines:
    want["goods"].append(["none", "", "", "", str(none_units), str(none_lines)])

# Hours of the shift's day, then of the next day (24 to 47), then "later".
hours = [0] * 49
for o in orders:
    d = int(o["delivery_at"])
    hours[d // 60 if 0 <= d < 2880 else 48] += 1
want["hours"] = [[str(h), str(hours[h])] for h in range(48) if hours[h]]
if hours[48]:
    want["hours"].append(["later", str(hours[48])])

headers = {
    "orders": ["orders", "order_lines", "revenue"],
    "vehicles": ["vehicle", "name", "orders", "revenue"],
    "pizzerias": ["pizzeria", "short_name", "name", "orders", "revenue"],
    "goods": ["goods", "type", "short_name", "name", "units", "lines"],
    "hours": ["hour", "orders"],
}

# --- report.csv: sections of a title row, a header row and data rows ---
with open(report_csv, encoding="utf-8", newline="") as f:
    rows = list(csv.reader(f))
got = {}
i = 0
while i < len(rows):
    if not rows[i]:
        i += 1
        continue
    title = rows[i][0]
    header = rows[i + 1]
    body = []
    i += 2
    while i < len(rows) and rows[i]:
        body.append(rows[i])
        i += 1
    got[title] = (header, body)

if list(got) != ["shift", "orders", "vehicles", "pizzerias", "goods", "hours"]:
    problems.append(f"report.csv sections: {list(got)}")
for name, body in want.items():
    header, rows_got = got.get(name, ([], []))
    if header != headers[name]:
        problems.append(f"report.csv {name}: header {header}, want {headers[name]}")
    if rows_got != body:
        problems.append(f"report.csv {name}:\n  got  {rows_got}\n  want {body}")

# --- the text on standard output: the first and last word of each row ---
text = open(report_text, encoding="utf-8").read().split("\n")


def text_section(title, header=True):
    start = text.index(title) + (2 if header else 1)
    out = []
    for line in text[start:]:
        if not line.strip():
            break
        words = line.split()
        out.append((words[0], words[-2], words[-1]))
    return out


# First word, and the last two: names may hold blanks, numbers do not.
totals = [(w[0], w[2]) for w in text_section("Заказы", header=False)]
want_totals = [("заказов", str(len(orders))), ("строк", str(len(lines))), ("выручка", str(revenue))]
if totals != want_totals:
    problems.append(f"text totals {totals}, want {want_totals}")
for title, name in [("Машины", "vehicles"), ("Пиццерии", "pizzerias"), ("Товары", "goods")]:
    rows_text = text_section(title)
    expected = [(r[0], r[-2], r[-1]) for r in want[name]]
    if rows_text != expected:
        problems.append(f"text {title}:\n  got  {rows_text}\n  want {expected}")
start = text.index("По часам срока доставки") + 2
hours_text = []
for line in text[start:]:
    if not line.strip():
        break
    label, n = line.strip().rsplit(None, 1)
    hours_text.append((label, n))


def clock(h):
    if h == "later":
        return "позже"
    return ("+1 " if int(h) >= 24 else "") + f"{int(h) % 24:02d}:00"


expected = [(clock(h), n) for h, n in want["hours"]]
if hours_text != expected:
    problems.append(f"text hours:\n  got  {hours_text}\n  want {expected}")

for p in problems:
    print("FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
