#!/usr/bin/env bash
# The Debian package as an office installs and uses it:
#   package_test.sh BUILD_FOLDER
# with the private test server's variables (SISMED_FB_HOST, SISMED_FB_PORT,
# SISMED_FB_USER, SISMED_FB_PASSWORD) in the environment.
#
# 1. builds the .deb with cpack from BUILD_FOLDER into a folder of its own;
# 2. checks its control part (dependencies, conffiles, maintainer scripts and
#    their modes) and its files with their modes and owners;
# 3. desktop-file-validate on the menu entry, lintian on the package (no
#    error or warning; the info tags that remain are explained in
#    packaging/CMakeLists.txt);
# 4. unpacks it (dpkg-deb -x) into a throw-away root and runs postinst
#    configure there with DPKG_ROOT pointing at it, twice, and postrm. The
#    group the package makes is the system's own business (adduser works on
#    /etc/group only): getent, addgroup and chown are stand-ins here that
#    keep the group in the throw-away root's etc/group, with a number no
#    group of this machine has, and give it to the directory for real;
# 5. points the unpacked template at that directory and runs the unpacked
#    sismed-export through the test server on the demo company
#    (scripts/make-demo), with XDG_CONFIG_DIRS at the unpacked etc/xdg, as
#    an office's users do: as root this runs as nobody outside the group
#    (refused: nothing written), as nobody in the group and as a second
#    user in the group (the files appear in the installation directory,
#    with its group, and the second user replaces the first one's); not as
#    root, as the user running the test, and says that the other users were
#    not tried.
set -euo pipefail
build=$(cd "$1" && pwd)
root_src=$(cd "$(dirname "$0")/../.." && pwd)

fail() {
  echo "package test: $*" >&2
  exit 1
}

for tool in cpack dpkg-deb lintian desktop-file-validate; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps installs it)"
done
[ -n "${SISMED_FB_PORT:-}" ] || fail "no test server (SISMED_FB_PORT); run through CTest"

work=$(mktemp -d "${TMPDIR:-/tmp}/sismed-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Other users must reach the unpacked programs and the installation
# directory below.
chmod 0755 "$work"

# ---- 1. the package ---------------------------------------------------------
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
version=$(sed -n 's/^project(ReportesSISMED VERSION \([0-9.]*\).*/\1/p' "$root_src/CMakeLists.txt")
deb="$work/cpack/reportes-sismed_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb"

# ---- 2. control part and contents -------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = reportes-sismed ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), not $version"
depends=$(field Depends)
for dep in adduser libfbclient2 firebird3.0-server-core qt6-translations-l10n libc6 libqt6widgets6; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done

mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/xdg/QMX/Varquel2018.conf ] ||
  fail "conffiles: $(cat "$work/control/conffiles")"
for script in postinst postrm; do
  [ "$(stat -c %a "$work/control/$script")" = 755 ] || fail "$script is not 0755"
  sh -n "$work/control/$script" || fail "$script: syntax"
  head -n1 "$work/control/$script" | grep -qx '#!/bin/sh' || fail "$script: not a /bin/sh script"
  grep -qx 'set -e' "$work/control/$script" || fail "$script: no set -e"
done
for none in preinst prerm; do
  [ ! -e "$work/control/$none" ] || fail "unexpected $none"
done

# Every file with its mode and owner, as "MODE OWNER PATH".
dpkg-deb -c "$deb" | awk '{ sub(/^\.\//, "", $6); print $1, $2, $6 }' >"$work/contents"
expect() { # MODE PATH
  grep -qxF -e "$1 root/root $2" "$work/contents" ||
    fail "not in the package as $1 root/root: $2 ($(grep -F " $2" "$work/contents" || echo absent))"
}
doc=usr/share/doc/reportes-sismed
expect -rwxr-xr-x usr/bin/reportes-sismed
expect -rwxr-xr-x usr/bin/sismed-export
expect -rw-r--r-- etc/xdg/QMX/Varquel2018.conf
expect -rw-r--r-- usr/share/applications/reportes-sismed.desktop
expect -rw-r--r-- usr/share/icons/hicolor/scalable/apps/reportes-sismed.svg
expect -rw-r--r-- usr/share/man/man1/sismed-export.1.gz
expect -rw-r--r-- usr/share/man/man1/reportes-sismed.1.gz
expect -rw-r--r-- usr/share/reportes-sismed/SERVIDORES.cfg
for file in LEEME copyright changelog.gz command-line.md examples/SERVIDORES.cfg; do
  expect -rw-r--r-- "$doc/$file"
