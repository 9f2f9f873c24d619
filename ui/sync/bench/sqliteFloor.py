"""The floor for the download merge: the same rows written straight into SQLite.

Reads every row of the given till database, then writes them into a fresh
database with the same tables, one INSERT OR REPLACE per row through prepared
statements, in ONE transaction, with foreign keys on and write-ahead logging,
as the till's database runs. Prints the median wall time of the writes in
milliseconds as JSON.

    python3 sqliteFloor.py TILL_DB RUNS
"""
import json
import os
import sqlite3
import statistics
import sys
import tempfile
import time

source_path, runs = sys.argv[1], int(sys.argv[2])
source = sqlite3.connect(f"file:{source_path}?mode=ro", uri=True)
tables = source.execute(
    "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
).fetchall()
# Parents before children, as the merge writes them.
order = ["products", "product_variants", "product_packages", "branch_inventories", "customers",
         "expense_categories", "expense_records", "sales", "sale_items", "sale_payments",
         "sale_returns", "sale_return_items", "sale_return_payments", "estimates", "estimate_items",
         "credit_payments", "credit_payment_sales", "customer_deposits", "customer_previous_credit_payments"]
tables.sort(key=lambda t: order.index(t[0]) if t[0] in order else len(order))
data = {name: source.execute(f"SELECT * FROM {name}").fetchall() for name, _ in tables}
total_rows = sum(len(rows) for rows in data.values())

times = []
for _ in range(runs):
    folder = tempfile.mkdtemp()
    target = sqlite3.connect(os.path.join(folder, "floor.db"), isolation_level=None)
    target.execute("PRAGMA foreign_keys = ON")
    target.execute("PRAGMA journal_mode = WAL")
    for _, sql in tables:
        target.execute(sql)
    started = time.perf_counter()
    target.execute("BEGIN IMMEDIATE")
    for name, _ in tables:
        rows = data[name]
        if rows:
            marks = ", ".join("?" * len(rows[0]))
            target.executemany(f"INSERT OR REPLACE INTO {name} VALUES ({marks})", rows)
    target.execute("COMMIT")
    times.append((time.perf_counter() - started) * 1000)
    target.close()

print(json.dumps({"rows": total_rows, "median_ms": statistics.median(times), "runs_ms": times}))
