#!/bin/sh
# SVG, OpenRaster and PDF through quoril-probe: an SVG opens as editable vector objects and
# writes back as vectors that read again to the same SVG; OpenRaster keeps the layers; a PDF
# has one page of the canvas size whose picture matches the composite (checked with poppler
# and ImageMagick when they are installed).
set -eu
probe="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/in.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
     width="40" height="30">
  <defs><linearGradient id="g"><stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></linearGradient></defs>
  <g inkscape:groupmode="layer" inkscape:label="Shapes">
    <rect x="2" y="2" width="20" height="10" fill="url(#g)" stroke="#000" stroke-width="2"/>
    <circle cx="30" cy="20" r="6" fill="#0a0" opacity="0.5"/>
  </g>
  <g inkscape:groupmode="layer" inkscape:label="Line"><path d="M0 29L40 0" stroke="#123456" fill="none"/></g>
</svg>
SVG
out=$("$probe" convert "$dir/in.svg" "$dir/a.svg")
# The half-transparent circle is translucent paint; an opened SVG mixes it on its stored
# values, as SVG viewers do, so the export has nothing to say of its blending.
[ "$(echo "$out" | head -n 1)" = "$dir/in.svg -> $dir/a.svg: 2 layers, 3 vector objects" ] &&
  ! echo "$out" | grep -q 'Translucent blending' || { echo "svg in: $out"; exit 1; }
grep -q '<path d="M2 2L22 2L22 12L2 12L2 2Z" fill="url(#grad0)" stroke="#000000" stroke-width="2"/>' "$dir/a.svg" ||
  { echo "the rectangle did not leave as a path"; cat "$dir/a.svg"; exit 1; }
grep -q '<image' "$dir/a.svg" && { echo "vector layers left as pictures"; exit 1; }
"$probe" convert "$dir/a.svg" "$dir/b.svg" > /dev/null
cmp "$dir/a.svg" "$dir/b.svg" || { echo "a second round trip changed the SVG"; diff "$dir/a.svg" "$dir/b.svg"; exit 1; }
# A pattern comes in as a symbol and leaves as a pattern drawn from it.
printf '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><pattern id="p" patternUnits="userSpaceOnUse" width="4" height="4"><circle cx="2" cy="2" r="1" fill="#00f"/></pattern><rect width="20" height="20" fill="url(#p)"/></svg>' > "$dir/pattern.svg"
"$probe" convert "$dir/pattern.svg" "$dir/pattern-out.svg" > /dev/null
grep -q '<pattern id="pat0" patternUnits="userSpaceOnUse" x="0" y="0" width="4" height="4"' "$dir/pattern-out.svg" &&
  grep -q 'fill="url(#pat0)"' "$dir/pattern-out.svg" || { echo "the pattern did not come through"; cat "$dir/pattern-out.svg"; exit 1; }
out=$("$probe" convert "$dir/in.svg" "$dir/a.ora")
out=$("$probe" convert "$dir/a.ora" "$dir/c.png")
[ "$out" = "$dir/a.ora -> $dir/c.png: 2 layers, 0 vector objects" ] || { echo "ora: $out"; exit 1; }
"$probe" convert "$dir/in.svg" "$dir/a.pdf" > /dev/null
if command -v pdfinfo > /dev/null; then
  pdfinfo "$dir/a.pdf" | grep -q '^Pages: *1$' || { echo "pdf pages"; exit 1; }
  pdfinfo "$dir/a.pdf" | grep -q '^Page size: *40 x 30 pts' || { pdfinfo "$dir/a.pdf"; exit 1; }
  grep -aq '/ShadingType 2' "$dir/a.pdf" || { echo "the gradient did not leave as a shading"; exit 1; }
  # poppler's picture of the page against our composite on white: only edge pixels may differ.
  if command -v pdftoppm > /dev/null && command -v compare > /dev/null; then
    pdftoppm -r 72 -singlefile -png "$dir/a.pdf" "$dir/page"
    "$probe" convert "$dir/in.svg" "$dir/ours.png" > /dev/null
    convert "$dir/ours.png" -background white -flatten "$dir/flat.png"
    differing=$(compare -metric AE -fuzz 20% "$dir/page.png" "$dir/flat.png" "$dir/diff.png" 2>&1 || true)
    [ "${differing%%.*}" -le 12 ] || { echo "the PDF page differs from the composite in $differing pixels"; exit 1; }
  fi
fi
# Refusals name their limit; nothing outside the file is read.
printf '<svg xmlns="http://www.w3.org/2000/svg" width="0" height="5"><rect width="1" height="1"/></svg>' > "$dir/empty.svg"
set +e
"$probe" convert "$dir/empty.svg" "$dir/x.png" 2> "$dir/err"
status=$?
set -e
[ "$status" = 1 ] && grep -q 'SVG has an invalid size' "$dir/err" || { cat "$dir/err"; exit 1; }
echo ok
