#!/usr/bin/env bash
# Installs the Debian packages one role needs, when run as root and any is
# missing. Extra package names may follow the role.
#
#   install-deps.sh run      building and running the native program
#   install-deps.sh build    the above and the Windows cross toolchain
#   install-deps.sh package  the above and the tools of scripts/package.sh
#   install-deps.sh [test]   everything the test command needs (the default)
set -euo pipefail

run_role=(cmake ninja-build g++ libgtk-3-0)
build_role=("${run_role[@]}" g++-mingw-w64-i686)
package_role=("${build_role[@]}" dpkg-dev file wixl msitools faketime osslsigncode rpm python3)
test_role=("${package_role[@]}" libgtest-dev googletest wine wine32:i386 xvfb xdotool x11-utils strace
  clang libclang-rt-dev lintian openssl groff-base desktop-file-utils
  wine64 imagemagick openbox python3 python3-prometheus-client systemd prometheus-node-exporter
  prometheus prometheus-alertmanager icinga2-bin zabbix-agent2 sudo
  exfatprogs exfat-fuse fuse3 libfuse3-dev valgrind rpmlint rpm2cpio cpio gnupg
  msmtp python3-aiosmtpd postfix clang-tidy clang-format)

role=test
case "${1:-}" in
run | build | package | test)
  role=$1
  shift
  ;;
esac
declare -n role_packages=${role}_role
packages=("${role_packages[@]}" "$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
