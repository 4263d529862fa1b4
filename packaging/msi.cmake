# Makes the MSI OUTPUT from the WiX source SOURCE with wixl, so that the same
# inputs give the same bytes:
# - the files are copied into OUTPUT.files with the release time as their
#   time, which the cabinet records;
# - the ProductCode follows from the version and everything that goes into
#   the package, the package code likewise: a new version is a new product,
#   and so is another build of the same version (the same programs signed),
#   which the MajorUpgrade of the source, allowed over the same version
#   below, replaces the older with;
# - wixl and msibuild run with the clock standing at the release time, which
#   the summary information records as the time of creation and of saving.
# The release time is SOURCE_DATE_EPOCH where set, else now.
# wixl (0.101) leaves out what the tables then get from msibuild's queries:
# the attributes Permanent and NeverOverwrite of the settings' component,
# the programs' file versions (so that Windows Installer's file rules and
# inventory tools see them), the same version's upgrade, and the removal
# of the settings' folder that REMOVESETTINGS=1 asks of msiexec /x.
# Called by the build: cmake -D WIXL=... -D MSIBUILD=... -D FAKETIME=...
#   -D SOURCE=... -D OUTPUT=... -D VERSION=... -D MSI_VERSION=... -D FILE_VERSION=...
#   -D UPGRADE_CODE=... -D "FILES=Define=path;..." -P msi.cmake
# Each Define of FILES is the variable of the source that names that file;
# MSI_VERSION is VERSION as Windows Installer compares it (major.minor.build),
# FILE_VERSION the four numbers of the programs' version resources.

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

string(UUID product_code NAMESPACE ${UPGRADE_CODE} NAME "product ${VERSION}${digests}" TYPE SHA1
       UPPER)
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
# The versioned files: the programs, whose version resources hold
# FILE_VERSION in U.S. English.
set(queries)
foreach(pair ${FILES})
  if(pair MATCHES "\\.exe$")
    get_filename_component(name ${pair} NAME)
    list(APPEND queries -q "UPDATE File SET Version = '${FILE_VERSION}', Language = '1033' WHERE FileName = '${name}'")
  endif()
endforeach()
# Permanent (16) and NeverOverwrite (128).
list(APPEND queries -q "UPDATE Component SET Attributes = 144 WHERE Component = 'MetricsSettings'")
# The upgrade's own row, up to this version inclusive (0x200, with the
# features' migration, 1): the attributes are part of the row's key.
list(APPEND queries
     -q "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'"
     -q "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('{${UPGRADE_CODE}}', '${MSI_VERSION}', 513, 'WIX_UPGRADE_DETECTED')")
# Once the files are gone, a removal (not the older product's in an
# upgrade) asked to remove the settings removes their folder: cmd.exe run
# in ProgramData, deferred and as the installer's own account (34 + 0x400 +
# 0x800), its exit code ignored (0x40) where nothing is left to remove.
# The property is secure, so that it reaches a managed removal.
list(APPEND queries
     -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('RemoveSettings', 3170, 'CommonAppDataFolder', '\"[SystemFolder]cmd.exe\" /c rd /s /q \"[SETTINGSDIR]\"')"
     -q "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('RemoveSettings', 'REMOVE~=\"ALL\" AND REMOVESETTINGS AND NOT UPGRADINGPRODUCTCODE', 3550)"
     -q "UPDATE Property SET Value = 'WIX_DOWNGRADE_DETECTED\;WIX_UPGRADE_DETECTED\;REMOVESETTINGS' WHERE Property = 'SecureCustomProperties'")
execute_process(COMMAND ${frozen} ${MSIBUILD} ${OUTPUT} ${queries} COMMAND_ERROR_IS_FATAL ANY)
# wixl draws the package code at random: set it, with the rest of what
# msibuild sets as wixl set it.
execute_process(COMMAND ${frozen} ${MSIBUILD} ${OUTPUT} -s "fendrako ${VERSION}" "fendrako authors"
                        "Intel;1033" "{${package_code}}" COMMAND_ERROR_IS_FATAL ANY)
