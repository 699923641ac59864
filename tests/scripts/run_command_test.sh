#!/usr/bin/env bash
# scripts/run builds the program (and its page) and starts it, and builds nothing else: the test
# suites are the test command's. It runs here in a scratch tree, with cmake, npm and the set-up
# replaced by stand-ins that write down how they were called.
set -euo pipefail
run_script="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/scripts" "$tree/ui" "$tree/bin"
cp "$run_script" "$tree/scripts/run"
printf '#!/usr/bin/env bash\necho setup >>"%s/calls"\n' "$tree" >"$tree/scripts/setup"
echo '{}' >"$tree/ui/package.json"
cat >"$tree/bin/npm" <<STANDIN
#!/usr/bin/env bash
echo "npm \$*" >>"$tree/calls"
STANDIN
# The build makes the program, which, started, says so.
cat >"$tree/bin/cmake" <<STANDIN
#!/usr/bin/env bash
echo "cmake \$*" >>"$tree/calls"
if [ "\$1" = --build ]; then
  mkdir -p "$tree/build/default/src"
  printf '#!/usr/bin/env bash\necho "program started" >>"%s/calls"\n' "$tree" >"$tree/build/default/src/tessnode-desktop"
  chmod +x "$tree/build/default/src/tessnode-desktop"
fi
STANDIN
chmod +x "$tree/scripts/run" "$tree/scripts/setup" "$tree/bin/npm" "$tree/bin/cmake"

PATH="$tree/bin:$PATH" "$tree/scripts/run" >/dev/null

expected="setup
npm run build
cmake --preset default
cmake --build build/default --target tessnode-desktop
program started"
if [ "$(cat "$tree/calls")" != "$expected" ]; then
  echo "scripts/run called:" >&2
  cat "$tree/calls" >&2
  echo "expected:" >&2
  echo "$expected" >&2
  exit 1
fi
echo "scripts/run: set-up, page, configure, the program's build alone, start"
