/*
 * Tests the settings code against a real profile file, a new one for each test, which the code
 * finds through an environment variable. Functions of the test stand in for the display depth and
 * the question box, and listeners record what the settings code announces. A test writes keys,
 * loads or applies them, and then compares the global settings, the questions, the notices and the
 * file. Changes are applied only after a load, which sets the state they are measured against.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "os_test_support.h"
#include "oslayer/config.h"
#include "support/unique_name.h"

#include <windows.h>

namespace {

// Holds one call to the question box. The texts are copied into strings, so they can be checked
// after the caller's buffers are gone.
struct Question {
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
};

// These are at file level because TestDepth and TestAsk are free functions with no fixture to
// reach. SetUp gives both answers their usual values again.
int testDisplayDepth = 8;
int testAnswer = IDNO;
std::vector<Question> questions;

int TestDepth() {
    return testDisplayDepth;
}
int TestAsk(HWND owner, const char* text, const char* caption, UINT style) {
    questions.push_back({owner, text, caption, style});
    return testAnswer;
}

// Collects what the listeners are told. Counters show how often a notice came; the vectors also
// keep the value sent with each.
struct Notices {
    int modifyHosts = 0;
    std::vector<bool> autoPaste;
    std::vector<int> previousScopes;
    int restarts = 0;
    int shutdowns = 0;
    int traceGroups = 0;
} notices;

// Thrown by the shutdown listener to leave LoadSettings at that point. Having its own type lets
// the test tell it from any other exception.
struct Cancelled {};

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        static int fileNumber = 0;
        std::string folder(MAX_PATH, '\0');
        // GetTempPathA returns the length without the closing zero, so the resize cuts the string
        // to the path itself. That path ends in a backslash, and the file name can follow
        // directly.
        folder.resize(GetTempPathA(MAX_PATH, folder.data()));
        // A new file for every test: the profile functions cache what they have read.
        ini_ = folder + "vorlane-settings-" + UniqueTestToken() + "-" +
               std::to_string(++fileNumber) + ".ini";
        DeleteFileA(ini_.c_str());
        // This has to precede any load, since the variable is how LoadSettings learns which file
        // to read.
        SetEnvironmentVariableA("VORLANE_INI", ini_.c_str());
        // Kept so that TearDown can put the real functions back. A second SetUp without a TearDown
        // between would save the test's own functions instead.
        savedPlatform_ = settingsPlatform;
        settingsPlatform = {TestDepth, TestAsk};
        testDisplayDepth = 8;
        testAnswer = IDNO;
        questions.clear();
        notices = {};
        // Emptying the whole set first means that no listener of an earlier test can remain.
        settingsListeners = {};
        settingsListeners.buildTraceRequestGroups = [] { ++notices.traceGroups; };
        settingsListeners.modifyHostsChanged = [] { ++notices.modifyHosts; };
        settingsListeners.autoPasteChanged = [](bool on) { notices.autoPaste.push_back(on); };
        settingsListeners.traceScopeChanged = [](int p) { notices.previousScopes.push_back(p); };
        settingsListeners.restartServer = [] { ++notices.restarts; };
        settingsListeners.shutdownAfterError = [] {
            ++notices.shutdowns;
            throw Cancelled{};
        };
    }
    void TearDown() override {
        settingsPlatform = savedPlatform_;
        settingsListeners = {};
        // A null value removes the variable, so code that runs later no longer sees the path of a
        // deleted file.
        SetEnvironmentVariableA("VORLANE_INI", nullptr);
        DeleteFileA(ini_.c_str());
    }

    void Put(const char* key, const std::string& value, const char* section = kServerSection) {
        WritePrivateProfileStringA(section, key, value.c_str(), ini_.c_str());
    }
    int FileNumber(const char* key, const char* section = kServerSection) {
        // The default is a number that no test writes, so a key that is not there cannot pass for
        // a real value. The function returns an unsigned number; the cast brings a stored -100
        // back.
        return static_cast<int>(GetPrivateProfileIntA(section, key, -12345, ini_.c_str()));
    }
    std::string FileText(const char* key) {
        char text[256] = {};
        GetPrivateProfileStringA(kServerSection, key, "", text, sizeof text, ini_.c_str());
        return text;
    }

    std::string ini_;
    SettingsPlatform savedPlatform_{};
};

TEST_F(Settings, AFileWithoutKeysGivesEveryDefault) {
    // Values that no default has, so that each one read shows.
    for (int* setting :
         {&cfgSaveOnExit, &cfgDesktop, &cfgFastZero, &cfgDraftMode, &cfgShowCommand, &cfgDepth,
          &cfgVisualClass, &cfgReset, &cfgAutoCopy, &cfgAutoPaste, &cfgAllowAllHosts, &cfgXdmMethod,
          &cfgPanIncrementX, &cfgRootXOrigin, &cfgTraceScope, &cfgTraceFileCount, &cfgSystemLog}) {
        *setting = 77;
    }
    cfgSelectionName = "junk";
    cfgXdmHostName = "junk";

    // Reading the keys needs no windows, so both handles may be null in this phase.
    ASSERT_TRUE(LoadSettings(nullptr, nullptr, kSettingsPhase1));

    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(cfgIniFilePath, ini_);
    EXPECT_EQ(cfgInstalledPath, TestProgramFolder() + "X11");
    EXPECT_EQ(colourDatabasePath, TestProgramFolder() + "X11\\rgbhash.tab");
    // The table copies the globals when it is built, so it has to come after the load. The key
    // serves as the label of a failed comparison.
    const struct {
        const char* key;
        int value;
        int expected;
    } numbers[] = {
        {"Save-on-Exit", cfgSaveOnExit, 1},
        {"Desktop", cfgDesktop, 0},
        {"FastZero", cfgFastZero, 0},
        {"DraftMode", cfgDraftMode, 0},
        {"x1", cfgWindowLeft, 0},
        {"y1", cfgWindowTop, 0},
        {"x2", cfgWindowRight, 0},
        {"y2", cfgWindowBottom, 0},
        {"show", cfgShowCommand, 1},
        {"depth", cfgDepth, 8},
        {"visual", cfgVisualClass, 3},
        {"local-window-manager", cfgLocalWindowManager, 0},
        {"i-x1", cfgIconX, 2 * GetSystemMetrics(SM_CXICON)},
        {"i-y1", cfgIconY, GetSystemMetrics(SM_CYSCREEN) - 2 * GetSystemMetrics(SM_CYICON)},
        {"reset", cfgReset, 1},
        {"closedown", cfgCloseDown, 0},
        {"bstore (inverted)", cfgNoBackingStore, 1},
        {"sunders (inverted)", cfgNoSaveUnders, 1},
        {"autocopy", cfgAutoCopy, 1},
        {"autopaste", cfgAutoPaste, 1},
        {"r3bugs", cfgR3Bugs, 0},
        {"AllowAllHosts", cfgAllowAllHosts, 1},
        {"xdmmethod", cfgXdmMethod, 0},
        {"xdmonce", cfgXdmOnce, 0},
        {"xdmfirst", cfgXdmFirst, 0},
        {"xdmbrdlist", cfgXdmBroadcastList, 0},
        {"AltKeyMap", cfgAltKeyMap, 0},
        {"ModifyHosts", cfgModifyHosts, 0},
        {"EnablePanning", cfgEnablePanning, 0},
        {"X-PanIncr", cfgPanIncrementX, 0},
        {"Y-PanIncr", cfgPanIncrementY, 0},
        {"PanSpeedThumbPosn", cfgPanSpeedThumbPosn, 0},
        {"FreqPaint", cfgPaintFrequency, 0},
        {"PaintFreqThumbPosn", cfgPaintFreqThumbPosn, 0},
        {"RootWidth (the screen's)", cfgRootWidth, GetSystemMetrics(SM_CXSCREEN)},
        {"RootHeight (the screen's)", cfgRootHeight, GetSystemMetrics(SM_CYSCREEN)},
        {"ShowScrollBar", cfgShowScrollBar, 0},
        {"RootXOrg", cfgRootXOrigin, 0},
        {"RootYOrg", cfgRootYOrigin, 0},
        {"TraceScope", cfgTraceScope, 0},
        {"nTraces", cfgTraceFileCount, 1},
        {"TraceFilters", cfgTraceFilters, 0},
        {"TraceReqFilters", cfgTraceRequestGroups, 0},
        {"SystemLog", cfgSystemLog, 0},
    };
    for (const auto& number : numbers) EXPECT_EQ(number.value, number.expected) << number.key;
    EXPECT_EQ(cfgSelectionName, "PRIMARY");
    EXPECT_EQ(cfgXdmHostName, "");
    // This flag is the opposite of AllowAllHosts: the default 1 turns checking off, and 0 in the
    // next test turns it on.
    EXPECT_FALSE(hostAccessEnabled);
    EXPECT_TRUE(platformFlags.isNT);
    EXPECT_FALSE(platformFlags.isWin95 || platformFlags.isNT4 || platformFlags.isWin32s);
    // The listener for request groups is not called while TraceFilters is 0; the next test sets 2
    // and expects one call.
    EXPECT_EQ(notices.traceGroups, 0);
}

TEST_F(Settings, DerivedSettingsFollowTheirKeys) {
    // The key and the setting have opposite senses: 1 here gives cfgNoSaveUnders the value 0.
    Put("sunders", "1");
    Put("bstore", "0");
    Put("AllowAllHosts", "0");
    // The path has 123 characters, well over the 63 that a text read through a settings table
    // keeps.
    Put("InstalledPath", "C:\\" + std::string(120, 'p'));
    Put("TraceFilters", "2", kTraceSection);
    ASSERT_TRUE(LoadSettings(nullptr, nullptr, kSettingsPhase1));
    EXPECT_EQ(cfgNoSaveUnders, 0);
    EXPECT_EQ(cfgNoBackingStore, 0);  // save-unders need backing store
    EXPECT_TRUE(hostAccessEnabled);
    EXPECT_EQ(cfgInstalledPath, "C:\\" + std::string(120, 'p'));  // not cut at 63
    EXPECT_EQ(colourDatabasePath, cfgInstalledPath + "\\rgbhash.tab");
    EXPECT_EQ(notices.traceGroups, 1);
}

// Says which of the two question texts a case expects, if any.
enum class Asked { Nothing, DepthAndVisual, VisualOnly };

// The first three fields are the display's depth and the two values in the file; the next two are
// what the load must make of them.
struct DisplayCase {
    int display;
    int depth;
    int visual;
    int fittedDepth;
    int fittedVisual;
    Asked asked;
};

// Indexed by the X visual class, from StaticGray at 0 to TrueColor at 4. No case is fitted to
// DirectColor, which would be 5.
const char* const kVisualNames[] = {"StaticGray", "GrayScale", "StaticColor", "PseudoColor",
                                    "TrueColor"};

TEST_F(Settings, DepthAndVisualAreFittedToTheDisplay) {
    // A question comes only when the visual changes: on a 4-bit display, depth 8 with visual 2
    // becomes depth 4 silently, but with visual 3 it becomes 4 and 2 and asks. The text names the
    // depth as well when that was lowered. When it was raised, as from 16 to 32 on a 24-bit
    // display, only the visual is named.
    const DisplayCase cases[] = {
        {1, 8, 3, 1, 0, Asked::DepthAndVisual},  {1, 8, 0, 1, 0, Asked::Nothing},
        {1, 1, 3, 1, 0, Asked::VisualOnly},      {1, 1, 0, 1, 0, Asked::Nothing},
        {4, 1, 2, 1, 0, Asked::VisualOnly},      {4, 4, 0, 4, 2, Asked::VisualOnly},
        {4, 4, 3, 4, 3, Asked::Nothing},         {4, 8, 3, 4, 2, Asked::DepthAndVisual},
        {4, 8, 2, 4, 2, Asked::Nothing},         {8, 1, 3, 1, 0, Asked::VisualOnly},
        {8, 1, 0, 1, 0, Asked::Nothing},         {8, 8, 4, 8, 4, Asked::Nothing},
        {8, 16, 4, 8, 3, Asked::DepthAndVisual}, {8, 16, 2, 8, 2, Asked::Nothing},
        {24, 16, 3, 32, 4, Asked::VisualOnly},   {32, 16, 4, 32, 4, Asked::Nothing},
        {32, 32, 3, 32, 4, Asked::VisualOnly},  // would give a screen that cannot start
        {32, 32, 4, 32, 4, Asked::Nothing},      {32, 1, 3, 1, 0, Asked::VisualOnly},
        {16, 8, 3, 32, 4, Asked::VisualOnly},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "display " << c.display << ", depth " << c.depth
                                        << ", visual " << c.visual);
        // The framework has already run SetUp once, so each case first undoes the last setup and
        // then gets a new file and an empty list of questions.
        TearDown();
        SetUp();
        // Set after SetUp, which puts the depth back to 8 and chooses the file that the next two
        // lines write to.
        testDisplayDepth = c.display;
        Put("depth", std::to_string(c.depth));
        Put("visual", std::to_string(c.visual));

        ASSERT_TRUE(LoadSettings(nullptr, nullptr, kSettingsPhase1));
        EXPECT_EQ(cfgDepth, c.fittedDepth);
        EXPECT_EQ(cfgVisualClass, c.fittedVisual);
        // No keeps the file as it was.
        EXPECT_EQ(FileNumber("depth"), c.depth);
        EXPECT_EQ(FileNumber("visual"), c.visual);
        if (c.asked == Asked::Nothing) {
            EXPECT_TRUE(questions.empty());
            continue;
        }
        ASSERT_EQ(questions.size(), 1u);
        const std::string visual = kVisualNames[c.fittedVisual];
        // The text knows only two words for depth: 1 is monochrome and everything above it is
        // colour.
        const std::string depth = c.fittedDepth == 1 ? "Monochrome" : "Color";
        EXPECT_EQ(questions[0].text,
                  c.asked == Asked::VisualOnly
                      ? Text(UiText::VisualChanged) + " " + Text(UiText::VisualWillUse) + " " +
                            visual + " " + Text(UiText::DepthVisualQuestion)
                      : Text(UiText::DepthVisualChanged) + " " + Text(UiText::DepthVisualWillUse) +
                            " " + depth + " " + Text(UiText::DepthVisualWithVisual) + " " + visual +
                            " " + Text(UiText::DepthVisualQuestion));
        EXPECT_EQ(questions[0].caption, "X Server");
        EXPECT_EQ(questions[0].style, UINT{MB_YESNOCANCEL | MB_ICONQUESTION});
    }
}

TEST_F(Settings, YesKeepsTheFittedDepthAndCancelEndsTheServer) {
    testDisplayDepth = 32;
    testAnswer = IDYES;
    ASSERT_TRUE(LoadSettings(nullptr, nullptr, kSettingsPhase1));
    // The file began without this key, so the value can only have been written by answering yes.
    EXPECT_EQ(FileNumber("depth"), 32);
    EXPECT_EQ(FileNumber("visual"), 4);

    TearDown();
    SetUp();
    // On a 1-bit display the default visual 3 has to become 0, which brings up the question that
    // is then cancelled.
    testDisplayDepth = 1;
    testAnswer = IDCANCEL;
    EXPECT_THROW(LoadSettings(nullptr, nullptr, kSettingsPhase1), Cancelled);
    EXPECT_EQ(notices.shutdowns, 1);
}

TEST_F(Settings, TablesRoundTripThroughTheFile) {
    // The table functions use this path. LoadSettings would set it, but this test runs without a
    // load.
    cfgIniFilePath = ini_;
    static const char* const kWords[] = {"none", "query", "indirect"};
    const SettingKey number{"Number", SettingKind::Integer, "5"};
    const SettingKey text{"Text", SettingKind::String, "fallback"};
    // A keyword setting holds an index into its word list, so 2 stands for "indirect" and the
    // default "query" is 1.
    const SettingKey word{"Word", SettingKind::Keyword, "query", kWords};
    int numberValue = -100;
    std::string textValue = "a value with blanks";
    int wordValue = 2;
    // Each row fills the pointer that suits its kind and leaves the other null: integers and
    // keywords use the int, texts the string.
    const SettingBinding table[] = {{&number, &numberValue, nullptr},
                                    {&text, nullptr, &textValue},
                                    {&word, &wordValue, nullptr}};

    WriteSettingsTable(table, "Test");
    EXPECT_EQ(FileNumber("Number", "Test"), -100);
    // Cleared between writing and reading, so that the right values can come only from the file.
    numberValue = 0;
    textValue.clear();
    wordValue = 0;
    ReadSettingsTable(table, "Test");
    EXPECT_EQ(numberValue, -100);
    EXPECT_EQ(textValue, "a value with blanks");
    EXPECT_EQ(wordValue, 2);

    // Missing keys give their defaults; a text keeps at most 63 characters; a keyword is
    // matched without regard to case, and an unknown one is the default's.
    WritePrivateProfileStringA("Test", nullptr, nullptr, ini_.c_str());
    ReadSettingsTable(table, "Test");
    EXPECT_EQ(numberValue, 5);
    EXPECT_EQ(textValue, "fallback");
    EXPECT_EQ(wordValue, 1);
    Put("Text", std::string(70, 't'), "Test");
    Put("Word", "INDIRECT", "Test");
    ReadSettingsTable(table, "Test");
    // Of the 70 characters written, 63 come back.
    EXPECT_EQ(textValue, std::string(63, 't'));
    EXPECT_EQ(wordValue, 2);
    Put("Word", "sideways", "Test");
    ReadSettingsTable(table, "Test");
    EXPECT_EQ(wordValue, 1);
}

TEST_F(Settings, WindowsArePlacedAtStartAndTheirPlacementSaved) {
    // The file holds the corners and not the size: 40 to 440 and 30 to 330 make a window of 400 by
    // 300.
    Put("x1", "40");
    Put("y1", "30");
    Put("x2", "440");
    Put("y2", "330");
    Put("RootWidth", "5000");
    Put("xdmmethod", "2");
    Put("xdmhostname", "manager");
    HWND window = CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Both start false, so a true value below comes from this load. Method 2 turns XDMCP on
    // without broadcast; method 3, in the last test, turns broadcast on.
    xdmcpEnabled = xdmcpBroadcast = false;
    ASSERT_TRUE(LoadSettings(window, nullptr, kSettingsPhase1 | kSettingsPhase2));
    RECT place{};
    GetWindowRect(window, &place);
    EXPECT_EQ(place.left, 40);
    EXPECT_EQ(place.top, 30);
    EXPECT_EQ(place.right, 440);
    EXPECT_EQ(place.bottom, 330);
    EXPECT_TRUE(xdmcpEnabled);
    EXPECT_FALSE(xdmcpBroadcast);
    EXPECT_EQ(xdmcpIndirectHostName, "manager");
    // Loading both phases with a window leaves 0 here, although phase 1 alone gives the default 1.
    // The save below writes this 0.
    EXPECT_EQ(cfgSaveOnExit, 0);

    SetWindowPos(window, nullptr, 50, 60, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    cfgRootWidth = 800;  // the larger of this and the file's is saved
    SaveSettings(window, nullptr, false);
    // The saved right and bottom are corners again: 50 + 300 is 350, and 60 + 200 is 260.
    EXPECT_EQ(FileNumber("x1"), 50);
    EXPECT_EQ(FileNumber("y1"), 60);
    EXPECT_EQ(FileNumber("x2"), 350);
    EXPECT_EQ(FileNumber("y2"), 260);
    EXPECT_EQ(FileNumber("RootWidth"), 5000);
    EXPECT_EQ(FileNumber("Save-on-Exit"), 0);
    EXPECT_EQ(FileNumber("xdmmethod"), 2);
    DestroyWindow(window);
}

TEST_F(Settings, ALiveSettingIsAppliedWithoutAsking) {
    ASSERT_TRUE(LoadSettings(nullptr, nullptr, kSettingsPhase1));
    Put("X-PanIncr", "7");
    Put("ModifyHosts", "1");
    Put("autopaste", "0");
    Put("AllowAllHosts", "0");
    Put("TraceScope", "2", kTraceSection);
    Put("SystemLog", "1", kTraceSection);
    // All keys are changed before this single call, so one pass has to pick up the whole batch,
    // from both sections.
    ApplyChangedSettings();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(cfgPanIncrementX, 7);
    EXPECT_EQ(cfgModifyHosts, 1);
    EXPECT_EQ(notices.modifyHosts, 1);
    EXPECT_EQ(notices.autoPaste, std::vector<bool>{false});
    EXPECT_TRUE(hostAccessEnabled);
    EXPECT_EQ(cfgTraceScope, 2);
    // The listener is given the scope that was in force before, 0, while the setting itself
    // already holds the new 2.
    EXPECT_EQ(notices.previousScopes, std::vector<int>{0});
    EXPECT_EQ(cfgSystemLog, 1);
    EXPECT_EQ(cfgSaveOnExit, 1);
    EXPECT_EQ(notices.restarts, 0);
}

TEST_F(Settings, ASettingFittedAtStartAsksNothingLater) {
    testDisplayDepth = 32;
    Put("depth", "32");
    Put("visual", "3");
    ASSERT_TRUE(LoadSettings(nullptr, nullptr, kSettingsPhase1));
    // The run uses visual 4 while the file still says 3. That lasting difference must not be taken
    // for a new change when settings are applied.
    ASSERT_EQ(questions.size(), 1u);  // answered No: this run only
    questions.clear();
    ApplyChangedSettings();
    EXPECT_TRUE(questions.empty());
}

TEST_F(Settings, ARestartSettingAsksAndNoKeepsTheRunningMode) {
    ASSERT_TRUE(LoadSettings(nullptr, nullptr, kSettingsPhase1));
    // Desktop needs a restart, while X-PanIncr can change in the running server. After a no, the
    // first stays 0 and the second still becomes 3.
    Put("Desktop", "1");
    Put("X-PanIncr", "3");
    Put("xdmmethod", "1");
    Put("xdmhostname", "manager");
    testAnswer = IDNO;
    ApplyChangedSettings();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].owner, nullptr);
    EXPECT_EQ(questions[0].text, Text(UiText::RestartNeeded) + " " + Text(UiText::RestartQuestion));
    EXPECT_EQ(questions[0].caption, Text(UiText::RestartCaption));
    EXPECT_EQ(questions[0].style, UINT{MB_YESNO});
    EXPECT_EQ(cfgDesktop, 0);
    EXPECT_EQ(cfgPanIncrementX, 3);
    EXPECT_EQ(notices.restarts, 0);
    // Saving keeps the XDMCP choice that the file now holds.
    SaveSettings(nullptr, nullptr, true);
    // The file got this method while the server was running, and the save must not write an older
    // choice over it.
    EXPECT_EQ(FileNumber("xdmmethod"), 1);
    EXPECT_EQ(FileText("xdmhostname"), "manager");
}

TEST_F(Settings, YesToARestartTakesTheChoiceAndRestarts) {
    ASSERT_TRUE(LoadSettings(nullptr, nullptr, kSettingsPhase1));
    Put("RootWidth", "3000");
    Put("xdmmethod", "3");
    Put("X-PanIncr", "9");
    testAnswer = IDYES;
    ApplyChangedSettings();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(notices.restarts, 1);
    // A yes also sets the close-down setting and takes over the new root width and XDMCP method at
    // once. Method 3 is the broadcast one.
    EXPECT_EQ(cfgCloseDown, 1);
    EXPECT_EQ(cfgRootWidth, 3000);
    EXPECT_EQ(cfgXdmMethod, 3);
    EXPECT_TRUE(xdmcpBroadcast);
    EXPECT_EQ(cfgPanIncrementX, 0);  // the new process applies the rest
}

}  // namespace
