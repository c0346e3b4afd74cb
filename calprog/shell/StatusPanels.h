#pragma once

// What the main window's status bar shows, as plain decisions: the panels' rectangles, what
// each panel draws for the window's state, and the steps of the transfer bar. The widget
// (StatusBar.h) only paints what these return.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qyr::shell {

inline constexpr int StatusBarHeight = 21;
inline constexpr int StatusPanelCount = 8;
inline constexpr std::array<int, StatusPanelCount> StatusPanelWidths{110, 110, 110, 100,
                                                                     100, 100, 28,  20};

// The texts of the indications.
inline constexpr char CalChangedText[] = "Cal changed";
inline constexpr char DownloadingText[] = "DOWNLOADING";
inline constexpr char VerifyingText[] = "VERIFYING";
inline constexpr char EcuOfflineText[] = "ECU OFF LINE";
inline constexpr char KeyModeText[] = "KEY MODE";
inline constexpr char AutoMappingText[] = "AUTOMAPPING";
inline constexpr char PcLoggingText[] = "PC LOGGING";

// Colours as 0xRRGGBB.
inline constexpr uint32_t StatusRed = 0xFF0000;
inline constexpr uint32_t StatusSilver = 0xC0C0C0;
// The bar's own colour.
inline constexpr uint32_t StatusBarColour = StatusSilver;

// A rectangle whose right and bottom edges lie just outside it.
struct PanelRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const PanelRect&) const = default;
};

// The rectangle a panel draws in. Panel 1's right edge depends on the transfer bar: this is the
// blank panel's; panel 7 has none of its own and gets the space of its width.
PanelRect StatusPanelRect(int panel);

// The main window's state as the panels show it.
struct StatusBarState
{
    uint8_t changedBlink = 0; // 0 blank, 1 alarm, 2 quiet
    double transferProgress = 0;
    bool verifying = false;
    uint8_t offlineBlink = 0; // 0 blank, 1 alarm, 2 quiet
    uint8_t keyModeShown = 0;
    int autoMappingCount = 0;
    uint8_t pcLogging = 0;
    uint8_t passwordState = 0; // 0 unknown, 1 no password, 2 password set
};

enum class PanelStyle
{
    Nothing,     // the panel is left as it is
    Blank,       // the bar's colour, no text
    Alarm,       // red, silver text
    Quiet,       // the bar's colour, red text
    TransferBar, // red up to barRight, silver after it
    Picture,     // the bar's colour and a padlock (picture 0: none)
};

// Picture numbers of the small image list.
inline constexpr int ClosedPadlockPicture = 1;
inline constexpr int OpenPadlockPicture = 2;

struct PanelLook
{
    PanelStyle style = PanelStyle::Nothing;
    std::string text;
    PanelRect rect;
    // TransferBar: the red part ends here, the silver part starts one column later.
    int barRight = 0;
    int picture = 0;
};

// What a redraw of one panel draws.
PanelLook StatusPanelLook(int panel, const StatusBarState& state);

// One call of the transfer bar, from the fraction shown before to the new one (clamped to 0..1,
// anything else counting as 0). The columns from firstColumn to lastColumn - 1 swap red and
// silver; a fraction below the one shown swaps the columns back, so the bar never lies.
struct TransferStep
{
    bool clear = false;      // fraction 0: the panel goes silver, nothing else
    bool writeLabel = false; // the first call of a transfer writes the label first
    int firstColumn = 0;
    int lastColumn = 0;
    double stored = 0; // the fraction to keep
};
TransferStep NextTransferStep(double shown, double fraction);
// The rectangle the transfer label is centred in, and the one cleared by fraction 0.
PanelRect TransferLabelRect();
PanelRect TransferClearRect();
// Where the label of that size goes within TransferLabelRect.
void TransferLabelOrigin(int textWidth, int textHeight, int& x, int& y);

// The panels' states for the scripted UI's dump, one line a panel.
std::vector<std::string> StatusPanelLines(const StatusBarState& state);

} // namespace qyr::shell
