// The fuzz targets never reach a message box; the loader's and the check's references
// to it are satisfied here instead of pulling in the whole platform layer.
#include "platform/dialogs.h"

int MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) { return 1; }
