// vorlane_user.exe, run as the tests run it: a second process that acts on this one's windows.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

struct Outcome {
    DWORD status = 0;
    std::string output;
};

std::wstring HelperPath() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"vorlane_user.exe";
}

/// Runs the helper with the given arguments (already quoted) and collects its standard output.
Outcome RunHelper(const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr;
    EXPECT_TRUE(CreatePipe(&reader, &writer, &inherit, 0));
    SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = writer;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line = L"\"" + HelperPath() + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    Outcome outcome;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                        &process)) {
        ADD_FAILURE() << "vorlane_user.exe did not start";
        CloseHandle(reader);
        CloseHandle(writer);
        return outcome;
    }
    CloseHandle(writer);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(reader, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        outcome.output.append(buffer, got);
    }
    CloseHandle(reader);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &outcome.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return outcome;
}

void PumpFor(DWORD milliseconds) {
    const DWORD end = GetTickCount() + milliseconds;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

TEST(UserHelper, ReadsAndAnswersAMessageBox) {
    int answer = 0;
    std::thread box([&answer] {
        answer = MessageBoxW(nullptr, L"Keep the changes?", L"Helper test", MB_YESNOCANCEL);
    });
    Outcome boxes;
    for (int attempt = 0; attempt < 100 && boxes.output.empty(); ++attempt) {
        Sleep(50);
        boxes = RunHelper(L"boxes");
    }
    EXPECT_EQ(boxes.status, 0u);
    EXPECT_EQ(boxes.output, "Helper test: Keep the changes? [Yes, No, Cancel]\n");
    EXPECT_NE(RunHelper(L"windows").output.find("#32770\tHelper test\n"), std::string::npos);

    EXPECT_EQ(RunHelper(L"answer Maybe \"Helper test\"").status, 1u);
    EXPECT_EQ(RunHelper(L"answer no \"Helper test\"").status, 0u);
    box.join();
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(RunHelper(L"boxes").status, 1u) << "no box is left";
}

TEST(UserHelper, ClipboardTextGoesBothWays) {
    ASSERT_EQ(RunHelper(L"clipboard set \"gr\u00fc\u00dfe aus X\"").status, 0u);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(data))),
              L"gr\u00fc\u00dfe aus X");
    GlobalUnlock(data);
    CloseClipboard();

    EXPECT_EQ(RunHelper(L"clipboard get").output,
              "gr\xc3\xbc\xc3\x9f"
              "e aus X");
}

// Keys and buttons reach the window that has the focus or lies under the pointer.
struct InputWindow {
    std::vector<UINT> messages;
    std::wstring typed;
    std::vector<WPARAM> commands;
    HWND window = nullptr;

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<InputWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr) {
            if (message == WM_CHAR) self->typed += static_cast<wchar_t>(w);
            if (message == WM_SYSCOMMAND) {
                self->commands.push_back(w);
                return 0;
            }
            if (message == RegisterWindowMessageW(L"HelperTestChanged"))
                self->messages.push_back(message);
            if (message == WM_KEYDOWN || message == WM_LBUTTONDOWN || message == WM_RBUTTONUP ||
                message == WM_MOUSEWHEEL) {
                self->messages.push_back(message);
            }
        }
        return DefWindowProcW(window, message, w, l);
    }

    InputWindow() {
        WNDCLASSW kind{};
        kind.lpfnWndProc = Procedure;
        kind.hInstance = GetModuleHandleW(nullptr);
        kind.lpszClassName = L"HelperTestInput";
        RegisterClassW(&kind);
        window = CreateWindowW(L"HelperTestInput", L"Input", WS_POPUP | WS_VISIBLE, 100, 100, 200,
                               200, nullptr, nullptr, kind.hInstance, nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetForegroundWindow(window);
        SetFocus(window);
        PumpFor(100);
    }
    ~InputWindow() { DestroyWindow(window); }

    bool Saw(UINT message) const {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
};

TEST(UserHelper, TypesKeysIntoTheFocusWindow) {
    InputWindow input;
    ASSERT_EQ(RunHelper(L"type \"Hi!\"").status, 0u);
    ASSERT_EQ(RunHelper(L"key Return").status, 0u);
    ASSERT_EQ(RunHelper(L"key 0x42 down").status, 0u);
    ASSERT_EQ(RunHelper(L"key 0x42 up").status, 0u);
    PumpFor(300);
    EXPECT_EQ(input.typed, L"Hi!\rb");
    EXPECT_EQ(RunHelper(L"key NoSuchKey").status, 2u);
}

TEST(UserHelper, MovesThePointerAndPressesButtons) {
    InputWindow input;
    ASSERT_EQ(RunHelper(L"mouse move 150 160").status, 0u);
    POINT where{};
    GetCursorPos(&where);
    EXPECT_EQ(where.x, 150);
    EXPECT_EQ(where.y, 160);
    ASSERT_EQ(RunHelper(L"mouse click left").status, 0u);
    ASSERT_EQ(RunHelper(L"mouse click right").status, 0u);
    ASSERT_EQ(RunHelper(L"mouse wheel 1").status, 0u);
    PumpFor(300);
    EXPECT_TRUE(input.Saw(WM_LBUTTONDOWN));
    EXPECT_TRUE(input.Saw(WM_RBUTTONUP));
    EXPECT_TRUE(input.Saw(WM_MOUSEWHEEL));
    EXPECT_EQ(RunHelper(L"mouse click fourth").status, 2u);
}

TEST(UserHelper, ChoosesMenuCommandsAndPostsRegisteredMessages) {
    InputWindow target;
    ASSERT_EQ(RunHelper(L"command HelperTestInput 0x300").status, 0u);
    ASSERT_EQ(RunHelper(L"message HelperTestInput HelperTestChanged").status, 0u);
    PumpFor(300);
    EXPECT_EQ(target.commands, std::vector<WPARAM>{0x300});
    EXPECT_TRUE(target.Saw(RegisterWindowMessageW(L"HelperTestChanged")));
    EXPECT_EQ(RunHelper(L"command NoSuchClass 0x300").status, 1u);
}

}  // namespace
