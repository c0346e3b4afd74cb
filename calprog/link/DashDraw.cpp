#include "calprog/link/DashDraw.h"

#include "platform/ui/Colour.h"
#include "platform/ui/Text.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <optional>

namespace qyr::link {

namespace {

constexpr double Pi = 3.14159;
// The least spacing of a bar's blocks, in pixels, that leaves an inside within their outlines.
constexpr double MinOutlinedStep = 4;
// 315 degrees: the scale of the circular tacho starts at the lower right.
constexpr double StartAngle = 5.4977825;
constexpr double SweepAngle = 4.712385;

// Every computed coordinate truncates towards zero; far-off values are held where they
// still draw nothing, so no conversion overflows.
int T(double v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::clamp(v, -1.0e7, 1.0e7));
}

QString Q(const std::string& text)
{
    return qyr::ui::ToQString(text);
}

class FacePainter
{
public:
    FacePainter(QImage& image, const DashFace& face)
        : p_(&image), face_(face), linePen_(DashColour(face.line))
    {
        QFont font(Q(face.fontName));
        font.setPixelSize(std::max(1, face.F));
        // Bitmap-like text: every pixel of a letter has the line colour.
        font.setStyleStrategy(QFont::NoAntialias);
        p_.setFont(font);
        p_.setBackgroundMode(Qt::OpaqueMode);
        p_.setBackground(DashColour(face.dashBackground));
        p_.setPen(linePen_);
    }

    // The caller may set a brush of its own.
    QPainter& P()
    {
        brushSet_ = false;
        return p_;
    }
    const DashFace& Face() const { return face_; }

    void Clear() { p_.fillRect(0, 0, face_.W + 1, face_.H + 1, DashColour(face_.dashBackground)); }

    // (x1, y1)-(x2, y2) covers x1 <= x < x2, y1 <= y < y2: brush inside, line-colour outline.
    void Rect(int x1, int y1, int x2, int y2, int32_t brush)
    {
        if (x2 <= x1 || y2 <= y1)
            return;
        SetBrush(brush);
        p_.setPen(linePen_);
        if (x2 - x1 == 1 || y2 - y1 == 1)
            p_.fillRect(x1, y1, x2 - x1, y2 - y1, DashColour(face_.line));
        else
            p_.drawRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1);
    }

    // A bar's block, outlined, or filled whole where the bar's blocks are too thin to show an
    // inside within their outlines.
    void Block(int x1, int y1, int x2, int y2, int32_t brush, bool solid)
    {
        if (!solid) {
            Rect(x1, y1, x2, y2, brush);
            return;
        }
        if (x2 > x1 && y2 > y1)
            p_.fillRect(x1, y1, x2 - x1, y2 - y1, DashColour(brush));
    }

    void Polygon(const QPolygon& points, int32_t brush)
    {
        SetBrush(brush);
        p_.setPen(linePen_);
        p_.drawPolygon(points);
    }

    int TextWidth(const QString& s) const
    {
        return Measured('w', s, [&] { return p_.fontMetrics().horizontalAdvance(s); });
    }
    int TextHeight(const QString& s) const
    {
        if (s.isEmpty())
            return p_.fontMetrics().height();
        return Measured('h', s, [&] { return p_.fontMetrics().boundingRect(s).height(); });
    }
    int LineHeight() const { return p_.fontMetrics().height(); }

    // Text with its top left corner at (x, y), over the dash background.
    void Text(int x, int y, const QString& s)
    {
        if (!s.isEmpty())
            TextOfWidth(x, y, s, TextWidth(s));
    }
    // Each text is measured once: measuring shapes the whole text again, which costs as much
    // as drawing it (values are drawn at every change).
    void CentredText(int y, const QString& s)
    {
        if (s.isEmpty())
            return;
        const int width = TextWidth(s);
        TextOfWidth((face_.W - width) / 2, y, s, width);
    }
    void TextCentredOn(int x, int y, const QString& s)
    {
        if (s.isEmpty())
            return;
        const int width = TextWidth(s);
        TextOfWidth(x - width / 2, y, s, width);
    }

    void LinePen() { p_.setPen(linePen_); }

