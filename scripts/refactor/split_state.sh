#!/usr/bin/env bash
# Rewrites the uses of ProgramState's flat members and of the main window's control
# pointers after they moved into small structs:
#
#   state.mainstate          -> state.run.mainstate          (run_state.h)
#   state.InMemoryThreshold  -> state.settings.InMemoryThreshold (run_settings.h)
#   state.numberoffiles      -> state.operation.numberoffiles (operation_values.h)
#   state.resetoperationvalues() -> state.operation.reset()
#   state.timingbegin        -> state.timing.begin            (timing_values.h)
#   edtcurrentrep (in TForm1's sources) -> ui_->edtcurrentrep (main_window_widgets.h)
#
# and then:
#   - removes the block of old member names from control/program_state.h;
#   - removes the control pointers from ui/main_window.h, and the Qt forward
#     declarations nothing else in that header names;
#   - a header that only passes ProgramState by reference includes
#     control/program_state_fwd.h instead of control/program_state.h;
#   - a file that reaches into ProgramState includes control/program_state.h itself;
#   - a file that defines TForm1 members includes ui/main_window_widgets.h;
#   - clang-format on the lines it changed.
#
# It works by pattern over src/ tools/ tests/ bench/ fuzz/, not by a list of files,
# so it also rewrites files it has never seen, and running it twice changes nothing.
# Usage, from anywhere in the repository:  bash scripts/refactor/split_state.sh
# Prints the files it changed.
#
# What it cannot do by itself (check after a merge; the build finds all of them):
#   - ProgramState reached through a name other than state, state_, program,
#     program_, programstate, programstate_ or state() (alone or after `x.` or
#     `x->`), say `ps.mainstate` or `owner->programstate().mainstate`: rewrite by
#     hand. Conversely another object named so, with a member of one of the old
#     names, would be rewritten too (none today).
#   - Code in ui/main_window.h itself that uses a control pointer (an inline
#     function): move it to a .cpp, where `ui_->` is complete.
#   - A control added to TForm1 after this split stays a plain member: move it into
#     TForm1::Widgets and add its name to WIDGETS below if wanted.
#   - A TForm1 member function defined in a file whose definitions are not written
#     at column 0 as `... TForm1::name(`.
#   - A local variable or parameter in TForm1's sources named like a control would
#     be rewritten too (none today): rename it first.
#   - A header switched to program_state_fwd.h that used something program_state.h
#     brought in by chance (a type from trackers.h, view.h, support/): add that
#     header's own include.
set -euo pipefail

root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
cd "$root"

dirs=()
for d in src tools tests bench fuzz; do [[ -d $d ]] && dirs+=("$d"); done

changed=$(mktemp)
originals=$(mktemp -d)
trap 'rm -rf "$changed" "$originals"' EXIT

find "${dirs[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) \
    -print0 | sort -z | CHANGED="$changed" ORIGINALS="$originals" perl -0 -e '
use strict;
use warnings;

