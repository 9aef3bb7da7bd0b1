#!/usr/bin/env bash
# The real program on a virtual X display, driven with xdotool like a user would:
# a zip, an unzip and a threaded zip, then the "close" button; then started again on
# an archive given as its argument: its archive view, its unzip, a threaded zip stopped with
# Escape, and "close"; last, started on a folder, a threaded zip ended by SIGTERM.
#
#   morvalen_e2e.sh PATH/TO/morvalen
#
# Every wait is bounded. On failure the temporary folder (screenshots, log, the
# program's output) is kept and its path printed; MORVALEN_E2E_KEEP=1 keeps it always.
set -uo pipefail

# Places in the window as its layout puts them at its first size on this screen
# (967x640 in French, no frame without a window manager).
readonly WINDOW_SIZE=967x640
readonly TREE_SCROLLBAR_X=948  # right edge of the source tree
readonly DESTINATION_SCROLLBAR_X=957  # right edge of the destination tree
readonly TREE_SCROLLBAR_Y=150
readonly RECURSIVE_X=116 RECURSIVE_Y=522
readonly LIST_X=100 LIST_Y=290  # the first rows of the file list, below its header
readonly START_X=737 START_Y=510
readonly THSTART_X=823 THSTART_Y=510
readonly CLOSE_X=909 CLOSE_Y=510

# ---------------------------------------------------------------- on the display

