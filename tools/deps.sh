# Sourced by ./reelkpr and ./test: makes sure the build tools are present.
# As root it installs what is missing with apt-get; otherwise it prints the
# one apt-get line to run and fails.
reelkpr_need_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    command -v "$pkg" >/dev/null 2>&1 && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing ${missing[*]} ..." >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2 \
      || { apt-get update -q >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2; } \
      || return 1
  else
    echo "Missing packages. Run:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
}

# What ./fuzz needs on top of the build tools: clang with libFuzzer and the
# sanitizer runtimes. ./reelkpr and ./test do not need them.
REELKPR_FUZZ_PACKAGES="clang libclang-rt-14-dev"
