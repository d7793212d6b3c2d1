#!/usr/bin/env bash
# Installs the build into a private DESTDIR with prefix /usr (setup), or
# removes it (cleanup). The install tests share that tree.
#
#   install_fixture.sh setup|cleanup BUILD_DIR DESTDIR
set -euo pipefail
ACTION=$1 BUILD_DIR=$2 DEST=$3

rm -rf "$DEST"
[[ $ACTION == cleanup ]] && exit 0
DESTDIR=$DEST cmake --install "$BUILD_DIR" --prefix /usr >/dev/null
echo "installed into $DEST"
