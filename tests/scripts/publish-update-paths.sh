#!/bin/bash
# scripts/publish-update.sh called from another folder with relative paths:
# the key is read and the signed site written where the caller means, not
# inside the checkout; a relative key that is not there fails, naming the
# caller's path. The script runs in a copy of the checkout's layout with
# the real update tool in its build folder; only cmake is a stand-in (the
# release build itself is not what is tested), whose install lays out a
# release folder.
#   publish-update-paths.sh <checkout> <tallybrook-update-tool>
set -u
CHECKOUT="$(readlink -f "$1")"
TOOL="$(readlink -f "$2")"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }

REPO="$WORK/repo"
mkdir -p "$REPO/scripts" "$REPO/build/publish/src" "$WORK/bin" "$WORK/caller/keys"
cp "$CHECKOUT/scripts/publish-update.sh" "$REPO/scripts/"
grep '^project(Tallybrook VERSION' "$CHECKOUT/CMakeLists.txt" >"$REPO/CMakeLists.txt"
: >"$REPO/build/publish/build.ninja"
ln -s "$TOOL" "$REPO/build/publish/src/tallybrook-update-tool"
VERSION="$(sed -n 's/^project(Tallybrook VERSION \([0-9.]*\).*/\1/p' "$REPO/CMakeLists.txt")"
cat >"$WORK/bin/cmake" <<STUB
#!/bin/bash
# cmake --install <build> --prefix <folder>: a release folder of version $VERSION.
if [ "\$1" = --install ]; then
  mkdir -p "\$4/bin"
  cp /bin/true "\$4/bin/tallybrook"
  printf '{"CFBundleIdentifier": "io.tallybrook.Tallybrook", "CFBundleShortVersionString": "%s"}\n' \
    "$VERSION" >"\$4/Info.json"
fi
STUB
chmod +x "$WORK/bin/cmake"
"$TOOL" keygen "$WORK/caller/keys/update.key" >/dev/null || { echo "FAIL: no key"; exit 1; }

cd "$WORK/caller"
PATH="$WORK/bin:$PATH" JOBS=1 bash ../repo/scripts/publish-update.sh --key keys/update.key --site mysite \
  --site-url https://updates.example/tb --notes-url https://updates.example/notes >"$WORK/run.log" 2>&1
STATUS=$?
if [ "$STATUS" -eq 0 ] && [ -s "$WORK/caller/mysite/releases/stable/appcast-1.xml" ] &&
  ls "$WORK/caller/mysite/releases/stable/"Tallybrook-"$VERSION"-*.tar.gz >/dev/null 2>&1; then
  pass "relative --key and --site are the caller's"
else
  fail "relative paths: status $STATUS"
  cat "$WORK/run.log"
fi
[ -e "$REPO/mysite" ] && fail "the site was written inside the checkout"
grep -qF "upload $WORK/caller/mysite/releases/stable/ to https://updates.example/tb/releases/stable/" \
  "$WORK/run.log" || { fail "the upload line names another folder"; cat "$WORK/run.log"; }

PATH="$WORK/bin:$PATH" JOBS=1 bash ../repo/scripts/publish-update.sh --key keys/absent.key --site other \
  --site-url https://updates.example/tb --notes-url https://updates.example/notes >"$WORK/absent.log" 2>&1
STATUS=$?
if [ "$STATUS" -ne 0 ] && grep -qF "$WORK/caller/keys/absent.key" "$WORK/absent.log" &&
  [ ! -e "$WORK/caller/other" ] && [ ! -e "$REPO/other" ]; then
  pass "a relative key that is not there fails, naming the caller's path"
else
  fail "absent key: status $STATUS"
  cat "$WORK/absent.log"
fi

echo "$FAILS failed"
[ "$FAILS" -eq 0 ]
