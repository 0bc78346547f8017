#!/usr/bin/env bash
# Builds the sample shop's data files from its CSV files:
#   examples/make-shop.sh MOLVARAN_DATA DIR
# DIR is created if needed; each TABLE.csv of examples/shop becomes
# DIR/TABLE.dat. Existing data files of the same names are replaced.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 MOLVARAN_DATA DIR" >&2
  exit 2
fi
tool="$1"
dir="$2"
shop="$(cd "$(dirname "$0")/shop" && pwd)"
mkdir -p "$dir"
for csv in "$shop"/*.csv; do
  table="$(basename "$csv" .csv)"
  "$tool" import "$dir/$table.dat" < "$csv"
done
