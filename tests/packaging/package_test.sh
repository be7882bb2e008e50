#!/usr/bin/env bash
# The Debian packages as a user gets them: cpack makes them from the built tree into a temporary
# folder, each is unpacked into a throw-away root and checked there (programs, manual pages,
# desktop entries, the service unit, the dissector), and lintian must find no error.
#   package_test.sh BUILD_DIR VERSION "HOST_PROGRAMS" "TOOL_PROGRAMS"
# HOST_PROGRAMS go in the package tarn, TOOL_PROGRAMS in tarn-tools.
# Skips (exit 77) without the Debian tools it needs (dpkg-dev, lintian, desktop-file-utils).
set -u
build=$1
version=$2
read -r -a host_programs <<<"$3"
read -r -a tool_programs <<<"$4"

for tool in cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The packages. The tree is built already, so cpack only runs the install rules again.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not make the packages"
  exit 1
fi
arch=$(dpkg --print-architecture)
declare -A deb=([tarn]="$work/out/tarn_${version}_${arch}.deb" [tarn-tools]="$work/out/tarn-tools_${version}_${arch}.deb")
for package in tarn tarn-tools; do
  [ -f "${deb[$package]}" ] || { ls "$work/out"; echo "FAIL: no package ${deb[$package]##*/}"; exit 1; }
  mkdir -p "$work/root-$package"
  dpkg-deb -x "${deb[$package]}" "$work/root-$package"
  dpkg-deb -c "${deb[$package]}" | awk '{ print $NF }' | sed 's|^\./|/|' >"$work/files-$package"
done

# Every file in the package it belongs to, and only there.
has() { # PACKAGE PATH
  grep -qx -- "$2" "$work/files-$1" || fail "$1 lacks $2"
  local other=tarn-tools
  [ "$1" = tarn-tools ] && other=tarn
  grep -qx -- "$2" "$work/files-$other" && fail "$2 is in $other as well"
}
for package in tarn tarn-tools; do
  has "$package" "/usr/share/doc/$package/copyright"
  has "$package" "/usr/share/doc/$package/changelog.gz"
  # dpkg-shlibdeps found the libraries the programs need.
  depends=$(dpkg-deb -f "${deb[$package]}" Depends)
  [[ "$depends" == *libc6* ]] || fail "$package: Depends lacks the C library: '$depends'"
  [ "$(dpkg-deb -f "${deb[$package]}" Version)" = "$version" ] || fail "$package: not version $version"
done
[[ "$(dpkg-deb -f "${deb[tarn]}" Depends)" == *libqt6widgets6* ]] || fail "tarn: Depends lacks Qt Widgets"
has tarn /lib/systemd/system/tarn-host.service
for program in "${host_programs[@]}"; do has tarn "/usr/bin/$program"; done
for program in "${tool_programs[@]}"; do has tarn-tools "/usr/bin/$program"; done

# Each program runs from the unpacked root and says its name and version, and its manual page
# describes every option its --help lists (an entry of the option list starts with the option).
for package in tarn tarn-tools; do
  programs=("${host_programs[@]}")
  [ "$package" = tarn-tools ] && programs=("${tool_programs[@]}")
  root="$work/root-$package"
  for program in "${programs[@]}"; do
    page="/usr/share/man/man1/$program.1.gz"
    has "$package" "$page"
    exe="$root/usr/bin/$program"
    [ -x "$exe" ] || continue
    said=$(QT_QPA_PLATFORM=offscreen timeout 20 "$exe" --version 2>&1)
    # Each program carries its own version number (the remote's differs from the host's).
    [[ "$said" =~ ^$program\ [0-9]+(\.[0-9]+)+$ ]] || fail "$program --version says '$said'"
    [ -f "$root$page" ] || continue
    manual=$(MANWIDTH=200 man -l "$root$page" 2>"$work/man.err" | col -b)
    [ -s "$work/man.err" ] && fail "$program.1: $(cat "$work/man.err")"
    for option in $(QT_QPA_PLATFORM=offscreen timeout 20 "$exe" --help 2>&1 | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
      grep -qE "^[[:space:]]+(-[a-zA-Z], )?$option([[:space:]]|$)" <<<"$manual" ||
        fail "$program.1 does not describe $option"
    done
  done
done

# Desktop entries: valid, starting a program of the package, with an icon of the package.
for program in "${host_programs[@]}"; do
  case $program in
    TarnHost) entry=tarn-host ;;
    TarnRemote) entry=tarn-remote ;;
    *) continue ;;
  esac
  file="/usr/share/applications/$entry.desktop"
  has tarn "$file"
  has tarn "/usr/share/icons/hicolor/scalable/apps/$entry.svg"
  [ -f "$work/root-tarn$file" ] || continue
  desktop-file-validate "$work/root-tarn$file" || fail "$entry.desktop is not valid"
  grep -qx "Exec=$program" "$work/root-tarn$file" || fail "$entry.desktop does not start $program"
  grep -qx "Icon=$entry" "$work/root-tarn$file" || fail "$entry.desktop does not show the icon $entry"
