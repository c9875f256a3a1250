#!/usr/bin/env bash
# Writes the shipped language files of the demo's working directory from their sources in resources/lang:
# English.lng as it stands (UTF-8 throughout, which is how the programs read a file that is valid UTF-8),
# Chinese.lng converted from UTF-8 to code page 936, the code page the programs' 8-bit texts were written in
# on Chinese Windows (its Locale line, zh_CN, makes the programs read it as GB18030). Run it after changing a source; a test
# checks that the shipped files match their sources.
set -euo pipefail
cd "$(dirname "$0")/.."
out=demo/workdir/Lang
mkdir -p "$out"
cp resources/lang/English.lng "$out/English.lng"
iconv -f UTF-8 -t CP936 resources/lang/Chinese.utf8.lng > "$out/Chinese.lng"
