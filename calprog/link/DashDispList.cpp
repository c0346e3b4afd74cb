/*
 * Keeps the pictures of a dash's elements in step with the window size and the incoming values.
 * ReadDash parses a file and hands it to Assign, which refills the list and scales it; after that
 * DrawValue updates one element's image at a time. Rescale must come before DrawValue because it
 * creates the image. Elements point back to their list, take colours from it and report entering
 * or leaving a warning, and the list counts these reports to switch the lamps of other elements.
 */
#include "calprog/link/DashDispList.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace qyr::link {

using qyr::model::Ini;
using qyr::model::Stdcom;

namespace {

// Client size times a design value, truncated, in 64 bits so no file value overflows.
int Scale(int client, int64_t design, int denominator, int low, int high)
{
    const int64_t v = int64_t(client) * design / denominator;
    // Clamping comes before the cast so that the value fits an int. Client 800, design 101 and
    // denominator 640 give 126.25, hence 126.
    return static_cast<int>(std::clamp<int64_t>(v, low, high));
}

bool CanWarn(int32_t type)
{
    // A range test on the type's number: a type numbered between these two would warn as well.
    return (type >= BarTacho && type <= SquareBarHorizontal) || type == OutOfRange;
}

} // namespace

TDashDisplay::TDashDisplay(const Ini<Stdcom>* ini, TDashDispList* list,
                           const DashElementRecord& record)
    : ini_(ini), list_(list), design_(record)
{}

const qyr::model::Param<Stdcom>* TDashDisplay::Parameter() const
{
    if (!ini_ || design_.param < 0 || design_.param >= ini_->ParamCount())
        return nullptr;
    return ini_->GetParam(design_.param);
}

DashFace TDashDisplay::Face() const
{
    DashFace f;
    f.type = design_.type;
    f.W = w1_;
    f.H = h1_;
    f.F = font_;
    f.background = design_.background;
    f.fill = design_.fill;
    f.line = design_.line;
    f.max = design_.blockMax;
    f.min = design_.blockMin;
    f.tick = design_.tickSize;
    f.block = design_.blockSize;
    f.title = design_.title;
    f.fontName = design_.fontName;
    f.dashBackground = list_ ? list_->Background() : DashBlack;
    return f;
}

void TDashDisplay::Rescale(int clientWidth, int clientHeight)
{
    if (!HasImage())
        return;
    constexpr int Far = 1 << 24;
    x_ = Scale(clientWidth, design_.x, DesignWidth, -Far, Far);
    y_ = Scale(clientHeight, design_.y, DesignHeight, -Far, Far);
    // An image never exceeds the client area it is shown in, so a file cannot make 256
    // elements claim gigabytes.
    const int maxW = std::clamp(clientWidth, 1, MaxFaceSide) - 1;
    const int maxH = std::clamp(clientHeight, 1, MaxFaceSide) - 1;
    // The subtraction is done in 64 bits so the smallest int cannot wrap; a design width of 0 ends
    // as 0.
    w1_ = Scale(clientWidth, int64_t(design_.width) - 1, DesignWidth, 0, maxW);
    h1_ = Scale(clientHeight, int64_t(design_.height) - 1, DesignHeight, 0, maxH);
    font_ = Scale(clientWidth, design_.fontSize, DesignWidth, 1, MaxFaceSide);
    image_ = NewFaceImage(Face());
    // The new image shows no value yet, so the next DrawValue must draw even if the raw value is
    // unchanged.
    lastRaw_ = NoValue;
    DrawStatic();
}

void TDashDisplay::DrawStatic()
{
    if (!HasImage() || image_.isNull())
        return;
    DrawStaticFace(image_, Face());
}

void TDashDisplay::DrawValue(int32_t raw)
{
    if (raw == lastRaw_)
        return;
    const auto* param = Parameter();
    if (!param)
        return;
    const double v = param->RawToDisplayValue(raw);
    const double u = param->RawToDisplayValue(lastRaw_);
    const DashFace face = Face();
    switch (Type()) {
    case BarTacho:
    case TriangularBarVertical:
    case TriangularBarHorizontal:
    case SquareBarVertical:
    case SquareBarHorizontal:
    case LimitMarks:
        DrawValueBlocks(image_, face, u, v);
        break;
    case Value:
        DrawValueText(image_, face, param->ValueText(raw));
        break;
    case CircularTacho:
        // Right after a Rescale there is no earlier needle on the image, so only the new one is
        // drawn.
        if (lastRaw_ != NoValue)
            DrawNeedle(image_, face, u);
        DrawNeedle(image_, face, v);
        break;
    // OutOfRange draws no value here but still reaches the warning rule below.
    default:
        break;
    }
    if (CanWarn(Type()))
        ApplyWarningRule(v);
    // Stored last, because the drawing above needs the previous value.
    lastRaw_ = raw;
}

