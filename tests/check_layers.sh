#!/usr/bin/env bash
# Fails when a layer includes a header of a layer it must not see.
root=${1:-.}
status=0
check() {  # layer, forbidden include prefix
  local hits
  hits=$(grep -rnE "#include +\"$2/" "$root/$1" 2>/dev/null)
  if [ -n "$hits" ]; then
    echo "$1 must not include $2/:"; echo "$hits"; status=1
  fi
}
check runtime storage; check runtime screen; check runtime app
check storage screen;  check storage app
check screen storage;  check screen app
exit $status
