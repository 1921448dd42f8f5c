#!/usr/bin/env bash
# Writes the mend of one framework file, plugin/mends/<file name>.diff, from the framework's file
# and a mended copy of it (as the configure leaves it under build/juce-patched/). The comment lines
# heading the diff (what the mend is for and why) are kept; the checksums and hunks are made anew,
# and the new diff is applied once as the configure applies it, to check that it gives the copy.
# Usage: scripts/mend-diff.sh <framework file> <mended copy>
#   e.g. scripts/mend-diff.sh /usr/share/juce/modules/juce_graphics/native/juce_freetype_Fonts.cpp \
#            build/juce-patched/juce_graphics/native/juce_freetype_Fonts.cpp
set -euo pipefail
export LC_ALL=C

if [ $# -ne 2 ]; then
    echo "usage: $0 <framework file> <mended copy>" >&2
    exit 2
fi
framework=$(realpath "$1")
mended=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)

# The diff names the file by its path under the framework's modules folder.
case "$framework" in
    */modules/*) rel=${framework##*/modules/} ;;
    *) echo "$1: not a file under a JUCE modules folder" >&2; exit 2 ;;
esac
out="$root/plugin/mends/$(basename "$framework").diff"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The framework ships its files with CRLF line ends; the configure reads them without the CRs.
sed 's/\r$//' "$framework" > "$work/pristine"
if cmp -s "$work/pristine" "$mended"; then
    echo "$2 is the framework's own text: nothing to mend" >&2
    exit 1
fi
# A copy made in one checkout may name a file of it by its absolute path: the diff must not.
diff "$work/pristine" "$mended" > "$work/changes" || [ $? -eq 1 ]
if grep -q '^> *#include *"/' "$work/changes"; then
    echo "$2 includes a file by an absolute path; include it by its path under the source folder" \
         "(as \"plugin/StateStream.h\"):" >&2
    grep '^> *#include *"/' "$work/changes" | cut -c3- >&2
    exit 1
fi

{
    if [ -f "$out" ]; then
        sed -n '/^--- /q; /^# \(pristine\|mended\)-sha256 /d; p' "$out"
    else
        printf '# %s of JUCE 7.0.5, mended: (what the copy does)\n' "$rel"
        printf '# Without it: (what a build without the mends loses)\n#\n# (why)\n#\n'
    fi
    printf '# pristine-sha256 %s\n' "$(sha256sum < "$framework" | cut -d' ' -f1)"
    printf '# mended-sha256 %s\n' "$(sha256sum < "$mended" | cut -d' ' -f1)"
    diff -u --label "a/$rel" --label "b/$rel" "$work/pristine" "$mended" || [ $? -eq 1 ]
} > "$work/diff"

patch --batch --quiet --fuzz=0 --no-backup-if-mismatch --reject-file=- \
      -o "$work/applied" "$work/pristine" "$work/diff"
cmp "$work/applied" "$mended"

mkdir -p "$(dirname "$out")"
mv "$work/diff" "$out"
echo "wrote ${out#"$root"/}"
