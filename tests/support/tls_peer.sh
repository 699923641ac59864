#!/bin/sh
# The TLS peers of the HTTPS checks: openssl's test server on the loopback
# interface of the build machine (beside Wine in the cross build, whose TLS layer only makes client
# connections).
# Two of them, each with a certificate of its own for "localhost" only, made for this run: the
# test trusts the first one's and not the second's.
#   tls_peer.sh start FOLDER   once both listen, FOLDER/trusted and FOLDER/stranger hold cert.pem,
#                              port, and served.bin (the body that /served.http answers with)
#   tls_peer.sh stop FOLDER
set -eu
folder="$2"

start_peer() {
  mkdir -p "$1"
  cd "$1"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj /CN=localhost -addext subjectAltName=DNS:localhost >/dev/null 2>&1
  head -c 300000 /dev/urandom >served.bin
  # -HTTP serves the files of this folder as whole responses. With a length, the end of the body
  # does not wait for the connection to close (Wine's TLS layer does not take the peer's
  # close_notify for an end). The time limit ends the server should the stop step never run.
  { printf 'HTTP/1.0 200 OK\r\nContent-Length: %s\r\n\r\n' "$(wc -c <served.bin)"; cat served.bin; } >served.http
  timeout 900 openssl s_server -accept 127.0.0.1:0 -cert cert.pem -key key.pem -HTTP \
    </dev/null >server.out 2>&1 &
  echo $! >server.pid
  for _ in $(seq 100); do
    grep -q '^ACCEPT' server.out && break
    sleep 0.1
  done
  sed -n 's/^ACCEPT .*:\([0-9][0-9]*\)$/\1/p' server.out >port
  if ! test -s port; then
    echo "tls_peer: the server in $1 did not start:" >&2
    cat server.out >&2
    exit 1
  fi
}

case "$1" in
start)
  rm -rf "$folder"
  (start_peer "$folder/trusted")
  (start_peer "$folder/stranger")
  ;;
stop)
  for pid_file in "$folder"/*/server.pid; do
    if test -f "$pid_file"; then kill "$(cat "$pid_file")" 2>/dev/null || true; fi
  done
  ;;
esac
