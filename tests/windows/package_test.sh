#!/usr/bin/env bash
# The Windows installer as an office uses it, under wine on an X server of
# its own: package_test.sh INSTALLER QT_PREFIX BUILD_FOLDER
#
# 1. installs silently into the default folder, "C:\Program Files\Reportes
#    SISMED", of a fresh wine prefix (nothing of the build's DLLs on its
#    path), and checks the files, the start-menu entries and the uninstall
#    key;
# 2. with the suite's installation directory in the registry (a folder with
#    a blank and an accent, holding SERVIDORES.cfg), starts the installed
#    window as its shortcut does, with the program folder as the current
#    folder, and again from another drive; each time waits until the window
#    is up, takes a screenshot (BUILD_FOLDER/test-output/ventana-*.png), and
#    closes it with Esc, which must end the program with 0;
# 3. exports with sismed-export.exe from there, through a private Firebird
#    server on the loopback (scripts/fbserver) with the client the package
#    ships, into a folder on drive C, and checks both files: the checker of
#    the installed program finds them correct, and they are the bytes the
#    Linux sismed-export of the README test command's build writes from
#    the same database, when that build has one;
# 4. uninstalls silently, and checks that the program folder, the
#    start-menu entries and the uninstall key are gone;
# 5. does it all again in a folder chosen with /D= that has blanks and
#    accents ("C:\Programas Ñandú\Reportes SISMED"), where Qt must still find
#    its plug-ins and Spanish texts.
set -euo pipefail
installer=$(realpath "$1")
qt=$(realpath "$2")
build=$(realpath "$3")
root=$(cd "$(dirname "$0")/../.." && pwd)
output=$build/test-output
mkdir -p "$output"
prefix=$build/package-wineprefix
rm -rf "$prefix"

fail() {
  echo "package test: $*" >&2
  exit 1
}

# shellcheck source=scripts/wine-session
. "$root/scripts/wine-session"
wine_session_start "$prefix" "$qt"
# The installed programs must find everything in their own folder.
unset WINEPATH
run() { "$root/scripts/wine-run" "$prefix" "$@"; }

