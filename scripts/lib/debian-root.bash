# Debian roots for scripts/test-debian, scripts/package-arch and the
# newcomer's walk (tests/newcomer/walk-readme), sourced by them. mmdebstrap
# makes a root; no Debian tool keeps one while its inputs match and runs a
# command in it without changing it, so this does. A root is made once
# with mmdebstrap and kept as a folder; every run then sees it through an
# overlay, so that a run never changes it and the next run starts from the
# same files. Each run lives in its own mount and PID namespaces (unshare
# --kill-child): when it ends, however it ends, the kernel ends every
# process in it and drops every mount it made.
#
#   root_release N               Debian N's codename (printed; status 1 for
#                                a release that is not supported)
#   root_preflight SAY VAR ROOT  exits 1 (saying so through the function SAY)
#                                where ROOT, named by the variable VAR, is not
#                                an absolute path other than /, and 77,
#                                saying SKIPPED and why, where no root can be
#                                run here (not root, or root_unusable)
#   root_lock SAY ROOT           holds ROOT.lock for the rest of the script,
#                                or exits 1 saying who holds it
#   root_traps [COMMAND]         the exit trap, COMMAND (default root_stop,
#                                which COMMAND must call), Ctrl-C and TERM
#                                turned into an exit that runs it
#   root_copy_tree DIR           the work tree's tracked files, as they are on
#                                disk (edits included, nothing untracked), into DIR
#   root_mirror                  the archive a root is made from (printed):
#                                "default", or FLAKEFALL_DEBIAN_MIRROR
#   root_stamp FILE...           what a root's stamp says of the files it is
#                                made with (their SHA-256, printed)
#   root_ensure ROOT HASHES SETUP [MMDEBSTRAP-OPTION...] SUITE
#                                makes ROOT unless ROOT/.flakefall-stamp says
#                                it was made so: the same archive, options,
#                                suite and SETUP, and files of the same HASHES
#                                (root_stamp's); root_made is then "reused",
#                                else "made". SETUP (a shell command, or "")
#                                runs in the new root, beside a copy of the
#                                work tree's scripts/ and cmake/, before the
#                                stamp is written
#   root_run ROOT [HOST-DIR INSIDE]... -- COMMAND [ARG...]
#                                COMMAND in the root, on an overlay kept in
#                                ROOT.run (emptied first), with each HOST-DIR
#                                mounted at INSIDE
#   root_stop                    ends what root_ensure or root_run runs, for
#                                the caller's exit trap
#   root_unusable                why no root can be run here (printed, status
#                                0), or nothing (status 1)
#   root_tools                   installs mmdebstrap on this machine where it
#                                is missing: all it needs for the roots
#
# A root is Debian as Debian ships it: mmdebstrap's own sources for the
# release (its archive, updates and security), Debian's keyring and
# Debian's certificate authorities, nothing of this machine's apt or trust.
#
# Needs root. Callers hold the lock ROOT.lock while they use ROOT.

root_say() { echo "debian-root: $*"; }

root_release() {
    case $1 in
    12) echo bookworm ;;
    13) echo trixie ;;
    *) return 1 ;;
    esac
}

# Each run's mounts are kept out of this machine's namespace by making its
# copy of / private. Where / is not a mount point (a chroot, some build
# containers) that cannot be done: a mount made there could reach this
# machine's namespace and outlive the run, and a chroot may not make a user
# namespace, which would keep it out. The need for root is the callers'.
root_unusable() {
    local why
    if ! why=$(unshare --mount --propagation private true 2>&1); then
        echo "/ cannot be made private in a mount namespace here (${why##*: }; in a chroot / is not a mount point), so the root's mounts could not be kept out of this machine's"
        return 0
    fi
    return 1
}

root_preflight() {
    local say=$1 var=$2 root=$3 reason
    case $root in
    /?*) ;;
    *) "$say" "FAILED: $var must be an absolute path other than /: '$root'" >&2
       exit 1 ;;
    esac
    if [ "$(id -u)" -ne 0 ]; then
        "$say" "SKIPPED: needs root for mmdebstrap, mount, chroot and unshare"
        exit 77
    fi
    if reason=$(root_unusable); then
        "$say" "SKIPPED: $reason"
        exit 77
    fi
}

# One run at a time per root: fd 9 stays open, and with it the lock, until
# the script ends.
root_lock() {
    exec 9>"$2.lock"
    if ! flock -n 9; then
        "$1" "FAILED: another run is using $2 (lock $2.lock)" >&2
        exit 1
    fi
}

