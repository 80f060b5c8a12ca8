// The desktop screen: every station window is a GTK window that shows its backing
// surface, with the class's menu as a menu bar; message boxes and dialogs are modal GTK
// windows. The station's queue and GLib's main loop are one loop: the queue waits in
// GLib when it has nothing to do, and a post from any thread wakes GLib.
// The station's headers come first: GLib defines TRUE and FALSE as macros of its own.
#include "display_backend.h"
#include "platform/dialogs.h"
#include "platform/text_encoding.h"
#include "platform/window_table.h"
#include "platform/windowing.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct DesktopWindow {
    GtkWidget* Window = nullptr;
    GtkWidget* Area = nullptr;
};

// Dialog units in pixels, from the desktop's own dialog font as the classic dialog
// manager derives them from its font: a quarter of the average character width and an
// eighth of the character height, so the templates' texts fit their controls.
void DialogUnits(GtkWidget* reference, double* unitX, double* unitY) {
    const char* sample = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    PangoLayout* layout = gtk_widget_create_pango_layout(reference, sample);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    *unitX = width > 0 ? width / 52.0 / 4.0 : 1.5;
    *unitY = height > 0 ? height / 8.0 : 1.625;
}

// Resource texts are UTF-8; names from the configuration may be Latin-1, even inside a
// UTF-8 sentence: each byte that is not part of UTF-8 is taken as Latin-1.
std::string DisplayText(const char* text) { return text == nullptr ? std::string() : TextAsUtf8(text); }

// "&Archivo" -> "_Archivo", "&&" -> "&", "_" -> "__".
std::string MnemonicText(const char* text) {
    std::string in = DisplayText(text), out;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '&') {
            if (i + 1 < in.size() && in[i + 1] == '&') {
                out += '&';
                ++i;
            } else {
                out += '_';
            }
        } else if (c == '_') {
            out += "__";
        } else {
            out += c;
        }
    }
    return out;
}

GdkPixbuf* ImagePixbuf(const ImageResource* image) {
    if (image == nullptr || image->Rows == nullptr || image->Width <= 0 || image->Height <= 0) return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, image->Width, image->Height);
    if (pixbuf == nullptr) return nullptr;
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    std::string palette = image->Palette ? image->Palette : "";
    for (int y = 0; y < image->Height; ++y) {
        const char* row = image->Rows[y];
        size_t length = row ? strlen(row) : 0;
        for (int x = 0; x < image->Width; ++x) {
            guchar* p = pixels + y * stride + x * 4;
            char c = static_cast<size_t>(x) < length ? row[x] : ' ';
            size_t index = c == ' ' ? std::string::npos : palette.find(c);
            if (index == std::string::npos || image->Colours == nullptr) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            uint32_t rgb = image->Colours[index];
            p[0] = static_cast<guchar>(rgb >> 16);
            p[1] = static_cast<guchar>(rgb >> 8);
            p[2] = static_cast<guchar>(rgb);
            p[3] = 255;
        }
    }
    return pixbuf;
}

DesktopWindow* Record(HWND hwnd) { return IsLiveWindow(hwnd) ? static_cast<DesktopWindow*>(hwnd->BackendData) : nullptr; }

GtkWindow* GtkOwner(HWND owner) {
    DesktopWindow* d = Record(owner);
    if (d && d->Window && gtk_widget_get_visible(d->Window)) return GTK_WINDOW(d->Window);
    return nullptr;
}

// The surface is shown 1:1 when it fits the window's client area, scaled down otherwise,
// so that what the station draws on its screen-sized grid (the status line at the
// bottom, too) stays in view in a window smaller than the screen. One scale for both
// axes: the drawing keeps its proportions (a maximized window loses a menu bar's height,
// which must not squash the traces), and the rest of the area stays white.
void SurfaceScale(GtkWidget* area, cairo_surface_t* surface, double* sx, double* sy) {
    double aw = gtk_widget_get_allocated_width(area), ah = gtk_widget_get_allocated_height(area);
    double sw = cairo_image_surface_get_width(surface), sh = cairo_image_surface_get_height(surface);
    double scale = 1.0;
    if (aw > 0 && aw < sw) scale = std::min(scale, aw / sw);
    if (ah > 0 && ah < sh) scale = std::min(scale, ah / sh);
    *sx = *sy = scale;
}

