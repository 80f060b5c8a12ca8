// The program's resources as data. Texts are the station's own, UTF-8.
#include "shell/resources.h"

#include "display/recorder_window.h"
#include "platform/dialogs.h"
#include "shell/commands.h"
#include "shell/dialogs.h"

namespace {

const MenuItemResource MainMenuItems[] = {
    {"&Archivo", "&Parar y Salir", IDM_STOP_AND_EXIT},
    {"&Configuración", "&Convertir Uno.inp a Uno.pni", IDM_CONVERT_CONFIG},
    {"&Configuración", "C&argar WordPad.exe con Uno.inp", IDM_EDIT_CONFIG},
    {"&Ejecutar", "&Correr ORVEX.EXE", IDM_RUN},
    {"&Ejecutar", "&Parar ORVEX.EXE", IDM_STOP},
    {"&Ejecutar", "P&arar y Correr ORVEX.EXE", IDM_STOP_AND_RUN},
    {"&Opciones", "A&mplificar Visualización (+6dB)", IDM_DISPLAY_GAIN_UP},
    {"&Opciones", "A&tenuar Visualización (-6dB)", IDM_DISPLAY_GAIN_DOWN},
    {"&Registrador", "Registrador &1", IDM_RECORDER_1},
    {"&Registrador", "Registrador &2", IDM_RECORDER_2},
    {"&Registrador", "Registrador &3", IDM_RECORDER_3},
    {"&Registrador", "Registrador &4", IDM_RECORDER_4},
    {"A&yuda", "A&cerca de...", IDM_ABOUT},
    {"A&yuda", "¿&Qué es ORVEX.EXE?", IDM_WHAT_IS},
    {"A&yuda", "&Agradecimientos", IDM_ACKNOWLEDGEMENTS},
};
const MenuResource MainMenu = {IDR_MAIN_MENU, MainMenuItems,
                               static_cast<int>(sizeof MainMenuItems / sizeof MainMenuItems[0])};

// The recorders' channel menu: item text is the 0-based channel index.
const MenuItemResource ChannelMenuItems[] = {
    {"Canal", "0", IDM_CHANNEL_0},   {"Canal", "1", IDM_CHANNEL_1},
    {"Canal", "2", IDM_CHANNEL_2},   {"Canal", "3", IDM_CHANNEL_3},
    {"Canal", "4", IDM_CHANNEL_4},   {"Canal", "5", IDM_CHANNEL_5},
    {"Canal", "6", IDM_CHANNEL_6},   {"Canal", "7", IDM_CHANNEL_7},
    {"Canal", "8", IDM_CHANNEL_8},   {"Canal", "9", IDM_CHANNEL_9},
    {"Canal", "10", IDM_CHANNEL_10}, {"Canal", "11", IDM_CHANNEL_11},
    {"Canal", "12", IDM_CHANNEL_12}, {"Canal", "13", IDM_CHANNEL_13},
    {"Canal", "14", IDM_CHANNEL_14}, {"Canal", "15", IDM_CHANNEL_15},
};
const MenuResource ChannelMenu = {IDR_CHANNEL_MENU, ChannelMenuItems,
                                  static_cast<int>(sizeof ChannelMenuItems / sizeof ChannelMenuItems[0])};

const char DialogFont[] = "MS Sans Serif";
constexpr int DialogFontSize = 8;
constexpr int BUTTON = 1;  // the one button of every dialog

#define CONTROL_COUNT(table) static_cast<int>(sizeof table / sizeof table[0])

const DialogControlResource AcknowledgementControls[] = {
    {DIALOG_STATIC_TEXT, "A las redes sismológicas que envían sus señales en telemetría analógica "
                         "y prestaron sus registros para las pruebas.", -1, 10, 10, 225, 24},
    {DIALOG_STATIC_TEXT, "A los observatorios que operaron la estación durante meses y contaron "
                         "con claridad lo que faltaba.", -1, 10, 38, 225, 24},
    {DIALOG_STATIC_TEXT, "A quienes calibraron las subportadoras y los filtros con paciencia.", -1,
     10, 66, 225, 16},
    {DIALOG_STATIC_TEXT, "A quienes revisaron el formato de los archivos de datos.", -1, 10, 86,
     225, 16},
    {DIALOG_STATIC_TEXT, "Y a todo el equipo del proyecto ORVEX.", -1, 10, 106, 225, 16},
    {DIALOG_BUTTON, "Gracias", BUTTON, 97, 150, 50, 14},
};

const DialogControlResource AboutControls[] = {
    {DIALOG_ICON, "214", -1, 10, 10, 20, 20},
    {DIALOG_STATIC_TEXT, "Orvex.exe  para Windows 98", -1, 40, 10, 120, 10},
    {DIALOG_STATIC_TEXT, "Versión 1.2 ", -1, 40, 22, 120, 10},
    {DIALOG_STATIC_TEXT, "Autor: el equipo del proyecto ORVEX", -1, 40, 36, 125, 10},
    {DIALOG_STATIC_TEXT, "Hecho por el proyecto ORVEX", -1, 40, 48, 125, 10},
    {DIALOG_BUTTON, "Aceptar", BUTTON, 60, 70, 50, 14},
};

const DialogControlResource CaptureRateControls[] = {
    {DIALOG_STATIC_TEXT, "Si usted esta reproduciendo un archivo wave, por favor este seguro que "
                         "la rata de muestreo de grabación es la misma que de reproducción.", -1,
     10, 10, 134, 40},
    {DIALOG_BUTTON, "Aceptar", BUTTON, 52, 58, 50, 14},
};

const DialogControlResource PlaybackRateControls[] = {
    {DIALOG_STATIC_TEXT, "Si usted esta grabando actualmente en un archivo, por favor este seguro "
                         "que la rata de muestreo a reproducir sea igual a la rata de grabación.", -1,
     10, 10, 134, 40},
    {DIALOG_BUTTON, "Aceptar", BUTTON, 52, 56, 50, 14},
};

const DialogControlResource WhatIsControls[] = {
    {DIALOG_STATIC_TEXT, "ORVEX.EXE para Windows 98 utiliza toda la potencia de un P.C. para procesar "
                         "datos sismológicos enviados desde campo en un formato FM de baja frecuencia "
                         "(audio). Las frecuencias estandarizadas son 680, 1.020, 1.360, 1.700, 2.040, "
                         "2380, 2.720, 3.060 Hz .", -1, 8, 6, 231, 40},
    {DIALOG_STATIC_TEXT, "Físicamente, ORVEX.EXE toma cada canal de audio (derecho e izquierdo) y le "
                         "separa las diferentes subportadoras a través de filtros digitales funcionando "
                         "a 44.100Hz en tiempo real. De esta forma se demodula por SW la señal sismica "
                         "transmitida .", -1, 8, 48, 231, 40},
    {DIALOG_STATIC_TEXT, "ORVEX.EXE es la mejor elección a la hora de adquisición digital sismológica "
                         "de bajo preció y buena calidad.  Las frecuencias pueden ser configuradas en "
                         "este programa a través del archivo C:\\REZU\\PNI\\UNO.INP. ", -1, 8, 90, 231, 32},
    {DIALOG_STATIC_TEXT, "Esta nueva versión está basada  en un nuevo filtro Chebyshev Invertido "
                         "ajustado para atenuar las frecuencias contiguas (36 dB) a una rata de "
                         "muestreo de 12 bit. Este está  hecho en cinco (5) etapas biquad de trece "
                         "elementos.", -1, 8, 124, 231, 32},
    {DIALOG_STATIC_TEXT, "La teoría del sistema demuestra que la rata de muestreo para las peores "
                         "condiciones (128 datos y 680Hz) es de 12 bit, en teoría. Los bit de más "
                         "obtenitos son truncados a 12  bit  para estandarizar todos los datos del "
                         "sistema.", -1, 8, 158, 231, 32},
    {DIALOG_STATIC_TEXT, "La versión 1.2 tiene mejoras en cuanto a la asignación de los directorios de "
                         "forma automática, 16 redes activadas para detectar archivos grabables de 1 "
                         "minuto a 60  minutos, y cuatro pantallas para regitradores digitales (opción "
                         "multi monitor de WIN 98). ", -1, 8, 192, 231, 40},
    {DIALOG_STATIC_TEXT, "Más detalles en el manual de ORVEX.EXE. Equipo del proyecto ORVEX.", -1, 8,
     238, 231, 20},
    {DIALOG_BUTTON, "Aceptar", BUTTON, 98, 274, 50, 14},
};

const DialogControlResource WaveInBusyControls[] = {
    {DIALOG_STATIC_TEXT, "El dispositivo WAVE IN ha sido asignado!", -1, 10, 8, 134, 10},
    {DIALOG_STATIC_TEXT, "Por favor cheque que tenga instalado los mandejadores de full duplex para "
                         "sonido, y también este seguro que no hay otra aplicación activa usando el "
                         "dispositivo WAVE IN. ", -1, 10, 22, 134, 48},
    {DIALOG_STATIC_TEXT, "El problema puede  también ocurrir cuando se ejecuta ORVEX.EXE sin esperar "
                         "dos segundo para que cargen los controladores. Elija aceptar y espere un "
                         "tiempo.", -1, 10, 72, 134, 48},
    {DIALOG_BUTTON, "Aceptar", BUTTON, 52, 128, 50, 14},
};

const DialogControlResource WaveOutBusyControls[] = {
    {DIALOG_STATIC_TEXT, "El dispositivo WAVE OUT ha sido asignado!", -1, 10, 8, 139, 10},
    {DIALOG_STATIC_TEXT, "Por favor cheque que tenga instalado los mandejadores de full duplex para "
                         "sonido, y también este seguro que no hay otra palicación activa usando el "
                         "dispositivo WAVE OUT .", -1, 10, 22, 139, 48},
    {DIALOG_BUTTON, "Aceptar", BUTTON, 55, 74, 50, 14},
};

const DialogResource Dialogs[] = {
    {DLG_ACKNOWLEDGEMENTS, "Agradecimientos de Kestrafil", 245, 180, DialogFont, DialogFontSize,
     AcknowledgementControls, CONTROL_COUNT(AcknowledgementControls)},
    {DLG_ABOUT, "Kestrafil", 169, 92, DialogFont, DialogFontSize, AboutControls,
     CONTROL_COUNT(AboutControls)},
    {DLG_CAPTURE_RATE_MISMATCH, "Mensaje de Error", 154, 79, DialogFont, DialogFontSize,
     CaptureRateControls, CONTROL_COUNT(CaptureRateControls)},
    {DLG_PLAYBACK_RATE_MISMATCH, "Mensaje de Error", 154, 77, DialogFont, DialogFontSize,
     PlaybackRateControls, CONTROL_COUNT(PlaybackRateControls)},
    {DLG_WHAT_IS, "¿Qué es ORVEX.EXE?", 247, 298, DialogFont, DialogFontSize, WhatIsControls,
     CONTROL_COUNT(WhatIsControls)},
    {DLG_WAVE_IN_BUSY, "Mensaje de Error", 154, 151, DialogFont, DialogFontSize,
     WaveInBusyControls, CONTROL_COUNT(WaveInBusyControls)},
    {DLG_WAVE_OUT_BUSY, "Mensaje de Error", 159, 95, DialogFont, DialogFontSize,
     WaveOutBusyControls, CONTROL_COUNT(WaveOutBusyControls)},
};

// Artwork: 32 x 32, 16 colours for the icons, black and white for the cursor.
const char* const StationIconRows[32] = {
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwwrwwwwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwwrwwwwwwwwwwwwwwwwwb",
    "bwgwwwgwwwgwwrgwwwgwwwgwwwgwwwwb",
    "bwwwwwwwwwwwwrwrwwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwwrwrwwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwrwrwrwwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwrwrwrwrwwwwwwwwwwwwwb",
    "bwwwwwwwwwwrwrwrwrwwwwwwwwwwwwwb",
    "bwwwwwwwwwwrwrwrwrwkwwwwwwwwwwwb",
    "bwwwkwwwwkrrrrwrwrwkwkwkwwwwwwwb",
    "bwkkwkwkkkrrrwrrrrrkkkkwkkkwkkwb",
    "bwwwwwkwwwrrrwrwrwkwkwkwwwwkwwwb",
    "bwwwwwwwwwrwrwrwrwkwkwwwwwwwwwwb",
    "bwwwwwwwwwwwrwrwrwkwwwwwwwwwwwwb",
    "bwwwwwwwwwwwrwrwrwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwrwrwrwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwrwrwrwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwrwrwwwwwwwwwwwwwwwwb",
    "bwgwwwgwwwgwrwrwwwgwwwgwwwgwwwwb",
    "bwwwwwwwwwwwwwrwwwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
    "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
};
const char* const RecorderIconRows[32] = {
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "byyyyyyyyyyyyyyyyyyyyyyyyyyyyyyb",
    "byyyyykyyyyykyyyyykyyyykyyyyykyb",
    "byyyyykyyyyykyyyyykyyyyykyyyyykb",
    "byyykyyyyyykyyyyykyyyyykyyyyykyb",
    "byyykyyyyykyyyyykyyyyykyyyyykyyb",
    "byyyykyyyyykyyyyykyyyykyyyyykyyb",
    "byyyyykyyyyykyyyyykyyyyykyyyykyb",
    "byyyykyyyyyykyyyyykyyyyykyyyyykb",
    "byyykyyyyykyyyyyykyyyyykyyyyykyb",
    "byyykyyyyykyyyyykyyyyykyyyyykyyb",
    "byyyykyyyyykyyyyyryyyyykyyyykyyb",
    "byyyyykyyyyykyyyyyyyryyykyyyyykb",
    "byyyykyyyyykyyyyyyyryyyykyyyyykb",
    "byyykyyyyykyyyyryyyyyyykyyyyykyb",
    "byyykyyyyykyyyryyyyyyykyyyyykyyb",
    "byyyyykyyyykyyyyyryyyyykyyyyykyb",
    "byyyyykyyyyykyyyyyyyryyykyyyyykb",
    "byyyykyyyyykyyyyyyryyyyykyyyyykb",
    "byyykyyyyykyyyyryyyyyykyyyyyykyb",
    "byyyykyyyykyyyyykyyyyykyyyyykyyb",
    "byyyyykyyyyykyyyykyyyyykyyyyykyb",
    "byyyyykyyyyykyyyyykyyyyykyyyyykb",
    "byyyykyyyyykyyyyykyyyyykyyyyyykb",
    "byyykyyyyykyyyyykyyyyykyyyyyykyb",
    "byyyykyyyyykyyyykyyyyykyyyyykyyb",
    "byyyyykyyyyykyyyyykyyyykyyyyykyb",
    "byyyyykyyyyykyyyyykyyyyykyyyyykb",
    "byyykyyyyyykyyyyykyyyyykyyyyyykb",
    "byyykyyyyykyyyyykyyyyykyyyyykyyb",
    "byyyyyyyyyyyyyyyyyyyyyyyyyyyyyyb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
};
const char* const CursorRows[32] = {
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "               wkw              ",
    "               wkw              ",
    "               wkw              ",
    "               wkw              ",
    "               wkw              ",
    "               wkw              ",
    "               wkw              ",
    "               wkw              ",
    "               wkw              ",
    "      wwwwwwwwwwkwwwwwwwwww     ",
    "      kkkkkkkkkkwkkkkkkkkkk     ",
    "      wwwwwwwwwwkwwwwwwwwww     ",
    "               wkw              ",
    "               wkw              ",
    "               wkw              ",
    "               wkw              ",
    "               wkw              ",
    "               wkw              ",
    "               wkw              ",
    "               wkw              ",
    "               wkw              ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
};

// Sixteen colours; the icons use a few of them.
const char IconPalette[] = "kmgyblcsxrGYBLCw";
const uint32_t IconColours[16] = {
    0x000000, 0x800000, 0x008000, 0xFFFFC0, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
const char CursorPalette[] = "kw";
const uint32_t CursorColours[2] = {0x000000, 0xFFFFFF};

const ImageResource StationIcon = {IDI_STATION_ICON, 32, 32, StationIconRows, IconPalette,
                                   IconColours, 0, 0};
const ImageResource RecorderIcon = {IDI_RECORDER_ICON, 32, 32, RecorderIconRows, IconPalette,
                                    IconColours, 0, 0};
const ImageResource SeismoCursor = {IDC_SEISMO_CURSOR, 32, 32, CursorRows, CursorPalette,
                                    CursorColours, 16, 16};

}  // namespace

void RegisterShellResources()
{
    RegisterMenuResource(&MainMenu);
    RegisterMenuResource(&ChannelMenu);
    for (const DialogResource& dialog : Dialogs) RegisterDialogResource(&dialog);
    RegisterIconResource(&StationIcon);
    RegisterIconResource(&RecorderIcon);
    RegisterCursorResource(&SeismoCursor);
}
