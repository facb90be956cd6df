#!/bin/sh
# Runs the compile command it is given (launchers and compiler first) as a check only: the
# compiler reads, resolves and instantiates everything as for the object, writes its dependency
# file, and makes no code. An empty file stands where the object would be, so the build tool
# checks the unit again only when it or a header it reads changes.
out=""
prev=""
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done
"$@" -fsyntax-only || exit
[ -z "$out" ] || : >"$out"