gboolean OnDraw(GtkWidget* area, cairo_t* cr, gpointer data) {
    HWND hwnd = static_cast<HWND>(data);
    if (!IsLiveWindow(hwnd)) return FALSE;
    cairo_surface_t* surface = WindowSurface(hwnd);
    cairo_surface_flush(surface);
    double sx, sy;
    SurfaceScale(area, surface, &sx, &sy);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), sx == 1.0 && sy == 1.0 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    return TRUE;
}

gboolean OnButtonPress(GtkWidget* area, GdkEventButton* event, gpointer data) {
    HWND hwnd = static_cast<HWND>(data);
    if (!IsLiveWindow(hwnd) || event->type != GDK_BUTTON_PRESS) return FALSE;
    double sx, sy;
    SurfaceScale(area, WindowSurface(hwnd), &sx, &sy);
    int x = static_cast<int>(event->x / sx), y = static_cast<int>(event->y / sy);
    LPARAM position = static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
    if (event->button == GDK_BUTTON_SECONDARY) PostMessageA(hwnd, WM_RBUTTONDOWN, 0, position);
    else if (event->button == GDK_BUTTON_PRIMARY) PostMessageA(hwnd, WM_LBUTTONDOWN, 0, position);
    return TRUE;
}

// The close box asks the window to close; only the station destroys it.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    HWND hwnd = static_cast<HWND>(data);
    if (IsLiveWindow(hwnd)) PostMessageA(hwnd, WM_CLOSE, 0, 0);
    return TRUE;
}

struct MenuCommand {
    HWND Window;
    int Command;
};

void OnMenuItem(GtkMenuItem*, gpointer data) {
    auto* c = static_cast<MenuCommand*>(data);
    if (IsLiveWindow(c->Window)) PostMessageA(c->Window, WM_COMMAND, static_cast<WPARAM>(c->Command), 0);
}

void FreeMenuCommand(gpointer data, GClosure*) { delete static_cast<MenuCommand*>(data); }

GtkWidget* BuildMenuBar(HWND hwnd, const MenuResource* menu) {
    GtkWidget* bar = gtk_menu_bar_new();
    std::vector<std::pair<std::string, GtkWidget*>> popups;  // in order of first appearance
    for (int i = 0; i < menu->Count; ++i) {
        const MenuItemResource& item = menu->Items[i];
        std::string popupName = item.Popup ? item.Popup : "";
        auto it = std::find_if(popups.begin(), popups.end(), [&](const auto& p) { return p.first == popupName; });
        GtkWidget* popup;
        if (it == popups.end()) {
            GtkWidget* top = gtk_menu_item_new_with_mnemonic(MnemonicText(popupName.c_str()).c_str());
            popup = gtk_menu_new();
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), popup);
            gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
            popups.emplace_back(popupName, popup);
        } else {
            popup = it->second;
        }
        GtkWidget* entry = gtk_menu_item_new_with_mnemonic(MnemonicText(item.Text).c_str());
        g_signal_connect_data(entry, "activate", G_CALLBACK(OnMenuItem), new MenuCommand{hwnd, item.Command},
                              FreeMenuCommand, GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(popup), entry);
    }
    return bar;
}

void ScreenSize(int* width, int* height) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    if (geometry.width > 0 && geometry.height > 0) {
        *width = geometry.width;
        *height = geometry.height;
    }
}

// The GTK window is made when the window is first shown: the engine's hidden
// notification window never gets one.
DesktopWindow* MakeDesktopWindow(HWND hwnd) {
    auto* d = new DesktopWindow;
    d->Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(d->Window), DisplayText(hwnd->Title.c_str()).c_str());
    int sw = 1024, sh = 768;
    ScreenSize(&sw, &sh);
    gtk_window_set_default_size(GTK_WINDOW(d->Window), sw * 2 / 3, sh * 2 / 3);
    g_signal_connect(d->Window, "delete-event", G_CALLBACK(OnDelete), hwnd);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(d->Window), box);
    if (hwnd->Class && hwnd->Class->MenuId != 0) {
        if (const MenuResource* menu = FindMenuResource(hwnd->Class->MenuId))
            gtk_box_pack_start(GTK_BOX(box), BuildMenuBar(hwnd, menu), FALSE, FALSE, 0);
    }
    d->Area = gtk_drawing_area_new();
    gtk_widget_add_events(d->Area, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(d->Area, "draw", G_CALLBACK(OnDraw), hwnd);
    g_signal_connect(d->Area, "button-press-event", G_CALLBACK(OnButtonPress), hwnd);
    gtk_box_pack_start(GTK_BOX(box), d->Area, TRUE, TRUE, 0);

    if (hwnd->Class && hwnd->Class->Class.hIcon) {
        if (GdkPixbuf* icon = ImagePixbuf(reinterpret_cast<const ImageResource*>(hwnd->Class->Class.hIcon))) {
            gtk_window_set_icon(GTK_WINDOW(d->Window), icon);
            g_object_unref(icon);
        }
    }
    gtk_widget_show_all(box);
    hwnd->BackendData = d;
    return d;
}

