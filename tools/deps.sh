# Sourced by ./reelkpr and ./test: makes sure the build tools are present.
# A name is a Debian package, or npm:NAME for a package of the npm registry
# installed globally. As root it installs what is missing with apt-get and
# npm (without the packages' install scripts: what the project takes from
# npm is files, such as vnu-jar's vnu.jar); otherwise it prints the lines to
# run and fails.
reelkpr_need_packages() {
  local missing=() npm_missing=() pkg
  for pkg in "$@"; do
    if [ "${pkg#npm:}" != "$pkg" ]; then
      command -v npm >/dev/null 2>&1 && [ -e "$(npm root -g)/${pkg#npm:}" ] && continue
      command -v npm >/dev/null 2>&1 || missing+=(npm)
      npm_missing+=("${pkg#npm:}")
      continue
    fi
    command -v "$pkg" >/dev/null 2>&1 && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && [ ${#npm_missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    if [ ${#missing[@]} -gt 0 ]; then
      echo "Installing ${missing[*]} ..." >&2
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2 \
        || { apt-get update -q >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2; } \
        || return 1
    fi
    if [ ${#npm_missing[@]} -gt 0 ]; then
      echo "Installing ${npm_missing[*]} from npm ..." >&2
      npm install -g --no-fund --no-audit --ignore-scripts "${npm_missing[@]}" >&2 || return 1
    fi
  else
    echo "Missing packages. Run:" >&2
    [ ${#missing[@]} -eq 0 ] || echo "  sudo apt-get install -y ${missing[*]}" >&2
    [ ${#npm_missing[@]} -eq 0 ] || echo "  sudo npm install -g ${npm_missing[*]}" >&2
    return 1
  fi
}

# The libraries the program itself builds on (the import of a Tellico file
# inflates a zip; the other programs' XML is parsed by expat).
REELKPR_BUILD_PACKAGES="cmake g++ make zlib1g-dev libexpat1-dev"

# What ./fuzz needs on top of the build tools: clang with libFuzzer and the
# sanitizer runtimes. ./reelkpr and ./test do not need them.
REELKPR_FUZZ_PACKAGES="clang libclang-rt-14-dev"