# A signal ends the script through its exit trap, which ends what runs in
# the root (root_stop).
root_traps() {
    # shellcheck disable=SC2064 # the command is fixed now
    trap "${1:-root_stop}" EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

root_copy_tree() {
    # A tracked file deleted in the work tree is left out (and, last in the
    # list, must not end the loop with a failure).
    git ls-files -z | while IFS= read -r -d '' f; do if [ -e "$f" ]; then printf '%s\0' "$f"; fi; done |
        tar --null -T - -cf - | tar -xf - -C "$1"
}

# The machine itself builds and tests nothing, so a fresh one gets only
# mmdebstrap, not the tests' packages (those are the roots').
root_tools() {
    command -v mmdebstrap >/dev/null && return 0
    root_say "installing mmdebstrap"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap
}

# "default" (mmdebstrap then writes the sources a Debian machine of the
# release has), or the archive URI FLAKEFALL_DEBIAN_MIRROR names instead.
root_mirror() {
    echo "${FLAKEFALL_DEBIAN_MIRROR:-default}"
}

# What runs inside the namespaces: the mounts, then the command in the root.
# PID 1 of the new namespace is this shell; it waits for the command, so
# that it reaps what the command leaves behind until the end.
# shellcheck disable=SC2016
_root_inside='
set -euo pipefail
root=$1
shift
top=$root.run/merged
mkdir -p "$root.run/upper" "$root.run/work" "$top"
mount -t overlay overlay \
    -o "lowerdir=$root,upperdir=$root.run/upper,workdir=$root.run/work" "$top"
mount -t proc proc "$top/proc"
mount -t sysfs sysfs "$top/sys"
mount --rbind /dev "$top/dev"
mount -t tmpfs -o mode=1777 shm "$top/dev/shm"
while [ "$1" != -- ]; do
    if [ -d "$1" ]; then
        mkdir -p "$top$2"
    else
        mkdir -p "$(dirname "$top$2")"
        touch "$top$2"
    fi
    mount --bind "$1" "$top$2"
    shift 2
done
shift
cp -L /etc/resolv.conf "$top/etc/resolv.conf"
status=0
chroot "$top" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive "$@" &
wait $! || status=$?
exit $status
'

# Runs a command in the namespaces, in the background and waited for, so
# that a signal to the caller is handled at once (bash defers traps while a
# foreground command runs). A background job of a script ignores Ctrl-C,
# and unshare ignores TERM while it waits, so the caller's exit trap calls
# root_stop, which kills unshare: the kernel then ends everything inside.
root_pid=
_root_unshare() {
    unshare --mount --pid --fork --kill-child --propagation private "$@" &
    root_pid=$!
    local status=0
    wait $root_pid || status=$?
    root_pid=
    return $status
}

root_stop() {
    if [ -n "$root_pid" ]; then kill -KILL "$root_pid" 2>/dev/null || true; fi
}

# Where the network between this machine and the npm registry signs TLS
# itself, the host's Node.js is told of that authority by
# NODE_EXTRA_CA_CERTS. The root's trust store stays Debian's: the file is
# only mounted into the run, and only Node.js (npm's fetch of the browser
# driver) is told of it, as on the host.
root_network_ca=/run/flakefall-network-ca.pem

root_run() {
    local root=$1
    shift
    local binds=()
    while [ "$1" != -- ]; do
        binds+=("$1" "$2")
        shift 2
    done
    shift
    local env=()
    if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -r "$NODE_EXTRA_CA_CERTS" ]; then
        binds+=("$NODE_EXTRA_CA_CERTS" "$root_network_ca")
        env+=("NODE_EXTRA_CA_CERTS=$root_network_ca")
    fi
    rm -rf --one-file-system "$root.run"
    _root_unshare bash -c "$_root_inside" root-run "$root" "${binds[@]}" -- "${env[@]}" "$@"
}

root_stamp() {
    local f
    for f in "$@"; do echo "$f=$(sha256sum "$f" | cut -d' ' -f1)"; done
}

root_ensure() {
    local root=$1 hashes=$2 setup=$3
    shift 3
    local stamp=$root/.flakefall-stamp mirror
    mirror=$(root_mirror)
    # Everything the root is made of, so that a change to any of it makes it again.
    local stamp_text="maker=mmdebstrap
mirror=$mirror
options=$*
setup=$setup
$hashes"
    root_made=reused
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; then
        root_say "reusing $root (its stamp matches)"
        return 0
    fi
    root_made=made
    [ -e "$root" ] && root_say "making $root again (no stamp, or another stamp)"
    local new=$root.new started=$SECONDS
    rm -rf --one-file-system "$new" "$root.run"
    mkdir -p "$(dirname "$root")"
    # Unsafe I/O: dpkg skips its fsync calls, here and in every later
    # install in the root; a root cut short is made again anyway.
    [ "$mirror" != default ] || mirror=
    local hooks=() what=mmdebstrap
    if [ -n "$setup" ]; then
        # The setup command runs in mmdebstrap's own customize step, with its
        # mounts and name service, from a copy of the work tree's scripts/
        # and cmake/ (install-test-deps reads the toolchain files through
        # CMake).
        export ROOT_SETUP_TREE ROOT_SETUP
        ROOT_SETUP_TREE=$PWD ROOT_SETUP=$setup
        # shellcheck disable=SC2016 # the hooks expand $1 and the rest themselves
        hooks+=(--customize-hook='mkdir -p "$1/tmp/setup" && tar -C "$ROOT_SETUP_TREE" -cf - scripts cmake | tar -C "$1/tmp/setup" -xf -'
            --customize-hook='chroot "$1" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
                PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
                DEBIAN_FRONTEND=noninteractive bash -c "cd /tmp/setup && $ROOT_SETUP"'
            --customize-hook='rm -rf "$1/tmp/setup"')
        what="mmdebstrap with '$setup' in it"
    fi
    _root_unshare mmdebstrap --quiet --mode=root --format=directory \
        --dpkgopt=force-unsafe-io "${hooks[@]}" "$@" "$new" ${mirror:+"$mirror"}
    root_say "$what took $((SECONDS - started)) s"
    # No service starts in a later run's installs either (mmdebstrap
    # removes its own guard when it ends).
    printf '#!/bin/sh\nexit 101\n' >"$new/usr/sbin/policy-rc.d"
    chmod +x "$new/usr/sbin/policy-rc.d"
    # Only now is the new root what its stamp says.
    printf '%s\n' "$stamp_text" >"$new/.flakefall-stamp"
    rm -rf --one-file-system "$root"
    mv "$new" "$root"
}
