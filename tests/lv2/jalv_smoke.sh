#!/usr/bin/env bash
# jalv, headless, runs the plug-in on the private JACK server for a second: it registers its four
# audio ports, lists the bundle's presets, applies the Warm one and shows its values, and exits
# cleanly at the end of its input.
#   jalv_smoke.sh SERVER_NAME   (LV2_PATH set to the installed bundle)
set -uo pipefail
server=$1
export JACK_DEFAULT_SERVER=$server
client=varnix-smoke
ports=$(mktemp)
trap 'rm -f "$ports"' EXIT

output=$( (sleep 1
           timeout 5 jack_lsp -s "$server" >"$ports"
           printf 'presets\npreset urn:tolvenmark:varnix:preset:warm\ncontrols\n'
           sleep 0.5) |
          timeout 20 jalv -x -n "$client" urn:tolvenmark:varnix 2>&1)
status=$?
echo "$output"
fail() { echo "jalv smoke: $*" >&2; exit 1; }
[[ $status -eq 0 ]] || fail "jalv exited with $status"
for port in in_l in_r out_l out_r; do
  grep -qx "$client:$port" "$ports" ||
    fail "no JACK port $client:$port; ports: $(tr '\n' ' ' <"$ports")"
done
grep -q '^Plugin: *urn:tolvenmark:varnix$' <<<"$output" || fail "jalv did not load the plug-in"
grep -q 'bass = 0.800000' <<<"$output" && grep -q 'high = 0.300000' <<<"$output" ||
  fail "the Warm preset was not applied"
echo "jalv smoke: passed"
