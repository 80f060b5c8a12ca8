// The fuzz targets never reach a message box; the loader's and the check's references
// to it are satisfied here instead of pulling in the whole platform layer.
#include "platform/dialogs.h"

int MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) { return 1; }

// The playback file's failures are shown by the engine and logged by the host; the fuzz
// target only needs them to return.
#include <string>
void EngineError(const char*) {}
void LogHostLine(const std::string&) {}