drive() {
    local bin=$1 tmp=$2
    local docs=$tmp/home/Documents shots=$tmp/shots work=$tmp/work
    local src=$docs/src out=$docs/unpacked
    local win="" pid="" shot=0

    export HOME=$tmp/home XDG_DOCUMENTS_DIR=$docs QT_QPA_PLATFORM=xcb
    export XDG_RUNTIME_DIR=$tmp/runtime
    unset XDG_CONFIG_HOME XDG_STATE_HOME
    # The captions' language sets the window's least width: French, as by default.
    export LANG=C.UTF-8
    unset LC_ALL LC_MESSAGES LANGUAGE

    screenshot() {
        shot=$((shot + 1))
        import -window root "$(printf '%s/%02d-%s.png' "$shots" "$shot" "$1")" 2>/dev/null
    }
    windows() {
        local id
        for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
            echo "  window $id: '$(xdotool getwindowname "$id" 2>/dev/null)'"
        done
    }
    fail() {
        echo "FAIL: $*"
        screenshot failure
        echo "visible windows:"
        windows
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            echo "morvalen (pid $pid) still runs: killing it"
            kill -9 "$pid" 2>/dev/null
        fi
        exit 1
    }
    click() {
        xdotool mousemove --window "$win" "$1" "$2" click 1 || fail "click at $1,$2"
        sleep 0.4
    }
    keys() {
        timeout 5 xdotool windowfocus --sync "$win" 2>/dev/null
        xdotool key --delay 100 "$@" || fail "keys $*"
        sleep 0.4
    }
    # Answers the next message box of the program with Enter; it must appear within
    # ten seconds and go away.
    answerbox() {
        local what=$1 box
        box=$(timeout 10 xdotool search --sync --onlyvisible --name '^Morvalen$' 2>/dev/null | head -n1)
        [ -n "$box" ] || fail "no message box after $what"
        screenshot "$what"
        timeout 5 xdotool windowfocus --sync "$box" 2>/dev/null
        xdotool key Return
        # The next box may follow at once, under the same name: this one must go.
        local tries=0
        while xdotool search --onlyvisible --name '^Morvalen$' 2>/dev/null | grep -qx "$box"; do
            tries=$((tries + 1))
            [ $tries -le 50 ] || fail "the message box after $what stays open"
            sleep 0.1
        done
        sleep 0.5
    }
    nobox() {
        sleep 1
        ! xdotool search --onlyvisible --name '^Morvalen$' >/dev/null 2>&1 ||
            fail "an unexpected message box is open after $1"
    }

    cd "$work" || exit 1
    "$bin" >"$tmp/morvalen.out" 2>&1 &
    pid=$!
    echo "$pid" >"$tmp/morvalen.pid"

    win=$(timeout 15 xdotool search --sync --onlyvisible --name '^Morvalen 1\.7\.5$' 2>/dev/null | head -n1)
    [ -n "$win" ] || fail "the main window did not show within 15 s"
    local geometry
    geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
    [ "$geometry" = "$WINDOW_SIZE" ] || fail "the main window is $geometry, not $WINDOW_SIZE"
    sleep 1.5  # the folder models fill in the background
    screenshot started

    # The tree opens on the documents folder. A click on its scroll bar gives it the
    # keyboard without picking a folder; Right opens the folder, Right again goes to
    # its first subfolder, "src".
    click $TREE_SCROLLBAR_X $TREE_SCROLLBAR_Y
    keys Right
    sleep 1
    keys Right
    sleep 0.5
    click $RECURSIVE_X $RECURSIVE_Y
    screenshot source-picked

    click $START_X $START_Y
    answerbox zip
    nobox zip
    local archives archive
    archives=$(find "$src" -maxdepth 1 -name '*.zip' -printf '%f\n')
    [ "$(grep -c . <<<"$archives")" = 1 ] || fail "expected one archive in src, found: '$archives'"
    archive=$archives
    [[ $archive =~ ^src_[0-9]+_morvalen\.zip$ ]] || fail "archive name '$archive'"
    unzip -tqq "$src/$archive" || fail "unzip -t refuses $archive"
    [ "$(unzip -Z1 "$src/$archive" | grep -v '/$' | sort | tr '\n' ' ')" = \
      "a.txt b.bin sub/c.txt sub/deeper/d.txt " ] ||
        fail "the archive holds: $(unzip -Z1 "$src/$archive" | tr '\n' ' ')"

    # The list shows a.txt, b.bin and the archive, in that order: a click on the first
    # rows, then End picks the archive, which selects an unzip and brings the
    # destination tree. Its current folder is "src"; Down goes to "unpacked".
    sleep 1
    click $LIST_X $LIST_Y
    keys End
    sleep 1
    click $DESTINATION_SCROLLBAR_X $TREE_SCROLLBAR_Y
    keys Down
    sleep 0.5
    screenshot unzip-picked

    click $START_X $START_Y
    answerbox unzip
    answerbox unzip-end
    nobox unzip
    # Several entries at the archive's top: into a folder named after it.
    diff -r "$tmp/reference" "$out/${archive%.zip}" ||
        fail "the extracted files differ from the source"

    # The unzip's reset returns to a zip of "src": the threaded start.
    click $THSTART_X $THSTART_Y
    answerbox threaded-zip
    nobox threaded-zip
    sleep 1  # the finishing thread ends after its message
    local second
    second=$(find "$src" -maxdepth 1 -name '*.zip' ! -name "$archive" -printf '%f\n')
    [[ $second =~ ^src_[0-9]+_morvalen\.zip$ ]] || fail "threaded archive '$second'"
    unzip -tqq "$src/$second" || fail "unzip -t refuses $second"
    mkdir -p "$tmp/check" && unzip -q "$src/$second" -d "$tmp/check" ||
        fail "cannot extract $second"
    diff -r -x "$archive" "$tmp/reference" "$tmp/check" ||
        fail "the threaded archive differs from the source"
    screenshot before-close

    closewindow

    # ---- second run: the archive as the argument
    local incoming=$docs/zgiven  # sorted after src and unpacked, which the first run walks to
    cp "$src/$archive" "$incoming/given.zip"
    "$bin" "$incoming/given.zip" >>"$tmp/morvalen.out" 2>&1 &
    pid=$!
    echo "$pid" >"$tmp/morvalen.pid"
    win=$(timeout 15 xdotool search --sync --onlyvisible --name '^Morvalen 1\.7\.5$' 2>/dev/null | head -n1)
    [ -n "$win" ] || fail "the main window did not show with an archive argument"
    # The archive's entries show in a view of their own, closed with Ctrl+W.
    local view
    view=$(timeout 15 xdotool search --sync --onlyvisible --name '^given\.zip - Morvalen$' 2>/dev/null | head -n1)
    [ -n "$view" ] || fail "the archive view did not show for the archive argument"
    sleep 1.5
    screenshot archive-argument
    timeout 5 xdotool windowfocus --sync "$view" 2>/dev/null
    xdotool key --delay 100 ctrl+w || fail "keys ctrl+w"
    sleep 0.5
    ! xdotool search --onlyvisible --name '^given\.zip - Morvalen$' >/dev/null 2>&1 ||
        fail "the archive view stayed open after Ctrl+W"
    # The archive is the unzip source, the destination tree on its folder: UNZIP.
    click $START_X $START_Y
    answerbox argument-unzip
    answerbox argument-unzip-end
    nobox argument-unzip
    diff -r "$tmp/reference" "$incoming/given" ||
        fail "the archive given as argument was not extracted as its source"

    # The reset returns to a zip of that folder, with its 300 MB of noise: the
    # threaded zip, stopped with Escape while it writes.
    click $RECURSIVE_X $RECURSIVE_Y
    click $THSTART_X $THSTART_Y
    sleep 1
    screenshot zip-running
    keys Escape
    answerbox stopped
    nobox stopped
    sleep 1
    # A stop that lands once the archive has its name changes nothing: the archive is
    # kept whole and the run is done; before that moment nothing of it is left.
    stopoutcome "$incoming" "" escape
    kill -0 "$pid" 2>/dev/null || fail "Escape ended the program"
    closewindow

    # ---- third run: the folder as the argument, a threaded zip ended by SIGTERM
    local before
    before=$(find "$incoming" -maxdepth 1 -name '*_morvalen.zip' -printf '%f\n')
    "$bin" "$incoming" >>"$tmp/morvalen.out" 2>&1 &
    pid=$!
    echo "$pid" >"$tmp/morvalen.pid"
    win=$(timeout 15 xdotool search --sync --onlyvisible --name '^Morvalen 1\.7\.5$' 2>/dev/null | head -n1)
    [ -n "$win" ] || fail "the main window did not show with a folder argument"
    sleep 1.5
    click $RECURSIVE_X $RECURSIVE_Y
    click $THSTART_X $THSTART_Y
    sleep 1
    screenshot zip-before-sigterm
    kill -TERM "$pid"
    endswith 143 100 "SIGTERM"
    stopoutcome "$incoming" "$before" sigterm
    echo "drive: done"
}