// Acts only on a change of state, so each WarningOn from an element is matched by at most one
// WarningOff. The comparisons are strict: with an upper limit of 100 and no lower one, 100 is
// quiet, 101 enters the warning, 102 does nothing more and 100 leaves it. NoLimit above or its
// negative below disables that side.
void TDashDisplay::ApplyWarningRule(double v)
{
    const double upper = design_.upperLimit;
    const double lower = design_.lowerLimit;
    const bool high = upper != NoLimit && v > upper;
    const bool low = lower != -NoLimit && v < lower;
    const int32_t warning = list_ ? list_->WarningColour() : DashRed;
    if (!inWarning_ && (high || low)) {
        DrawBarLamp(image_, Face(), warning);
        inWarning_ = true;
        if (list_)
            list_->WarningOn();
    } else if (inWarning_ && !high && !low) {
        DrawBarLamp(image_, Face(), design_.background);
        inWarning_ = false;
        if (list_)
            list_->WarningOff();
    }
}

bool TDashDispList::Add(const DashElementRecord& record)
{
    if (Count() >= MaxDashElements)
        return false;
    // Taken before the push, so the count is the new element's index; with several Messages
    // elements the last one wins.
    if (record.type == Messages)
        messagesIndex_ = Count();
    // The element keeps this list's address, so the list must stay in place while its elements
    // live.
    elements_.push_back(std::make_unique<TDashDisplay>(ini_, this, record));
    return true;
}

void TDashDispList::Clear()
{
    elements_.clear();
    // Destroyed elements do not report leaving their warning, so the count has to be reset with
    // them.
    warningCount_ = 0;
    lastShown_ = -1;
    messagesIndex_ = -1;
}

void TDashDispList::Assign(const DashFile& dash, int clientWidth, int clientHeight)
{
    Clear();
    // Set before Rescale, whose static faces take the dash background from the list.
    SetColours(dash.header.background, dash.header.warning);
    for (const DashElementRecord& e : dash.elements)
        Add(e);
    Rescale(clientWidth, clientHeight);
}

void TDashDispList::Rescale(int clientWidth, int clientHeight)
{
    for (auto& e : elements_)
        e->Rescale(clientWidth, clientHeight);
}

void TDashDispList::PaintLamps(bool warning)
{
    for (auto& e : elements_) {
        if (e->Type() != Warning && e->Type() != Messages)
            continue;
        const DashFace face = e->Face();
        // When switched off, a lamp gets its own element's background, not the dash's.
        DrawWarningLamp(e->Image(), face, warning ? warningColour_ : face.background);
        if (!warning)
            ClearMessageLine(e->Image(), face);
    }
}

void TDashDispList::WarningOn()
{
    // Only the step from 0 to 1 paints. With two elements in warning, the first to leave changes
    // nothing and the second clears the lamps.
    if (warningCount_++ > 0)
        return;
    PaintLamps(true);
}

void TDashDispList::WarningOff()
{
    if (warningCount_ <= 0 || --warningCount_ > 0)
        return;
    PaintLamps(false);
}

bool ReadDash(const std::string& path, TDashDispList& list, const Ini<Stdcom>* ini,
              QSize& clientSize, bool takeDesignSize, std::string* error)
{
    DashFile dash;
    // Parsing goes into a local DashFile, so a failure leaves the list and the client size
    // untouched.
    if (!ReadDashFile(path, ini ? ini->ParamCount() : 0, dash, error))
        return false;
    if (takeDesignSize && dash.header.hasSignature) {
        // The design size becomes the window's, but never more than the screen shows.
        QSize limit(MaxDashSide, MaxDashSide);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            limit = limit.boundedTo(screen->availableGeometry().size());
        // Each side is limited on its own: 1600 by 900 under a limit of 1280 by 1000 becomes 1280
        // by 900.
        clientSize = QSize(dash.header.width, dash.header.height).boundedTo(limit);
    }
    list.Assign(dash, clientSize.width(), clientSize.height());
    return true;
}

} // namespace qyr::link
