/*
 * Loads the settings path library at run time and calls its one export through a function pointer,
 * the way a separate program would. The answer depends on an environment variable of this process,
 * so the fixture clears it before and after each test. Answer wraps the call and turns the filled
 * buffer into a string.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include <windows.h>

namespace {

using GetIniProcedure = int (*)(char* buffer, int size);

// The folder keeps its trailing backslash, so a file name can be appended as it is.
std::string ProgramFolder() {
    std::array<char, 4096> name{};
    const DWORD length = GetModuleFileNameA(nullptr, name.data(), name.size());
    std::string path(name.data(), length);
    return path.substr(0, path.find_last_of('\\') + 1);
}

class SettingsPathLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = LoadLibraryA((ProgramFolder() + "QLNINI32.DLL").c_str());
        ASSERT_NE(library_, nullptr);
        getIni_ = reinterpret_cast<GetIniProcedure>(
            reinterpret_cast<void (*)()>(GetProcAddress(library_, "GetVantaxIni")));
        ASSERT_NE(getIni_, nullptr);
        SetEnvironmentVariableA("VORLANE_INI", nullptr);
    }
    // This also runs when SetUp stopped at a failed assertion, hence the check for a library that
    // did not load.
    void TearDown() override {
        SetEnvironmentVariableA("VORLANE_INI", nullptr);
        if (library_) FreeLibrary(library_);
    }

    // The buffer starts full of 'x', so an empty answer means that the library itself wrote a
    // terminator at the front.
    std::string Answer(int size, int& result) {
        std::string buffer(static_cast<std::size_t>(size), 'x');
        result = getIni_(buffer.data(), size);
        return buffer.substr(0, buffer.find('\0'));
    }

    HMODULE library_ = nullptr;
    GetIniProcedure getIni_ = nullptr;
};

TEST_F(SettingsPathLibrary, AnswersTheFileBesideTheProgramWithoutTheVariable) {
    int result = 0;
    EXPECT_EQ(Answer(256, result), ProgramFolder() + "vorlane.ini");
    EXPECT_EQ(result, 1);
}

TEST_F(SettingsPathLibrary, AnswersTheVariableWhenSet) {
    SetEnvironmentVariableA("VORLANE_INI", "D:\\settings\\other.ini");
    int result = 0;
    EXPECT_EQ(Answer(256, result), "D:\\settings\\other.ini");
    EXPECT_EQ(result, 1);
}

TEST_F(SettingsPathLibrary, APathThatDoesNotFitGivesNothing) {
    SetEnvironmentVariableA("VORLANE_INI", std::string(300, 'a').c_str());
    // Starting from 1 shows that the failed call really stores 0: 300 characters cannot fit in 256
    // bytes.
    int result = 1;
    EXPECT_EQ(Answer(256, result), "");
    EXPECT_EQ(result, 0);
    SetEnvironmentVariableA("VORLANE_INI", "C:\\v.ini");
    EXPECT_EQ(Answer(8, result), "");  // 8 characters need 9 bytes
    EXPECT_EQ(Answer(9, result), "C:\\v.ini");
}

}  // namespace