done

# The service unit: the headless host from the package, in the site folder, closed by SIGTERM, as
# the package's system user with no capability (the /dev/port drop-in in its comment adds the one
# it needs), in a sandbox that systemd-analyze rates at most 2.5.
has tarn /usr/lib/sysusers.d/tarn.conf
has tarn /usr/share/polkit-1/rules.d/60-tarn-host.rules
has tarn /usr/share/tarn/prometheus/tarn-alerts.yml
unit="$work/root-tarn/lib/systemd/system/tarn-host.service"
if [ -f "$unit" ]; then
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  [ "$exec_start" = "/usr/bin/TarnHost --headless" ] || fail "the unit starts '$exec_start'"
  for line in Environment=TARN_HOME=/var/lib/tarn StateDirectory=tarn KillSignal=SIGTERM Restart=on-failure \
    User=_tarn CapabilityBoundingSet= AmbientCapabilities= NoNewPrivileges=yes; do
    grep -qx "$line" "$unit" || fail "the unit lacks $line"
  done
  grep -E '^(CapabilityBoundingSet|AmbientCapabilities)=.' "$unit" && fail "the unit grants a capability"
  grep -q '^DynamicUser=yes' "$unit" && fail "the unit runs as a dynamic user, which the polkit rule cannot name"
  if command -v systemd-analyze >/dev/null; then
    # A copy that starts the unpacked program, so that verify finds the package's executable.
    mkdir -p "$work/unit"
    sed "s|^ExecStart=/usr/bin/|ExecStart=$work/root-tarn/usr/bin/|" "$unit" >"$work/unit/tarn-host.service"
    if ! systemd-analyze verify --man=no "$work/unit/tarn-host.service" >"$work/verify.log" 2>&1; then
      cat "$work/verify.log"
      fail "systemd-analyze verify rejects the unit"
    fi
    exposure() { # UNIT: the overall exposure level systemd-analyze gives it
      systemd-analyze security --offline=true "$1" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p'
    }
    level=$(exposure "$work/unit/tarn-host.service")
    echo "exposure of tarn-host.service: ${level:-unknown}"
    awk -v level="$level" 'BEGIN { exit !(level != "" && level + 0 <= 2.5) }' ||
      fail "systemd-analyze security rates the unit '${level:-nothing}', more than 2.5"
    # The drop-in for /dev/port that the unit's comment shows: accepted as written there, and
    # adding CAP_SYS_RAWIO as root and nothing else.
    mkdir -p "$work/rawio"
    { sed "s|^ExecStart=/usr/bin/|ExecStart=$work/root-tarn/usr/bin/|" "$unit"
      awk '/^#     \[Service\]/ { on = 1 } on && /^#     / { sub(/^#     /, ""); print; next } on { exit }' "$unit"
    } >"$work/rawio/tarn-host.service"
    grep -qx 'CapabilityBoundingSet=CAP_SYS_RAWIO' "$work/rawio/tarn-host.service" ||
      fail "the unit's comment shows no /dev/port drop-in"
    systemd-analyze verify --man=no "$work/rawio/tarn-host.service" >"$work/verify.log" 2>&1 ||
      { cat "$work/verify.log"; fail "systemd-analyze verify rejects the unit with the /dev/port drop-in"; }
    echo "exposure with the /dev/port drop-in: $(exposure "$work/rawio/tarn-host.service")"
  else
    echo "note: systemd-analyze is not installed, the unit is not verified"
  fi
