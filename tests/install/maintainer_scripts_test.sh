#!/usr/bin/env bash
# Runs the package's postinst and postrm (from CONTROL_DIR) as dpkg would, in a mount
# namespace of their own with a copy of /etc and an empty /var/lib, so that the machine's
# groups and data folder stay as they are. Needs root and unshare: skipped (77) without them.
set -euo pipefail
control=$1

if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "skipped: needs root and mount namespaces"
  exit 77
fi

if [ -z "${DALVEX_IN_NAMESPACE:-}" ]; then
  DALVEX_IN_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi

etc=$(mktemp -d)
trap 'umount /etc /var/lib 2>/dev/null || true; rm -rf "$etc"' EXIT
cp -a /etc/. "$etc"/
mount --bind "$etc" /etc
mount -t tmpfs tmpfs /var/lib
folder=/var/lib/Brannik/Orsel
failures=0

expect() {  # expect WHAT WANTED GOT
  if [ "$2" != "$3" ]; then
    echo "FAILED: $1: expected \"$2\", got \"$3\""
    failures=$((failures + 1))
  fi
}
folder_state() { stat -c '%a %U:%G' "$folder"; }

# A first install makes the group and the folder, set-group-id so that new files are the group's.
getent group dalvex >/dev/null && groupdel dalvex
sh "$control/postinst" configure ""
expect "group after a first install" yes "$(getent group dalvex >/dev/null && echo yes)"
expect "folder after a first install" "2770 root:dalvex" "$(folder_state)"
touch "$folder/Dalvex_New.xml"
expect "group of a file made there" dalvex "$(stat -c %G "$folder/Dalvex_New.xml")"

# An upgrade keeps the mode that the administrator chose, and the group.
chmod 2750 "$folder"
sh "$control/postinst" configure 3.1.0
expect "folder after an upgrade" "2750 root:dalvex" "$(folder_state)"

# A first install over a folder that the library made by itself (as root) opens it to the group.
rm -rf "$folder"
mkdir -p "$folder" && chmod 2755 "$folder"
sh "$control/postinst" configure ""
expect "folder the library made, after a first install" "2770 root:dalvex" "$(folder_state)"

# Removal and purge leave the data sources' files.
touch "$folder/Dalvex_Kept.xml"
for action in remove purge; do
  [ -e "$control/postrm" ] && sh "$control/postrm" "$action"
  expect "file after $action" yes "$([ -f "$folder/Dalvex_Kept.xml" ] && echo yes)"
done

[ "$failures" -eq 0 ] && echo "maintainer scripts: all as expected"
exit "$((failures > 0))"
