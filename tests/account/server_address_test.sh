#!/usr/bin/env bash
# scripts/server-address: the address the program will use, or exit 1 for a
# server.ini that the program cannot read or whose address it refuses (then it
# logs in nowhere and starts no demo game).
#   server_address_test.sh <scripts/server-address>
set -u
tool=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trop-server-address.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

# case NAME EXPECTED-EXIT EXPECTED-OUTPUT; the folder is prepared before.
check() {
  local name=$1 code=$2 expected=$3 out status
  out=$(timeout 10 "$tool" "$scratch/$name" 2>/dev/null)
  status=$?
  if [ "$status" -ne "$code" ] || [ "$out" != "$expected" ]; then
    echo "FAIL $name: exit $status, output '$out'; expected exit $code, output '$expected'"
    failures=$((failures + 1))
  fi
}
folder() { mkdir -p "$scratch/$1"; printf '%s' "$scratch/$1/server.ini"; }

folder missing >/dev/null
check missing 0 http://127.0.0.1:8790

printf 'ServerAddress = https://game.example//\r\n' >"$(folder address)"
check address 0 https://game.example

printf '\xEF\xBB\xBFServerAddress=http://a\nServerAddress=http://b\n' >"$(folder last_wins)"
check last_wins 0 http://b

printf 'ServerAddress=ftp://host\n' >"$(folder not_http)"
check not_http 1 ""

printf 'ServerAddress=http://\n' >"$(folder no_host)"
check no_host 1 ""

printf 'ServerAddress=ftp://a\nServerAddress=http://b\n' >"$(folder refused_then_good)"
check refused_then_good 0 http://b

mkdir "$(folder folder)"
check folder 1 ""

mkfifo "$(folder fifo)"
check fifo 1 ""

{ printf 'ServerAddress=https://game.example\n'; head -c 1100000 /dev/zero | tr '\0' ';'; } >"$(folder oversized)"
check oversized 1 ""

if [ "$(id -u)" -ne 0 ]; then
  printf 'ServerAddress=https://game.example\n' >"$(folder no_access)"
  chmod 000 "$scratch/no_access/server.ini"
  check no_access 1 ""
fi

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
