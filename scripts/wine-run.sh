#!/usr/bin/env bash
# The one way into Wine. Runs a Wine job (see wine-job.sh for its options)
# on this machine where it runs 32-bit x86 programs, and otherwise inside a
# throwaway qemu VM under software emulation that boots Debian's kernel on
# this machine's own root file system, so Wine and the build tree are the
# same in both.
#
#   wine-run.sh --probe          says which way Wine runs here; exit 0 native, 3 VM
#   wine-run.sh [--quiet] [--writable DIR]... [JOB OPTIONS] -- COMMAND...
#     JOB OPTIONS: [--prefix DIR win32|win64] [--cpu N] (wine-job.sh --help);
#       options after -- are COMMAND's own. The prefix is a copy of a fresh
#       one of its kind, made once for this Wine and kept (WINE_VM_DIR)
#     --quiet: without the line saying which way
#     --writable DIR: a folder whose changes must reach this machine (a build
#       output); natively every folder does, and the VM, whose root is a
#       read-only view under a throwaway overlay, shares it writable
#
# Settings, read from the environment (defaults in wine-vm/settings):
#   WINE_RUNNER      native or vm forces a way; unset, empty or auto: the probe decides
#   WINE_VM_TIMEOUT  seconds a VM job may take before it is killed (vm_timeout_seconds)
#   WINE_VM_MEMORY   the VM's memory in MiB (vm_memory_mib)
#   WINE_VM_DIR      where the VM's initramfs and the fresh prefixes are kept
#                    and the VM's job folders live (default: build/wine-vm
#                    beside this folder)
# The rest of the environment reaches the job as it is, in the VM too;
# wine-job.sh gives WINEDEBUG and WINEDLLOVERRIDES quiet defaults.
#
# The job's standard output and error come back as they are, and its exit
# status is the runner's; the runner's own lines go to standard error.
# Interrupted (INT, TERM, HUP), the runner stops the VM and everything it
# started, removes the job folder and dies of that signal (exit 130, 143,
# 129). Killed outright, it takes the VM with it (parent-death signal), and
# a reaper outside its process tree removes the job folder.
set -euo pipefail
shopt -s inherit_errexit
scripts=$(cd "$(dirname "$0")" && pwd)
usage() { sed -n '2,/^set -euo/p' "$scripts/wine-run.sh" | sed '$d; s/^# \{0,1\}//'; }
# shellcheck source=SCRIPTDIR/wine-vm/settings
source "$scripts/wine-vm/settings"
vm_dir=${WINE_VM_DIR:-$(dirname "$scripts")/build/wine-vm}
case $vm_dir in /*) ;; *) vm_dir=$PWD/$vm_dir ;; esac

say() { echo "wine runner: $*" >&2; }

runs_i386_natively() {
    [ -x /lib/ld-linux.so.2 ] && /lib/ld-linux.so.2 --version >/dev/null 2>&1
}

# Native or vm, with the reason in $why.
choose_way() {
    why=''
    case ${WINE_RUNNER:-auto} in
    native) why='native (forced by WINE_RUNNER=native)'; way=native ;;
    vm) why='in a qemu VM under software emulation (forced by WINE_RUNNER=vm)'; way=vm ;;
    auto)
        if runs_i386_natively; then
            way=native why='native: this machine runs 32-bit x86 programs'
        else
            way=vm
            why='in a qemu VM under software emulation: this machine cannot run 32-bit x86 programs'
            why+=' (/lib/ld-linux.so.2 does not start); slower, a minute or more per job'
        fi
        ;;
    *) say "WINE_RUNNER must be native, vm or auto, not ${WINE_RUNNER}"; exit 2 ;;
    esac
}

# --- the VM

# The newest kernel with both modules and an image in /boot.
kernel_version() {
    local dir versions=()
    for dir in /lib/modules/*; do
        if [ -r "/boot/vmlinuz-${dir##*/}" ]; then versions+=("${dir##*/}"); fi
    done
    [ ${#versions[@]} -gt 0 ] || return 1
    printf '%s\n' "${versions[@]}" | sort -rV | head -n 1
}

installed() {
    local status
    status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) && [ "$status" = 'install ok installed' ]
}

vm_missing() {
    command -v qemu-system-x86_64 >/dev/null || echo "qemu-system-x86_64 (package qemu-system-x86)"
    kernel_version >/dev/null || echo "a Debian kernel in /boot (package linux-image-amd64)"
    installed busybox-static || echo "a static /bin/busybox (package busybox-static)"
    command -v cpio >/dev/null || echo "cpio (package cpio)"
    command -v setpriv >/dev/null && command -v flock >/dev/null || echo "setpriv and flock (package util-linux)"
}

# A whole number of at least 1, from the environment or the settings.
positive_setting() {
    case $2 in
    '' | *[!0-9]* | 0) say "$1 must be a whole number above 0, not '$2'"; exit 2 ;;
    esac
}

