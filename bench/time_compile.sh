#!/bin/sh
# The compiler launcher of bench/compile_memory.sh: runs one compile or link job under
# /usr/bin/time and appends its peak resident memory (KiB), its processor time (user and
# system seconds) and the file it makes to LOG.
#
# Usage: time_compile.sh LOG COMMAND...
log=$1
shift
made=unknown
previous=
for argument in "$@"; do
    [ "$previous" = -o ] && made=$argument
    previous=$argument
done
exec /usr/bin/time -f "%M %U %S $made" -a -o "$log" "$@"