void ApplyCursor(HWND hwnd, DesktopWindow* d) {
    if (hwnd->Class == nullptr || hwnd->Class->Class.hCursor == nullptr) return;
    // The system arrow is the desktop's own; only the program's cursor images are set.
    if (hwnd->Class->Class.hCursor == LoadCursorA(nullptr, IDC_ARROW)) return;
    const auto* image = reinterpret_cast<const ImageResource*>(hwnd->Class->Class.hCursor);
    GdkWindow* window = gtk_widget_get_window(d->Area);
    if (window == nullptr) return;
    if (GdkPixbuf* pixbuf = ImagePixbuf(image)) {
        GdkCursor* cursor = gdk_cursor_new_from_pixbuf(gdk_window_get_display(window), pixbuf, image->HotX, image->HotY);
        gdk_window_set_cursor(window, cursor);
        if (cursor) g_object_unref(cursor);
        g_object_unref(pixbuf);
    }
}

void WindowCreated(HWND) {}

void WindowDestroyed(HWND hwnd) {
    auto* d = static_cast<DesktopWindow*>(hwnd->BackendData);
    if (d == nullptr) return;
    hwnd->BackendData = nullptr;
    if (d->Window) gtk_widget_destroy(d->Window);
    delete d;
}

void WindowShown(HWND hwnd, int showState) {
    if (hwnd->IsDialog) return;
    auto* d = static_cast<DesktopWindow*>(hwnd->BackendData);
    if (showState == SW_HIDE) {
        if (d) gtk_widget_hide(d->Window);
        return;
    }
    if (d == nullptr) d = MakeDesktopWindow(hwnd);
    GtkWindow* w = GTK_WINDOW(d->Window);
    bool activate = true;
    switch (showState) {
    case SW_SHOWMAXIMIZED: {
        // Sized to the screen as well: without a window manager (a kiosk station, a
        // virtual display) maximizing is only a wish.
        int sw = 0, sh = 0;
        ScreenSize(&sw, &sh);
        if (sw > 0 && sh > 0) {
            gtk_window_move(w, 0, 0);
            gtk_window_resize(w, sw, sh);
        }
        gtk_window_deiconify(w);
        gtk_window_maximize(w);
        break;
    }
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        gtk_window_iconify(w);
        activate = false;
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        gtk_window_deiconify(w);
        gtk_window_unmaximize(w);
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
        activate = false;
        break;
    default:  // SW_SHOW, SW_SHOWDEFAULT: as it was
        break;
    }
    gtk_window_set_focus_on_map(w, activate ? TRUE : FALSE);
    bool wasVisible = gtk_widget_get_visible(d->Window);
    gtk_widget_show(d->Window);
    if (activate && wasVisible) gtk_window_present(w);
    ApplyCursor(hwnd, d);
    gtk_widget_queue_draw(d->Area);
}

void WindowPainted(HWND hwnd) {
    if (DesktopWindow* d = Record(hwnd); d && d->Area) gtk_widget_queue_draw(d->Area);
}

// Wakes the nested loop of a box once it has been answered: the queue then has a message
// that does nothing (a null message for no window) and GetMessageA returns.
void WakeNestedLoop() { PostMessageA(nullptr, WM_NULL, 0, 0); }

