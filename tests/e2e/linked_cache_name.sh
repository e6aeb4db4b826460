#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The cache name in the temporary folder is taken before the start by a link to a folder of
# files, as another local user could plant it. The real program fetches a picture from a local
# HTTP server and is closed: the linked folder's files are all there unchanged and nothing was
# written into it, the program cached into a PICTOWATCH-XXXXXX folder of its own beside the link,
# and that folder is gone after the exit with code 0.
# Usage: linked_cache_name.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE   (runs itself under Xvfb)
source "$(dirname "$0")/lib.sh"
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi

pw_make_program_folder "$1" "$2" served

# The folder the link leads to holds a file under the entry's cache name too, so a download
# that went through the link would overwrite it.
victim="$work/victim"
mkdir -p "$victim/sub"
printf 'first\n' >"$victim/1.png"
printf 'second\n' >"$victim/0.png"
printf 'third\n' >"$victim/sub/notes.txt"
ln -s "$victim" "$work/tmp/PICTOWATCH"
(cd "$victim" && find . -printf '%p %y %s %m\n' | sort && find . -type f -exec sha256sum {} + | sort) \
    >"$work/victim.before"

pw_start_and_fetch served "Served"

private=
for i in $(seq 1 100); do
    for candidate in "$work"/tmp/PICTOWATCH-??????; do
        [ -f "$candidate/1.png" ] && private=$candidate
    done
    [ -n "$private" ] && break
    sleep 0.1
done
[ -n "$private" ] || pw_fail "no PICTOWATCH-XXXXXX folder beside the link holds the picture"
[ "$(stat -c '%a %U' "$private")" = "700 $(id -un)" ] || pw_fail "$private is not private"
cmp -s "$private/1.png" "$work/www/picture.png" || pw_fail "the cached file is not the served picture"
[ -L "$work/tmp/PICTOWATCH" ] || pw_fail "the link was replaced"

wmctrl -c PICTOWATCH2 || pw_fail "cannot close the window"
pw_wait_exit "$pid" || pw_fail "the program did not end"
[ "$PW_EXIT" -eq 0 ] || pw_fail "exit code $PW_EXIT"

(cd "$victim" && find . -printf '%p %y %s %m\n' | sort && find . -type f -exec sha256sum {} + | sort) \
    >"$work/victim.after"
diff "$work/victim.before" "$work/victim.after" >&2 || pw_fail "the linked folder was changed"
[ -L "$work/tmp/PICTOWATCH" ] || pw_fail "the link was removed"
[ "$(readlink "$work/tmp/PICTOWATCH")" = "$victim" ] || pw_fail "the link was changed"
[ ! -e "$private" ] || pw_fail "the private folder $private was left behind"
# The toolkit's own runtime folder (runtime-USER) is no business of the program's.
leftover=$(find "$work/tmp" -mindepth 1 -maxdepth 1 ! -name PICTOWATCH ! -name 'runtime-*')
[ -z "$leftover" ] || pw_fail "left in the temporary folder: $leftover"
echo "PASS: cached beside the planted link, left the linked folder unchanged, removed its own"
