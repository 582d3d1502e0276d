# Shared by the scripts: paths and helpers. Source it, don't run it.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CACHE=${VZ_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velkzintor}
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver
TEMPLATE_PREFIX=$CACHE/wine-template
CA_DIR=$CACHE/ca
RELEASE_KEY_DIR=$CACHE/release-key
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install dialogs in test prefixes.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# Runs a command as root: directly when this is root, else through sudo.
as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "setup: this step needs root, and there is no sudo: $*" >&2
    echo "setup: run scripts/setup once as root (or install sudo and allow this user to use it)" >&2
    return 1
  fi
}

# The release verification key the development build trusts (base64 SPKI).
dev_release_key() {
  openssl pkey -in "$RELEASE_KEY_DIR/release.key" -pubout -outform DER | base64 -w0
}
