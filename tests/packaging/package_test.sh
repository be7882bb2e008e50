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

# The service unit: the headless host from the package, in the site folder, closed by SIGTERM.
unit="$work/root-tarn/lib/systemd/system/tarn-host.service"
if [ -f "$unit" ]; then
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  [ "$exec_start" = "/usr/bin/TarnHost --headless" ] || fail "the unit starts '$exec_start'"
  for line in Environment=TARN_HOME=/var/lib/tarn StateDirectory=tarn KillSignal=SIGTERM Restart=on-failure; do
    grep -qx "$line" "$unit" || fail "the unit lacks $line"
  done
  if command -v systemd-analyze >/dev/null; then
    # A copy that starts the unpacked program, so that verify finds the package's executable.
    mkdir -p "$work/unit"
    sed "s|^ExecStart=/usr/bin/|ExecStart=$work/root-tarn/usr/bin/|" "$unit" >"$work/unit/tarn-host.service"
    if ! systemd-analyze verify --man=no "$work/unit/tarn-host.service" >"$work/verify.log" 2>&1; then
      cat "$work/verify.log"
      fail "systemd-analyze verify rejects the unit"
    fi
  fi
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
