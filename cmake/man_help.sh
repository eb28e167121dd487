#!/bin/sh
# help2man's view of a tool: PROGRAM --help (or any other arguments) with a
# usage continued over several indented lines joined into one line (and
# "usage:" written "Usage:", the word help2man looks for), so that
# help2man puts the whole usage into the SYNOPSIS instead of its first line.
# Usage: man_help.sh PROGRAM ARGUMENTS...
program=$1
shift
"$program" "$@" 2>&1 | awk '
    usage != "" && /^[ \t]+[^ \t]/ { sub(/^[ \t]+/, " "); usage = usage $0; next }
    usage != "" { print usage; usage = "" }
    /^[Uu]sage:/ { sub(/^usage:/, "Usage:"); usage = $0; next }
    { print }
    END { if (usage != "") print usage }'
