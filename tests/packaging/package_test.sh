#!/usr/bin/env bash
# The Debian package as an office installs and uses it:
#   package_test.sh BUILD_FOLDER
# with the private test server's variables (SISMED_FB_HOST, SISMED_FB_PORT,
# SISMED_FB_USER, SISMED_FB_PASSWORD) in the environment.
#
# 1. builds the .deb with cpack from BUILD_FOLDER into a folder of its own;
# 2. checks its control part (dependencies, conffiles, maintainer scripts and
#    their modes) and its files with their modes and owners;
# 3. installs it with dpkg into a throw-away root (dpkg --root with
#    --force-script-chrootless: the maintainer scripts run with DPKG_ROOT
#    naming it), first with a dangling link where the installation directory
#    goes (refused, named, configured once it is gone), then a file and a
#    link to a folder there; the group goes into the throw-away root's
#    etc/group (this machine's group tools are stand-ins that record a call,
#    and its group files must not change) and the directory gets its number;
#    desktop-file-validate on the menu entry, lintian on the package (no
#    error or warning; the info tags that remain are explained in
#    packaging/CMakeLists.txt); a reinstallation keeps the administrator's
#    SERVIDORES.cfg and mode;
# 4. as root, a real member of the group plants links to a root-only file
#    and folder where postinst puts SERVIDORES.cfg, and swaps them while
#    postinst runs again and again: what they name stays as it was;
# 5. points the installed template at that directory and runs the installed
#    sismed-export through the test server on the demo company
#    (scripts/make-demo), with XDG_CONFIG_DIRS at the installed etc/xdg, as
#    an office's users do: as root this runs as nobody outside the group
#    (refused: nothing written), as nobody in the group and as a second
#    user in the group (the files appear in the installation directory,
#    with its group, and the second user replaces the first one's); not as
#    root, as the user running the test, and says that the other users were
#    not tried;
# 6. dpkg --remove and --purge keep the office's files and the group.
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
swapper=
# The member's link swapping below, if a check ends the test while it runs.
trap '[ -z "$swapper" ] || kill "$swapper" 2>/dev/null; rm -rf "$work"' EXIT
# Other users must reach the installed programs and the installation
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
expect -rw-r--r-- usr/share/lintian/overrides/reportes-sismed
for file in LEEME copyright changelog.gz command-line.md examples/SERVIDORES.cfg; do
  expect -rw-r--r-- "$doc/$file"
done
# The installation directory is postinst's (its group and mode are not
# dpkg's to reset on an upgrade); nothing goes to /srv, /opt or /usr/local.
! grep -E ' (var/lib/reportes-sismed|srv|opt|usr/local)(/|$)' "$work/contents" ||
  fail "files where the package must not put them"
! grep -v ' root/root ' "$work/contents" || fail "files not owned by root"

# ---- 3. installed by dpkg into a throw-away root -----------------------------
# dpkg --root with --force-script-chrootless runs the maintainer scripts
# here, with DPKG_ROOT naming the throw-away root, as for a system being
# built from outside. The tools that work on this machine's own group
# database are stand-ins that record a call (a fault: the group belongs in
# the target's etc/group), and this machine's group files are compared
# before and after.
root=$work/root
stubs=$work/stubs
dir=$root/var/lib/reportes-sismed
mkdir -p "$stubs" "$root/etc" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" \
  "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/etc/group"
: >"$work/wrong-system"
host_groups=$(cat /etc/group /etc/gshadow 2>/dev/null | sha256sum)
for tool in addgroup adduser getent; do
  cat >"$stubs/$tool" <<STUB
#!/bin/sh
echo "$tool \$* (DPKG_ROOT=\$DPKG_ROOT)" >>"$work/wrong-system"
exit 1
STUB
done
not_root=
if [ "$(id -u)" -ne 0 ]; then
  # Files cannot be given to root here: chown only records its call.
  not_root=--force-not-root
  cat >"$stubs/chown" <<STUB
