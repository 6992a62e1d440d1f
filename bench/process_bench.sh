#!/bin/sh
# Whole-process benchmarks of morvellin-lookup, against a fast loopback
# trade-card server (bench/card_server, epoll, keep-alive):
#
#  1. the server alone, driven by the kept-alive libcurl client;
#  2. 1,000 nicknames with --pause 0, interleaved run by run with one
#     `curl -K` process fetching the same 1,000 addresses piped to grep, and
#     with the kept-alive client as the floor; same server, same 30 KB UTF-8
#     page. Every client reaches the trade-card host through the name
#     "localhost", so that name resolution is part of what is measured;
#  3. a 1,000,000-line nickname file: time to the first result line, timed
#     by the shell and by bench/first_line without one, and the peak memory
#     of the process, beside the start of the bare process (--help) and what
#     the shell's timing itself costs (/bin/true) on the same machine;
#  4. a 1,000,000-line file of 30,000 nicknames, each repeated: the whole
#     run, its time and peak memory with the run's kept answers full;
#  5. a nickname line of 50 MB: peak memory of the process.
#
# Usage: sh bench/process_bench.sh [BUILD_DIR] [ROUNDS]
# Needs `cmake --build BUILD_DIR --target benchmarks` first.
set -eu

build=${1:-build}
rounds=${2:-7}
lookup="$build/app/morvellin-lookup"
host=tradecardseller.wangwang.taobao.com
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$build/bench/card_server" 30720 > "$work/port" &
server_pid=$!
for _ in 1 2 3 4 5 6 7 8 9 10; do
  [ -s "$work/port" ] && break
  sleep 0.1
done
port=$(cat "$work/port")
connect="$host:80:localhost:$port"

# Nicknames, their trade-card addresses, and a curl config that fetches them.
awk -v host="$host" -v connect="$connect" -v dir="$work" 'BEGIN {
  print "silent\nnoproxy = \"*\"\nconnect-to = \"" connect "\"" > dir "/curl.cfg"
  for (i = 0; i < 1000; i++) {
    nick = sprintf("buyer%04d", i)
    url = "http://" host "/tradecard/nameCard.htm?spm=989.1000764.0.0.nXpSTa" \
          "&loginId=cntaobao%CA%BE%C0%FD%C2%F4%BC%D2%D5%CB%BA%C5&uid=cntaobao" nick \
          "&ver=7.20.36T&queryOrderCount=0&qq-pf-to=pcqq.c2c"
    print nick > dir "/names.txt"
    print url > dir "/urls.txt"
    print "url = \"" url "\"" > dir "/curl.cfg"
  }
}'

now_us() { echo $(( $(date +%s%N) / 1000 )); }

# Prints the wall time of one run of the command, in microseconds.
time_us() {
  start=$(now_us)
  "$@" > /dev/null 2>&1
  echo $(( $(now_us) - start ))
}

# min, median and max of the numbers on standard input.
summary() {
  sort -n | awk '{ v[NR] = $1 } END {
    printf "min %.1f  median %.1f  max %.1f\n", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

ours() { "$lookup" --pause 0 --connect-to "$connect" "$work/names.txt"; }
curl_grep() { curl -q -K "$work/curl.cfg" | grep -o 'data-buyerId="[^"]*"'; }
floor() { "$build/bench/keepalive_client" "$work/urls.txt" "$connect"; }

# The three must agree before they are timed.
[ "$(ours | grep -c ' 2208123456789$')" = 1000 ] || { echo "morvellin-lookup: wrong IDs"; exit 1; }
[ "$(curl_grep | grep -c 2208123456789)" = 1000 ] || { echo "curl | grep: wrong IDs"; exit 1; }
[ "$(floor | grep -c 2208123456789)" = 1000 ] || { echo "kept-alive client: wrong IDs"; exit 1; }

echo "== server alone: kept-alive client, 1,000 requests, 30 KB page (us per request)"
for _ in $(seq "$rounds"); do echo $(( $(time_us floor) / 1000 )); done | summary

echo "== 1,000 lookups, --pause 0, interleaved over $rounds rounds (us per lookup)"
: > "$work/a"; : > "$work/b"; : > "$work/c"
for _ in $(seq "$rounds"); do
  a=$(time_us ours); b=$(time_us curl_grep); c=$(time_us floor)
  echo "$a" >> "$work/a"; echo "$b" >> "$work/b"; echo "$c" >> "$work/c"
  echo "$a $b" | awk '{ print $1 / $2 }' >> "$work/ab"
  echo "$a $c" | awk '{ print $1 / $2 }' >> "$work/ac"
done
printf "morvellin-lookup         "; awk '{ print $1 / 1000 }' "$work/a" | summary
printf "curl -K | grep           "; awk '{ print $1 / 1000 }' "$work/b" | summary
printf "kept-alive client        "; awk '{ print $1 / 1000 }' "$work/c" | summary
printf "ratio to curl -K | grep  "; summary < "$work/ab"
printf "ratio to the floor       "; summary < "$work/ac"

echo "== 1,000,000-line nickname file (UTF-8, Chinese and ASCII)"
LC_ALL=C awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "\xe6\x97\xba\xe6\x97\xba\xe4\xb9\xb0\xe5\xae\xb6_tb%07d\n", i }' \
  > "$work/million.txt"