my %group = (
    run => [qw(mainstate abortrequested executionmode confirmselections testrunactive
               currenttest testfinished)],
    settings => [qw(InMemoryThreshold messagelanguage listoptions)],
    operation => [qw(numberoffiles unreadablecount unopenedcount cumulatedsizetext
                     operationerror fat32indicator failedfile zipaborted unzipaborted
                     selectionsrefused currentzipstate currentunzipstate currentfolder
                     operationlabel workerstatenametext summarysource summarydestination
                     recursivezipcalls recursivelistcalls)],
    timing => [qw(timingbegin timingend durationseconds kerneltime usertime workend
                  workendkernel100ns helperkernel100ns)],
);
my %renamed = (timingbegin => "begin", timingend => "end");
my %newpath;
for my $g (keys %group) {
    $newpath{$_} = "$g." . ($renamed{$_} // $_) for @{ $group{$g} };
}
my $members = join "|", sort { length $b <=> length $a } keys %newpath;
# The names ProgramState goes by at its use sites.
my $receiver = qr/(?<!\w)(?:state_?|program_?|programstate_?|state\(\))(?:\.|->)/;

# TForm1 control pointers: old member name => name in TForm1::Widgets.
my %WIDGETS = map { $_ => $_ } qw(
    lblinfo ShellTreeView1 lbltreeview1 shelltreeview2 lbltreeview2 lblcurrentrep
    edtcurrentrep ShellListView1 gpbvalen edtstarttime edtendtime edtduration
    edtdurationsec edtnbfiles gbram lbramq rbp rbm btnram btnraz edttotbusy btninfo1
    btninfo2 ckbgraph btnshow lstinmemsize lblwarning ckbnetwork ckbrecursiv ckbfullname
    ckbflat lboperation ckbdestlocation edtarchivename edtmadeselections pnlcmd Panel1
    btnstart btnthstart btnexit pboverall pbfile testpanel btngraph PopupMenu1
    mnulistarchive mnuoptlistarchive mnuoptuserlog mnusafemodus mnustop Timer1);
$WIDGETS{foldermodel_} = "foldermodel";
$WIDGETS{filemodel_} = "filemodel";
$WIDGETS{statuspanels_} = "statuspanels";
my $widgets = join "|", sort { length $b <=> length $a } keys %WIDGETS;

# Names that come with program_state.h (its own types and what its headers bring):
# a header that names one of them keeps the full include.
my $needsfull = qr/\b(?:Selections|RunState|RunSettings|OperationValues|TimingValues|
    TimingResult|Pause|SharedText|TOperationtrack|TProgresstrack|OperationView|NullView|
    ExecutionMode|MessageKind|ConfirmButtons|ClosingAnswer|TDateTime|Switches|LogSet|
    Clock|(?:control|support|platform)::(?!ProgramState\b)\w+)\b/x;

# Applies $code to the code of a text, leaving string and character literals and
# comments as they are.
sub oncode {
    my ($text, $code, $other) = @_;
    my $out = "";
    while ($text =~ m{\G( (?: [^"/\x27]+ | /(?![/*]) )+ | "(?:[^"\\\n]|\\.)*" | \x27(?:[^\x27\\\n]|\\.)*\x27
                         | //[^\n]* | /\*.*?\*/ | . )}gsx) {
        my $piece = $1;
        if ($piece =~ m{^(?:"|\x27|//|/\*)}) {
            $out .= $other ? $other->($piece) : $piece;
        } else {
            $out .= $code->($piece);
        }
    }
    return $out;
}

# Adds an include line to the block of project includes, where it sorts.
sub addinclude {
    my ($text, $header) = @_;
    return $text if $text =~ /^#include "\Q$header\E"/m;
    my @lines = split /^/, $text;
    my ($first, $last, $at);
    for my $i (0 .. $#lines) {
        next unless $lines[$i] =~ /^#include "([^"]+)"/;
        my $name = $1;
        $first //= $i;
        $last = $i;
        # The first include of a .cpp is its own header: keep it first.
        next if $i == $first && $name =~ m{/} && @lines > $i + 1 && $lines[$i + 1] =~ /^\s*$/;
        $at //= $i if ($name cmp $header) > 0;
    }
    my $line = "#include \"$header\"\n";
    if (defined $at) {
        splice @lines, $at, 0, $line;
    } elsif (defined $last) {
        splice @lines, $last + 1, 0, $line;
    } else {
        my $i = 0;
        $i++ while $i < @lines && ($lines[$i] =~ m{^\s*(?://|$)} || $lines[$i] =~ /^#pragma once/);
        splice @lines, $i, 0, $line, "\n";
    }
    return join "", @lines;
}

# The text with literals and comments blanked.
sub codeonly {
    return oncode($_[0], sub { $_[0] }, sub { " " });
}

my @changed;
local $/ = "\0";
while (my $path = <STDIN>) {
    chomp $path;
    open my $in, "<", $path or die "$path: $!";
    my $text = do { local $/; <$in> };
    close $in;
    my $orig = $text;

    if ($path eq "src/control/program_state.h") {
        $text =~ s{^[ \t]*// BEGIN old member names.*?// END old member names\n(?:[ \t]*\n)?}{}ms;
    }

    # ProgramState members.
    $text =~ s/($receiver)resetoperationvalues\(\)/$1operation.reset()/g;
    $text =~ s/($receiver)($members)\b/$1$newpath{$2}/g;

    # The main window.
    my $defines_form = $text =~ /^(?:[\w:<>&*]+[ \t]+)*[\w:<>&*]*?\bTForm1::(?!Widgets\b)\w+[ \t]*\(/m;
    if ($path =~ m{(^|/)main_window\.h$} && $text =~ /\bclass TForm1\b/) {
        $text =~ s{^[ \t]*// Controls, named as the user-facing layout names them\.\n}{}m;
        $text =~ s{^[ \t]*[\w:]+\*[ \t]+(?:$widgets)(?:\[\d+\])?[ \t]*=[ \t]*(?:nullptr|\{\})[ \t]*;[ \t]*\n}{}mg;
        # Forward declarations the header no longer uses.
        $text =~ s/\n[ \t]*\n(\};\n)/\n$1/g;  # the gap the last control leaves
        for my $name ($text =~ /^class (Q\w+|TChListBox);\n/mg) {
            my $uses = () = $text =~ /\b\Q$name\E\b/g;
            $text =~ s/^class \Q$name\E;\n//m if $uses == 1;
        }
    } elsif ($defines_form && $path !~ m{(^|/)main_window_widgets\.h$} && $path !~ /\.h$/) {
        $text = oncode($text, sub {
            my ($code) = @_;
            $code =~ s/(?<![\w.>:])($widgets)\b(?!\s*::)/ui_->$WIDGETS{$1}/g;
            return $code;
        });
        $text = addinclude($text, "ui/main_window_widgets.h") if $text ne $orig
            || $text =~ /\bui_->/;
    }

    # Includes.
    my $full = qq{#include "control/program_state.h"};
    if ($path =~ /\.(h|hpp)$/ && $path !~ m{^src/control/(program_state|program_state_fwd)\.h$}
        && $text =~ /^\Q$full\E\n/m) {
        my $code = codeonly($text);
        $code =~ s/^#include[^\n]*\n//mg;
        unless ($code =~ $receiver || $code =~ $needsfull
                || $code =~ /(?<!class )\bProgramState\b(?!\s*[&*;])/) {
            $text =~ s{^\Q$full\E\n}{#include "control/program_state_fwd.h"\n}m;
        }
    }
    if ($path !~ m{^src/control/program_state(_fwd)?\.h$} && $text !~ /^\Q$full\E$/m) {
        my $code = codeonly($text);
        my $reaches = $code =~ /$receiver(?:run|settings|operation|timing|selections|switches|logs|operationtrack|progresstrack|now|pause|view|attachview|markworkend|timingstep|timingresult|setcurrentfacade|currentfacade|releasecurrentfacade)\b/;
        my $builds = $code =~ /\bProgramState\s+\w+\s*[({;]|\bProgramState\s*[({]|<(?:control::)?ProgramState>/;
        if ($reaches || $builds) {
            my $before = $text;
            $text = addinclude($text, "control/program_state.h");
            $text =~ s{^#include "control/program_state_fwd\.h"\n}{}m if $text ne $before;
        }
    }

    next if $text eq $orig;
    open my $keep, ">", "$ENV{ORIGINALS}/" . scalar(@changed) or die;
    print $keep $orig;
    close $keep;
    open my $out, ">", $path or die "$path: $!";
    print $out $text;
    close $out;
    push @changed, $path;
}
open my $list, ">", $ENV{CHANGED} or die;
print $list map { "$_\n" } @changed;
close $list;
'

# clang-format only the lines the rewrite touched: the rest of a file keeps its layout.
i=0
while IFS= read -r path; do
    if [[ -f .clang-format ]] && command -v clang-format >/dev/null; then
        lines=()
        while IFS= read -r n; do lines+=("--lines=$n:$n"); done < <(
            diff --unchanged-line-format= --old-line-format= --new-line-format='%dn
' "$originals/$i" "$path" || true)
        ((${#lines[@]})) && clang-format -i --style=file "${lines[@]}" "$path"
    fi
    echo "$path"
    i=$((i + 1))
done <"$changed"
