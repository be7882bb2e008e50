#!/usr/bin/env bash
# Asks this machine's own polkit daemon what the package's rule grants: inside a private mount
# namespace the rules folder holds Debian's rules and the package's, /etc/passwd knows the
# service's user, and a private system bus carries pkcheck's questions to a polkitd started for
# the check (nothing of the machine's own polkit or bus is touched). A process of each user asks
# for each action; exactly the power-off actions of the service's user must be granted.
#   polkit_live_check.sh RULES_FILE
# Exit 0: as expected; 1: a wrong answer; 77: polkitd cannot run here (not root, no namespaces,
# a tool missing).
set -u
rules=$(realpath "$1")
polkitd=/usr/lib/polkit-1/polkitd
for tool in pkcheck dbus-daemon setpriv unshare; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$polkitd" ] || { echo "SKIP: no $polkitd"; exit 77; }
[ "$(id -u)" = 0 ] || { echo "SKIP: starting polkitd needs root"; exit 77; }
[ -f /usr/share/polkit-1/actions/org.freedesktop.login1.policy ] ||
  { echo "SKIP: logind's polkit actions are not installed"; exit 77; }

if [ "${TARN_POLKIT_INSIDE:-}" != 1 ]; then
  unshare --mount --propagation private true 2>/dev/null || { echo "SKIP: no mount namespaces here"; exit 77; }
  exec env TARN_POLKIT_INSIDE=1 timeout 120 unshare --mount --propagation private bash "$0" "$rules"
fi

work=$(mktemp -d)
chmod 0755 "$work"  # polkitd drops to its own user and must reach the bus socket here
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for mounted in /etc/group /etc/passwd /etc/group /etc/passwd /usr/share/polkit-1/rules.d; do
    umount "$mounted" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/rules"
cp /usr/share/polkit-1/rules.d/* "$work/rules/" 2>/dev/null
cp "$rules" "$work/rules/"
mount --bind "$work/rules" /usr/share/polkit-1/rules.d
if ! getent passwd _tarn >/dev/null; then
  cp /etc/passwd /etc/group "$work/"
  echo "_tarn:x:64999:64999:TARN host service:/var/lib/tarn:/usr/sbin/nologin" >>"$work/passwd"
  echo "_tarn:x:64999:" >>"$work/group"
  mount --bind "$work/passwd" /etc/passwd
  mount --bind "$work/group" /etc/group
fi
# A second user in the service's group: the rule names the user, not a group.
if ! getent passwd tarnop >/dev/null; then
  cp /etc/passwd "$work/passwd2" && cp /etc/group "$work/group2"
  echo "tarnop:x:64998:64998:operator:/nonexistent:/usr/sbin/nologin" >>"$work/passwd2"
  sed -i 's/^\(_tarn:x:[0-9]*:\)\(.*\)$/\1\2,tarnop/; s/:,tarnop$/:tarnop/' "$work/group2"
  echo "tarnop:x:64998:" >>"$work/group2"
  mount --bind "$work/passwd2" /etc/passwd
  mount --bind "$work/group2" /etc/group
fi

cat >"$work/bus.conf" <<XML
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
XML
dbus-daemon --config-file="$work/bus.conf" --fork --print-pid >"$work/bus.pid" || { echo "SKIP: dbus-daemon"; exit 77; }
pids+=("$(cat "$work/bus.pid")")
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus"
"$polkitd" --no-debug >"$work/polkitd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  dbus-send --system --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done

if ! kill -0 "${pids[-1]}" 2>/dev/null; then
  echo "SKIP: polkitd does not run here: $(cat "$work/polkitd.log")"
  exit 77
fi

failures=0
granted="org.freedesktop.login1.power-off org.freedesktop.login1.power-off-multiple-sessions"
granted+=" org.freedesktop.login1.power-off-ignore-inhibit"
others="org.freedesktop.login1.reboot org.freedesktop.login1.halt org.freedesktop.login1.suspend"
others+=" org.freedesktop.systemd1.manage-units"
for user in _tarn tarnop nobody; do
  setpriv --reuid="$user" --regid=nogroup --clear-groups sleep 60 &
  subject=$!
  pids+=("$subject")
  sleep 0.2
  for action in $granted $others; do
    pkcheck --action-id "$action" --process "$subject" >/dev/null 2>"$work/err"
    status=$?
    expected=not
    [ "$user" = _tarn ] && [[ " $granted " == *" $action "* ]] && expected=granted
    # 0 granted; 1 refused, 2 only with an administrator's password: both "not".
    case $status in
      0) got=granted ;;
      1 | 2) got=not ;;
      *) got="an error ($status: $(cat "$work/err"))" ;;
    esac
    if [ "$got" != "$expected" ]; then
      echo "FAIL: $user asking for $action: $got, expected $expected"
      failures=$((failures + 1))
    fi
  done
  kill "$subject"
done
if grep -i 'error' "$work/polkitd.log" | grep -qF "${rules##*/}"; then
  echo "FAIL: polkitd reports: $(grep -i error "$work/polkitd.log")"
  failures=$((failures + 1))
fi
((failures)) && exit 1
echo "polkitd grants the power-off actions to _tarn and nothing else"
exit 0
