#pragma once

// The run-time elements of a dash window: each scales its design values into the window's
// client area, draws its static face once and every new raw value incrementally, and runs
// its warning rule.

#include "calprog/link/DashDraw.h"
#include "calprog/link/DashFile.h"
#include "calprog/model/Ini.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <memory>
#include <string>
#include <vector>

namespace qyr::link {

class TDashDispList;

class TDashDisplay
{
public:
    // The record's values stay in design units; Rescale places the element.
    TDashDisplay(const qyr::model::Ini<qyr::model::Stdcom>* ini, TDashDispList* list,
                 const DashElementRecord& record);

    // Scales position, size and font into a client area, gives the element a new image,
    // forgets the last value and draws the static face. OutOfRange has no image.
    void Rescale(int clientWidth, int clientHeight);
    void DrawStatic();
    // Draws a new raw value of the element's parameter and applies the warning rule;
    // nothing when it equals the last one.
    void DrawValue(int32_t raw);

    const DashElementRecord& Design() const { return design_; }
    int32_t Type() const { return design_.type; }
    const std::string& Title() const { return design_.title; }
    int Param() const { return design_.param; }
    // Null for an element without a parameter or one its definition does not have.
    const qyr::model::Param<qyr::model::Stdcom>* Parameter() const;
    int32_t LastRaw() const { return lastRaw_; }
    bool InWarning() const { return inWarning_; }
    bool HasImage() const { return Type() != OutOfRange; }
    const QImage& Image() const { return image_; }
    QImage& Image() { return image_; }
    // Scaled placement and size (width - 1, height - 1) and font.
    QPoint Position() const { return {x_, y_}; }
    int ScaledW() const { return w1_; }
    int ScaledH() const { return h1_; }
    int ScaledFont() const { return font_; }
    DashFace Face() const;

private:
    void ApplyWarningRule(double value);

    const qyr::model::Ini<qyr::model::Stdcom>* ini_;
    TDashDispList* list_;
    DashElementRecord design_;
    int x_ = 0, y_ = 0, w1_ = 0, h1_ = 0, font_ = 1;
    int32_t lastRaw_ = NoValue;
    bool inWarning_ = false;
    QImage image_;
};

class TDashDispList
{
public:
    explicit TDashDispList(const qyr::model::Ini<qyr::model::Stdcom>* ini) : ini_(ini) {}

    // False (nothing added) when the list already holds 256 elements.
    bool Add(const DashElementRecord& record);
    void Clear();
    // Takes a file's colours and elements; every element is scaled into the client area.
    void Assign(const DashFile& dash, int clientWidth, int clientHeight);
    void Rescale(int clientWidth, int clientHeight);

    int Count() const { return static_cast<int>(elements_.size()); }
    TDashDisplay* Element(int i) const { return elements_.at(static_cast<size_t>(i)).get(); }

    int32_t WarningColour() const { return warningColour_; }
    int32_t Background() const { return background_; }
    void SetColours(int32_t background, int32_t warning)
    {
        background_ = background;
        warningColour_ = warning;
    }
    int WarningCount() const { return warningCount_; }
    int MessagesIndex() const { return messagesIndex_; }
    int LastShown() const { return lastShown_; }
    void SetLastShown(int i) { lastShown_ = i; }

    // An element entered or left its warning: the Warning lamps and the Messages element's
    // end squares follow the count of elements in warning.
    void WarningOn();
    void WarningOff();

private:
    void PaintLamps(bool warning);

    const qyr::model::Ini<qyr::model::Stdcom>* ini_;
    std::vector<std::unique_ptr<TDashDisplay>> elements_;
    int32_t warningColour_ = DashWhite;
    int32_t background_ = DashBlack;
    int warningCount_ = 0;
    int lastShown_ = -1;
    int messagesIndex_ = -1;
};

// Reads a dash file at run time into the list and scales it into the client area. With
// takeDesignSize (a window being made) a file's design size becomes the client size; an old
// file, and a reload, keep the client size as it is.
bool ReadDash(const std::string& path, TDashDispList& list,
              const qyr::model::Ini<qyr::model::Stdcom>* ini, QSize& clientSize,
              bool takeDesignSize, std::string* error = nullptr);

} // namespace qyr::link
