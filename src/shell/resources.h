// The program's resources: menus, dialog templates, icons and the cursor, kept as data
// and handed to the platform before any window exists.
#pragma once

constexpr int IDR_MAIN_MENU = 215;
constexpr int IDR_CHANNEL_MENU = 216;
constexpr int IDI_STATION_ICON = 214;
constexpr int IDI_RECORDER_ICON = 217;
constexpr int IDC_SEISMO_CURSOR = 203;

// Registers every resource; calling it again changes nothing.
void RegisterShellResources();
