#!/bin/sh
# Starts or stops the wine prefix in which the Windows end-to-end tests run:
#   prefix.sh start|stop PREFIX WINESERVER WINEBOOT
# Every stream of the server is on /dev/null: a server that held a test's pipes would make the
# test wait for it. Every step has a time limit, so that nothing can hang a run.
set -eu
action=$1 prefix=$2 wineserver=$3 wineboot=$4
export WINEPREFIX="$prefix" WINEDEBUG=-all
case $action in
start)
    mkdir -p "$prefix"
    # One server for all the tests, kept while they run, then the prefix made (or brought up
    # to date) with its services started, before any test links a drive into it. A server
    # left in the prefix (by a run that was cut short) goes first.
    timeout 60 "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    timeout 60 "$wineserver" -p </dev/null >/dev/null 2>&1
    timeout 240 "$wineboot" -i </dev/null >/dev/null 2>&1
    [ -d "$prefix/dosdevices" ] || { echo "no wine prefix at $prefix" >&2; exit 1; }
    ;;
stop)
    timeout 60 "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: prefix.sh start|stop PREFIX WINESERVER WINEBOOT" >&2
    exit 2
    ;;
esac
