#!/usr/bin/env bash
# The archive view of the real program on a virtual X display with a window manager,
# driven from the keyboard like a user would, in English and then in German: started
# with an archive as its argument, two selected entries extracted, a file added, the
# archive tested, the window closed.
#
#   archive_view_e2e.sh PATH/TO/morvalen [SHOTS_FOLDER]
#
# The screenshots go to SHOTS_FOLDER (kept after the run, for a look at the window in
# both languages). Every wait is bounded; on failure the temporary folder is kept too.
set -uo pipefail

# ---------------------------------------------------------------- on the display

drive() {
    local bin=$1 tmp=$2 shots=$3 lang=$4
    local home=$tmp/$lang/home
    local archive=$home/given.zip out=$home/out extra=$home/extra.txt
    local win="" pid="" shot=0 tag=${lang%%.*}

    export HOME=$home QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$tmp/runtime LANG=$lang
    unset XDG_CONFIG_HOME XDG_STATE_HOME LC_ALL LC_MESSAGES LANGUAGE

    screenshot() {
        shot=$((shot + 1))
        import -window root "$(printf '%s/%s-%02d-%s.png' "$shots" "$tag" "$shot" "$1")" 2>/dev/null
    }
    fail() {
        echo "FAIL ($lang): $*"
        screenshot failure
        local id
        for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
            echo "  window $id: '$(xdotool getwindowname "$id" 2>/dev/null)'"
        done
        [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
        exit 1
    }
    keys() {
        xdotool key --delay 120 "$@" || fail "keys $*"
        sleep 0.4
    }
    # The window that has the focus once it is another than the view: a dialog.
    waitdialog() {
        local tries=0 active
        while :; do
            active=$(xdotool getactivewindow 2>/dev/null)
            [ -n "$active" ] && [ "$active" != "$win" ] && break
            tries=$((tries + 1))
            [ $tries -le 100 ] || fail "no dialog after $1"
            sleep 0.1
        done
        sleep 0.5
        screenshot "$1-dialog"
    }
    # The view back in front, with the focus.
    waitview() {
        local tries=0
        until [ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ]; do
            tries=$((tries + 1))
            [ $tries -le 100 ] || fail "the view did not come back after $1"
            sleep 0.1
        done
    }
    waitfile() {
        local tries=0
        until [ -e "$1" ]; do
            tries=$((tries + 1))
            [ $tries -le 150 ] || fail "$1 is not there after $2"
            sleep 0.1
        done
    }

    cd "$home" || exit 1
    "$bin" "$archive" >"$tmp/$tag.out" 2>&1 &
    pid=$!
    win=$(timeout 15 xdotool search --sync --onlyvisible --name '^given\.zip - Morvalen$' 2>/dev/null |
        head -n1)
    [ -n "$win" ] || fail "the archive view did not show for the argument"
    timeout 5 xdotool windowactivate --sync "$win" 2>/dev/null
    sleep 1
    screenshot opened

    # The entries have the keyboard; the first two rows ("docs" and "a.txt": folders
    # come first) are selected.
    keys Home shift+Down
    screenshot selected
    keys ctrl+e
    waitdialog extract
    xdotool type --delay 20 "$out"
    keys Return
    waitview extract
    # More than one entry at the top: into a folder named after the archive.
    waitfile "$out/given/a.txt" extract
    sleep 1
    screenshot extracted
    [ "$(cat "$out/given/a.txt")" = alpha ] || fail "a.txt extracted wrong"
    [ "$(cat "$out/given/docs/note.txt")" = note ] || fail "docs/note.txt extracted wrong"
    [ ! -e "$out/given/z.txt" ] || fail "an entry that was not selected was extracted"

    keys ctrl+shift+a
    waitdialog add
    xdotool type --delay 20 "$extra"
    keys Return
    waitview add
    local tries=0
    until unzip -l "$archive" 2>/dev/null | grep -q ' extra\.txt$'; do
        tries=$((tries + 1))
        [ $tries -le 150 ] || fail "extra.txt was not added"
        sleep 0.1
    done
    screenshot added
    unzip -tqq "$archive" >/dev/null || fail "the archive is not sound after the add"
    [ "$(unzip -p "$archive" z.txt)" = "last" ] || fail "an old entry changed in the add"

    keys ctrl+t
    sleep 2
    screenshot tested

    # Ctrl+W closes the view, Ctrl+Q the main window beside it.
    keys ctrl+w
    local main
    main=$(xdotool search --onlyvisible --name '^Morvalen 1\.7\.5$' 2>/dev/null | head -n1)
    [ -n "$main" ] || fail "no main window beside the view"
    timeout 5 xdotool windowactivate --sync "$main" 2>/dev/null
    keys ctrl+q
    tries=0
    while kill -0 "$pid" 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -le 50 ] || fail "the program still runs 5 s after the view was closed"
        sleep 0.1
    done
    wait "$pid"
    local rc=$?
    pid=""
    [ $rc -eq 0 ] || fail "the program ended with code $rc"
    echo "drive ($lang): done"
}

