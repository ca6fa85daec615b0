#!/usr/bin/env bash
# Copies public sample files into tests/data/samples/ and lists each in tests/data/samples/SOURCES.md
# with its source and licence, taken from the shared test data's MANIFEST.tsv.
#
#   scripts/add_samples.sh [--from DIR] PATH...
#
# PATH is relative to the shared test data folder (DIR, default ../shared/testdata beside the
# repository, or $PIXMORA_SHARED_TESTDATA), e.g. png/pngsuite/basn0g01.png; the file keeps that
# path under tests/data/samples/. Files already there are copied again and keep one row.
set -euo pipefail
cd "$(dirname "$0")/.."

from="${PIXMORA_SHARED_TESTDATA:-../shared/testdata}"
if [ "${1:-}" = "--from" ]; then
  from=$2
  shift 2
fi
[ -f "$from/MANIFEST.tsv" ] || { echo "add_samples: no MANIFEST.tsv in $from" >&2; exit 1; }
(($#)) || { echo "usage: scripts/add_samples.sh [--from DIR] PATH..." >&2; exit 2; }

dest=tests/data/samples
table=$dest/SOURCES.md
mkdir -p "$dest"

# Licence as the source states it: the suite's own statement where a folder has one, else the
# repository's.
licence() { # folder-relative path, repository
  case "$1" in
    png/pngsuite/*) [ "$2" = lunapaint/pngsuite ] && {
      echo 'PngSuite: "Permission to use, copy, modify and distribute these images for any purpose and without fee is hereby granted" (c) Willem van Schaik'; return; } ;;
    bmp/bmpsuite/* | malformed/bmp/bmpsuite-b/*) echo 'public domain (bmpsuite readme: generated images are not covered by the generator licence)'; return ;;
    tga/truevision-suite/*) echo 'TrueVision TGA 2.0 conformance suite, published free of charge without licence terms'; return ;;
    png/image-rs/*apng/wpt*) echo 'BSD-3-Clause (web-platform-tests)'; return ;;
  esac
  case "$2" in
    image-rs/image) echo 'MIT OR Apache-2.0 (repository)' ;;
    image-rs/image-tiff) echo 'MIT (repository); libtiff pics CC0 / public domain' ;;
    python-pillow/Pillow) echo 'MIT-CMU (HPND) (project licence)' ;;
    haraldk/TwelveMonkeys) echo 'BSD-3-Clause (repository); third-party artwork, for testing only' ;;
    apache/commons-imaging) echo 'Apache-2.0' ;;
    uclouvain/openjpeg-data) echo 'none stated (files from public bug reports)' ;;
    robert-ancell/jpegsuite) echo 'CC0-1.0' ;;
    robert-ancell/pygif) echo 'CC BY-SA 4.0' ;;
    peterdn/gif-test-suite) echo 'BSD-2-Clause' ;;
    exiftool/exiftool) echo 'Perl terms (Artistic License or GPL)' ;;
    psd-tools/psd-tools | pydicom/pydicom | mozman/ezdxf | gdsestimating/dxf-parser) echo 'MIT (repository)' ;;
    tlnagy/exampletiffs) echo 'per file, see the repository README (some unknown): internal testing only' ;;
    jsummers/bmpsuite) echo 'public domain (bmpsuite readme)' ;;
    *) echo 'see the source repository' ;;
  esac
}

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
if [ -f "$table" ]; then
  grep '^| [^-]' "$table" | grep -v '^| file |' >"$rows" || true
fi
for path in "$@"; do
  path=${path#./}
  [ -f "$from/$path" ] || { echo "add_samples: no $path in $from" >&2; exit 1; }
  line=$(awk -F'\t' -v p="$path" '$1 == p' "$from/MANIFEST.tsv")
  if [ -n "$line" ]; then
    IFS=$'\t' read -r _ sha _ _ repo commit srcpath <<<"$line"
    echo "$sha  $from/$path" | sha256sum --quiet -c - || { echo "add_samples: $path does not match its checksum" >&2; exit 1; }
    source="$repo@${commit:0:12}:$srcpath"
  else
    # An index the shared test data made for a suite (bmpsuite's EXPECTED.tsv): no repository.
    repo=""
    source="index of the suite's files, made with the shared test data"
  fi
  mkdir -p "$dest/$(dirname "$path")"
  cp "$from/$path" "$dest/$path"
  grep -v -F "| $path |" "$rows" >"$rows.new" || true
  mv "$rows.new" "$rows"
  printf '| %s | %s | %s |\n' "$path" "$source" "$(licence "$path" "$repo")" >>"$rows"
done

{
  cat <<'HEAD'
# Sample files

Public sample files the tests read (`PIXMORA_TESTDATA`), copied byte for byte from the workplace's
shared test data, which took them from the public repositories named below. Paths are relative to
this folder; the source is repository@commit:path in that repository. `scripts/add_samples.sh` copies
further files from the shared test data and adds their rows.

| file | source | licence |
|---|---|---|
HEAD
  LC_ALL=C sort -u "$rows"
} >"$table"