fi

# The service's user: made from the package's sysusers.d entry (as the postinst does), a system
# user without a login shell.
sysusers="$work/root-tarn/usr/lib/sysusers.d/tarn.conf"
dpkg-deb --ctrl-tarfile "${deb[tarn]}" | tar -xO ./postinst 2>/dev/null | grep -q 'systemd-sysusers tarn.conf' ||
  fail "the package's postinst does not make the service's user"
[[ "$(dpkg-deb -f "${deb[tarn]}" Depends)" == *"systemd | systemd-standalone-sysusers"* ]] ||
  fail "tarn: Depends lacks systemd-sysusers, which its postinst runs"
[[ "$(dpkg-deb -f "${deb[tarn]}" Recommends)" == *polkitd* ]] || fail "tarn: Recommends lacks polkitd"
if [ -f "$sysusers" ] && command -v systemd-sysusers >/dev/null; then
  mkdir -p "$work/sysroot/etc"
  if systemd-sysusers --root="$work/sysroot" "$sysusers" >"$work/sysusers.log" 2>&1; then
    entry=$(grep '^_tarn:' "$work/sysroot/etc/passwd")
    IFS=: read -r _ _ uid _ _ home shell <<<"$entry"
    [ -n "$entry" ] && ((uid > 0 && uid < 1000)) || fail "sysusers.d makes no system user _tarn: '$entry'"
    [ "$home" = /var/lib/tarn ] || fail "the service user's home is '$home'"
    [[ "$shell" == */nologin ]] || fail "the service user can log in: '$shell'"
  else
    cat "$work/sysusers.log"
    fail "systemd-sysusers rejects the package's entry"
  fi
fi

# The polkit rule: exactly the power-off actions, exactly for the service's user. Read by node as
# polkitd reads it, and asked of this machine's polkitd where one can be started.
rule="$work/root-tarn/usr/share/polkit-1/rules.d/60-tarn-host.rules"
if [ -f "$rule" ]; then
  if command -v node >/dev/null; then
    node "$(dirname "$0")/polkit_rule_check.js" "$rule" || fail "the polkit rule grants the wrong things"
  else
    echo "note: node is not installed, the polkit rule's answers are not checked"
  fi
  bash "$(dirname "$0")/polkit_live_check.sh" "$rule"
  case $? in
    0 | 77) ;;
    *) fail "polkitd does not grant what the rule should" ;;
  esac
fi

# The dissector lies in the folder from which this machine's Wireshark loads Lua plugins, and it
# loads from there (as an ordinary user: Wireshark ignores WIRESHARK_PLUGIN_DIR for root).
if command -v tshark >/dev/null; then
  lua_folder=$(tshark -G folders 2>/dev/null | sed -n 's/^Global Lua Plugins:[[:space:]]*//p')
  has tarn "$lua_folder/tarn.lua"
  if [ -f "$work/root-tarn$lua_folder/tarn.lua" ]; then
    run_as=()
    if [ "$(id -u)" = 0 ]; then
      chmod -R a+rX "$work"
      run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    protocols=$("${run_as[@]}" env HOME="$work" WIRESHARK_PLUGIN_DIR="$work/root-tarn$lua_folder" \
      tshark -G protocols 2>"$work/tshark.err")
    grep -qP '\ttarn$' <<<"$protocols" || fail "tshark does not load tarn.lua from the package: $(cat "$work/tshark.err")"
  fi
else
  echo "note: tshark is not installed, the dissector's folder is not checked"
fi

# lintian: errors fail, the rest is shown.
lintian --tag-display-limit 0 "${deb[tarn]}" "${deb[tarn-tools]}" >"$work/lintian.log" 2>&1
cat "$work/lintian.log"
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"

if ((failures)); then
  echo "problems found: $failures"
  exit 1
fi
echo "packages tarn and tarn-tools $version checked (${host_programs[*]} | ${tool_programs[*]})"
