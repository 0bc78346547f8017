#!/usr/bin/env bash
# The report.html of a close of the sample shop, with a pizzeria whose
# texts hold markup characters:
#   page    it is well-formed HTML, self-contained, and shows those texts as
#           text (Python's html.parser);
#   render  headless Chromium draws it to a PNG that is not blank (skipped,
#           status 77, where Chromium cannot start).
#   close_day_html.sh page|render MOLVARAN_DATA EXAMPLES_DIR
check="$1"
tool="$2"
examples="$3"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"

command -v python3 > /dev/null || { echo "SKIP: no python3 to read the page with"; exit 77; }

shop="$work/shop"
bash "$examples/make-shop.sh" "$tool" "$shop" || { fail "make-shop.sh"; finish; }
{
  head -n 1 "$examples/shop/pizzeria.csv"
  tail -n +2 "$examples/shop/pizzeria.csv" | head -n 2
  echo '"<b>Пицца</b> & ""Ко"" '"'"'1'"'"'",<i>&lt;,<script>x</script>'
} | "$tool" import "$shop/pizzeria.dat" || fail "import pizzerias"
"$tool" close-day "$shop" > "$work/close.out" 2>&1 || { fail "close-day"; cat "$work/close.out" >&2; finish; }
page="$(ls -d "$shop"/archive/*/report.html)"

case "$check" in
  page)
    python3 "$here/close_day_html.py" page "$page" \
      "<b>Пицца</b> & \"Ко\" '1'" "<i>&lt;" "Пиццерия «Везувий»" "Газель" "Пицца Неаполитанская" ||
      fail "report.html"
    ;;
  render)
    browser=""
    for b in chromium chromium-browser google-chrome; do
      command -v "$b" > /dev/null && { browser="$b"; break; }
    done
    [ -n "$browser" ] || { echo "SKIP: no Chromium here"; exit 77; }
    png="$work/report.png"
    # --no-sandbox: the tests may run as root, where the sandbox refuses.
    timeout 120 "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars \
      --user-data-dir="$work/profile" --screenshot="$png" --window-size=800,1400 \
      "file://$page" > "$work/chromium.log" 2>&1
    if [ ! -s "$png" ]; then
      echo "SKIP: $browser could not start here:"
      tail -n 5 "$work/chromium.log"
      exit 77
    fi
    python3 "$here/close_day_html.py" png "$png" || fail "the screenshot of report.html"
    ;;
  *)
    fail "unknown check $check"
    ;;
esac
finish