    void Line(double x1, double y1, double x2, double y2)
    {
        p_.drawLine(T(x1), T(y1), T(x2), T(y2));
    }

private:
    void TextOfWidth(int x, int y, const QString& s, int width)
    {
        p_.setPen(linePen_);
        const QRect box(x, y, width + 1, LineHeight());
        p_.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, s);
    }

    // A pen or brush set from a colour is made anew each time (an allocation), and a face
    // sets them for each of up to thousands of blocks: the line pen is made once and a brush
    // only when its colour changes.
    void SetBrush(int32_t colour)
    {
        if (brushSet_ && colour == brushColour_)
            return;
        p_.setBrush(DashColour(colour));
        brushColour_ = colour;
        brushSet_ = true;
    }

    // Measuring shapes the text as drawing it does, and a face measures the same few texts at
    // every draw (its title and labels, "88.88" of the tacho's geometry, its parameter's
    // value texts): a measure is kept by font, size and text. Faces are drawn on the UI thread.
    template <typename Measure> int Measured(char what, const QString& s, Measure measure) const
    {
        static QHash<QString, int> kept;
        const QString font = Q(face_.fontName);
        QString key = QString::number(font.size());
        key += QChar(':');
        key += font;
        key += QString::number(std::max(1, face_.F));
        key += QChar(what);
        key += s;
        if (const auto it = kept.constFind(key); it != kept.constEnd())
            return *it;
        // Bounded: a file may name any number of fonts and sizes.
        if (kept.size() >= 4096)
            kept.clear();
        const int value = measure();
        kept.insert(key, value);
        return value;
    }

    QPainter p_;
    const DashFace& face_;
    const QPen linePen_;
    int32_t brushColour_ = 0;
    bool brushSet_ = false;
};

double StepCount(const DashFace& f)
{
    return (double(f.max) - f.min) / f.block;
}

bool IsBar(int32_t type)
{
    return type >= BarTacho && type <= SquareBarHorizontal;
}

// The bar tacho's curve: blocks widen by a per step and climb along c to the right.
struct TachoGeometry
{
    double m, R, th, n, a, B, b;
    double X(double k) const { return k * a * (n - 1) + m + k * a * (k - 1) / 2; }
    double C(double j) const { return 0.4 * B + j * (j - 1) * b / 2; }
};

TachoGeometry Tacho(FacePainter& fp)
{
    const DashFace& f = fp.Face();
    TachoGeometry g;
    const int w88 = fp.TextWidth(QStringLiteral("88.88"));
    g.m = w88 / 2.0;
    g.R = f.W - w88;
    g.th = fp.TextHeight(QStringLiteral("8"));
    g.n = StepCount(f);
    g.a = 2 * g.R / (3 * g.n * (g.n - 1));
    g.B = f.H - g.th - 7;
    g.b = 1.2 * g.B / (g.n * (g.n - 1));
    return g;
}

// A bar tacho's block: its geometry, measured with the face's font, comes from the caller,
// which draws up to 10,000 blocks with the same one.
void DrawBlock(FacePainter& fp, double k, int32_t brush, const TachoGeometry* tacho = nullptr)
{
    const DashFace& f = fp.Face();
    const double range = double(f.max) - f.min;
    const double s = f.block;
    // A scale of more blocks than the bar has room for (250 blocks of 1 kPa on 200 pixels) would
    // be drawn as outlines only, the same at every value: its blocks are filled whole.
    auto solid = [&](int length) { return length * s / range < MinOutlinedStep; };
    switch (f.type) {
    case BarTacho: {
        const TachoGeometry g = tacho ? *tacho : Tacho(fp);
        const double top = g.C(g.n - k - 1) - 0.24 * g.B - 0.16 * g.B * (k + 1) / g.n;
        fp.Rect(T(g.X(k)), T(top), T(g.X(k + 1)) + 1, T(g.C(g.n - k)) + 1, brush);
        break;
    }
    case TriangularBarVertical:
    case SquareBarVertical: {
        const int top = f.H / 8 + 4;
        const int len = f.H - f.H / 8 - f.F - 8;
        auto y = [&](double i) { return T(top + len - i * s * len / range); };
        if (f.type == TriangularBarVertical) {
            auto x = [&](double i) { return T(i * s * f.W / range); };
            fp.Polygon(QPolygon({QPoint(0, y(k)), QPoint(0, y(k + 1)), QPoint(x(k + 1), y(k + 1)),
                                 QPoint(x(k), y(k))}),
                       brush);
        } else if (k > 0 || solid(len)) {
            fp.Block(0, y(k + 1), f.W + 1, y(k) + 1, brush, solid(len));
        } else {
            // Block 0 has its lower right corner cut off.
            fp.Polygon(QPolygon({QPoint(0, top + len), QPoint(0, y(1)), QPoint(f.W, y(1)),
                                 QPoint(f.W, T(top + len - len * s / (2 * range))),
                                 QPoint(f.W / 2, top + len)}),
                       brush);
        }
        break;
    }
    case TriangularBarHorizontal:
    case SquareBarHorizontal: {
        const int K = f.H - f.F - 4;
        const int len = f.W * 7 / 8 - 4;
        auto x = [&](double i) { return T(i * s * len / range); };
        if (f.type == TriangularBarHorizontal) {
            auto h = [&](double i) { return T(i * s * K / range); };
            fp.Polygon(QPolygon({QPoint(x(k), K), QPoint(x(k + 1), K),
                                 QPoint(x(k + 1), K - h(k + 1)), QPoint(x(k), K - h(k))}),
                       brush);
        } else if (k > 0 || solid(len)) {
            fp.Block(x(k), 0, x(k + 1) + 1, K + 1, brush, solid(len));
        } else {
            // Block 0 has its upper left corner cut off.
            fp.Polygon(
                QPolygon({QPoint(0, K), QPoint(0, K / 2), QPoint(T(len * s / (2 * range)), 0),
                          QPoint(T(len * s / range), 0), QPoint(T(len * s / range), K)}),
                brush);
        }
        break;
    }
    default:
        break;
    }
}