// Runs the station's queue until *done; false when the quit message came first (it is
// posted again for the outer loop).
bool RunNestedLoop(const bool* done, HWND dialog) {
    MSG msg;
    while (!*done) {
        if (dialog && (!IsLiveWindow(dialog) || dialog->DialogEnded)) break;
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

struct BoxAnswer {
    bool Answered = false;
    int Response = GTK_RESPONSE_NONE;
};

// Boxes and dialogs open now, innermost last: a stop by a signal answers them all.
std::vector<BoxAnswer*> OpenBoxes;
std::vector<HWND> OpenDialogs;

void DismissOpenBoxes() {
    for (BoxAnswer* answer : OpenBoxes) {
        answer->Answered = true;
        answer->Response = GTK_RESPONSE_OK;
    }
    // A dialog ends through its own procedure, as from its close box.
    for (HWND dialog : OpenDialogs)
        if (IsLiveWindow(dialog)) PostMessageA(dialog, WM_CLOSE, 0, 0);
    WakeNestedLoop();
}

// How long a notice stays on the screen.
constexpr guint NOTICE_SECONDS = 5;

gboolean CloseNotice(gpointer widget) {
    gtk_widget_destroy(GTK_WIDGET(widget));
    return G_SOURCE_REMOVE;
}

// A box of an unattended start: shown so that whoever looks sees what happened, but
// nothing waits for it; OK only hides it early.
void ShowNotice(HWND owner, const char* text, const char* caption) {
    GtkWidget* box = gtk_message_dialog_new(GtkOwner(owner), GtkDialogFlags(0), GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                            "%s", DisplayText(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), DisplayText(caption).c_str());
    g_signal_connect(box, "response", G_CALLBACK(gtk_widget_hide), nullptr);
    gtk_widget_show_all(box);
    g_timeout_add_seconds(NOTICE_SECONDS, CloseNotice, box);
}

void OnBoxResponse(GtkDialog*, gint response, gpointer data) {
    auto* answer = static_cast<BoxAnswer*>(data);
    if (answer->Answered) return;
    answer->Answered = true;
    answer->Response = response;
    WakeNestedLoop();
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    GtkMessageType kind = GTK_MESSAGE_OTHER;
    switch (type & 0xF0) {
    case MB_ICONERROR: kind = GTK_MESSAGE_ERROR; break;
    case MB_ICONEXCLAMATION: kind = GTK_MESSAGE_WARNING; break;
    case MB_ICONINFORMATION: kind = GTK_MESSAGE_INFO; break;
    default: break;
    }
    GtkWidget* box = gtk_message_dialog_new(GtkOwner(owner), GTK_DIALOG_MODAL, kind, GTK_BUTTONS_OK, "%s",
                                            DisplayText(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), DisplayText(caption).c_str());
    gtk_window_set_modal(GTK_WINDOW(box), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);  // Enter answers it
    BoxAnswer answer;
    g_signal_connect(box, "response", G_CALLBACK(OnBoxResponse), &answer);
    gtk_widget_show_all(box);
    gtk_window_present(GTK_WINDOW(box));
    OpenBoxes.push_back(&answer);
    RunNestedLoop(&answer.Answered, nullptr);
    OpenBoxes.erase(std::find(OpenBoxes.begin(), OpenBoxes.end(), &answer));
    g_signal_handlers_disconnect_by_data(box, &answer);
    gtk_widget_destroy(box);
    return IDOK;
}

// The dialog's controls report to its procedure through the queue, as the classic
// dialog manager would: the button's command, WM_CLOSE from the close box or Escape.
struct DialogControl {
    HWND Dialog;
    int Id;
};

void OnDialogButton(GtkButton*, gpointer data) {
    auto* c = static_cast<DialogControl*>(data);
    if (IsLiveWindow(c->Dialog)) PostMessageA(c->Dialog, WM_COMMAND, static_cast<WPARAM>(c->Id & 0xFFFF), 0);
}

void FreeDialogControl(gpointer data, GClosure*) { delete static_cast<DialogControl*>(data); }

gboolean OnDialogKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    HWND dialog = static_cast<HWND>(data);
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    if (IsLiveWindow(dialog)) PostMessageA(dialog, WM_CLOSE, 0, 0);
    return TRUE;
}

GtkWidget* BuildDialog(HWND dialog, const DialogResource* resource) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), DisplayText(resource->Caption).c_str());
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
    if (GtkWindow* owner = GtkOwner(dialog->Parent)) gtk_window_set_transient_for(GTK_WINDOW(window), owner);
    g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), dialog);
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnDialogKey), dialog);

    GtkWidget* fixed = gtk_fixed_new();
    double unitX, unitY;
    DialogUnits(window, &unitX, &unitY);
    int width = static_cast<int>(resource->Width * unitX);
    int height = static_cast<int>(resource->Height * unitY);
    gtk_widget_set_size_request(fixed, width, height);
    // A tall template (the program's description) with the desktop's font may not fit
    // a small screen: the dialog is then as large as the screen allows (room left for a
    // title bar and a panel) and its contents scroll.
    int screenWidth = 1024, screenHeight = 768;
    ScreenSize(&screenWidth, &screenHeight);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_max_content_width(GTK_SCROLLED_WINDOW(scroller), std::max(200, screenWidth - 40));
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), std::max(150, screenHeight - 100));
    gtk_container_add(GTK_CONTAINER(scroller), fixed);
    gtk_container_add(GTK_CONTAINER(window), scroller);
    GtkWidget* button = nullptr;
    for (int i = 0; i < resource->Count; ++i) {
        const DialogControlResource& c = resource->Controls[i];
        int x = static_cast<int>(c.X * unitX), y = static_cast<int>(c.Y * unitY);
        int w = std::max(1, static_cast<int>(c.Width * unitX));
        int h = std::max(1, static_cast<int>(c.Height * unitY));
        GtkWidget* widget = nullptr;
        switch (c.Kind) {
        case DIALOG_STATIC_TEXT: {
            widget = gtk_label_new(DisplayText(c.Text).c_str());
            gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
            gtk_label_set_max_width_chars(GTK_LABEL(widget), 1);  // wrap at the control's width
            gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
            gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
            gtk_widget_set_size_request(widget, w, -1);
            break;
        }
        case DIALOG_BUTTON: {
            widget = gtk_button_new_with_label(DisplayText(c.Text).c_str());
            gtk_widget_set_size_request(widget, w, h);
            gtk_widget_set_can_default(widget, TRUE);
            g_signal_connect_data(widget, "clicked", G_CALLBACK(OnDialogButton), new DialogControl{dialog, c.Id},
                                  FreeDialogControl, GConnectFlags(0));
            if (button == nullptr) button = widget;
            break;
        }
        case DIALOG_ICON: {
            const ImageResource* icon = FindIconResource(c.Text ? atoi(c.Text) : 0);
            if (GdkPixbuf* pixbuf = ImagePixbuf(icon)) {
                widget = gtk_image_new_from_pixbuf(pixbuf);
                g_object_unref(pixbuf);
            }
            break;
        }
        }
        if (widget) gtk_fixed_put(GTK_FIXED(fixed), widget, x, y);
    }
    gtk_widget_show_all(scroller);
    if (button) {
        gtk_window_set_default(GTK_WINDOW(window), button);
        gtk_window_set_focus(GTK_WINDOW(window), button);
    }
    return window;
}