done
# The installation directory is postinst's (its group and mode are not
# dpkg's to reset on an upgrade); nothing goes to /srv, /opt or /usr/local.
! grep -E ' (var/lib/reportes-sismed|srv|opt|usr/local)(/|$)' "$work/contents" ||
  fail "files where the package must not put them"
! grep -v ' root/root ' "$work/contents" || fail "files not owned by root"

# ---- 3. desktop-file-validate, lintian --------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/reportes-sismed.desktop" ||
  fail "desktop-file-validate rejects the menu entry"
grep -qx 'Exec=reportes-sismed' "$root/usr/share/applications/reportes-sismed.desktop" ||
  fail "the menu entry does not start reportes-sismed"
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian finds errors or warnings"; }
! grep -E '^[EW]: ' "$work/lintian.log" || fail "lintian finds errors or warnings"
zcat "$root/$doc/changelog.gz" | head -n1 | grep -q "^reportes-sismed ($version) " ||
  fail "the changelog's last entry is not version $version"
cmp "$root/$doc/examples/SERVIDORES.cfg" "$root/usr/share/reportes-sismed/SERVIDORES.cfg" ||
  fail "the two copies of the example SERVIDORES.cfg differ"
# Every entry ends with its line end: one LF-ended line, server notation.
[ "$(tail -c1 "$root/usr/share/reportes-sismed/SERVIDORES.cfg" | od -An -c | tr -d ' ')" = '\n' ] ||
  fail "the example SERVIDORES.cfg does not end with LF"
grep -qxE '[a-z0-9.-]+(/[0-9]+)?:/[^[:space:]]*[^/]' "$root/usr/share/reportes-sismed/SERVIDORES.cfg" ||
  fail "the example entry is not server:folder"
for program in reportes-sismed sismed-export; do
  ! ldd "$root/usr/bin/$program" | grep 'not found' || fail "$program: libraries missing"
done
"$root/usr/bin/sismed-export" --version | grep -qF "$version" || fail "sismed-export --version"

# ---- 4. maintainer scripts on a throw-away root -----------------------------
stubs=$work/stubs
log=$work/scripts.log
mkdir -p "$stubs" "$root/etc" "$root/var/lib"
: >"$root/etc/group"
: >"$log"
gid=
for candidate in $(seq 64100 64199); do
  if ! getent group "$candidate" >/dev/null; then
    gid=$candidate
    break
  fi
done
[ -n "$gid" ] || fail "no free group number"
cat >"$stubs/getent" <<EOF
#!/bin/sh
# getent group NAME, on the throw-away root's etc/group
[ "\$1" = group ] || exit 2
grep -q "^\$2:" "$root/etc/group" || exit 2
grep "^\$2:" "$root/etc/group"
EOF
cat >"$stubs/addgroup" <<EOF
#!/bin/sh
echo "addgroup \$*" >>"$log"
for name; do :; done
echo "\$name:x:$gid:" >>"$root/etc/group"
EOF
cat >"$stubs/chown" <<EOF
#!/bin/sh
# chown root:NAME PATH, NAME from the throw-away root's etc/group
echo "chown \$*" >>"$log"
group=\$(grep "^\${1#*:}:" "$root/etc/group" | cut -d: -f3)
[ -n "\$group" ] || { echo "chown: invalid group: \$1" >&2; exit 1; }
if [ "\$(id -u)" -eq 0 ]; then
  exec /bin/chown "0:\$group" "\$2"