ondisplay() {
    local bin=$1 tmp=$2 shots=$3 lang wm
    openbox >/dev/null 2>&1 &
    wm=$!
    sleep 1
    for lang in en_US.UTF-8 de_DE.UTF-8; do
        (drive "$bin" "$tmp" "$shots" "$lang") || { kill "$wm" 2>/dev/null; exit 1; }
    done
    kill "$wm" 2>/dev/null
}

# ---------------------------------------------------------------- around it

outside() {
    local bin shots
    bin=$(readlink -f "$1")
    [ -x "$bin" ] || { echo "FAIL: no program at $1"; exit 1; }
    local tool
    for tool in xvfb-run xdotool import openbox unzip zip timeout; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh)"; exit 1; }
    done
    local lang
    for lang in en_US.utf8 de_DE.utf8; do
        locale -a | grep -qx "$lang" || { echo "FAIL: locale $lang is missing (scripts/install-deps.sh)"; exit 1; }
    done

    local tmp
    tmp=$(mktemp -d /tmp/morvalen-view-e2e.XXXXXX)
    shots=${2:-$tmp/shots}
    mkdir -p "$shots" "$tmp/runtime"
    shots=$(readlink -f "$shots")
    chmod 700 "$tmp/runtime"
    for lang in en_US.UTF-8 de_DE.UTF-8; do
        local home=$tmp/$lang/home
        mkdir -p "$home/content/docs" "$home/out"
        printf 'alpha\n' >"$home/content/a.txt"
        printf 'note\n' >"$home/content/docs/note.txt"
        printf 'last\n' >"$home/content/z.txt"
        printf 'added\n' >"$home/extra.txt"
        (cd "$home/content" && zip -qr "$home/given.zip" a.txt docs z.txt)
    done

    local failed=0
    timeout -k 5 200 xvfb-run -a -s "-screen 0 1280x800x24" "$0" --on-display "$bin" "$tmp" "$shots" ||
        failed=1
    if [ $failed -ne 0 ]; then
        echo "---- program output"
        cat "$tmp"/*.out 2>/dev/null
        echo "---- kept in $tmp; screenshots in $shots"
        exit 1
    fi
    echo "PASS: in English and in German, an archive given as the argument opened in its view;"
    echo "      two selected entries extracted into a folder named after it, a file added,"
    echo "      the archive tested, the view closed with code 0; screenshots in $shots"
    rm -rf "$tmp/en_US.UTF-8" "$tmp/de_DE.UTF-8" "$tmp/runtime"
    [ "$shots" = "$tmp/shots" ] || rm -rf "$tmp"
}

if [ "${1:-}" = "--on-display" ]; then
    ondisplay "$2" "$3" "$4"
else
    outside "$@"
fi
