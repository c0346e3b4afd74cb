#pragma once

// The dash editor's elements: positions, sizes and fonts in editor-panel pixels, saved to and
// read from the 640 x 480 design space of the ".dsh" file.

#include "calprog/link/DashDraw.h"
#include "calprog/link/DashFile.h"

#include <QImage>

#include <memory>
#include <string>
#include <vector>

namespace qyr::link {

class TDisplay
{
public:
    // x, y, width, height and fontSize of the fields are editor-panel pixels.
    explicit TDisplay(const DashElementRecord& fields) : fields(fields) {}

    // The preview of the element on the dash background, at its pixel size but no larger
    // than the panel it is shown on.
    void Draw(int32_t dashBackground, int panelWidth = MaxFaceSide, int panelHeight = MaxFaceSide);
    DashFace Face(int32_t dashBackground, int panelWidth = MaxFaceSide,
                  int panelHeight = MaxFaceSide) const;

    DashElementRecord fields;
    bool selected = false;
    QImage image;
};

class TDispList
{
public:
    // False (nothing added) when the list already holds 256 elements.
    bool Add(const DashElementRecord& fields);
    void Clear() { elements.clear(); }
    int Count() const { return static_cast<int>(elements.size()); }
    TDisplay* Element(int i) const { return elements.at(static_cast<size_t>(i)).get(); }

    // The editor panel's client size the pixel values are measured in.
    int32_t width = DesignWidth;
    int32_t height = DesignHeight;
    int32_t warningColour = DashRed;
    int32_t background = DashBlack;
    std::vector<std::unique_ptr<TDisplay>> elements;
};

// The file's view of the list, positions and sizes rounded into design units.
DashFile ToDashFile(const TDispList& list);
// Replaces the list's contents with a file's, positions truncated into panel pixels.
void FromDashFile(const DashFile& dash, TDispList& list);

// Writes the list to "<path without extensions>.<type>.<version>.dsh" through the atomic
// save; the name used is handed back in savedAs. False when the type or version cannot be
// part of a file name or the file cannot be written.
bool SaveDash(const TDispList& list, const std::string& path, const std::string& ecuType,
              const std::string& ecuVersion, std::string* savedAs = nullptr,
              std::string* error = nullptr);
// Clears the list and reads the file into it; an old file is laid out on 400 x 300.
bool LoadDash(TDispList& list, const std::string& path, int paramCount,
              std::string* error = nullptr);

} // namespace qyr::link