void DrawLimitBox(FacePainter& fp, int i, int32_t brush)
{
    const int H = fp.Face().H;
    fp.Rect(i * (H + 4), 0, i * (H + 4) + H + 1, H + 1, brush);
}

void DrawLampOf(FacePainter& fp, int32_t colour)
{
    const DashFace& f = fp.Face();
    switch (f.type) {
    case TriangularBarVertical:
    case SquareBarVertical:
        fp.Rect(0, 0, f.W + 1, (f.H + 1) / 8, colour);
        break;
    case TriangularBarHorizontal:
    case SquareBarHorizontal:
        fp.Rect(f.W * 7 / 8, 0, f.W + 1, f.H - f.F - 4 + 1, colour);
        break;
    case Warning:
        fp.Rect(0, 0, f.W + 1, f.H + 1, colour);
        break;
    case Messages:
        fp.Rect(0, 0, f.H + 1, f.H + 1, colour);
        fp.Rect(f.W - f.H, 0, f.W + 1, f.H + 1, colour);
        break;
    default:
        break;
    }
}

void DrawBarTacho(FacePainter& fp)
{
    const DashFace& f = fp.Face();
    const TachoGeometry g = Tacho(fp);
    const QString title = Q(f.title);
    fp.Text(T(g.R) / 2 + T(g.m),
            T(fp.TextHeight(title) + 0.4 * f.H + (g.n / 2) * (g.n / 2 - 1) * g.b + 15), title);
    const double step = double(f.tick) / f.block;
    for (double k = 0; k <= g.n; k += step) {
        const QString label = QString::number(T(k * f.block + f.min));
        const double x = k == 0 ? g.m : g.X(k);
        const double y = k == 0 ? g.C(g.n) : g.C(g.n - k + 1);
        fp.LinePen();
        fp.Line(x, y, x, y + 5);
        fp.TextCentredOn(T(x), T(y + 7), label);
    }
    for (int k = 0; k < g.n; ++k)
        DrawBlock(fp, k, f.background, &g);
}

void DrawBars(FacePainter& fp)
{
    const DashFace& f = fp.Face();
    // The block positions keep the fraction of n: with n = 3.33 they lie at 2.33, 1.33, 0.33.
    for (double k = StepCount(f) - 1; k >= 0; k -= 1)
        DrawBlock(fp, k, f.background);
    DrawLampOf(fp, f.background);
    fp.CentredText(f.H - f.F, Q(f.title));
}

struct Dial
{
    int W, H;
    double cx, cy;
    QPointF At(double theta, double rx, double ry) const
    {
        return {cx - rx * std::sin(theta), cy + ry * std::cos(theta)};
    }
};

// The numbers of the circular tacho lie inside its tick ring, each box just clear of the ring
// along its own direction; the needle stops short of the nearest box, so a number is never
// under it. Distances are fractions of the face's (W - 1, H - 1), in which the dial is round.
constexpr double TickRing = 0.45;
constexpr double NeedleReach = 0.375; // the longest needle, where the numbers leave room