void RunDialog(HWND dialog, int templateId) {
    const DialogResource* resource = FindDialogResource(templateId);
    if (resource == nullptr) return;
    GtkWidget* window = BuildDialog(dialog, resource);
    gtk_widget_show(window);
    gtk_window_present(GTK_WINDOW(window));
    bool never = false;
    OpenDialogs.push_back(dialog);
    RunNestedLoop(&never, dialog);
    OpenDialogs.erase(std::find(OpenDialogs.begin(), OpenDialogs.end(), dialog));
    gtk_widget_destroy(window);
}

void WaitForMessages() { g_main_context_iteration(nullptr, TRUE); }

void Wake() { g_main_context_wakeup(nullptr); }

// When the station's queue never runs dry (fast replay), GetMessageA would never wait in
// GLib; its idle work lets pending desktop events through without blocking.
bool PumpDesktopEvents(void*) {
    for (int i = 0; i < 64 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
    return false;
}

const DisplayBackend Desktop = {
    "gtk",
    ScreenSize,
    WindowCreated,
    WindowDestroyed,
    WindowShown,
    WindowPainted,
    MessageBox,
    RunDialog,
    WaitForMessages,
    Wake,
    ShowNotice,
    DismissOpenBoxes,
};

}  // namespace

const DisplayBackend* DesktopDisplayBackend() {
    static int state = 0;  // 0 not tried, 1 open, -1 no desktop
    if (state == 0) {
        state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
        if (state == 1) AddIdleHandler(PumpDesktopEvents, nullptr);
    }
    return state == 1 ? &Desktop : nullptr;
}
