#!/usr/bin/env bash
# Fails when a file of a layer includes a header of the project by a path
# that is not written from the repository root (a folder of the layers
# first, no "."/".." parts). Such a path could be found beside the including
# file instead of through the include roots, which decide what each layer
# may see. The storage engine's headers are all in its folders
# (storage/keys/key_file.h), whose include roots decide which folder sees
# which.
root=${1:-.}
hits=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
         "$root/runtime" "$root/storage" "$root/screen" "$root/app" |
       grep -vE '#[[:space:]]*include[[:space:]]*"(runtime|storage|screen|app)/[^".]([^"]*[^"/])?"' ;
       grep -rnE '#[[:space:]]*include[[:space:]]*"[^"]*(^|/)\.\.?/' \
         "$root/runtime" "$root/storage" "$root/screen" "$root/app" ;
       grep -rnE '#[[:space:]]*include[[:space:]]*"storage/[^/"]*"' \
         "$root/runtime" "$root/storage" "$root/screen" "$root/app" "$root/bench" "$root/tests")
if [ -n "$hits" ]; then
  echo "includes not written from the repository root:"; echo "$hits"; exit 1
fi
