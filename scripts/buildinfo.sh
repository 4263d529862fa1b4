#!/usr/bin/env bash
# Prints what a build of the release files was made with, for whoever
# rebuilds them from the source tarball and compares: the version, the
# release time and, for each tool whose output goes into the files, its own
# version line and, on Debian, the package and version that holds it. It
# names nothing of the builder: no path, user, host or time of the build.
# Usage: buildinfo.sh VERSION NATIVE_COMPILER WINDOWS_COMPILER
#   (SOURCE_DATE_EPOCH in the environment)
set -euo pipefail
version=$1
native_compiler=$2
windows_compiler=$3

# " (Debian PACKAGE VERSION)" for the package holding file $1, or nothing.
package_of() {
  local file package
  file=$(realpath "$1")
  # With /usr merged, dpkg may know /usr/bin/gzip as /bin/gzip.
  package=$({ dpkg -S "$file" || dpkg -S "${file#/usr}"; } 2>/dev/null | sed -n '1s/: .*//p') ||
    return 0
  [ -z "$package" ] || echo " (Debian $package $(dpkg-query -W -f '${Version}' "$package"))"
}
# Prints label $1 with the first line that command $2's --version prints,
# and its package.
tool() {
  local path
  path=$(command -v "$2") || { echo "$1: none"; return; }
  echo "$1: $("$2" --version 2>&1 | sed -n '/[^[:space:]]/{s/[[:space:]]*$//p;q}')$(package_of "$path")"
}
# Prints label $1 with the package of file $2, one the compiler $3 links from.
library() {
  echo "$1: $(package_of "$("$3" -print-file-name="$2")" | sed 's/^ (\(.*\))$/\1/')"
}

echo "Source: fendrako-$version.tar.gz"
echo "Version: $version"
echo "SOURCE_DATE_EPOCH: $SOURCE_DATE_EPOCH"
echo "Build-Architecture: $(uname -m)"
tool "Compiler" "$native_compiler"
library "C library" libc.so "$native_compiler"
library "C++ library" libstdc++.a "$native_compiler"
tool "Linker" ld
tool "Windows compiler" "$windows_compiler"
library "mingw-w64" libkernel32.a "$windows_compiler"
tool "Windows linker" i686-w64-mingw32-ld
tool "Windows resource compiler" i686-w64-mingw32-windres
tool "CMake" cmake
tool "CPack" cpack
tool "Ninja" ninja
tool "wixl" wixl
tool "faketime" faketime
tool "rpmbuild" rpmbuild
tool "dpkg-deb" dpkg-deb
tool "gzip" gzip
tool "tar" tar
# The zip is written again by Python's zipfile, whose bytes are zlib's.
echo "zlib (zip): $(python3 -c 'import zlib; print(zlib.ZLIB_RUNTIME_VERSION)')"
tool "osslsigncode" osslsigncode
