#!/bin/sh
# The manual page of sismed-export, and the exit codes of the command
# line's guide, against the program's own --help, so that none drifts from
# the others:
#   man_options_test.sh SISMED_EXPORT MANUAL_PAGE [GUIDE]
# Every option --help names is in the manual page and every option of the
# manual page is in --help; both list the same exit codes and give the same
# rule for the exit code of a run of several companies. The guide
# (docs/command-line.md), when given, lists the same exit codes in the table
# of its section "Exit codes".
set -eu
program=$1
page=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/sismed-man.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$program" --help >"$work/help"
# roff writes a minus sign as "\-".
sed 's/\\-/-/g' "$page" >"$work/page"

options() { grep -o -- '--[a-z][a-z-]*' "$1" | sort -u; }
options "$work/help" >"$work/help.options"
options "$work/page" >"$work/page.options"
status=0
if ! diff -u "$work/help.options" "$work/page.options" >"$work/options.diff"; then
  echo "man_options_test: the options differ (- only in --help, + only in the manual page):" >&2
  cat "$work/options.diff" >&2
  status=1
fi

# --help: the lines "  N  text" after "Códigos de salida:". The manual page:
# the ".B N" lines that follow ".TP" in ESTADO DE SALIDA.
sed -n '/^Códigos de salida:/,$p' "$work/help" | sed -n 's/^  \([0-9][0-9]*\)  .*/\1/p' >"$work/help.codes"
sed -n '/^\.SH ESTADO DE SALIDA/,/^\.SH [^E]/p' "$work/page" |
  awk 'previous == ".TP" && $1 == ".B" { print $2 } { previous = $0 }' >"$work/page.codes"
if [ ! -s "$work/help.codes" ] || ! diff -u "$work/help.codes" "$work/page.codes" >"$work/codes.diff"; then
  echo "man_options_test: the exit codes differ (- only in --help, + only in the manual page):" >&2
  cat "$work/codes.diff" >&2 2>/dev/null || true
  status=1
fi
if [ $# -ge 3 ]; then
  sed -n '/^### Exit codes/,/^#/p' "$3" | sed -n 's/^| \([0-9][0-9]*\) |.*/\1/p' >"$work/guide.codes"
  if ! diff -u "$work/help.codes" "$work/guide.codes" >"$work/guide.diff"; then
    echo "man_options_test: the exit codes differ (- only in --help, + only in the guide):" >&2
    cat "$work/guide.diff" >&2
    status=1
  fi
fi
# The exit code of a run of several companies: the same words in both (the
# paragraph that starts "Con varias compañías, cada una", its lines joined).
sed -n '/^Con varias compañías, cada una/,$p' "$work/help" | tr '\n' ' ' | tr -s ' ' >"$work/help.rule"
sed -n '/^Con varias compañías, cada una/,/^\./p' "$work/page" | grep -v '^\.' | tr '\n' ' ' | tr -s ' ' >"$work/page.rule"
if [ ! -s "$work/help.rule" ] || ! cmp -s "$work/help.rule" "$work/page.rule"; then
  echo "man_options_test: the exit code of several companies differs:" >&2
  printf '  --help: %s\n  page:   %s\n' "$(cat "$work/help.rule")" "$(cat "$work/page.rule")" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "man_options_test: $(wc -l <"$work/help.options") options and $(wc -l <"$work/help.codes") exit codes agree"
exit "$status"
