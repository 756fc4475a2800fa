#!/bin/bash
# Replaces the application bundle once the program has quit, then opens the new one.
LOG='/tmp/quillbox-0/quillbox-update.log'
DMG='/tmp/quillbox-0/Quillbox-Update.dmg'
TARGET='/Applications/Quill'\''box.app'
TARGET_DIR='/Applications'
LOCK='/tmp/quillbox-0/quillbox-update-mac.lock'
SELF='/tmp/quillbox-0/quillbox-update.sh'
VOLROOT='/Volumes'
NEW="$TARGET.new-$$"
OLD="$TARGET.old-$$"
MOUNT=""

exec >>"$LOG" 2>&1
echo "[update] $(date '+%F %T') start pid=$$"
echo "[update] dmg=$DMG"
echo "[update] target=$TARGET"

# The program has already quit: leave the old one running and the next attempt free.
give_up() {
  if [ -n "$MOUNT" ]; then
    hdiutil detach "$MOUNT" -force || true
  fi
  if [ -e "$TARGET" ]; then
    open "$TARGET" || open -a Quillbox || true
  fi
  rm -f "$LOCK"
  exit 1
}

for i in $(seq 1 90); do
  if ! pgrep -x quillbox >/dev/null 2>&1 && ! pgrep -f '/Quillbox\.app/Contents/MacOS/' >/dev/null 2>&1; then
    echo "[update] app exited after ${i}s"
    break
  fi
  sleep 1
done
sleep 1

echo "[update] mounting DMG..."
ATTACH_OUT="$(hdiutil attach -nobrowse -noautoopen "$DMG" 2>&1)"
echo "$ATTACH_OUT"
LINE="$(printf '%s\n' "$ATTACH_OUT" | grep -F -- "$VOLROOT/" | tail -n 1)"
if [ -n "$LINE" ]; then
  # From the volume root to the line's end: a volume name may hold blanks.
  FOUND="$VOLROOT/${LINE#*"$VOLROOT/"}"
  FOUND="${FOUND%"${FOUND##*[![:space:]]}"}"
  if [ -d "$FOUND" ]; then
    MOUNT="$FOUND"
  fi
fi
if [ -z "$MOUNT" ]; then
  echo "[update] mount failed"
  give_up
fi
echo "[update] mounted at $MOUNT"

SRC=""
if [ -d "$MOUNT/Quillbox.app" ]; then
  SRC="$MOUNT/Quillbox.app"
else
  SRC="$(find "$MOUNT" -maxdepth 2 -type d -name '*.app' -print -quit 2>/dev/null)"
fi
if [ -z "$SRC" ]; then
  echo "[update] .app not found in DMG"
  give_up
fi
echo "[update] source=$SRC"

# The new bundle is copied beside the old one and checked before the swap, so a failed copy
# never leaves the user without a program.
mkdir -p "$TARGET_DIR" || true
echo "[update] copying new app with ditto..."
rm -rf "$NEW"
if command -v ditto >/dev/null 2>&1; then
  ditto "$SRC" "$NEW"
else
  cp -R "$SRC" "$NEW"
fi
COPY_RC=$?
if [ "$COPY_RC" -ne 0 ] || [ -z "$(ls -A "$NEW/Contents/MacOS" 2>/dev/null)" ]; then
  echo "[update] copy failed"
  rm -rf "$NEW"
  give_up
fi
echo "[update] removing old app..."
if [ -e "$TARGET" ] || [ -L "$TARGET" ]; then
  if ! mv "$TARGET" "$OLD"; then
    echo "[update] copy failed"
    rm -rf "$NEW"
    give_up
  fi
fi
if ! mv "$NEW" "$TARGET"; then
  echo "[update] copy failed"
  if [ -e "$OLD" ]; then
    mv "$OLD" "$TARGET"
  fi
  rm -rf "$NEW"
  give_up
fi
rm -rf "$OLD"

echo "[update] fixing quarantine / ad-hoc sign (best effort)..."
xattr -cr "$TARGET" || true
codesign --force --deep --sign - "$TARGET" || true
echo "[update] detaching DMG..."
hdiutil detach "$MOUNT" -force || true
echo "[update] launching..."
open "$TARGET" || open -a Quillbox || true
echo "[update] done"
rm -f "$LOCK"
rm -f "$SELF"
