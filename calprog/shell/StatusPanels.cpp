/*
 * Works out, without drawing anything, where the status panels lie and how they look for a given
 * state. StatusPanelLook gives the complete look of a panel for a full redraw, while
 * NextTransferStep gives just the columns that differ between the fraction on show and a new one;
 * both clamp their fractions in the same way. StatusPanelLines puts the same looks into text.
 * Right and bottom edges are exclusive, and x positions come from adding up the widths of the
 * panels to the left.
 */
#include "calprog/shell/StatusPanels.h"

#include <algorithm>
#include <cmath>

namespace qyr::shell {

namespace {

constexpr int PanelTop = 3;
constexpr int PanelBottom = StatusBarHeight - 2;

int W(int panel)
{
    return StatusPanelWidths[std::size_t(panel)];
}

int WidthsBefore(int panel)
{
    int sum = 0;
    for (int i = 0; i < panel; ++i)
        sum += W(i);
    return sum;
}

double Clamped(double fraction)
{
    // NaN and negatives end the transfer rather than draw a bar nobody asked for.
    if (!(fraction > 0))
        return 0;
    return std::min(fraction, 1.0);
}

int Round(double value)
{
    // Halves go away from zero: 2.5 becomes 3.
    return int(std::lround(value));
}

const char* StyleName(PanelStyle style)
{
    switch (style) {
    case PanelStyle::Blank:
        return "blank";
    case PanelStyle::Alarm:
        return "alarm";
    case PanelStyle::Quiet:
        return "quiet";
    case PanelStyle::TransferBar:
        return "bar";
    case PanelStyle::Picture:
        return "picture";
    case PanelStyle::Nothing:
        break;
    }
    return "none";
}

// Panels 0 and 2 blink between the two styles.
PanelLook Blinking(uint8_t blink, const char* text, const PanelRect& rect)
{
    switch (blink) {
    case 0:
        return {PanelStyle::Blank, "", rect};
    case 1:
        return {PanelStyle::Alarm, text, rect};
    case 2:
        return {PanelStyle::Quiet, text, rect};
    default:
        // An unknown blink value leaves the panel as it is on the canvas instead of clearing it.
        return {PanelStyle::Nothing, "", rect};
    }
}

// Panels 3 to 5 are either on or off.
PanelLook OnOff(int value, const char* text, const PanelRect& rect)
{
    if (value == 0)
        return {PanelStyle::Blank, "", rect};
    if (value == 1)
        return {PanelStyle::Alarm, text, rect};
    return {PanelStyle::Nothing, "", rect};
}

} // namespace

PanelRect StatusPanelRect(int panel)
{
    // The panel number indexes the width table unchecked, so callers have to keep it in range, as
    // StatusPanelLook does.
    PanelRect rect{0, PanelTop, 0, PanelBottom};
    switch (panel) {
    case 0:
        rect.left = 1;
        rect.right = W(0) - 2;
        break;
    case 1:
        rect.left = W(0) + 3;
        rect.right = rect.left + W(1) - 3;
        break;
    case 2:
        rect.left = W(0) + W(1) + 3;
        rect.right = rect.left + W(2) - 4;
        break;
    default:
        // From panel 3 on, the inside starts four columns into the panel and stops just before its
        // last column, where the frame's right line runs.
        rect.left = WidthsBefore(panel) + 4;
        rect.right = rect.left + W(panel) - 5;
        break;
    }
    return rect;
}

PanelLook StatusPanelLook(int panel, const StatusBarState& state)
{
    const PanelRect rect =
        panel >= 0 && panel < StatusPanelCount ? StatusPanelRect(panel) : PanelRect{};
    switch (panel) {
    case 0:
        return Blinking(state.changedBlink, CalChangedText, rect);
    case 1: {
        const double progress = Clamped(state.transferProgress);
        // Exact comparison is enough, because Clamped returns a plain 0 for whatever is not above
        // it.
        if (progress == 0)
            return {PanelStyle::Blank, "", rect};
        PanelLook look{PanelStyle::TransferBar, state.verifying ? VerifyingText : DownloadingText,
                       rect};
        look.rect.right = W(0) + W(1);
        // barRight is where the red part ends. At a progress of 1 it is W(0) + W(1) - 1, the
        // panel's last column, and no silver is left.
        look.barRight = Round(W(0) + 2 + (W(1) - 3) * progress);
        return look;
    }
    case 2:
        return Blinking(state.offlineBlink, EcuOfflineText, rect);
    case 3:
        return OnOff(state.keyModeShown, KeyModeText, rect);
    case 4:
        // The count is reduced to 0 or 1 because OnOff would take a count of 3 for an unknown
        // value and leave the panel unchanged.
        return OnOff(state.autoMappingCount > 0 ? 1 : 0, AutoMappingText, rect);
    case 5:
        return OnOff(state.pcLogging, PcLoggingText, rect);
    case 6: {
        PanelLook look{PanelStyle::Picture, "", rect};
        if (state.passwordState == 1)
            look.picture = OpenPadlockPicture;
        else if (state.passwordState == 2)
            look.picture = ClosedPadlockPicture;
        return look;
    }
    default:
        return {PanelStyle::Nothing, "", rect};
    }
}

PanelRect TransferLabelRect()
{
    return {W(0) + 3, PanelTop, W(0) + 3 + (W(1) - 4), PanelBottom};
}

PanelRect TransferClearRect()
{
    return {W(0) + 3, PanelTop, W(0) + W(1) - 1, PanelBottom};
}

void TransferLabelOrigin(int textWidth, int textHeight, int& x, int& y)
{
    const PanelRect rect = TransferLabelRect();
    // Halves toward zero, also for a label wider than the panel.
    x = rect.left + (rect.Width() - textWidth) / 2;
    // A label 5 pixels too wide starts 2 pixels left of the panel, since -5 / 2 is -2.
    y = rect.top + (rect.Height() - textHeight) / 2;
}

// Both fractions are turned into columns by the same formula, so successive steps join without a
// gap or an overlap as long as the caller passes the stored value back as shown.
TransferStep NextTransferStep(double shown, double fraction)
{
    TransferStep step;
    fraction = Clamped(fraction);
    shown = Clamped(shown);
    if (fraction == 0) {
        step.clear = true;
        return step;
    }
    // Only the first step after an empty bar writes the label; writing it again later would put
    // red letters on the red part.
    step.writeLabel = shown == 0;
    const int left = TransferLabelRect().left;
    const int span = W(1) - 4;
    const int from = Round(left + span * shown);
    const int to = Round(left + span * fraction);
    // The order is made ascending because the bar may also go back. With a span of 100, going from
    // 0.25 to 0.5 gives offsets 25 up to but not including 50, and going back gives the same
    // range, which a second swap restores.
    step.firstColumn = std::min(from, to);
    step.lastColumn = std::max(from, to);
    step.stored = fraction;
    return step;
}

std::vector<std::string> StatusPanelLines(const StatusBarState& state)
{
    std::vector<std::string> lines;
    // The last panel is left out: StatusPanelLook has no content for it.
    for (int panel = 0; panel < StatusPanelCount - 1; ++panel) {
        const PanelLook look = StatusPanelLook(panel, state);
        // A transfer at half way reads "status|1|bar|", the label, then "|50%"; a blank panel 0
        // reads "status|0|blank|" with nothing after the last bar.
        std::string line = "status|" + std::to_string(panel) + "|" + StyleName(look.style);
        if (look.style == PanelStyle::TransferBar)
            line += "|" + look.text + "|" +
                    std::to_string(Round(Clamped(state.transferProgress) * 100)) + "%";
        else if (look.style == PanelStyle::Picture)
            line += look.picture == OpenPadlockPicture     ? "|open padlock"
                    : look.picture == ClosedPadlockPicture ? "|closed padlock"
                                                           : "|none";
        else
            line += "|" + look.text;
        lines.push_back(line);
    }
    return lines;
}

} // namespace qyr::shell
