# Debian roots for scripts/test-debian13 and scripts/package-arch, sourced
# by both. A root is made once with mmdebstrap and kept as a folder; every
# run then sees it through an overlay, so that a run never changes it and
# the next run starts from the same files. Each run lives in its own mount
# and PID namespaces (unshare --kill-child): when it ends, however it ends,
# the kernel ends every process in it and drops every mount it made.
#
#   root_mirror                  the Debian archive to use (printed)
#   root_ensure ROOT STAMP SETUP [MMDEBSTRAP-OPTION...] SUITE
#                                makes ROOT unless ROOT/.flakefall-stamp holds
#                                STAMP; SETUP (a script, or "") then runs in
#                                the new root before the stamp is written
#   root_run ROOT [HOST-DIR INSIDE]... -- COMMAND [ARG...]
#                                COMMAND in the root, on an overlay kept in
#                                ROOT.run (emptied first), with each HOST-DIR
#                                mounted at INSIDE
#   root_stop                    ends what root_ensure or root_run runs, for
#                                the caller's exit trap
#
# Needs root. Callers hold the lock ROOT.lock while they use ROOT.

root_say() { echo "debian-root: $*"; }

# The URI of the apt source that serves this machine's own release.
# --no-release-info reads the sources alone, so that it works before the
# first apt-get update too. Without the trailing slash apt adds.
root_mirror() {
    if [ -n "${FLAKEFALL_DEBIAN_MIRROR:-}" ]; then
        echo "$FLAKEFALL_DEBIAN_MIRROR"
        return
    fi
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || return 0
    apt-get indextargets --no-release-info --format '$(REPO_URI)' "Release: $codename" \
        "Target-Of: deb" | sed -n '1{s:/$::;p;}' || true
}

# What runs inside the namespaces: the mounts, then the command in the root.
# PID 1 of the new namespace is this shell; it waits for the command, so
# that it reaps what the command leaves behind until the end.
# shellcheck disable=SC2016
_root_inside='
set -euo pipefail
root=$1 overlay=$2
shift 2
top=$root
if [ "$overlay" = 1 ]; then
    top=$root.run/merged
    mkdir -p "$root.run/upper" "$root.run/work" "$top"
    mount -t overlay overlay \
        -o "lowerdir=$root,upperdir=$root.run/upper,workdir=$root.run/work" "$top"
fi
mount -t proc proc "$top/proc"
mount -t sysfs sysfs "$top/sys"
mount --rbind /dev "$top/dev"
mount -t tmpfs -o mode=1777 shm "$top/dev/shm"
while [ "$1" != -- ]; do
    mkdir -p "$top$2"
    mount --bind "$1" "$top$2"
    shift 2
done
shift
cp -L /etc/resolv.conf "$top/etc/resolv.conf"
# The root trusts the certificate authorities this machine'"'"'s administrator
# added, as the host does: where the network inspects TLS, npm needs them
# inside as it does outside. They are copied in even before ca-certificates
# is installed, so that its installation in this run picks them up.
cas=/usr/local/share/ca-certificates
if [ -d "$cas" ]; then
    rm -rf "${top:?}$cas"
    mkdir -p "$top$cas"
    cp -R "$cas/." "$top$cas/"
    if [ -x "$top/usr/sbin/update-ca-certificates" ]; then
        chroot "$top" update-ca-certificates >/dev/null
    fi
fi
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

root_run() {
    local root=$1
    shift
    rm -rf --one-file-system "$root.run"
    _root_unshare bash -c "$_root_inside" root-run "$root" 1 "$@"
}

root_ensure() {
    local root=$1 stamp_text=$2 setup=$3
    shift 3
    local stamp=$root/.flakefall-stamp
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; then
        root_say "reusing $root (its stamp matches)"
        return 0
    fi
    [ -e "$root" ] && root_say "making $root again (no stamp, or another stamp)"
    local new=$root.new started=$SECONDS
    rm -rf --one-file-system "$new" "$root.run"
    mkdir -p "$(dirname "$root")"
    # Unsafe I/O: dpkg skips its fsync calls, here and in every later
    # install in the root; a root cut short is made again anyway.
    _root_unshare mmdebstrap --quiet --mode=root --format=directory \
        --dpkgopt=force-unsafe-io "$@" "$new" "$(root_mirror)"
    # No service starts inside the root.
    printf '#!/bin/sh\nexit 101\n' >"$new/usr/sbin/policy-rc.d"
    chmod +x "$new/usr/sbin/policy-rc.d"
    root_say "mmdebstrap took $((SECONDS - started)) s"
    if [ -n "$setup" ]; then
        started=$SECONDS
        # The setup script's whole folder, for the scripts it runs in turn
        # (install-test-deps hands its list to install-deps).
        mkdir -p "$new/tmp/setup"
        cp -R "$(dirname "$setup")/." "$new/tmp/setup/"
        _root_unshare bash -c "$_root_inside" root-setup "$new" 0 -- \
            bash "/tmp/setup/$(basename "$setup")"
        rm -rf "$new/tmp/setup"
        root_say "$(basename "$setup") took $((SECONDS - started)) s"
    fi
    # Only now is the new root what its stamp says.
    printf '%s\n' "$stamp_text" >"$new/.flakefall-stamp"
    rm -rf --one-file-system "$root"
    mv "$new" "$root"
}
