#!/usr/bin/env bash
# The release. From a committed source tree whose version (project() in
# CMakeLists.txt) has an entry in CHANGELOG.md, it builds the exe, the
# uninstaller checker, the custom action DLL and the three example
# installers in a clean build tree
# (CMake preset "release"), signs them (Authenticode, SHA-256, an RFC 3161
# time stamp), packages what cmake/package-files.txt lists with CPack (a ZIP
# with LICENSE, THIRD-PARTY-NOTICES, CHANGELOG.md, BUILDINFO and SHA256SUMS),
# verifies what it ships, and only then writes the package into DIR.
#
#   release.sh [KEY] [--timestamp-url URL]... [--ca-file PEM] [--tsa-ca-file PEM]
#              [--out DIR] [--allow-dirty] [--without-inno]
#
# KEY, one of:
#   --pkcs12 FILE --password-file FILE|-    a code-signing certificate and key as CAs
#                                           deliver them; "-": the password on standard input
#   --pkcs11-module LIB --key URI [--cert FILE] [--password-file FILE|-]
#                                           a key on a token or HSM (the file holds its PIN);
#                                           without --cert the certificate is on the token
# --timestamp-url URL   an RFC 3161 time-stamping server; repeatable, tried in
#                       order; a signed release needs at least one
# --ca-file PEM         the roots the code-signing certificate must chain to
#                       (default: osslsigncode's, the system's CA bundle)
# --tsa-ca-file PEM     the roots the time stamp must chain to (default: --ca-file's)
# --out DIR             where the package goes (default: build/release)
# --allow-dirty         release a tree with uncommitted changes or untracked
#                       files; the package's name and its BUILDINFO say "dirty"
# --without-inno        build no Inno Setup installer (it needs Wine), for a
#                       trial release; the package's name says "partial"
#
# Refused before any build: a version without a CHANGELOG.md entry; a tree
# with uncommitted changes or untracked files (without --allow-dirty); key
# options that do not go together (scripts/sign.sh checks them).
#
# What it verifies, signature and time stamp (osslsigncode verify, the
# signature against --ca-file, the time stamp against --tsa-ca-file), of
# every file it signs and ships, as unpacked from the package:
#   remove_install_keys.exe;
#   uninstaller_check/uninstaller_check.exe;
#   integration/nsis/kestry_setup.exe, and the uninstaller it embeds
#     (makensis writes it beside the installer in the build tree, as signed
#     and embedded);
#   integration/inno/kestry_setup.exe;
#   integration/msi/kestry.msi, and its custom action DLL
#     integration/msi/run_remove_install_keys.dll, which must also be the
#     bytes embedded in the MSI (its Binary table).
# Also: SHA256SUMS holds; the package holds exactly the listed files;
# BUILDINFO names the commit built; the two programs and the DLL less their
# signatures are the files the build linked (signing changed nothing else).
# Its last line names what it verified. Without a key the package is built
# unsigned, and its name and its last line say so. Any failure stops the
# release and leaves nothing in DIR.
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/.." && pwd)

# Time-outs for the steps, so that a hanging tool cannot hang the release.
build_timeout_seconds=1800
check_timeout_seconds=120

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
refuse() { echo "release: $*" >&2; usage >&2; exit 2; }
out=$root/build/release
fail() { echo "release: $*" >&2; echo "release: FAILED; nothing was written to $out" >&2; exit 1; }

pkcs12='' password_file='' module='' key='' cert='' ca_file='' tsa_ca_file=''
allow_dirty=false with_inno=true
urls=()
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) usage; exit 0 ;;
    --allow-dirty) allow_dirty=true; shift; continue ;;
    --without-inno) with_inno=false; shift; continue ;;
    --pkcs12 | --password-file | --pkcs11-module | --key | --cert | --timestamp-url | --ca-file | --tsa-ca-file | --out)
        [ $# -ge 2 ] || refuse "$1 needs a value" ;;
    *) refuse "unknown option $1" ;;
    esac
    case $1 in
    --pkcs12) pkcs12=$2 ;;
    --password-file) password_file=$2 ;;
    --pkcs11-module) module=$2 ;;
    --key) key=$2 ;;
    --cert) cert=$2 ;;
    --timestamp-url) urls+=("$2") ;;
    --ca-file) ca_file=$2 ;;
    --tsa-ca-file) tsa_ca_file=$2 ;;
    --out) out=$2 ;;
    esac
    shift 2
