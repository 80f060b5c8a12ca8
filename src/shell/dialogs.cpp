#include "shell/dialogs.h"

#include "platform/dialogs.h"
#include "shell/shell_state.h"

INT_PTR AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return 1;
    case WM_CLOSE:
        EndDialog(dialog, 1);
        return 1;
    case WM_COMMAND:
        // Every dialog has one button, identifier 1.
        if (LOWORD(wParam) == 1) {
            EndDialog(dialog, 1);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

INT_PTR ShowShellDialog(HWND owner, int dialogId)
{
    return DialogBoxParamA(ShellInstance, MAKEINTRESOURCEA(dialogId), owner, AboutDialogProc, 0);
}
