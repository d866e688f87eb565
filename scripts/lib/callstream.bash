# Shared by scripts/compare-builds and scripts/test-architectures: recording
# the call stream of start-up and FRAMES frames from several builds of
# tests/tools/callstream/flakefall_callstream, and comparing them call by call.
# Sourced, not run; the sourcing script sets `tool` (its name, for messages)
# and runs from the top of the tree.

recorder=tests/tools/callstream/flakefall_callstream

# shellcheck disable=SC2154 # tool: set by the sourcing script
say() { echo "$tool: $*"; }
fail() {
    say "FAILED: $*"
    exit 1
}

# about NAME DIR PATTERN [EMULATOR...]: the build's own description, which
# must match PATTERN; it is added to the list `described` that
# callstream_compare prints.
described=()
about() {
    local name=$1 dir=$2 pattern=$3 line lto=""
    shift 3
    line=$("$@" "$dir/$recorder" about) || fail "$dir/$recorder does not run"
    # shellcheck disable=SC2254 # the pattern is meant to match
    case "$line" in $pattern) ;; *) fail "the $name build is $line" ;; esac
    if grep -q -- -flto "$dir/tests/tools/callstream/CMakeFiles/flakefall_callstream.dir/link.txt" 2>/dev/null; then
        lto=", link-time optimised"
    fi
    described+=("$name: $line$lto")
}

# callstream_compare FRAMES NAME=COMMAND...: records FRAMES frames with each
# recorder command (split at spaces: an emulator's command line, then the
# recorder) at once, and compares the streams with the first build's
# recorder. Each stream goes through a pipe of its own (some 190 MB of text
# for 400 frames). Prints the comparison's report (the first differing call,
# with its frame and both values) and the builds' descriptions; returns 1
# when the streams differ or a recorder fails.
callstream_compare() {
    local frames=$1 fifos entry name i=0 status=0 pid
    shift
    local pids=() args=() names=() comparer=() words=()
    fifos=$(mktemp -d)
    for entry in "$@"; do
        name=${entry%%=*}
        read -r -a words <<<"${entry#*=}"
        [ ${#comparer[@]} -gt 0 ] || comparer=("${words[@]}")
        mkfifo "$fifos/$i"
        # The pipe is opened before the recorder starts, so a recorder that
        # cannot start ends its stream instead of leaving the reader waiting.
        "${words[@]}" record --frames "$frames" - >"$fifos/$i" &
        pids+=($!)
        names+=("$name")
        args+=("$name=$fifos/$i")
        i=$((i + 1))
    done
    "${comparer[@]}" compare "${args[@]}" || status=1
    # After a difference the comparison stops reading; the recorders still
    # writing end on the broken pipe.
    i=0
    for pid in "${pids[@]}"; do
        if [ $status -ne 0 ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        elif ! wait "$pid"; then
            say "the ${names[$i]} recorder failed"
            status=1
        fi
        i=$((i + 1))
    done
    rm -r "$fifos"
    for entry in "${described[@]}"; do echo "  $entry"; done
    return $status
}
