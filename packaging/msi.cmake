# Makes the MSI OUTPUT from the WiX source SOURCE with wixl, so that the same
# inputs give the same bytes:
# - the files are copied into OUTPUT.files with the release time as their
#   time, which the cabinet records;
# - the ProductCode follows from the version (a new version is a new
#   product, which the MajorUpgrade of the source replaces the older with),
#   the package code from everything that goes into the package;
# - wixl and msibuild run with the clock standing at the release time, which
#   the summary information records as the time of creation and of saving.
# The release time is SOURCE_DATE_EPOCH where set, else now.
# Called by the build: cmake -D WIXL=... -D MSIBUILD=... -D FAKETIME=...
#   -D SOURCE=... -D OUTPUT=... -D VERSION=... -D MSI_VERSION=... -D UPGRADE_CODE=...
#   -D "FILES=Define=path;..." -P msi.cmake
# Each Define of FILES is the variable of the source that names that file;
# MSI_VERSION is VERSION as Windows Installer compares it (major.minor.build).

string(TIMESTAMP release_time "%Y-%m-%d %H:%M:%S" UTC)
string(TIMESTAMP release_epoch "%s" UTC)
set(staging ${OUTPUT}.files)
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${staging})

file(SHA256 ${SOURCE} digests)
set(defines -D Version=${MSI_VERSION} -D FullVersion=${VERSION})
set(bytes 0)
foreach(pair ${FILES})
  string(REGEX REPLACE "=.*" "" define ${pair})
  string(REGEX REPLACE "^[^=]*=" "" path ${pair})
  get_filename_component(name ${path} NAME)
  file(COPY_FILE ${path} ${staging}/${name})
  execute_process(COMMAND touch -d @${release_epoch} ${staging}/${name} COMMAND_ERROR_IS_FATAL ANY)
  file(SIZE ${path} size)
  math(EXPR bytes "${bytes} + ${size}")
  file(SHA256 ${path} digest)
  string(APPEND digests " ${define} ${name} ${digest}")
  # wixl finds a file by a path relative to its working directory.
  list(APPEND defines -D ${define}=${name})
endforeach()

string(UUID product_code NAMESPACE ${UPGRADE_CODE} NAME "product ${VERSION}" TYPE SHA1 UPPER)
string(UUID package_code NAMESPACE ${UPGRADE_CODE} NAME "package ${VERSION}${digests}" TYPE SHA1
       UPPER)
# Add/Remove Programs states the size in KiB.
math(EXPR kibibytes "(${bytes} + 1023) / 1024")
list(APPEND defines -D ProductCode=${product_code} -D EstimatedSize=${kibibytes})

# The clock stands still, and file times are the files' own.
set(frozen ${CMAKE_COMMAND} -E env TZ=UTC NO_FAKE_STAT=1 ${FAKETIME} -f ${release_time})
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${frozen} ${WIXL} -a x86 ${defines} -o ${OUTPUT} ${SOURCE}
                WORKING_DIRECTORY ${staging} COMMAND_ERROR_IS_FATAL ANY)
# wixl draws the package code at random: set it, with the rest of what
# msibuild sets as wixl set it.
execute_process(COMMAND ${frozen} ${MSIBUILD} ${OUTPUT} -s "fendrako ${VERSION}" "fendrako authors"
                        "Intel;1033" "{${package_code}}" COMMAND_ERROR_IS_FATAL ANY)
