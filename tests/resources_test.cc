// The version resources and the manifests that the build puts into
// fendrako.exe and fendrako-check.exe, read back through the calls Windows
// itself uses for them. Runs with the programs' folder as working directory.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr char kProgram[] = ".\\fendrako.exe";

// What each program says of itself; the rest is the same for both.
struct Program {
  const char* path;
  const char* name;
  const char* description;
};
constexpr Program kPrograms[] = {
    {kProgram, "fendrako", FENDRAKO_DESCRIPTION},
    {".\\fendrako-check.exe", "fendrako-check", FENDRAKO_CHECK_DESCRIPTION},
};

std::vector<char> VersionInfo(const char* program) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(program, &ignored);
  std::vector<char> info(size);
  if (size == 0 || !GetFileVersionInfoA(program, 0, size, info.data())) info.clear();
  return info;
}

// The value at path in the version block, or nullptr.
const void* VersionValue(std::vector<char>& info, const std::string& path) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), path.c_str(), &value, &length) || length == 0) return nullptr;
  return value;
}

TEST(VersionResource, FixedPartCarriesTheProjectVersion) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    std::vector<char> info = VersionInfo(program.path);
    ASSERT_FALSE(info.empty()) << "no version resource, error " << GetLastError();
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(VersionValue(info, "\\"));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD high = MAKELONG(FENDRAKO_VERSION_MINOR, FENDRAKO_VERSION_MAJOR);
    const DWORD low = MAKELONG(FENDRAKO_VERSION_COUNT, FENDRAKO_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
  }
}

// The strings of one program's version resource, found through its
// translation as Explorer finds them.
void ExpectVersionStrings(const Program& program) {
  std::vector<char> info = VersionInfo(program.path);
  ASSERT_FALSE(info.empty()) << "no version resource, error " << GetLastError();
  // The strings are found through the translation, as Explorer finds them.
  const auto* translation =
      static_cast<const WORD*>(VersionValue(info, "\\VarFileInfo\\Translation"));
  ASSERT_NE(translation, nullptr);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1252);
  char block[64];
  wsprintfA(block, "\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);

  const std::string fileName = std::string(program.name) + ".exe";
  const struct {
    const char* name;
    const char* expected;
  } kStrings[] = {
      {"CompanyName", "fendrako authors"},
      {"FileDescription", program.description},
      {"FileVersion", FENDRAKO_VERSION},
      {"ProductVersion", FENDRAKO_VERSION},
      {"ProductName", "fendrako"},
      {"LegalCopyright", "Copyright (C) 2026 the fendrako authors"},
      {"InternalName", program.name},
      {"OriginalFilename", fileName.c_str()},
  };
  for (const auto& string : kStrings) {
    const auto* value =
        static_cast<const char*>(VersionValue(info, block + std::string(string.name)));
    ASSERT_NE(value, nullptr) << string.name;
    EXPECT_STREQ(value, string.expected) << string.name;
  }
}

TEST(VersionResource, StringsInTheDeclaredLanguage) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    ExpectVersionStrings(program);
  }
}

std::string Manifest(const char* program) {
  HMODULE module = LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return std::string();
  std::string text;
  // Resource 1 is the one the loader reads for a program.
  HRSRC found = FindResourceA(module, CREATEPROCESS_MANIFEST_RESOURCE_ID,
                              MAKEINTRESOURCEA(24));  // RT_MANIFEST
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  if (loaded != nullptr) {
    text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
  }
  FreeLibrary(module);
  return text;
}

TEST(Manifest, AsksForTheInvokersRightsAndNamesTheSupportedSystems) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    const std::string manifest = Manifest(program.path);
    ASSERT_FALSE(manifest.empty()) << "no manifest resource";
    const std::string identity = "name=\"" + std::string(program.name) + "\"";
    const char* const kParts[] = {
        identity.c_str(),
        "level=\"asInvoker\"",
        "version=\"" FENDRAKO_FILE_VERSION "\"",
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
    };
    for (const char* part : kParts) EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

// A program's activation context, made from its manifest as the loader
// makes it; INVALID_HANDLE_VALUE when the manifest is not accepted.
HANDLE ProgramContext(const char* program = kProgram) {
  ACTCTXA context = {};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = program;
  context.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
  return CreateActCtxA(&context);
}

// The value of a window setting in the context, as the window manager reads
// it when the process starts; empty when the setting is missing.
std::wstring WindowsSetting(HANDLE context, const wchar_t* space, const wchar_t* name) {
  wchar_t value[128] = L"";
  SIZE_T written = 0;
  if (!QueryActCtxSettingsW(0, context, space, name, value, 128, &written)) return L"";
  return value;
}

// Both manifests are ones the loader accepts, so that neither program fails
// to start with a side-by-side error.
TEST(Manifest, IsAcceptedByTheLoader) {
  for (const Program& program : kPrograms) {
    const HANDLE context = ProgramContext(program.path);
    EXPECT_NE(context, INVALID_HANDLE_VALUE)
        << program.path << ": manifest not accepted, error " << GetLastError();
    if (context != INVALID_HANDLE_VALUE) ReleaseActCtx(context);
  }
}

// Scaled screens draw the box sharp only when the program declares itself
// aware of each monitor's scale, in the older form and in the newer one.
TEST(Manifest, DeclaresPerMonitorScaleAwareness) {
  const HANDLE context = ProgramContext();
  ASSERT_NE(context, INVALID_HANDLE_VALUE) << "manifest not accepted, error " << GetLastError();
  EXPECT_EQ(WindowsSetting(context, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings",
                           L"dpiAware"),
            L"true/PM");
  EXPECT_EQ(WindowsSetting(context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                           L"dpiAwareness"),
            L"PerMonitorV2, PerMonitor");
  ReleaseActCtx(context);
}

// The loader builds the process's activation context from the manifest; in
// it, comctl32.dll comes from the side-by-side assembly of version 6, the one
// that draws themed boxes, not from the system folder.
TEST(Manifest, BringsCommonControlsSix) {
  const HANDLE handle = ProgramContext();
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "manifest not accepted, error " << GetLastError();
  ULONG_PTR cookie = 0;
  ASSERT_TRUE(ActivateActCtx(handle, &cookie));
  HMODULE controls = LoadLibraryA("comctl32.dll");
  char path[MAX_PATH] = "";
  if (controls != nullptr) GetModuleFileNameA(controls, path, sizeof path);
  CharLowerA(path);
  EXPECT_NE(
      std::string(path).find("\\winsxs\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6."),
      std::string::npos)
      << path;
  if (controls != nullptr) FreeLibrary(controls);
  DeactivateActCtx(0, cookie);
  ReleaseActCtx(handle);
}

}  // namespace