#!/bin/sh
echo "chown \$*" >>"$work/chown.log"
STUB
fi
chmod 0755 "$stubs"/*
dpkg_root() { # dpkg ARGUMENTS... on the throw-away root, output in $work/dpkg.log
  PATH="$stubs:$PATH" dpkg --root="$root" --force-script-chrootless --force-depends \
    --log=/dev/null $not_root "$@" >"$work/dpkg.log" 2>&1
}
status_of() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Status}' reportes-sismed; }
maintainer() { # SCRIPT ARGUMENTS...: run directly, as dpkg runs it
  local script=$1
  shift
  DPKG_ROOT=$root PATH="$stubs:$PATH" sh "$work/control/$script" "$@"
}

# A dangling link where the directory goes: refused, naming it and what to
# do; the package is unpacked but not configured, and is configured once the
# link is gone.
mkdir -p "$root/var/lib"
ln -s "$work/gone" "$dir"
! dpkg_root -i "$deb" || fail "dpkg -i with a dangling link at the directory succeeded"
grep -qF "reportes-sismed: $dir es un enlace simbólico (a $work/gone), no la carpeta de instalación. Muévalo a otro lugar o bórrelo y vuelva a configurar el paquete: sudo dpkg --configure reportes-sismed." \
  "$work/dpkg.log" || fail "the dangling link is not named: $(cat "$work/dpkg.log")"
[ "$(status_of)" = "install ok half-configured" ] || fail "after the refusal: $(status_of)"
[ -L "$dir" ] && [ ! -e "$work/gone" ] || fail "postinst changed the link or made what it names"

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


# ---- 4. maintainer scripts on the throw-away root ---------------------------
rm "$dir"
dpkg_root --configure reportes-sismed ||
  { cat "$work/dpkg.log" >&2; fail "dpkg --configure after the link was removed failed"; }
[ "$(status_of)" = "install ok installed" ] || fail "after dpkg --configure: $(status_of)"
[ -d "$dir" ] && [ ! -L "$dir" ] || fail "postinst made no installation directory"
[ "$(stat -c %a "$dir")" = 2775 ] || fail "installation directory mode $(stat -c %a "$dir"), not 2775"
# The group in the target's etc/group, once; the directory with its number.
[ "$(grep -c '^sismed:' "$root/etc/group")" = 1 ] || fail "target's groups: $(cat "$root/etc/group")"
gid=$(grep '^sismed:' "$root/etc/group" | cut -d: -f3)
if [ "$(id -u)" -eq 0 ]; then
  [ "$(stat -c %u:%g "$dir")" = "0:$gid" ] || fail "installation directory owned by $(stat -c %u:%g "$dir"), not 0:$gid"
else
  grep -qx "chown 0:$gid $dir" "$work/chown.log" || fail "chown: $(cat "$work/chown.log")"
fi
server_list_is_the_example() {
  [ -f "$dir/SERVIDORES.cfg" ] && [ ! -L "$dir/SERVIDORES.cfg" ] ||
    fail "SERVIDORES.cfg is not a file: $(ls -la "$dir")"
  cmp -s "$dir/SERVIDORES.cfg" "$root/usr/share/reportes-sismed/SERVIDORES.cfg" ||
    fail "SERVIDORES.cfg is not the example"
  [ "$(stat -c %a:%h "$dir/SERVIDORES.cfg")" = 644:1 ] ||
    fail "SERVIDORES.cfg mode and links $(stat -c %a:%h "$dir/SERVIDORES.cfg")"
  if [ "$(id -u)" -eq 0 ]; then
    [ "$(stat -c %u "$dir/SERVIDORES.cfg")" = 0 ] || fail "SERVIDORES.cfg is not root's"
  fi
  # Nothing left beside the directory (the copy is made in /var/lib).
  [ "$(ls -A "$root/var/lib")" = "$(printf 'dpkg\nreportes-sismed')" ] ||
    fail "left in /var/lib: $(ls -A "$root/var/lib")"
}
server_list_is_the_example
# A copy that a run ended by SIGKILL left in /var/lib goes with the next one.
echo partial >"$root/var/lib/.reportes-sismed.SERVIDORES.cfg.Xy12Zq"
maintainer postinst configure 1.0.0 || fail "postinst configure with a copy left behind failed"
server_list_is_the_example

# The administrator's SERVIDORES.cfg (through the test server, as an
# office's points at its own) and mode stay through a reinstallation (the
# same path as an upgrade); the group is not made twice.
entry="$SISMED_FB_HOST/$SISMED_FB_PORT:$build/tests/packaging/demo"
printf '%s\n' "$entry" >"$dir/SERVIDORES.cfg"
chmod 2770 "$dir"
dpkg_root -i "$deb" || { cat "$work/dpkg.log" >&2; fail "a reinstallation failed"; }
[ "$(cat "$dir/SERVIDORES.cfg")" = "$entry" ] || fail "postinst replaced the administrator's SERVIDORES.cfg"
[ "$(stat -c %a "$dir")" = 2770 ] || fail "postinst changed the administrator's mode"
[ "$(grep -c '^sismed:' "$root/etc/group")" = 1 ] || fail "the group was made again: $(cat "$root/etc/group")"
chmod 2775 "$dir"
for argument in abort-upgrade abort-remove abort-deconfigure; do
  maintainer postinst "$argument" || fail "postinst $argument failed"
done
! maintainer postinst nonsense 2>/dev/null || fail "postinst took an unknown argument"
# A link in SERVIDORES.cfg's place is kept and not written through.
mv "$dir/SERVIDORES.cfg" "$work/servers.admin"
ln -s "$work/linked/SERVIDORES.cfg" "$dir/SERVIDORES.cfg"
maintainer postinst configure 1.0.0 || fail "postinst configure with a dangling SERVIDORES.cfg failed"
[ -L "$dir/SERVIDORES.cfg" ] && [ ! -e "$work/linked" ] || fail "postinst wrote through or over a link"
rm "$dir/SERVIDORES.cfg"

# Anything else at the directory's name (a file, a link to a folder):
# refused, left as it is, and configured once it is gone.
mv "$dir" "$work/dir.aside"
mkdir "$work/elsewhere"
for odd in file link-to-folder; do
  case $odd in
  file) echo notas >"$dir" ;;
  link-to-folder) ln -s "$work/elsewhere" "$dir" ;;
  esac
  ! dpkg_root -i "$deb" || fail "$odd at the directory: dpkg -i succeeded"
  grep -qF "reportes-sismed: $dir " "$work/dpkg.log" && grep -qF "vuelva a configurar el paquete" "$work/dpkg.log" ||
    fail "$odd at the directory is not named: $(cat "$work/dpkg.log")"
  [ "$(status_of)" = "install ok half-configured" ] || fail "$odd: after the refusal: $(status_of)"
  [ -z "$(ls -A "$work/elsewhere")" ] || fail "$odd: postinst wrote through the link"
  case $odd in
  file) [ "$(cat "$dir")" = notas ] || fail "postinst changed the file at the directory's name" ;;
  link-to-folder) [ "$(readlink "$dir")" = "$work/elsewhere" ] || fail "postinst changed the link" ;;
  esac
  rm "$dir"
  dpkg_root --configure reportes-sismed || { cat "$work/dpkg.log" >&2; fail "$odd: dpkg --configure after it was removed"; }
  [ -d "$dir" ] && [ ! -L "$dir" ] || fail "$odd: no directory after dpkg --configure"
  rm -r "$dir"
done
mv "$work/dir.aside" "$dir"

[ ! -s "$work/wrong-system" ] || fail "this machine's group tools were used: $(cat "$work/wrong-system")"
[ "$(cat /etc/group /etc/gshadow 2>/dev/null | sha256sum)" = "$host_groups" ] ||
  fail "this machine's group files changed"

# A member of the group, who may remove, rename and create names in the
# directory, plants links to a root-only file and a root-only folder where
# postinst puts the server list, and swaps them while it runs: what they
# name stays as it was, in content and mode.
if [ "$(id -u)" -eq 0 ]; then
  secret=$root/etc/shadow
  printf 'root:$y$j9T$no.es.para.nadie:19700:0:99999:7:::\n' >"$secret"
  chmod 0600 "$secret"
  mkdir -m 0700 "$root/root"
  untouched() { # WHEN
    [ "$(cat "$secret")" = 'root:$y$j9T$no.es.para.nadie:19700:0:99999:7:::' ] ||
      fail "$1: the root-only file was written"
    [ "$(stat -c %a:%u "$secret")" = 600:0 ] || fail "$1: the root-only file is now $(stat -c %a:%u "$secret")"
    [ "$(stat -c %a:%u "$root/root")" = 700:0 ] && [ -z "$(ls -A "$root/root")" ] ||
      fail "$1: the root-only folder changed: $(ls -la "$root/root")"
  }
  member() { setpriv --reuid=64998 --regid=64998 --groups="$gid" -- "$@"; }
  mv "$work/servers.admin" "$dir/SERVIDORES.cfg"
  chown 0:0 "$dir/SERVIDORES.cfg"
  # Root's SERVIDORES.cfg removed, the name of the old script's copy
  # planted: the example goes in place, nothing is followed.
  member sh -c 'rm "$1/SERVIDORES.cfg" && ln -s "$2" "$1/SERVIDORES.cfg.nuevo"' sh "$dir" "$secret" ||
    fail "the member could not plant the link"
  dpkg_root -i "$deb" || { cat "$work/dpkg.log" >&2; fail "reinstallation with a planted link failed"; }
  untouched "a planted SERVIDORES.cfg.nuevo"
  server_list_is_the_example
  # SERVIDORES.cfg itself a link to the root-only file, then to the folder.
  for planted in "$secret" "$root/root"; do
    member sh -c 'rm -f "$1/SERVIDORES.cfg" && ln -s "$2" "$1/SERVIDORES.cfg"' sh "$dir" "$planted"
    maintainer postinst configure 1.0.0 || fail "postinst configure with SERVIDORES.cfg -> $planted"
    untouched "SERVIDORES.cfg -> $planted"
    [ "$(readlink "$dir/SERVIDORES.cfg")" = "$planted" ] || fail "the member's link was replaced"
  done
  # The swap: every name in the directory that is not a link becomes one,
  # the links come and go, while postinst runs again and again.
  # setpriv itself in the background, so that $! is the loop's own process.
  setpriv --reuid=64998 --regid=64998 --groups="$gid" -- sh -c '
    while [ ! -e "$4" ]; do
      for name in "$1"/SERVIDORES.cfg*; do
        [ -e "$name" ] && [ ! -L "$name" ] && { rm -f "$name"; ln -s "$2" "$name"; }
      done
      rm -f "$1/SERVIDORES.cfg"
      ln -s "$2" "$1/SERVIDORES.cfg.nuevo" 2>/dev/null
      ln -s "$3" "$1/SERVIDORES.cfg" 2>/dev/null
      rm -f "$1/SERVIDORES.cfg" "$1/SERVIDORES.cfg.nuevo"
    done' sh "$dir" "$secret" "$root/root" "$work/stop-swapping" &
  swapper=$!
  for _ in $(seq 40); do
    maintainer postinst configure 1.0.0 || fail "postinst configure while a member swaps links"
  done
  touch "$work/stop-swapping"
  wait "$swapper" || true
  swapper=
  untouched "links swapped during postinst"
  rm -f "$dir"/SERVIDORES.cfg*
  maintainer postinst configure 1.0.0 || fail "postinst configure after the swap"
  server_list_is_the_example
  echo "package test: planted and swapped links as a member of the group; nothing followed"
else
  mv "$work/servers.admin" "$dir/SERVIDORES.cfg"
  echo "package test: not root, links as a member of the group not tried"
fi
printf '%s\n' "$entry" >"$dir/SERVIDORES.cfg"

# ---- 5. an export from the installed package -------------------------------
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

# ---- remove and purge: the office's files stay ------------------------------
conf=$root/etc/xdg/QMX/Varquel2018.conf
dpkg_root --remove reportes-sismed || { cat "$work/dpkg.log" >&2; fail "dpkg --remove failed"; }
[ -f "$conf" ] && [ -f "$dir/$sales" ] && [ -f "$dir/SERVIDORES.cfg" ] || fail "remove took the settings or the office's files"
dpkg_root --purge reportes-sismed || { cat "$work/dpkg.log" >&2; fail "dpkg --purge failed"; }
[ ! -e "$conf" ] || fail "purge kept the settings file"
[ -f "$dir/$sales" ] && [ -f "$dir/SERVIDORES.cfg" ] || fail "purge removed the office's files"
grep -q '^sismed:' "$root/etc/group" || fail "purge removed the group"
find "$dir" -mindepth 1 -delete
maintainer postrm purge || fail "postrm purge of an empty directory failed"
[ ! -e "$dir" ] || fail "purge left the empty installation directory"
maintainer postrm purge || fail "postrm purge without the directory failed"
! maintainer postrm nonsense 2>/dev/null || fail "postrm took an unknown argument"
echo "package test: $(basename "$deb") built, checked, installed, configured, exported and purged"