drive_c=$prefix/drive_c
menu_dir="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Reportes SISMED"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ReportesSISMED'
version=$(sed -n 's/^project(ReportesSISMED VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

# unix_path WINDOWS_PATH: where a path on drive C of the prefix is here.
unix_path() {
  local rest=${1#C:\\}
  echo "$drive_c/${rest//\\//}"
}

# install [FOLDER]: the silent install, into FOLDER when given. Through
# cmd.exe: NSIS takes /D= only as the command line's last, unquoted
# argument, and wine would quote an argument with blanks.
install() {
  if [ -n "${1:-}" ]; then
    cp "$installer" "$drive_c/instalador.exe"
    run cmd /c "C:\\instalador.exe /S /D=$1" </dev/null >/dev/null 2>&1 || fail "the installer failed"
    rm -f "$drive_c/instalador.exe"
  else
    run "$installer" /S </dev/null >/dev/null 2>&1 || fail "the installer failed"
  fi
}

# check_installed FOLDER
check_installed() {
  local dir
  dir=$(unix_path "$1")
  for file in reportes-sismed.exe sismed-export.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
    platforms/qwindows.dll styles/qwindowsvistastyle.dll translations/qtbase_es.qm \
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll licencias/LGPL-3.txt \
    fbclient.dll zlib1.dll licencias/Firebird-IDPLicense.txt licencias/zlib-copyright.txt \
    licencias/libtommath-copyright.txt Desinstalar.exe; do
    [ -f "$dir/$file" ] || fail "not installed in $1: $file"
  done
  [ -f "$menu_dir/Reportes SISMED.lnk" ] || fail "no start-menu entry"
  # Exported as a .reg file (UTF-16, backslashes doubled): the console's
  # code page would garble an accented folder in "reg query".
  rm -f "$drive_c/clave.reg"
  run reg export "$uninstall_key" 'C:\clave.reg' /reg:64 /y >/dev/null 2>&1 || fail "no uninstall key"
  iconv -f UTF-16 -t UTF-8 "$drive_c/clave.reg" |
    grep -qF "\"InstallLocation\"=\"${1//\\/\\\\}\"" || fail "the uninstall key does not name $1"
  rm -f "$drive_c/clave.reg"
}

# uninstall FOLDER: the uninstaller copies itself away, starts the copy and
# returns at once; the copy removes the uninstall key last.
uninstall() {
  local dir
  dir=$(unix_path "$1")
  run "$1\\Desinstalar.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed"
  for _ in $(seq 120); do
    run reg query "$uninstall_key" /reg:64 >/dev/null 2>&1 || break
    sleep 0.5
  done
  if run reg query "$uninstall_key" /reg:64 >/dev/null 2>&1; then
    fail "uninstall key left behind"
  fi
  [ ! -e "$dir" ] || fail "left behind: $(find "$dir" | head -n5)"
  [ ! -e "$menu_dir" ] || fail "start-menu entries left behind"
}

# 1. Install.
default_folder='C:\Program Files\Reportes SISMED'
install
check_installed "$default_folder"

# 2. The suite's installation directory, then the window from its folder.
suite="$drive_c/Varquel Bogotá"
mkdir -p "$suite"
printf 'c:\\varquel\r\nservidor:c:\\varquel\r\n' >"$suite/SERVIDORES.cfg"
run reg add 'HKLM\Software\QMX\Varquel2018' /v Directorio /t REG_SZ \
  /d 'C:\Varquel Bogotá' /reg:32 /f >/dev/null 2>&1 || fail "cannot write the registry"

# window_opens_and_closes PROGRAM_FOLDER FOLDER SCREENSHOT: starts the
# window installed in PROGRAM_FOLDER with FOLDER as its current folder,
# waits until it is up with no box in front of it, takes the screenshot, and
# closes it with Esc, which must end the program with 0.
window_opens_and_closes() {
  local program=$1 folder=$2 shot=$output/$3 window= window_pid status=
  (cd "$folder" && exec "$root/scripts/wine-run" "$prefix" \
    "$program\\reportes-sismed.exe" </dev/null >"$output/ventana.log" 2>&1) &
  window_pid=$!
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --name '^Reportes SISMED$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$window_pid" 2>/dev/null || fail "the window program ended before its window showed"
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window within 60 seconds (started in $folder)"
  sleep 2 # drawn
  import -window root "$shot"
  # The program's boxes carry its executable's name as their title: none
  # may stand in front of the window (the registry's message, a missing file).
  if xdotool search --onlyvisible --name '^reportes-sismed$' >/dev/null 2>&1; then
    fail "a box showed at start-up in $folder (see $shot)"
  fi
  echo "package test: window up from $folder, screenshot in $shot"
  # No window manager runs on this X server: the window is given the focus
  # directly.
  xdotool windowfocus --sync "$window" key Escape
  for _ in $(seq 300); do
    if ! kill -0 "$window_pid" 2>/dev/null; then
      wait "$window_pid" && status=0 || status=$?
      break
    fi
    sleep 0.1
  done
  [ -n "$status" ] || fail "Esc did not close the window within 30 seconds"
  [ "$status" -eq 0 ] || fail "the window program ended with $status"
}
# As the start-menu entry starts it, then from a command prompt on another
# drive (Z:, the build machine's root).
window_opens_and_closes "$default_folder" "$(unix_path "$default_folder")" ventana-instalada.png
window_opens_and_closes "$default_folder" / ventana-instalada-otra-unidad.png

# 3. The exporter from the same folder, through a private server: the demo
# company (scripts/make-demo), built with the embedded engine before the
# server opens it.
(cd "$(unix_path "$default_folder")" &&
  "$root/scripts/wine-run" "$prefix" "$default_folder\\sismed-export.exe" --version </dev/null) |
  grep -q "$version" || fail "sismed-export.exe --version from the program folder"
server_state=$build/package-fbserver
rm -rf "$server_state"
"$root/scripts/make-demo" "$server_state/srv" || fail "building the demo company failed"
port=
for candidate in $(seq $((30000 + $$ % 20000)) $((30019 + $$ % 20000))); do
  if "$root/scripts/fbserver" start "$server_state/server" "$candidate" 2>/dev/null; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || fail "no private Firebird server could be started"
trap '"$root/scripts/fbserver" kill "$server_state/server"; wine_session_end' EXIT
out="$drive_c/SISMED Bogotá"
mkdir -p "$out"
export_args=(--server "localhost/$port:$server_state/srv" --company 01 --user SISMED --year 2024 --from 1)
(cd "$(unix_path "$default_folder")" &&
  SISMED_PASSWORD=clave "$root/scripts/wine-run" "$prefix" "$default_folder\\sismed-export.exe" \
    "${export_args[@]}" --out 'C:\SISMED Bogotá' </dev/null >"$output/exportacion.log" 2>&1) ||
  fail "sismed-export.exe from the program folder did not export (see $output/exportacion.log)"
sales=MED113MVEN20240331NI000800123456.txt
purchases=MED114MCOM20240331NI000800123456.txt
[ -f "$out/$sales" ] && [ -f "$out/$purchases" ] || fail "no files from sismed-export.exe in $out"
"$root/scripts/wine-run" "$prefix" "$default_folder\\sismed-export.exe" --check \
  "C:\\SISMED Bogotá\\$sales" "C:\\SISMED Bogotá\\$purchases" </dev/null >"$output/comprobacion.log" 2>&1 ||
  fail "the installed checker does not pass the files (see $output/comprobacion.log)"
linux_export=$root/build/src/cli/sismed-export
if [ -x "$linux_export" ]; then
  mkdir -p "$server_state/linux"
  SISMED_PASSWORD=clave "$linux_export" "${export_args[@]}" --out "$server_state/linux" >/dev/null ||
    fail "the Linux sismed-export did not export"
  cmp "$out/$sales" "$server_state/linux/$sales" && cmp "$out/$purchases" "$server_state/linux/$purchases" ||
    fail "the installed program's files differ from the Linux program's"
fi
"$root/scripts/fbserver" kill "$server_state/server"
trap wine_session_end EXIT
rm -rf "$out" "$server_state"
echo "package test: exported through the server from the installed folder"

# 4. Uninstall.
uninstall "$default_folder"

# 5. A folder of the operator's choice.
chosen_folder='C:\Programas Ñandú\Reportes SISMED'
install "$chosen_folder"
check_installed "$chosen_folder"
window_opens_and_closes "$chosen_folder" "$(unix_path "$chosen_folder")" ventana-instalada-carpeta-elegida.png
uninstall "$chosen_folder"
rmdir "$(unix_path 'C:\Programas Ñandú')" # the installer made only the last folder its own
echo "package test: installed, started, closed, exported, uninstalled (default and chosen folder)"