# After a stop in FOLDER: no temporary file is left, and an archive beyond those named
# in KNOWN is there only when whole; "stopped" or "terminated" goes to $tmp/NAME.outcome
# for the user log's check.
stopoutcome() {
    local folder=$1 known=$2 name=$3 made
    [ "$(find "$folder" -maxdepth 1 \( -name '*.tmp' -o -name '*.part' \) | wc -l)" = 0 ] ||
        fail "the $name stop left: $(ls -a "$folder")"
    made=$(find "$folder" -maxdepth 1 -name '*_morvalen.zip' -printf '%f\n' | grep -vxF -e given.zip ${known:+-e "$known"})
    if [ -z "$made" ]; then
        echo stopped >"$tmp/$name.outcome"
        return
    fi
    [ "$(grep -c . <<<"$made")" = 1 ] || fail "the $name stop left several archives: $made"
    unzip -tqq "$folder/$made" || fail "the archive kept after the $name stop is not whole"
    echo terminated >"$tmp/$name.outcome"
}

# "close", then the program must end with code 0 within 5 seconds.
closewindow() {
    click $CLOSE_X $CLOSE_Y
    endswith 0 50 '"close"'
}

# The program must end with code CODE within TENTHS tenths of a second after WHAT.
endswith() {
    local code=$1 tenths=$2 what=$3 waited=0
    while kill -0 "$pid" 2>/dev/null; do
        waited=$((waited + 1))
        [ $waited -le "$tenths" ] || fail "the program still runs $((tenths / 10)) s after $what"
        sleep 0.1
    done
    wait "$pid"
    local rc=$?
    pid=""
    [ $rc -eq "$code" ] || fail "the program ended with code $rc after $what"
}

# ---------------------------------------------------------------- around it