struct DialNumbers
{
    double majors = 0;
    double halfWidest = 0; // the widest number's half width, in the units above
    double halfHeight = 0;
    double gapX = 0, gapY = 0; // 2 pixels
};

DialNumbers MeasureDialNumbers(FacePainter& fp)
{
    const DashFace& f = fp.Face();
    DialNumbers n;
    n.majors = (double(f.max) - f.min) / f.tick;
    const double w = std::max(1, f.W - 1), h = std::max(1, f.H - 1);
    // Numbers grow in length towards the ends of the scale: the widest is the first or last.
    const int widest =
        std::max(fp.TextWidth(QString::number(T(f.min))),
                 fp.TextWidth(QString::number(T(std::floor(n.majors) * f.tick + f.min))));
    n.halfWidest = (widest + 1) / 2.0 / w;
    n.halfHeight = fp.LineHeight() / 2.0 / h;
    n.gapX = 2 / w;
    n.gapY = 2 / h;
    return n;
}

// How far from the centre a number's box centre lies at theta, for a box of half sizes (a, b).
double NumberDistance(double theta, double a, double b, const DialNumbers& n)
{
    const double s = std::abs(std::sin(theta)), c = std::abs(std::cos(theta));
    return TickRing - (a + n.gapX) * s - (b + n.gapY) * c;
}

// The needle's reach: every box's nearest point lies at least its distance less its extent
// towards the centre away, and the needle's 3-pixel pen keeps 2 pixels more off it.
double NeedleReachOf(const DialNumbers& n, const DashFace& f)
{
    double reach = NeedleReach;
    for (double i = 0; i <= n.majors; i += 1) {
        const double theta = i * SweepAngle / n.majors + StartAngle;
        const double s = std::abs(std::sin(theta)), c = std::abs(std::cos(theta));
        const double inner = NumberDistance(theta, n.halfWidest, n.halfHeight, n) -
                             n.halfWidest * s - n.halfHeight * c;
        reach = std::min(reach, inner - 4.0 / std::max(1, std::min(f.W, f.H) - 1));
    }
    // A face too small for its numbers still shows a needle.
    return std::max(reach, 0.1);
}

void DrawCircularTacho(FacePainter& fp)
{
    const DashFace& f = fp.Face();
    QPainter& p = fp.P();
    p.setPen(QPen(DashColour(f.background), 3));
    p.setBrush(DashColour(f.background));
    p.drawEllipse(QRect(1, 1, f.W - 1, f.H - 1));
    const Dial d{f.W, f.H, double((f.W - 1) / 2 + 1), double((f.H - 1) / 2 + 1)};
    const double range = double(f.max) - f.min;
    const double major = range / f.tick;
    const QPen thick(DashColour(f.line), 3);
    p.setPen(thick);
    if (major != 0) {
        const DialNumbers n = MeasureDialNumbers(fp);
        const double w = std::max(1, f.W - 1);
        for (double i = 0; i <= major; i += 1) {
            const double theta = i * 1.5 * Pi / major + StartAngle;
            const QPointF from = d.At(theta, TickRing * (f.W - 1), TickRing * (f.H - 1));
            const QPointF to = d.At(theta, (f.W - 1) / 2, (f.H - 1) / 2);
            p.setPen(thick);
            fp.Line(from.x(), from.y(), to.x(), to.y());
            const QString number = QString::number(T(i * f.tick + f.min));
            const int width = fp.TextWidth(number);
            const double r = NumberDistance(theta, (width + 1) / 2.0 / w, n.halfHeight, n);
            const QPointF centre = d.At(theta, r * (f.W - 1), r * (f.H - 1));
            fp.Text(T(centre.x() - width / 2.0), T(centre.y() - fp.LineHeight() / 2.0), number);
        }
    }
    p.setPen(QPen(DashColour(f.line), 1));
    if (f.block != 0) {
        const double minor = std::trunc(range) / f.block;
        if (minor != 0) {
            for (double i = 0; i <= minor; i += 1) {
                const double theta = i * 1.5 * Pi / minor + StartAngle;
                const double s = std::sin(theta);
                const double c = std::cos(theta);
                fp.Line((f.W - 0.95 * f.W * s) / 2, (f.H + 0.95 * f.H * c) / 2,
                        (f.W - (f.W - 2) * s) / 2, (f.H + (f.H - 2) * c) / 2);
            }
        }
    }
    if (!f.title.empty()) {
        const QString title = Q(f.title);
        fp.CentredText(f.H * 3 / 4 - fp.TextHeight(title), title);
    }
}