fi
EOF
chmod 0755 "$stubs"/*
maintainer() { # SCRIPT ARGUMENTS...
  local script=$1
  shift
  DPKG_ROOT=$root PATH="$stubs:$PATH" sh "$work/control/$script" "$@"
}
dir=$root/var/lib/reportes-sismed

maintainer postinst configure || fail "postinst configure failed"
[ -d "$dir" ] || fail "postinst made no installation directory"
[ "$(stat -c %a "$dir")" = 2775 ] || fail "installation directory mode $(stat -c %a "$dir"), not 2775"
[ "$(grep -c '^addgroup --system' "$log")" = 1 ] || fail "addgroup: $(cat "$log")"
grep -qx "addgroup --system --quiet sismed" "$log" || fail "not the system group sismed: $(cat "$log")"
grep -qx "chown root:sismed $dir" "$log" || fail "the directory not given to root:sismed: $(cat "$log")"
cmp "$dir/SERVIDORES.cfg" "$root/usr/share/reportes-sismed/SERVIDORES.cfg" ||
  fail "SERVIDORES.cfg is not the example"
[ "$(stat -c %a "$dir/SERVIDORES.cfg")" = 644 ] || fail "SERVIDORES.cfg mode $(stat -c %a "$dir/SERVIDORES.cfg")"
if [ "$(id -u)" -eq 0 ]; then
  [ "$(stat -c %u:%g "$dir")" = "0:$gid" ] || fail "installation directory owned by $(stat -c %u:%g "$dir")"
fi

# The administrator's SERVIDORES.cfg (through the test server, as an
# office's points at its own) and mode stay through another configure (an
# upgrade, a reconfigure); the group is not made twice.
entry="$SISMED_FB_HOST/$SISMED_FB_PORT:$build/tests/packaging/demo"
printf '%s\n' "$entry" >"$dir/SERVIDORES.cfg"
chmod 2770 "$dir"
maintainer postinst configure 1.0.0 || fail "a second postinst configure failed"
[ "$(cat "$dir/SERVIDORES.cfg")" = "$entry" ] || fail "postinst replaced the administrator's SERVIDORES.cfg"
[ "$(stat -c %a "$dir")" = 2770 ] || fail "postinst changed the administrator's mode"
[ "$(grep -c '^addgroup' "$log")" = 1 ] || fail "the group was made again: $(cat "$log")"
chmod 2775 "$dir"
for argument in abort-upgrade abort-remove abort-deconfigure; do
  maintainer postinst "$argument" || fail "postinst $argument failed"
done
! maintainer postinst nonsense 2>/dev/null || fail "postinst took an unknown argument"
# A link in SERVIDORES.cfg's place is the administrator's too.
mkdir "$work/linked"
mv "$dir/SERVIDORES.cfg" "$work/linked/SERVIDORES.cfg"
ln -s "$work/linked/SERVIDORES.cfg" "$dir/SERVIDORES.cfg"
rm "$work/linked/SERVIDORES.cfg"
maintainer postinst configure 1.0.0 || fail "postinst configure with a dangling link failed"
[ -L "$dir/SERVIDORES.cfg" ] && [ ! -e "$work/linked/SERVIDORES.cfg" ] ||
  fail "postinst wrote through or over a link"
rm "$dir/SERVIDORES.cfg"
printf '%s\n' "$entry" >"$dir/SERVIDORES.cfg"

# ---- 5. an export from the unpacked package ---------------------------------
conf=$root/etc/xdg/QMX/Varquel2018.conf
grep -qx 'Directorio=/var/lib/reportes-sismed' "$conf" || fail "the template names another directory"
sed -i "s|^Directorio=.*|Directorio=$dir|" "$conf"
"$root_src/scripts/make-demo" "$build/tests/packaging/demo" >/dev/null 2>&1 ||
  fail "building the demo company failed"
export XDG_CONFIG_DIRS=$root/etc/xdg
export SISMED_PASSWORD=$SISMED_FB_PASSWORD
exporter=$root/usr/bin/sismed-export
sales=MED113MVEN20240331NI000800123456.txt
purchases=MED114MCOM20240331NI000800123456.txt
run_export() { # [setpriv options...]: exit code, output in $work/export.*
  local status=0
  if [ $# -gt 0 ]; then
    setpriv "$@" -- "$exporter" --company 01 --user "$SISMED_FB_USER" --year 2024 --from 1 \
      >"$work/export.out" 2>"$work/export.err" </dev/null || status=$?
  else
    "$exporter" --company 01 --user "$SISMED_FB_USER" --year 2024 --from 1 \
      >"$work/export.out" 2>"$work/export.err" </dev/null || status=$?
  fi
  echo "$status"
}
expect_files() { # OWNER_UID
  [ -f "$dir/$sales" ] && [ -f "$dir/$purchases" ] || fail "no files in $dir: $(ls -A "$dir")"
  [ "$(cut -f1 "$work/export.out")" = "$dir/$sales"$'\n'"$dir/$purchases" ] ||
    fail "stdout does not list both files: $(cat "$work/export.out")"
  if [ "$(id -u)" -eq 0 ]; then
    for file in "$dir/$sales" "$dir/$purchases"; do
      [ "$(stat -c %g "$file")" = "$gid" ] || fail "$file does not keep the directory's group"
      [ "$(stat -c %u "$file")" = "$1" ] || fail "$file is not the exporting user's"
    done
  fi
  "$exporter" --check "$dir/$sales" "$dir/$purchases" >/dev/null || fail "--check on the exported files"
}

# The missing settings file, as an office without the template sees it.
status=0
XDG_CONFIG_DIRS=$work/nada "$exporter" --company 01 --user x >/dev/null 2>"$work/missing.err" || status=$?
[ "$status" = 4 ] || fail "without settings: exit $status"
grep -qF "sismed-export: No se encontró la Clave HKEY_LOCAL_MACHINE\\Software\\QMX\\Varquel2018\\Directorio" \
  "$work/missing.err" || fail "without settings: $(cat "$work/missing.err")"
grep -qF "del archivo $work/nada/QMX/Varquel2018.conf, que no existe." "$work/missing.err" ||
  fail "without settings, the file is not named: $(cat "$work/missing.err")"

if [ "$(id -u)" -eq 0 ]; then
  # nobody outside the group: refused, nothing written.
  status=$(run_export --reuid=65534 --regid=65534 --clear-groups)
  [ "$status" = 6 ] || fail "nobody outside the group: exit $status ($(cat "$work/export.err"))"
  grep -q 'Permission denied' "$work/export.err" ||
    fail "nobody outside the group, not refused for the permission: $(cat "$work/export.err")"
  [ ! -e "$dir/$sales" ] && [ ! -e "$dir/$purchases" ] || fail "written without the group"
  # nobody in the group.
  status=$(run_export --reuid=65534 --regid=65534 --groups="$gid")
  [ "$status" = 0 ] || fail "nobody in the group: exit $status ($(cat "$work/export.err"))"
  expect_files 65534
  # A second member replaces the first one's files.
  status=$(run_export --reuid=64999 --regid=64999 --groups="$gid")
  [ "$status" = 0 ] || fail "a second member: exit $status ($(cat "$work/export.err"))"
  expect_files 64999
  echo "package test: exported as two users of the group into $dir; refused outside it"
else
  status=$(run_export)
  [ "$status" = 0 ] || fail "export: exit $status ($(cat "$work/export.err"))"
  expect_files "$(id -u)"
  echo "package test: exported as $(id -un) only (not root: other users not tried)"
fi

# ---- purge: the office's files stay -----------------------------------------
maintainer postrm remove || fail "postrm remove failed"
maintainer postrm purge || fail "postrm purge failed"
[ -f "$dir/$sales" ] && [ -f "$dir/SERVIDORES.cfg" ] || fail "purge removed the office's files"
find "$dir" -mindepth 1 -delete
maintainer postrm purge || fail "postrm purge of an empty directory failed"
[ ! -e "$dir" ] || fail "purge left the empty installation directory"
maintainer postrm purge || fail "postrm purge without the directory failed"
! maintainer postrm nonsense 2>/dev/null || fail "postrm took an unknown argument"
echo "package test: $(basename "$deb") built, checked, configured, exported and purged"
