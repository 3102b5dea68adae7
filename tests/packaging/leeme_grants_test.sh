#!/usr/bin/env bash
# The LEEME's read-only Firebird user, as pasted: on the demo company with
# every grant to PUBLIC taken away (as in a database that grants nothing to
# everyone), the user SISMED cannot export; after the LEEME's GRANT lines
# it can, and still cannot read the invoices by itself.
#   leeme_grants_test.sh SISMED_EXPORT LEEME WORK_FOLDER
# The embedded engine, as SYSDBA for the grants and as SISMED for the
# export (the embedded engine checks a user's grants, not its password).
set -euo pipefail
exporter=$1
leeme=$2
work=$3

fail() {
  echo "LEEME grants test: $*" >&2
  exit 1
}
isql=$(command -v isql-fb || command -v isql) || fail "isql-fb is missing"
root_src=$(cd "$(dirname "$0")/../.." && pwd)

rm -rf "$work"
mkdir -p "$work"
"$root_src/scripts/make-demo" "$work/demo" >/dev/null 2>&1 || fail "building the demo company failed"
export FIREBIRD_LOCK=$work/demo/.lock
db=$work/demo/datos/01/varquel.fdb
sql() { # USER: the statements on stdin
  "$isql" -q -b -user "$1" "$db" >"$work/isql.out" 2>&1 || { cat "$work/isql.out" >&2; return 1; }
}
{
  for table in CONFIGURACION SUCURSALES CANALES PRODUCTOS CLIENTES PROVEEDORES \
      FACTURAS_VENTA FACTURAS_VENTA_DET FACTURAS_COMPRA FACTURAS_COMPRA_DET; do
    echo "REVOKE SELECT ON $table FROM PUBLIC;"
  done
  echo "REVOKE EXECUTE ON PROCEDURE REP_PRECIOS_SISMED FROM PUBLIC;"
  echo "REVOKE EXECUTE ON PROCEDURE REP_COMPRAS_SISMED FROM PUBLIC;"
  echo "COMMIT;"
} | sql SYSDBA || fail "taking the grants away failed"

export XDG_CONFIG_DIRS=$work/demo/xdg SISMED_PASSWORD=clave
run() {
  local status=0
  "$exporter" --company 01 --user SISMED --year 2024 --from 1 --out "$work/out" \
    >"$work/export.out" 2>"$work/export.err" </dev/null || status=$?
  echo "$status"
}
mkdir -p "$work/out"
status=$(run)
[ "$status" = 5 ] && grep -q 'no permission' "$work/export.err" ||
  fail "without grants: exit $status ($(cat "$work/export.err"))"

grants=$(grep -E '^    (GRANT .*|COMMIT);$' "$leeme" | sed 's/^    //')
[ "$(grep -c '^GRANT .* TO USER SISMED;$' <<<"$grants")" -ge 4 ] || fail "the LEEME's grants: $grants"
sql SYSDBA <<<"$grants" || fail "the LEEME's GRANT lines failed"
status=$(run)
[ "$status" = 0 ] || fail "with the LEEME's grants: exit $status ($(cat "$work/export.err"))"
[ "$(wc -l <"$work/export.out")" = 2 ] || fail "not both files: $(cat "$work/export.out")"
! sql SISMED <<<"SELECT COUNT(*) FROM FACTURAS_VENTA;" 2>/dev/null ||
  fail "the user SISMED reads the invoices itself"
echo "LEEME grants test: exported as SISMED with the LEEME's grants alone"