void DrawFrameAndTitle(FacePainter& fp)
{
    const DashFace& f = fp.Face();
    fp.P().setBrush(Qt::NoBrush);
    fp.P().setPen(DashColour(f.line));
    fp.P().drawRect(0, 0, f.W, f.H);
    fp.CentredText(f.H - f.F, Q(f.title));
}

void DrawFace(FacePainter& fp)
{
    const DashFace& f = fp.Face();
    fp.Clear();
    if (!HasDrawableScale(f)) {
        DrawFrameAndTitle(fp);
        return;
    }
    switch (f.type) {
    case BarTacho:
        DrawBarTacho(fp);
        break;
    case TriangularBarVertical:
    case TriangularBarHorizontal:
    case SquareBarVertical:
    case SquareBarHorizontal:
        DrawBars(fp);
        break;
    case Label:
        fp.CentredText(f.H - f.F, Q(f.title));
        break;
    case Value:
        fp.CentredText(f.H - f.F, QStringLiteral("88.88"));
        break;
    case LimitMarks:
        for (int i = 0; i < f.block; ++i)
            DrawLimitBox(fp, i, f.background);
        break;
    case Messages:
    case Warning:
        DrawLampOf(fp, f.background);
        break;
    case CircularTacho:
        DrawCircularTacho(fp);
        break;
    default:
        break;
    }
}

} // namespace

QColor DashColour(int32_t colour)
{
    return ui::BgrColour(uint32_t(colour));
}

int32_t DashColourAt(const QImage& image, int x, int y)
{
    return int32_t(ui::BgrValue(QColor(image.pixel(x, y))));
}

QImage NewFaceImage(const DashFace& face)
{
    const int w = std::clamp(face.W + 1, 1, MaxFaceSide);
    const int h = std::clamp(face.H + 1, 1, MaxFaceSide);
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(DashColour(face.dashBackground));
    return image;
}

bool HasDrawableScale(const DashFace& f)
{
    const double range = double(f.max) - f.min;
    const bool finite = std::isfinite(f.max) && std::isfinite(f.min) && std::isfinite(range);
    switch (f.type) {
    case BarTacho: {
        if (!finite || !std::isfinite(f.tick) || !std::isfinite(f.block) || f.block <= 0 ||
            f.tick <= 0 || range <= 0)
            return false;
        const double n = range / f.block;
        // One block (n = 1) has no curve to lay out.
        if (n > MaxScaleSteps || n * f.block / f.tick > MaxScaleSteps || n * (n - 1) == 0)
            return false;
        return true;
    }
    case TriangularBarVertical:
    case TriangularBarHorizontal:
    case SquareBarVertical:
    case SquareBarHorizontal:
        return finite && std::isfinite(f.block) && f.block > 0 && range > 0 &&
               range / f.block <= MaxScaleSteps;
    case LimitMarks:
        // The offset (block minimum field) is a step between boxes: it must move forward.
        return std::isfinite(f.max) && std::isfinite(f.min) && f.min > 0 &&
               std::isfinite(f.block) && f.block <= MaxScaleSteps;
    case CircularTacho:
        if (!finite || !std::isfinite(f.tick) || !std::isfinite(f.block) || f.tick <= 0 ||
            f.block < 0 || range <= 0 || range / f.tick > MaxScaleSteps)
            return false;
        return f.block == 0 || std::trunc(range) / f.block <= MaxScaleSteps;
    default:
        return true;
    }
}

void DrawStaticFace(QImage& image, const DashFace& face)
{
    FacePainter fp(image, face);
    DrawFace(fp);
}

void DrawPreviewFace(QImage& image, const DashFace& face, bool selected)
{
    FacePainter fp(image, face);
    DrawFace(fp);
    if (face.type == Messages)
        fp.Text(face.H + 4, (face.H - face.F) / 2, QStringLiteral("Message"));
    else if (face.type == OutOfRange)
        fp.CentredText(face.H - face.F, QStringLiteral("Invisible"));
    if (selected) {
        fp.P().setBrush(Qt::NoBrush);
        fp.P().setPen(Qt::white);
        fp.P().drawRect(0, 0, face.W, face.H);
    }
}

