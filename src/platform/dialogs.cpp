// Modal boxes and the registry of the program's resources. The display backend shows
// them; headless, each box is one line "[Caption] Text" on standard error (and in the
// message log) and is answered at once.
#include "dialogs.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "backends/display_backend.h"
#include "message_log.h"
#include "text_encoding.h"
#include "window_table.h"

namespace {

std::map<int, const MenuResource*> Menus;
std::map<int, const DialogResource*> Dialogs;
std::map<int, const ImageResource*> Icons;
std::map<int, const ImageResource*> Cursors;
FILE* MessageLog = nullptr;
std::mutex MessageLogLock;
BoxAnswering Answering = BOXES_BY_OPERATOR;  // UI thread only

int ResourceNumber(LPCSTR name) {
    if (name == nullptr) return 0;
    if (IS_INTRESOURCE(name)) return static_cast<int>(reinterpret_cast<uintptr_t>(name));
    if (name[0] == '#') return atoi(name + 1);
    return atoi(name);
}

}  // namespace

bool OpenMessageLog(const char* path) {
    std::lock_guard<std::mutex> lock(MessageLogLock);
    if (MessageLog) fclose(MessageLog);
    MessageLog = fopen(path, "w");
    return MessageLog != nullptr;
}

void LogBoxLine(const std::string& caption, const std::string& text) {
    // The log is UTF-8 text, whatever encoding a name from the configuration had.
    std::string line = TextAsUtf8("[" + caption + "] " + text + "\n");
    fputs(line.c_str(), stderr);
    std::lock_guard<std::mutex> lock(MessageLogLock);
    if (MessageLog) {
        fputs(line.c_str(), MessageLog);
        fflush(MessageLog);
    }
}

void LogHostLine(const std::string& text) { LogBoxLine("ORVEX", text); }

void SetBoxAnswering(BoxAnswering mode) {
    Answering = mode;
    const DisplayBackend* b = CurrentDisplayBackend();
    if (mode == BOXES_UNATTENDED && b && b->DismissOpenBoxes) b->DismissOpenBoxes();
}

BoxAnswering CurrentBoxAnswering() { return Answering; }

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    LogBoxLine(caption ? caption : "", text ? text : "");
    const DisplayBackend* b = CurrentDisplayBackend();
    if (Answering == BOXES_UNATTENDED || b == nullptr) return IDOK;
    if (Answering == BOXES_AS_NOTICES) {
        if (b->ShowNotice) b->ShowNotice(owner, text ? text : "", caption ? caption : "");
        return IDOK;
    }
    if (b->MessageBox) return b->MessageBox(owner, text ? text : "", caption ? caption : "", type);
    return IDOK;
}

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
    int id = ResourceNumber(templateName);
    const DialogResource* dlg = FindDialogResource(id);
    if (dlg == nullptr || proc == nullptr) return -1;
    std::string texts;
    int buttonId = IDOK;
    for (int i = 0; i < dlg->Count; ++i) {
        const DialogControlResource& c = dlg->Controls[i];
        if (c.Kind == DIALOG_ICON) continue;
        if (c.Kind == DIALOG_BUTTON) buttonId = c.Id;
        if (!texts.empty()) texts += " | ";
        texts += c.Text;
    }
    LogBoxLine(dlg->Caption, texts);
    HWND dialog = CreateDialogWindow(dlg->Caption, proc, owner);
    proc(dialog, WM_INITDIALOG, 0, initParam);
    if (!IsLiveWindow(dialog)) return 0;
    const DisplayBackend* b = CurrentDisplayBackend();
    if (!dialog->DialogEnded) {
        if (b && b->RunDialog && Answering == BOXES_BY_OPERATOR) {
            b->RunDialog(dialog, id);
        } else {
            // Headless or unattended: press the dialog's button through its own procedure.
            proc(dialog, WM_COMMAND, static_cast<WPARAM>(buttonId), 0);
            if (IsLiveWindow(dialog) && !dialog->DialogEnded) proc(dialog, WM_CLOSE, 0, 0);
        }
    }
    // The dialog goes with its owner if the owner was destroyed while it was open.
    if (!IsLiveWindow(dialog)) return 0;
    INT_PTR result = dialog->DialogEnded ? dialog->DialogResult : 0;
    DestroyWindow(dialog);
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (!IsLiveWindow(dialog) || !dialog->IsDialog) return FALSE;
    dialog->DialogEnded = true;
    dialog->DialogResult = result;
    return TRUE;
}

HICON LoadIconA(HINSTANCE, LPCSTR name) {
    auto it = Icons.find(ResourceNumber(name));
    return it == Icons.end() ? nullptr : reinterpret_cast<HICON>(const_cast<ImageResource*>(it->second));
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    static int arrow;
    if (instance == nullptr) return reinterpret_cast<HCURSOR>(&arrow);  // system cursors
    auto it = Cursors.find(ResourceNumber(name));
    return it == Cursors.end() ? nullptr : reinterpret_cast<HCURSOR>(const_cast<ImageResource*>(it->second));
}

void RegisterMenuResource(const MenuResource* menu) { Menus[menu->Id] = menu; }
void RegisterDialogResource(const DialogResource* dialog) { Dialogs[dialog->Id] = dialog; }
void RegisterIconResource(const ImageResource* icon) { Icons[icon->Id] = icon; }
void RegisterCursorResource(const ImageResource* cursor) { Cursors[cursor->Id] = cursor; }

const MenuResource* FindMenuResource(int id) {
    auto it = Menus.find(id);
    return it == Menus.end() ? nullptr : it->second;
}
const DialogResource* FindDialogResource(int id) {
    auto it = Dialogs.find(id);
    return it == Dialogs.end() ? nullptr : it->second;
}
const ImageResource* FindIconResource(int id) {
    auto it = Icons.find(id);
    return it == Icons.end() ? nullptr : it->second;
}
