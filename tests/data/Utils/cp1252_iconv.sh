#!/usr/bin/env bash
# Prints, for every byte 0 to 255, the byte and the code iconv gives it as Windows-1252 text, or "-" when
# iconv leaves the byte undefined.
#
# One iconv run converts every byte but "A", each byte preceded by the marker "A" and the whole ended by one:
# with -c iconv drops undefined bytes, so two markers in a row show an undefined byte. "A" itself is
# converted on its own.
set -euo pipefail
input=$(mktemp)
trap 'rm -f "$input"' EXIT
marker=65
for i in $(seq 0 255); do
    if [ "$i" -ne "$marker" ]; then
        printf -v escape '\\101\\%03o' "$i"
        printf "$escape" >>"$input"
    fi
done
printf 'A' >>"$input"

# iconv -c exits with status 1 when it dropped bytes; the codes it printed are what counts.
read -r -a codes <<<"$( (iconv -c -f CP1252 -t UTF-32LE <"$input" || true) | od -An -tu4 -v | tr '\n' ' ')"
markerCode=$(printf 'A' | iconv -f CP1252 -t UTF-32LE | od -An -tu4 | tr -d ' ')

k=0
next() { [ "$k" -lt "${#codes[@]}" ] || { echo "iconv output ends early" >&2; exit 1; }; value=${codes[$k]}; k=$((k + 1)); }
for i in $(seq 0 255); do
    if [ "$i" -eq "$marker" ]; then
        echo "$i $markerCode"
        continue
    fi
    next
    [ "$value" -eq "$marker" ] || { echo "marker expected before byte $i" >&2; exit 1; }
    if [ "${codes[$k]}" -eq "$marker" ]; then
        echo "$i -"
    else
        next
        echo "$i $value"
    fi
done
next
[ "$value" -eq "$marker" ] && [ "$k" -eq "${#codes[@]}" ] || { echo "unexpected end of iconv output" >&2; exit 1; }