void DrawValueBlocks(QImage& image, const DashFace& f, double u, double v)
{
    if (!HasDrawableScale(f) || !std::isfinite(u) || !std::isfinite(v) || u == v)
        return;
    FacePainter fp(image, f);
    if (f.type == LimitMarks) {
        const double start = f.max;
        const double offset = f.min;
        const int boxes = T(f.block);
        auto pos = [&](double x) { return std::clamp((x - start) / offset, -1.0, double(boxes)); };
        if (v > u) {
            for (int i = T(std::max(0.0, pos(u))); i <= std::min(pos(v), double(boxes - 1)); ++i)
                DrawLimitBox(fp, i, f.fill);
        } else {
            // A box stays lit while the value still reaches it, as it lit on the way up.
            for (int i = T(std::min(pos(u), double(boxes - 1))); i >= 0 && i > pos(v); --i)
                DrawLimitBox(fp, i, f.background);
        }
        return;
    }
    if (!IsBar(f.type))
        return;
    const double n = StepCount(f);
    auto pos = [&](double x) { return std::clamp((x - f.min) / f.block, -1.0, n + 1); };
    std::optional<TachoGeometry> tacho;
    if (f.type == BarTacho)
        tacho = Tacho(fp);
    const TachoGeometry* g = tacho ? &*tacho : nullptr;
    if (v > u) {
        for (int k = T(std::max(0.0, pos(u))); k < std::min(pos(v), n); ++k)
            DrawBlock(fp, k, f.fill, g);
    } else {
        for (int k = T(std::min(pos(u), n - 1)); k >= std::max(pos(v), 0.0); --k)
            DrawBlock(fp, k, f.background, g);
    }
}

QLine NeedleLine(QImage& image, const DashFace& f, double value)
{
    double reach = NeedleReach;
    if (double(f.max) - f.min != 0) {
        FacePainter fp(image, f);
        reach = NeedleReachOf(MeasureDialNumbers(fp), f);
    }
    const double theta = (value - f.min) * SweepAngle / (double(f.max) - f.min) + StartAngle;
    const double x0 = f.W / 2 + 1;
    const double y0 = f.H / 2 + 1;
    return QLine(T(x0), T(y0), T(x0 - reach * (f.W - 1) * std::sin(theta)),
                 T(y0 + reach * (f.H - 1) * std::cos(theta)));
}

void DrawNeedle(QImage& image, const DashFace& f, double value)
{
    if (!HasDrawableScale(f) || !std::isfinite(value))
        return;
    const QPen pen(DashColour(f.fill), 3);
    const QLine line = NeedleLine(image, f, value);
    if (image.format() != QImage::Format_RGB32) {
        QPainter p(&image);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(pen);
        p.drawLine(line);
        return;
    }
    // Qt hands an XOR fill of more than about a hundred rows to its thread pool, waking every
    // pooled thread twice a value. Drawn plainly into a scratch picture of the needle's box
    // (same pixels) and XORed in here, it stays on this thread.
    const QRect box = QRect(line.p1(), line.p2()).normalized().adjusted(-4, -4, 4, 4);
    QImage needle(box.size(), QImage::Format_RGB32);
    needle.fill(0);
    {
        QPainter p(&needle);
        p.setPen(pen);
        p.drawLine(line.translated(-box.topLeft()));
    }
    const QRect area = box.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* mark = reinterpret_cast<const QRgb*>(needle.constScanLine(y - box.top()));
        for (int x = area.left(); x <= area.right(); ++x)
            row[x] ^= mark[x - box.left()] & 0x00FFFFFFu;
    }
}

void DrawValueText(QImage& image, const DashFace& face, const std::string& text)
{
    FacePainter fp(image, face);
    fp.Clear();
    fp.CentredText(face.H - face.F, Q(text));
}

void DrawBarLamp(QImage& image, const DashFace& face, int32_t colour)
{
    if (face.type < TriangularBarVertical || face.type > SquareBarHorizontal)
        return;
    FacePainter fp(image, face);
    DrawLampOf(fp, colour);
}

void DrawWarningLamp(QImage& image, const DashFace& face, int32_t colour)
{
    if (face.type != Warning && face.type != Messages)
        return;
    FacePainter fp(image, face);
    DrawLampOf(fp, colour);
}

void ClearMessageLine(QImage& image, const DashFace& face)
{
    if (face.type != Messages)
        return;
    FacePainter fp(image, face);
    fp.Rect(face.H + 1, 0, face.W - face.H, face.H + 1, face.dashBackground);
}

void InvertRect(QImage& image, const QRect& rect)
{
    QPainter p(&image);
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.fillRect(rect, Qt::black);
}

} // namespace qyr::link
