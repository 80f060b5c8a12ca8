// Modal boxes and the program's resources (menus, dialog templates, icons, cursors),
// which the station registers as plain data before it creates its windows.
#pragma once
#include "types.h"

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);

// Who answers boxes and dialogs. Every box is logged whatever the mode.
enum BoxAnswering {
    BOXES_BY_OPERATOR,  // shown, and the station waits for the operator (the default)
    BOXES_AS_NOTICES,   // message boxes shown without waiting, closing by themselves;
                        // dialogs answered at once (an unattended start)
    BOXES_UNATTENDED    // nothing shown, everything answered at once, and every box or
                        // dialog still open is answered too (a stop by a signal)
};
void SetBoxAnswering(BoxAnswering mode);
BoxAnswering CurrentBoxAnswering();

HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);

struct MenuItemResource {
    const char* Popup;   // the menu-bar popup the item belongs to, "&" marks the mnemonic
    const char* Text;    // the item's text, "&" marks the mnemonic
    int Command;         // WM_COMMAND identifier the item sends
};
struct MenuResource {
    int Id;
    const MenuItemResource* Items;
    int Count;
};

enum DialogControlKind { DIALOG_STATIC_TEXT, DIALOG_BUTTON, DIALOG_ICON };
struct DialogControlResource {
    DialogControlKind Kind;
    const char* Text;    // static text, button text; for an icon the icon resource number as text
    int Id;              // control identifier (the button's is its command)
    int X, Y, Width, Height;  // dialog units
};
struct DialogResource {
    int Id;
    const char* Caption;
    int Width, Height;   // dialog units
    const char* FontName;
    int FontSize;
    const DialogControlResource* Controls;
    int Count;
};

// An image drawn as rows of characters; each character indexes the palette
// (' ' is transparent).
struct ImageResource {
    int Id;
    int Width, Height;
    const char* const* Rows;
    const char* Palette;        // characters in the order of Colours
    const uint32_t* Colours;    // 0xRRGGBB
    int HotX, HotY;             // cursors only
};

void RegisterMenuResource(const MenuResource* menu);
void RegisterDialogResource(const DialogResource* dialog);
void RegisterIconResource(const ImageResource* icon);
void RegisterCursorResource(const ImageResource* cursor);
const MenuResource* FindMenuResource(int id);
const DialogResource* FindDialogResource(int id);
const ImageResource* FindIconResource(int id);