outside() {
    local bin
    bin=$(readlink -f "$1")
    [ -x "$bin" ] || { echo "FAIL: no program at $1"; exit 1; }
    local tool
    for tool in xvfb-run xdotool import unzip diff timeout; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh)"; exit 1; }
    done

    local tmp
    tmp=$(mktemp -d /tmp/morvalen-e2e.XXXXXX)
    local docs=$tmp/home/Documents
    mkdir -p "$docs/src/sub/deeper" "$docs/unpacked" "$docs/zgiven" \
        "$tmp/work" "$tmp/shots" "$tmp/runtime"
    chmod 700 "$tmp/runtime"
    printf 'alpha\n' >"$docs/src/a.txt"
    head -c 70000 /dev/urandom >"$docs/src/b.bin"
    printf 'gamma %.0s' {1..500} >"$docs/src/sub/c.txt"
    : >"$docs/src/sub/deeper/d.txt"
    cp -a "$docs/src" "$tmp/reference"
    # Random text: it deflates, so the zips of this folder are still at work when they
    # are stopped (random bytes are stored at once and would be done before).
    python3 -c 'import os, sys; sys.stdout.buffer.write(os.urandom(150000000).hex().encode())' \
        >"$docs/zgiven/big.bin"

    local failed=0
    timeout -k 5 200 xvfb-run -a -s "-screen 0 1024x768x24" "$0" --on-display "$bin" "$tmp" ||
        failed=1

    # Nothing of this run may outlive it: no process working in its folder.
    local proc
    for proc in /proc/[0-9]*; do
        if [ "$(readlink "$proc/cwd" 2>/dev/null)" = "$tmp/work" ]; then
            echo "FAIL: a process is left: ${proc#/proc/} ($(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null))"
            kill -9 "${proc#/proc/}" 2>/dev/null
            failed=1
        fi
    done

    # The window keeps its logs where a desktop program keeps its state.
    local log=$tmp/home/.local/state/morvalen/morvalenlog.txt
    if [ $failed -eq 0 ]; then
        local problem=""
        if [ ! -f "$log" ]; then
            problem="no morvalenlog.txt in ~/.local/state/morvalen"
        else
            # The start line, the launch and the end of each operation in order, the
            # end-of-session line last. The log's lines end with CR LF.
            local lines
            lines=$(tr -d '\r' <"$log" | grep -oE -e 'Morvalen launched on : ' \
                -e 'launched  at : .* ; [A-Z]+ ; [A-Z]+$' -e '^[A-Z]+ type [a-z]+ in mode : USM (terminated|stopped)' \
                -e 'session morvalen ended on : ' | sed 's/at : [^;]* ;/at :/' | tr '\n' '|')
            local expected='Morvalen launched on : |'
            expected+='launched  at : ZIP ; PROCESSUS|ZIP type processus in mode : USM terminated|'
            expected+='launched  at : UNZIP ; PROCESSUS|UNZIP type processus in mode : USM terminated|'
            expected+='launched  at : ZIP ; THREAD|ZIP type threads in mode : USM terminated|'
            expected+='session morvalen ended on : |'
            expected+='Morvalen launched on : |'
            expected+='launched  at : UNZIP ; PROCESSUS|UNZIP type processus in mode : USM terminated|'
            expected+="launched  at : ZIP ; THREAD|ZIP type threads in mode : USM $(cat "$tmp/escape.outcome" 2>/dev/null)|"
            expected+='session morvalen ended on : |'
            expected+='Morvalen launched on : |'
            expected+="launched  at : ZIP ; THREAD|ZIP type threads in mode : USM $(cat "$tmp/sigterm.outcome" 2>/dev/null)|"
            expected+='session morvalen ended on : |'
            [ "$lines" = "$expected" ] || problem="morvalenlog.txt reads '$lines'"
        fi
        if [ -n "$problem" ]; then
            echo "FAIL: $problem"
            failed=1
        fi
    fi

    if [ $failed -ne 0 ]; then
        echo "---- morvalenlog.txt"
        cat "$log" 2>/dev/null
        echo "---- program output"
        cat "$tmp/morvalen.out" 2>/dev/null
        echo "---- screenshots and files kept in $tmp"
        ls "$tmp/shots"
        exit 1
    fi
    echo "PASS: zip, unzip and threaded zip through the window; an archive argument unzipped;"
    echo "      a threaded zip stopped with Escape ($(cat "$tmp/escape.outcome")) left no partial archive;"
    echo "      closed with code 0 both times; a threaded zip ended by SIGTERM"
    echo "      ($(cat "$tmp/sigterm.outcome")) left no partial archive, code 143"
    if [ "${MORVALEN_E2E_KEEP:-0}" = 1 ]; then
        echo "kept $tmp"
    else
        rm -rf "$tmp"
    fi
}

if [ "${1:-}" = "--on-display" ]; then
    shift
    drive "$@"
else
    outside "$@"
fi
