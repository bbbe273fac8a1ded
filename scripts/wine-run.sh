#!/bin/sh
# Runs a Windows test program under Wine with a prefix of the build's own.
: "${WINEPREFIX:=${QEL_WINEPREFIX:-$(pwd)/.wine}}"
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