done
tsa_ca_file=${tsa_ca_file:-$ca_file}
# Paths as given, from here; the build runs from the source tree.
absolute() {
    case $1 in
    '' | -) echo "$1" ;;
    *) realpath -m -- "$1" ;;
    esac
}
pkcs12=$(absolute "$pkcs12")
password_file=$(absolute "$password_file")
cert=$(absolute "$cert")
ca_file=$(absolute "$ca_file")
tsa_ca_file=$(absolute "$tsa_ca_file")
out=$(absolute "$out")
# A module named with a path is a file; a bare name is for the loader to find.
case $module in */*) module=$(absolute "$module") ;; esac
cd "$root"

# The version, and its changelog entry.
version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "cannot read the version from project() in CMakeLists.txt"
grep -qF "## [$version]" CHANGELOG.md 2>/dev/null ||
    fail "CHANGELOG.md has no entry for version $version (a heading \"## [$version] - YYYY-MM-DD\"): write what changed first"

# The source tree: committed, or released as dirty on request.
git rev-parse --verify -q HEAD >/dev/null 2>&1 ||
    fail "$root is not a git work tree with a commit: a release records the commit it was built from"
changes=$(git status --porcelain)
dirty=false
if [ -n "$changes" ]; then
    dirty=true
    if [ "$allow_dirty" = false ]; then
        printf '%s\n' "$changes" | head -n 10 | sed 's/^/    /' >&2
        count=$(wc -l <<<"$changes")
        fail "the source tree has uncommitted changes or untracked files ($count in git status, above):" \
            "commit them, or give --allow-dirty for a package marked dirty"
    fi
    echo "release: the source tree is dirty (--allow-dirty): the package is marked so"
fi
commit=$(git rev-parse HEAD)

signing=false
[ -z "$pkcs12$module$password_file$key$cert" ] || signing=true
if [ "$signing" = true ] && [ ${#urls[@]} -eq 0 ]; then
    fail "a signed release needs --timestamp-url: without a time stamp the signature ends with the certificate"
fi
for file in "$ca_file" "$tsa_ca_file"; do
    [ -z "$file" ] || [ -r "$file" ] || fail "cannot read $file"
done

# Everything is made in a private folder, removed on every way out.
work=$(mktemp -d "${TMPDIR:-/tmp}/remove_install_keys-release.XXXXXX")
partial=''
trap 'rm -rf "$work"; [ -z "$partial" ] || rm -f "$partial"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
build=$work/build
log=$work/build.log

if [ "$password_file" = - ]; then
    # The password stays off every command line: a file only this user can read, in the private folder.
    (umask 077 && cat >"$work/password")
    password_file=$work/password
fi

# sign.sh's options, one a line: a PKCS#11 URI holds ";", which CMake's lists would split.
if [ "$signing" = true ]; then
    sign_options=()
    [ -z "$pkcs12" ] || sign_options+=(--pkcs12 "$pkcs12")
    [ -z "$module" ] || sign_options+=(--pkcs11-module "$module")
    [ -z "$key" ] || sign_options+=(--key "$key")
    [ -z "$cert" ] || sign_options+=(--cert "$cert")
    [ -z "$password_file" ] || sign_options+=(--password-file "$password_file")
    for url in "${urls[@]}"; do
        sign_options+=(--timestamp-url "$url")
    done
    for option in "${sign_options[@]}"; do
        case $option in *$'\n'*) fail "an option holds a line break: $option" ;; esac
    done
    (umask 077 && printf '%s\n' "${sign_options[@]}" >"$work/sign-options")
    bash "$root/scripts/sign.sh" --options-file "$work/sign-options" --check-key ||
        fail "the key options do not go together (see above)"
fi

packages=(cmake make g++-mingw-w64-i686 nsis wixl msitools)
[ "$with_inno" = false ] || packages+=(wine wine32:i386)
if [ "$signing" = true ]; then
    packages+=(osslsigncode)
    [ -z "$module" ] || packages+=(libengine-pkcs11-openssl)
fi
bash "$root/scripts/ensure-packages.sh" "${packages[@]}" || fail "packages are missing (see above)"
if [ "$with_inno" = true ]; then
    bash "$root/scripts/ensure-npm-packages.sh" || fail "cannot install the Inno Setup compiler (npm ci in integration/inno)"
fi

# step DESCRIPTION COMMAND...: runs COMMAND into the log; on failure shows its end.
step() {
    local description=$1
    shift
    echo "release: $description"
    if ! timeout -k 10 "$build_timeout_seconds" "$@" >>"$log" 2>&1; then
        echo "release: $description failed; the end of its output:" >&2
        tail -n 30 "$log" >&2
        fail "$description failed"
    fi
}

# verify FILE NAME: the signature and its time stamp, both checked, both ok.
# shellcheck source=scripts/signature.sh
source "$root/scripts/signature.sh"
signature_check_timeout_seconds=$check_timeout_seconds
verified=()
verify() {
    local file=$1 name=$2
    if ! signature_check "$file" "$ca_file" "$tsa_ca_file"; then
        printf '%s\n' "$signature_report" | grep -iE 'verification|error|fail|no signature' >&2 || true
        state_text=$(signature_state_text)
        fail "the signature of $name does not verify: $state_text (signature and time stamp must both be ok)"
    fi
    echo "release: $name: signature ok, time stamp ok"
    verified+=("$name")
}

# signature_removed_is SIGNED BUILT NAME: signing added a signature and changed nothing else.
signature_removed_is() {
    timeout -k 10 "$check_timeout_seconds" osslsigncode remove-signature -in "$1" -out "$work/removed" >/dev/null ||
        fail "cannot remove the signature of $3"
    cmp -s "$work/removed" "$2" || fail "$3 without its signature is not the file the build linked"
    rm -f "$work/removed"
}

export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
configure=(cmake --preset release -B "$build")
[ "$with_inno" = true ] || configure+=(-DBUILD_INNO_EXAMPLE=OFF)
[ "$signing" = false ] || configure+=("-DSIGN_OPTIONS=--options-file;$work/sign-options")
step "configuring a clean build tree" "${configure[@]}"
if [ "$signing" = true ]; then
    # The exe first: a key or time stamp that fails is told before the rest is built.
    step "building, signing and time-stamping the exe" cmake --build "$build" -j2 --target signed_remove_install_keys
    verify "$build/signed/remove_install_keys.exe" "the signed exe"
    verified=()
    step "building, signing and time-stamping the checker, the custom action DLL and the example installers" \
        cmake --build "$build" -j2
else
    step "building the programs, the custom action DLL and the example installers (unsigned)" cmake --build "$build" -j2
fi

expected_left_out=''
[ "$with_inno" = true ] || expected_left_out=integration/inno/kestry_setup.exe
left_out=$(cat "$build/package/LEFT-OUT")
[ "$left_out" = "$expected_left_out" ] ||
    fail "the build left out of the package what it should make: ${left_out//$'\n'/ } (a tool missing?)"

step "packaging with CPack" cpack --config "$build/CPackConfig.cmake" -B "$work/package"
packages=("$work"/package/*.zip)
if [ ${#packages[@]} -ne 1 ] || [ ! -f "${packages[0]}" ]; then
    fail "CPack made no single ZIP package"
fi
package=${packages[0]}
name=$(basename "$package")
expected_name=remove_install_keys-$version-win32
[ "$dirty" = false ] || expected_name+=-dirty
[ "$with_inno" = true ] || expected_name+=-partial
[ "$signing" = true ] || expected_name+=-unsigned
[ "$name" = "$expected_name.zip" ] || fail "the package is named $name, not $expected_name.zip"

# The package as a user gets it.
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$package") || fail "cannot unpack $name"
top=$work/unpacked/$expected_name
(cd "$top" && sha256sum --quiet --strict -c SHA256SUMS) || fail "the package's SHA256SUMS does not match its files"
listed=$(bash "$root/scripts/package-files.sh" | grep -vxF -e "$expected_left_out" -e '')
held=$(cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$listed" != "$held" ]; then
    missing=$(LC_ALL=C comm -23 <(echo "$listed") <(echo "$held"))
    unlisted=$(LC_ALL=C comm -13 <(echo "$listed") <(echo "$held"))
    fail "the package does not hold exactly what cmake/package-files.txt lists:" \
        "missing: ${missing//$'\n'/ }; not listed: ${unlisted//$'\n'/ }"
fi
grep -qx "commit: $commit" "$top/BUILDINFO" || fail "BUILDINFO does not name the commit built, $commit"

if [ "$signing" = true ]; then
    signed_paths=$(bash "$root/scripts/package-files.sh" --signed)
    while read -r path; do
        [ "$path" != "$expected_left_out" ] || continue
        verify "$top/$path" "$path"
        case $path in
        integration/nsis/kestry_setup.exe)
            verify "$build/integration/nsis/kestry_uninstall.exe" "the uninstaller embedded in $path" ;;
        integration/msi/kestry.msi)
            timeout -k 10 "$check_timeout_seconds" msiinfo extract "$top/$path" Binary.RunRemoveInstallKeysDll \
                >"$work/embedded.dll" || fail "cannot extract the custom action DLL from $path"
            verify "$work/embedded.dll" "the custom action DLL embedded in $path" ;;
        esac
    done <<<"$signed_paths"
    cmp -s "$work/embedded.dll" "$top/integration/msi/run_remove_install_keys.dll" ||
        fail "the custom action DLL embedded in the MSI is not the one shipped beside it"
    signature_removed_is "$top/remove_install_keys.exe" "$build/tool/remove_install_keys.exe" remove_install_keys.exe
    signature_removed_is "$top/uninstaller_check/uninstaller_check.exe" "$build/uninstaller_check/uninstaller_check.exe" \
        uninstaller_check.exe
    signature_removed_is "$top/integration/msi/run_remove_install_keys.dll" \
        "$build/integration/msi/run_remove_install_keys.dll" run_remove_install_keys.dll
fi

mkdir -p "$out"
partial=$out/.$name.partial
cp "$package" "$partial"
mv -f "$partial" "$out/$name"
partial=''
digest=$(sha256sum "$out/$name" | cut -d' ' -f1)
if [ "$signing" = true ]; then
    what=$(printf '%s, ' "${verified[@]}")
    echo "release: signed and time-stamped: $out/$name (SHA-256 $digest);" \
        "verified signature and time stamp of ${#verified[@]} files: ${what%, }"
else
    echo "release: UNSIGNED (no key given): $out/$name (SHA-256 $digest); verified its checksums and file list, no signatures"
fi
