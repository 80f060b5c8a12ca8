// The process entry: window classes, the three windows and the message loop.
#include "display/recorder_window.h"
#include "platform/platform.h"
#include "shell/main_window.h"
#include "shell/resources.h"
#include "shell/shell_state.h"

namespace {

bool RegisterWindowClass(HINSTANCE module, const char* name, WNDPROC proc, int icon, int menu)
{
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = module;
    wc.hIcon = LoadIconA(module, MAKEINTRESOURCEA(icon));
    wc.hCursor = LoadCursorA(module, MAKEINTRESOURCEA(IDC_SEISMO_CURSOR));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = MAKEINTRESOURCEA(menu);
    wc.lpszClassName = name;
    return RegisterClassA(&wc) != 0;
}

HWND CreateTopWindow(HINSTANCE module, const char* className, const char* title)
{
    return CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                           module, nullptr);
}

}  // namespace

// The command line and the show state asked for are not used: the main window always
// opens maximized.
int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    HINSTANCE module = instance != nullptr ? instance : GetModuleHandleA(nullptr);
    RegisterShellResources();

    if (!RegisterWindowClass(module, MAIN_CLASS_NAME, MainWindowProc, IDI_STATION_ICON, IDR_MAIN_MENU) ||
        !RegisterWindowClass(module, RECORDER1_CLASS_NAME, Recorder1WindowProc, IDI_RECORDER_ICON,
                             IDR_CHANNEL_MENU) ||
        !RegisterWindowClass(module, RECORDER2_CLASS_NAME, Recorder2WindowProc, IDI_RECORDER_ICON,
                             IDR_CHANNEL_MENU))
        return 0;

    // The start-up sequence runs inside this call; a refused start-up has shown its
    // message and no window is left.
    HWND mainWindow = CreateTopWindow(module, MAIN_CLASS_NAME, MAIN_WINDOW_TITLE);
    if (mainWindow == nullptr) return 1;

    Shell.Recorder1Window = CreateTopWindow(module, RECORDER1_CLASS_NAME, RECORDER1_WINDOW_TITLE);
    if (Shell.Recorder1Window == nullptr)
        MessageBoxA(nullptr, "No se pude crear la ventana Registrador 1", "Error", MB_OK);
    Shell.Recorder2Window = CreateTopWindow(module, RECORDER2_CLASS_NAME, RECORDER2_WINDOW_TITLE);
    if (Shell.Recorder2Window == nullptr)
        MessageBoxA(nullptr, "No se pude crear la ventana Registrador 2", "Error", MB_OK);

    ShowWindow(mainWindow, SW_SHOWMAXIMIZED);
    UpdateWindow(mainWindow);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