# The initramfs: a static busybox as init (wine-vm/init) and these kernel
# modules with what they depend on, loaded in modprobe's order.
vm_modules=(virtio_pci 9pnet_virtio 9p overlay)

initramfs_failed() {
    say "cannot make the VM's initramfs: $*"
    exit 1
}

# Runs one step of the build; a failure names the step and ends the run.
step() {
    local what=$1
    shift
    "$@" || initramfs_failed "$what failed (exit $?)"
}

# The module files for kernel $version, in load order, into module_files.
resolve_modules() {
    local module depends verb path
    local -A seen=()
    module_files=()
    for module in "${vm_modules[@]}"; do
        depends=$(modprobe -S "$version" --show-depends "$module" 2>&1) ||
            initramfs_failed "modprobe -S $version --show-depends $module failed: $depends"
        while read -r verb path _; do
            if [ "$verb" = insmod ] && [ -z "${seen[$path]:-}" ]; then
                seen[$path]=1
                module_files+=("$path")
            fi
        done <<<"$depends"
    done
    [ ${#module_files[@]} -gt 0 ] || initramfs_failed "modprobe named no module file for ${vm_modules[*]}"
}

# Everything the image is made of, and the code that makes it, as one hash.
initramfs_key() {
    {
        declare -f initramfs_failed step resolve_modules initramfs_key pack_tree build_initramfs
        printf '%s\n' "$version" "${vm_modules[@]}"
        sha256sum /bin/busybox "$scripts/wine-vm/init" "${module_files[@]}"
    } | sha256sum | cut -c1-16
}

# shellcheck disable=SC2317 # run by step
pack_tree() { (cd "$1" && find . | LC_ALL=C sort | cpio --quiet -o -H newc) >"$2"; }

# Makes $initramfs in a scratch folder and moves it into place whole; the
# caller holds the VM folder's lock. Older images and the leftovers of a
# build that was killed go first.
build_initramfs() {
    local module tree
    step "removing old images and leftovers" rm -rf "$vm_dir"/initramfs-*.cpio "$vm_dir"/initramfs.partial.*
    building=$(mktemp -d "$vm_dir/initramfs.partial.XXXXXX") || initramfs_failed "mktemp failed"
    tree=$building/tree
    step "making its folders" mkdir -p "$tree"/{bin,modules,proc,sys,dev}
    step "copying /bin/busybox" cp /bin/busybox "$tree/bin/busybox"
    step "copying wine-vm/init" cp "$scripts/wine-vm/init" "$tree/init"
    step "making init executable" chmod 755 "$tree/init"
    for module in "${module_files[@]}"; do
        step "copying the module $module" cp "$module" "$tree/modules/"
    done
    printf '%s\n' "${module_files[@]##*/}" >"$tree/modules/order" || initramfs_failed "writing the module order failed"
    step "packing it with cpio" pack_tree "$tree" "$building/initramfs.cpio"
    step "moving it into place" mv "$building/initramfs.cpio" "$initramfs"
    rm -rf "$building"
    building=''
}

# Job folders whose runner is gone (nothing holds their lock); the caller
# holds the VM folder's lock, so none is half made.
remove_stale_jobs() {
    local folder
    for folder in "$vm_dir"/jobs/job.*; do
        [ -d "$folder" ] || continue
        if flock -n "$folder/lock" true 2>/dev/null; then rm -rf "$folder"; fi
    done
}

# What a VM job leaves on this machine, gone; safe to run more than once.
vm_pid='' stream_pids=() job='' building=''
# shellcheck disable=SC2317 # run by the traps
clean_up() {
    if [ -n "$vm_pid" ]; then
        # timeout leads qemu's process group (or is about to): on TERM it
        # passes TERM on to qemu, and KILL 10 s later.
        kill -s TERM -- "-$vm_pid" "$vm_pid" 2>/dev/null || true
        wait "$vm_pid" 2>/dev/null || true
        kill -s KILL -- "-$vm_pid" 2>/dev/null || true
        vm_pid=''
    fi
    if [ ${#stream_pids[@]} -gt 0 ]; then
        kill "${stream_pids[@]}" 2>/dev/null || true
        wait "${stream_pids[@]}" 2>/dev/null || true
        stream_pids=()
    fi
    if [ -n "$job" ]; then rm -rf "$job"; fi
    if [ -n "$building" ]; then rm -rf "$building"; fi
    job='' building=''
}

# shellcheck disable=SC2317 # run by the traps
interrupted() {
    trap '' INT TERM HUP
    say "interrupted by SIG$1: stopping the VM and removing its job folder"
    clean_up
    trap - "$1" EXIT
    kill -s "$1" "$$"
    local number
    number=$(kill -l "$1")
    exit $((128 + number))
}

# Runs the job in a VM and exits with its status.
run_in_vm() {
    local missing version key initramfs module_files timeout memory vm_lock job_lock status
    missing=$(vm_missing)
    if [ -n "$missing" ]; then
        say "cannot run Wine: this machine cannot run 32-bit x86 programs, and the VM needs:"
        printf '  %s\n' "$missing" >&2
        say "install them with scripts/ensure-packages.sh (as root), or see the README"
        exit 1
    fi
    timeout=${WINE_VM_TIMEOUT:-$vm_timeout_seconds}
    memory=${WINE_VM_MEMORY:-$vm_memory_mib}
    positive_setting WINE_VM_TIMEOUT "$timeout"
    positive_setting WINE_VM_MEMORY "$memory"
    # The job folder's path goes on the kernel command line, split at blanks.
    case $vm_dir in *[[:space:]]*) say "WINE_VM_DIR must not hold blanks: '$vm_dir'"; exit 2 ;; esac

    trap clean_up EXIT
    trap 'interrupted INT' INT
    trap 'interrupted TERM' TERM
    trap 'interrupted HUP' HUP

    version=$(kernel_version)
    mkdir -p "$vm_dir/jobs"
    # One lock for the VM folder: parallel jobs wait for the one that makes
    # the initramfs, and a job folder is made and locked in one go.
    exec {vm_lock}>"$vm_dir/lock"
    flock -w 120 "$vm_lock" || { say "waited 2 minutes for the lock on $vm_dir/lock"; exit 1; }
    resolve_modules
    key=$(initramfs_key) || initramfs_failed "cannot read what goes into it"
    initramfs=$vm_dir/initramfs-$version-$key.cpio
    [ -s "$initramfs" ] || build_initramfs
    remove_stale_jobs
    job=$(mktemp -d "$vm_dir/jobs/job.XXXXXX")
    exec {job_lock}>"$job/lock"
    flock -n "$job_lock"
    exec {vm_lock}>&-

    # Should the runner be killed outright, this removes the job folder once
    # the runner and all it started (which hold the lock) are gone. Forked
    # off (setsid -f), it is outside the process tree that ctest kills.
    (cd / && setsid -f flock -w "$((timeout + 600))" "$job/lock" rm -rf "$job") \
        </dev/null >/dev/null 2>&1 {job_lock}>&-

    : >"$job/stdout"
    : >"$job/stderr"
    {
        echo '#!/bin/bash'
        export -p | grep -vE '^declare -x (PWD|OLDPWD|SHLVL|_)(=|$)'
        printf 'cd %q || exit 1\n' "$PWD"
        printf 'exec bash %q' "$scripts/wine-job.sh"
        printf ' %q' "$@"
        echo
    } >"$job/job.sh"

    # Folders the job writes into for this machine, each a share of its own,
    # mounted by the guest's init at the same path.
    local shares=() index=0 folder
    : >"$job/writable"
    for folder in "${writable[@]}"; do
        index=$((index + 1))
        shares+=(-fsdev "local,id=writable$index,path=$folder,security_model=none"
            -device "virtio-9p-pci,fsdev=writable$index,mount_tag=writable$index")
        echo "$folder" >>"$job/writable"
    done

    # Each process here gets SIGKILL when its parent dies, so none outlives
    # the runner: timeout, qemu under it, and the two followers.
    local dies_with_parent=(setpriv --pdeathsig KILL --)
    "${dies_with_parent[@]}" timeout -k 10 "$timeout" "${dies_with_parent[@]}" qemu-system-x86_64 \
        -machine pc,accel=tcg -cpu qemu64 -smp 1 -m "$memory" \
        -nodefaults -no-user-config -display none -no-reboot \
        -serial "file:$job/console.log" \
        -kernel "/boot/vmlinuz-$version" -initrd "$initramfs" \
        -append "console=ttyS0 quiet panic=-1 wine_job=$job" \
        -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap \
        -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
        -fsdev "local,id=job,path=$job,security_model=none" \
        -device virtio-9p-pci,fsdev=job,mount_tag=job \
        "${shares[@]}" \
        </dev/null >"$job/qemu.log" 2>&1 &
    vm_pid=$!
    # The job's output, as it comes.
    "${dies_with_parent[@]}" tail -c +1 -s 0.5 --pid="$vm_pid" -f "$job/stdout" &
    stream_pids+=($!)
    "${dies_with_parent[@]}" tail -c +1 -s 0.5 --pid="$vm_pid" -f "$job/stderr" >&2 &
    stream_pids+=($!)
    status=0
    wait "$vm_pid" || status=$?
    vm_pid=''
    wait "${stream_pids[@]}" || true
    stream_pids=()

    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        if [ -s "$job/console.log" ]; then
            say "the VM job did not end within $timeout s (WINE_VM_TIMEOUT) and was killed; its console ended:"
            tail -n 20 "$job/console.log" >&2 || true
        else
            say "the VM job did not end within $timeout s (WINE_VM_TIMEOUT) and was killed; its console was silent"
        fi
        exit 124
    fi
    if [ ! -s "$job/status" ]; then
        say "the VM ended without the job's exit status (qemu exit $status); qemu and the console said:"
        tail -n 20 "$job/qemu.log" "$job/console.log" >&2 || true
        exit 1
    fi
    status=$(<"$job/status")
    case $status in
    '' | *[!0-9]*) say "the job's exit status is not a number: '$status'"; exit 1 ;;
    esac
    exit "$status"
}

# --- fresh prefixes

# Booting a prefix takes a minute or two under emulation, a copy seconds: a
# job's prefix is a copy of a fresh one of its kind, made once by
# wine-job.sh --make-prefix the way the job runs, kept in a folder for that
# way under a name that changes with Wine's packages, the user and
# wine-job.sh. It is unpacked aside and moved into place whole, so a killed
# maker leaves none.
fresh_key() {
    local packages user
    packages=$(dpkg-query -W -f='${Package} ${Version} ${Architecture}\n' 'wine*' 'libwine*' 2>/dev/null) || true
    user=$(id -u)
    { printf '%s\n' "$user" "$1" "$packages"; sha256sum "$scripts/wine-job.sh"; } | sha256sum | cut -c1-16
}

# The fresh prefix of kind $1 into $fresh, made first where there is none.
fresh_prefix() {
    local kind=$1 dir=$vm_dir/prefixes/$way key lock made
    key=$(fresh_key "$kind")
    fresh=$dir/$kind-$key
    if [ -d "$fresh" ]; then return 0; fi
    mkdir -p "$dir"
    exec {lock}>"$dir/$kind.lock"
    # A maker gets 15 minutes, so that a job waiting on it still ends with
    # this runner's own message well within its test's time-out.
    flock -w 960 "$lock" || { say "waited 16 minutes for the lock on $dir/$kind.lock"; exit 1; }
    if [ ! -d "$fresh" ]; then
        # Older ones of this way, those of the layout without a folder per
        # way, and what a killed maker left; the other way's (the VM smoke
        # test's on a native machine) are in use.
        rm -rf "$dir/$kind"-* "$dir/$kind".partial.* "$vm_dir/prefixes/$kind"-*
        made=$(mktemp -d "$dir/$kind.partial.XXXXXX")
        say "making a fresh $kind prefix, kept for the jobs to copy"
        # The maker dies with this runner, and on its time-out, stopping
        # its VM as an interrupted runner does.
        if ! WINE_RUNNER=$way setpriv --pdeathsig TERM -- timeout -k 30 900 \
            bash "$scripts/wine-run.sh" --quiet --writable "$made" \
            --make-prefix "$made/prefix.tar" "$kind" </dev/null >&2 {lock}>&- ||
            ! mkdir "$made/prefix" ||
            ! tar -C "$made/prefix" --no-same-owner -xf "$made/prefix.tar"; then
            rm -rf "$made"
            say "cannot make a fresh $kind prefix"
            exit 1
        fi
        mv "$made/prefix" "$fresh"
        rm -rf "$made"
    fi
    exec {lock}>&-
}

# --- entry

# The runner's own options; the job's are read with wine-job.sh's parser,
# so that nothing starts on an option that neither knows.
probe=false quiet=false
writable_arguments=()
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) usage; exit 0 ;;
    --probe) probe=true; shift ;;
    --quiet) quiet=true; shift ;;
    --writable)
        [ $# -ge 2 ] || { say "--writable needs a folder"; exit 2; }
        writable_arguments+=("$2")
        shift 2
        ;;
    *) break ;;
    esac
