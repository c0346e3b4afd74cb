#pragma once

// The simulated ECU's image: the memory it starts with, how it identifies, where its regions,
// checksums, log table and password bytes lie, and the places and scalings of the values its
// engine and its own log use. A small text form of its own, written by whoever knows the ECU
// (qyrsamples for the demo), so that the simulator reads no definition or calibration through
// the calibration program's readers: a place the program misreads is then not misread the
// same way by the ECU it talks to.
//
// The form, one record a line; "#" starts a comment line, numbers are decimal or 0x hex:
//
//   qyr-ecu-image 1                      first line: the form and its version
//   identity TYPE VERSION                the ECU type (at most 8 characters) and version (5)
//   byte-order big|little                how multi-byte values are stored
//   region START SIZE CHECKSUM           a calibration region and its checksum's address
//   log-table ADDRESS SLOTS              the log table (2 bytes a slot)
//   passwords A0 A1 A2 A3 A4 A5          the six password bytes' addresses
//   program-control PCTL PACK            the programming control and acknowledge bytes: a
//                                        code written to PCTL is carried out, then PCTL
//                                        reads 0 and PACK 1
//   bytes ADDRESS HH HH ...              memory from ADDRESS on, two hex digits a byte
//   param "NAME" ADDRESS SIZE SCALING    a live parameter
//   option "NAME" ADDRESS SIZE SCALING   an option
//   table "NAME" ADDRESS SIZE COUNT SCALING
//   map "NAME" ADDRESS SIZE XCOUNT YCOUNT x AXIS y AXIS SCALING
//                                        cell (x, y) is cell x * YCOUNT + y
//
// SIZE is byte, word, sbyte or sword (s: signed). SCALING is "linear SCALE OFFSET" (value =
// raw * SCALE + OFFSET), "lookup RAW:VALUE ..." (straight lines between the points, held at
// the ends) or "bits MASK" (the raw value is the masked bits). A map's AXIS is "NAME" of a
// table or START:STEP. Values are in the definition's own units (no user scalars). Names are
// in double quotes and hold none.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qyr::ecusim {

struct ImageScaling
{
    enum class Kind
    {
        Linear,
        Lookup,
        Bits,
    };
    Kind kind = Kind::Linear;
    double scale = 1.0;
    double offset = 0.0;
    std::vector<std::pair<int, double>> points; // Lookup: raw and value
    uint16_t mask = 0;                          // Bits
};

struct ImageCell
{
    uint16_t address = 0;
    bool word = false;
    bool isSigned = false;
    ImageScaling scaling;
};

struct ImageAxis
{
    std::string table; // a table's name; else start and step
    double start = 0.0;
    double step = 1.0;
};

struct ImageItem
{
    enum class Kind
    {
        Param,
        Option,
        Table,
        Map,
    };
    Kind kind = Kind::Param;
    std::string name;
    ImageCell cell;
    int count = 0;  // Table
    int xCount = 0; // Map
    int yCount = 0;
    ImageAxis x, y;
};

struct ImageRegion
{
    uint16_t start = 0;
    uint16_t size = 0;
    uint16_t checksum = 0;
};

struct EcuImage
{
    std::string type;
    std::string version;
    bool bigEndian = true;
    std::vector<ImageRegion> regions;
    std::optional<std::pair<uint16_t, int>> logTable;
    std::optional<std::array<uint16_t, 6>> passwords;
    std::optional<std::pair<uint16_t, uint16_t>> programControl;   // PCTL, PACK
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> blocks; // memory: address, bytes
    std::vector<ImageItem> items;

    // The first item of the kind with that name, or null.
    const ImageItem* Find(ImageItem::Kind kind, std::string_view name) const;
};

inline constexpr size_t kImageMemorySize = 8192;

// The text of an image; bytes go 32 a line.
std::string FormatEcuImage(const EcuImage& image);

// Reads the text; none, with "line N: why" in error, when a line is malformed, a place lies
// outside the 8192-byte memory or a map names a table the image lacks.
std::optional<EcuImage> ParseEcuImage(std::string_view text, std::string& error);

} // namespace qyr::ecusim
