# Shared by the memory benches that run our builds and ImageMagick on large files: a run
# folder removed at the end, settings and display kept away, ImageMagick given room, and
# `peak LABEL COMMAND...` printing a command's peak resident memory and its time under the
# address-space limit `$limit` on the cores `$cores`. Sourced, not run.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config" HOME="$dir"
unset DISPLAY WAYLAND_DISPLAY
# ImageMagick's own resource policy (256 MiB of pixel cache here) cannot hold the pictures
# these benches write and read: this run's policy gives it room, its disk cache in the run's folder.
cat > "$dir/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
  <policy domain="resource" name="area" value="1GP"/>
  <policy domain="resource" name="width" value="32KP"/>
  <policy domain="resource" name="height" value="32KP"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH="$dir" MAGICK_TEMPORARY_PATH="$dir"

peak() {
  label="$1"
  shift
  if prlimit --as="$(numfmt --from=iec "$limit")" taskset -c "$cores" /usr/bin/time -f '%M %e' -o "$dir/peak" "$@" > "$dir/out" 2>&1; then
    read -r kb seconds < "$dir/peak"
    awk -v l="$label" -v kb="$kb" -v s="$seconds" 'BEGIN { printf "  %-32s %7.0f MB peak  %6.1f s\n", l, kb / 1000, s }'
  else
    printf '  %-32s failed: %s\n' "$label" "$(tail -n 1 "$dir/out")"
  fi
}