: > "$work/first"
: > "$work/first_exact"
for _ in $(seq "$rounds"); do
  start=$(now_us)
  "$lookup" --pause 0 --connect-to "$connect" "$work/million.txt" 2>/dev/null | head -n 1 > /dev/null
  echo $(( $(now_us) - start )) >> "$work/first"
  "$build/bench/first_line" "$lookup" --pause 0 --connect-to "$connect" "$work/million.txt" \
    >> "$work/first_exact"
done
printf "time to the first result (ms)     "; awk '{ print $1 / 1000 }' "$work/first" | summary
# The same, timed by a program that starts the command itself and reads its
# output: no shell, no date, no head.
printf "  the same, by bench/first_line   "; awk '{ print $1 / 1000 }' "$work/first_exact" | summary
for _ in $(seq "$rounds"); do time_us "$lookup" --help; done > "$work/start"
printf "process start alone, --help (ms)  "; awk '{ print $1 / 1000 }' "$work/start" | summary
# What this way of timing costs by itself: forks, the shell, date.
for _ in $(seq "$rounds"); do time_us /bin/true; done > "$work/bare"
printf "the timing alone, /bin/true (ms)  "; awk '{ print $1 / 1000 }' "$work/bare" | summary
# Peak memory over the reading passes and the first 3 s of lookups.
/usr/bin/time -f "%M" -o "$work/peak" timeout -s TERM 3 \
  "$lookup" --pause 0 --connect-to "$connect" "$work/million.txt" > /dev/null 2>&1 || true
echo "peak resident memory, first 3 s (MiB)   $(tail -n 1 "$work/peak" | awk '{ printf "%.1f", $1 / 1024 }')"

echo "== 1,000,000-line file of 30,000 nicknames, each met about 33 times: the whole run"
# Every repeat is answered from what the run kept, so the run sends 30,000
# lookups; what it keeps for that is bounded (lookup/repeat_answers.h).
LC_ALL=C awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "\xe6\x97\xba\xe6\x97\xba\xe4\xb9\xb0\xe5\xae\xb6_tb%07d\n", i % 30000 }' \
  > "$work/repeats.txt"
/usr/bin/time -f "%e %M" -o "$work/repeat_peak" \
  "$lookup" --pause 0 --connect-to "$connect" "$work/repeats.txt" > "$work/repeat_out" 2> "$work/repeat_err" || true
echo "lines written                           $(wc -l < "$work/repeat_out")"
echo "$(tail -n 1 "$work/repeat_err")"
echo "wall time (s), peak resident memory (MiB)  $(tail -n 1 "$work/repeat_peak" | awk '{ printf "%s, %.1f", $1, $2 / 1024 }')"
rm -f "$work/repeats.txt" "$work/repeat_out"

echo "== one nickname line of 50 MB, then a short one (peak resident memory, MiB)"
# Chinese that GBK holds (looked up) and Korean that it does not (not looked up).
for char in '\344\271\260' '\352\260\200'; do
  LC_ALL=C awk -v c="$char" 'BEGIN {
    s = c; while (length(s) < 50000000) s = s s; printf "%s\nbuyer\n", substr(s, 1, 49999998) }' \
    > "$work/long.txt"
  /usr/bin/time -f "%M" -o "$work/peak" \
    "$lookup" --pause 0 --connect-to "$connect" "$work/long.txt" > /dev/null 2>&1 || true
  echo "$char: $(tail -n 1 "$work/peak" | awk '{ printf "%.1f", $1 / 1024 }')"
done