done
if [ "$probe" = true ]; then
    if [ "$quiet" = true ] || [ ${#writable_arguments[@]} -gt 0 ] || [ $# -gt 0 ]; then
        say "--probe takes no other options or command"
        exit 2
    fi
else
    # shellcheck source=scripts/wine-job.sh
    source "$scripts/wine-job.sh"
    parse_job_options "$@"
fi

choose_way
if [ "$probe" = true ]; then
    echo "Wine runs $why"
    [ "$way" = native ] || exit 3
    exit 0
fi

writable=()
for folder in "${writable_arguments[@]}"; do
    mkdir -p "$folder"
    folder=$(cd "$folder" && pwd)
    case $folder in *[[:space:]]*) say "the writable folder $folder must not hold blanks"; exit 2 ;; esac
    case $vm_dir/ in "$folder"/*) say "the writable folder $folder must not hold $vm_dir"; exit 2 ;; esac
    writable+=("$folder")
done
[ "$quiet" = true ] || say "Wine runs $why"
job_options=("$@")
if [ -n "$prefix" ] && [ -z "$from" ]; then
    fresh_prefix "$arch"
    job_options=(--from "$fresh" "$@")
fi
if [ "$way" = native ]; then
    exec bash "$scripts/wine-job.sh" "${job_options[@]}"
fi
run_in_vm "${job_options[@]}"
