/*
 * Turns a calibration file into a definition and an image in the slot the flags name, and writes
 * the current image back to disk. A load goes in fixed steps: the first bytes decide the form, the
 * header yields ECU type and version, these select the installed definition (KeepDefinition stays
 * with the current one), and an image built on it is filled from the file. The shared pointers
 * loadedDefinition and loadedImage carry the result between steps, so a definition slot must exist
 * before its calibration slot is created. Made records how far a load got, so a failure frees just
 * those parts, image first.
 */
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/CalibrationRef.h"

#include "calprog/model/CalibrationImageFile.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/IniFile.h"
#include "calprog/model/InstalledDefinitions.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/VelmoraDefinition.h"
#include "filelib/VelmoraIds.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qyr::model {

namespace {

constexpr std::size_t IdentityLength = 13; // ECU type, 8 bytes, then version, 5 bytes
constexpr std::size_t TypeLength = 8;
constexpr std::size_t VersionLength = 5;
// Counts the characters of Signature without its terminating zero, which is not in the file.
constexpr std::size_t SignatureLength = 9;
constexpr char Signature[] = "VELMORA v";

using namespace velmora::ids;
using namespace velmora::ids::ecu;

// Neither pointer owns its object: they refer to the current or compare slot, or to one of the
// unique_ptrs below. Whatever frees or hands over such an object must also clear or repoint them.
Ini<Stdcom>* loadedDefinition = nullptr;
IniMap<Stdcom>* loadedImage = nullptr;
std::array<uint8_t, 256> loadedHeader{};
// The temporary image is built from a pointer to this definition, so the image has to go first.
// Declaring the definition first gives that order at program exit too, as statics are destroyed in
// reverse.
std::unique_ptr<Ini<Stdcom>> temporaryDefinition;
std::unique_ptr<IniMap<Stdcom>> temporaryImage;
// The image a KeepDefinition load fills, put in the current slot only once the file loaded.
std::unique_ptr<IniMap<Stdcom>> pendingImage;

// The flag that names the slot: 1 before 2, 2 before 4, 4 before 8; 0 when none is set.
int SlotOf(int flags)
{
    // The order of this list is the precedence. Flags 0x14 (Compare with Silent) give 4, flags 12
    // (Compare and Temporary) also give 4, and Silent alone gives 0.
    for (int flag : {CalLoadFlags::Current, CalLoadFlags::KeepDefinition, CalLoadFlags::Compare,
                     CalLoadFlags::Temporary}) {
        if (flags & flag)
            return flag;
    }
    return 0;
}

void Warn(const std::string& text, int flags)
{
    if (flags & CalLoadFlags::Silent)
        return;
    qyr::os::ShowMessage(text, model::MessageCaption(), qyr::os::MsgIcon::Warning,
                         qyr::os::MsgButtons::Ok);
}

// The message for a file whose first bytes could not be read. One that cannot be opened (a
// folder, the system's reason) cannot be read as a file at all; one that opens but is empty or
// shorter than a header is a calibration file that is bad, and is not called a ZIN file.
std::string UnreadHeaderMessage(const std::string& fileName)
{
    std::string why = qyr::os::FileProblem(fileName);
    std::error_code error;
    const auto size = std::filesystem::file_size(fileName, error);
    if (why.empty() && error)
        why = error.message();
    if (!why.empty())
        return Naming("Cannot read ZIN file structure", fileName, why);
    // Here file_size has succeeded, because its error would have filled why above, so size is a
    // real length. A 100-byte legacy file gives "cut short: 100 bytes, not a calibration".
    return "Bad calibration file '" + fileName + "' (" +
           (size == 0 ? std::string("the file is empty")
                      : "cut short: " + std::to_string(size) + " bytes, not a calibration") +
           ")";
}

bool Printable(std::span<const uint8_t> bytes)
{
    // Accepts 0x20 to 0x7E, so zero bytes, control characters and bytes from 0x7F up fail. An
    // empty range passes.
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b >= 0x20 && b < 0x7F; });
}

// What a header that finds no installed definition names: an ECU, or nothing a calibration
// would hold.
std::string IdentityProblem(std::span<const uint8_t> header)
{
    if (header.size() < IdentityLength || !Printable(header.first(TypeLength)))
        return "not a calibration";
    const auto version = header.subspan(TypeLength, VersionLength);
    // A version shorter than 5 bytes ends at its first zero byte; without one all 5 bytes count.
    // Type "AB" padded with six spaces and version "1.2" with two zero bytes give "made for AB
    // 1.2".
    auto end = std::find(version.begin(), version.end(), uint8_t(0));
    if (!Printable(std::span<const uint8_t>(version.begin(), end)))
        return "not a calibration";
    std::string type(header.begin(), header.begin() + TypeLength);
    while (!type.empty() && type.back() == ' ')
        type.pop_back();
    return "made for " + type + " " + std::string(version.begin(), end);
}

bool IsStructured(const std::array<uint8_t, 256>& header)
{
    for (std::size_t i = 0; i < SignatureLength; ++i) {
        // Both sides reach tolower as unsigned values, since it is undefined for negative ones
        // other than EOF.
        if (std::tolower(header[i]) != std::tolower(static_cast<unsigned char>(Signature[i])))
            return false;
    }
    return true;
}

enum class HeaderRead
{
    Read,
    Missing,
    // The library interface could not be constructed. LoadOpened then ends the load without a
    // message of its own, unlike Missing, which it reports with why.
    NoLibrary,
};

// The type and version from the header item of a structured calibration, read with the
// session's own handle so that no default session is disturbed.
HeaderRead ReadStructuredHeader(const std::string& fileName, std::array<uint8_t, 256>& header,
                                std::string& why)
{
    std::unique_ptr<DLLInterface> dll;
    try {
        dll = std::make_unique<DLLInterface>();
    } catch (const DLLErr&) {
        return HeaderRead::NoLibrary;
    }
    // Starts at -1 so that a handle the library did set can be told from none. A failed open that
    // still gave a handle is closed below, after its error text has been taken.
    int32_t session = -1;
    if (!dll->OpenSession(fileName, &session) || session < 0) {
        why = dll->LastErrorText();
        if (session >= 0)
            dll->CloseSession(session);
        return HeaderRead::Missing;
    }
    std::string type;
    int32_t size = 0;
    std::array<uint8_t, VersionLength> version{};
    // The order of the chain matters: the size must be confirmed as 5 before GetValue writes into
    // the 5-byte version array. The first call that fails stops the rest, and the session is
    // closed either way before the result is looked at.
    const bool read =
        dll->OpenItem(HeaderType, 0, session) && dll->GetText(NameId, type, session) &&
        dll->GetValSize(VersionId, &size, session) && size == int32_t(VersionLength) &&
        dll->GetValue(VersionId, version.data(), session);
    dll->CloseSession(session);
    if (!read) {
        why = "no ECU type and version in it";
        return HeaderRead::Missing;
    }
    // The type keeps to its 8 bytes: the version follows it in the header.
    std::copy_n(type.begin(), std::min(type.size(), TypeLength), header.begin());
    // The version starts at offset 8 whatever the length of the type, the same layout a legacy
    // header has, so the code that follows can treat both forms alike.
    std::copy(version.begin(), version.end(), header.begin() + TypeLength);
    return HeaderRead::Read;
}

bool SameIdentity(std::span<const uint8_t> expected)
{
    // The length test comes first so that the comparison cannot read past a short span. The
    // default empty expectedHeader therefore fails every KeepDefinition load.
    return expected.size() >= IdentityLength &&
           std::equal(expected.begin(), expected.begin() + IdentityLength, loadedHeader.begin());
}

// What a load has made so far, so that a failure frees exactly that and never the calibration
// a slot held before the load.
struct Made
{
    // Set once LoadEcuDefinitionFor has succeeded; when that function fails it frees its own slot.
    bool definition = false;
    // Set just before the image is created, so that an exception during creation still leads to
    // the slot being freed.
    bool image = false;
};

void FreeSlots(int flags, const Made& made)
{
    // The image goes before the definition because it was built on it.
    if (made.image)
        FreeCalibrationSlot(flags);
    if (made.definition)
        FreeDefinitionSlot(flags);
}

bool ReadImage(bool structured, const std::string& fileName, std::istream& in, std::string& why)
{
    if (structured) {
        DLLInterface::QuietScope quiet;
        if (ReadVelmoraCal(*loadedImage, fileName))
            return true;
        try {
            // A fresh interface is made just to fetch the library's last error. If that throws,
            // why stays empty and the message names the file without a reason.
            why = DLLInterface().LastErrorText();
        } catch (const DLLErr&) {
        }
        return false;
    }
    if (ReadLegacyCal(*loadedImage, in))
        return true;
    why = "cut short or not of this ECU's layout";
    return false;
}

// Steps 3 onwards of a load, once the file's first bytes are in the header.
bool LoadOpened(const std::string& fileName, int flags, std::span<const uint8_t> expected,
                std::ifstream& in, Made& made)
{
    const bool structured = IsStructured(loadedHeader);
    if (structured) {
        // From here a structured file is read by the library through its name, so the stream is no
        // longer needed.
        in.close();
        std::string why;
        switch (ReadStructuredHeader(fileName, loadedHeader, why)) {
        case HeaderRead::NoLibrary:
            return false;
        case HeaderRead::Missing:
            Warn("Bad calibration file '" + fileName + "'" + (why.empty() ? "" : " (" + why + ")"),
                 flags);
            return false;
        case HeaderRead::Read:
            break;
        }
    } else {
        // The signature check has consumed 9 bytes; going back to 0 makes the header the file's
        // first 256 bytes. Afterwards the stream stands at offset 256, which is where
        // ReadLegacyCal receives it. A file of 9 to 255 bytes fails here as cut short.
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(loadedHeader.data()), loadedHeader.size())) {
            Warn(UnreadHeaderMessage(fileName), flags);
            return false;
        }
    }

    const int slot = SlotOf(flags);
    if (slot == CalLoadFlags::KeepDefinition) {
        // A different ECU type or version, or no current definition, ends the load without a
        // message, and nothing has been created yet that would need freeing.
        if (!SameIdentity(expected) || !CurrentIni())
            return false;
    } else {
        if (!LoadEcuDefinitionFor(loadedHeader, flags, fileName))
            return false;
        made.definition = true;
    }

    made.image = true;
    CreateCalibrationSlot(flags);
    // Null when there was no definition to build on. The exception is caught in
    // LoadCalibrationFile, which shows the message and frees what was made.
    if (!loadedImage)
        throw std::runtime_error("no calibration slot");
    if (slot == CalLoadFlags::Current || slot == CalLoadFlags::KeepDefinition)
        LoadUserScalarSettings();
    if (std::string why; !ReadImage(structured, fileName, in, why)) {
        Warn(Naming("Bad data file", fileName, why), flags);
        FreeSlots(flags, made);
        return false;
    }
    // Reached only with a filled image, so a file with bad data does not give its header to the
    // main window.
    if (slot == CalLoadFlags::Current)
        model::CurrentCalibration().SetHeader(loadedHeader);
    if (slot == CalLoadFlags::KeepDefinition) {
        // Until this point the previous current image is untouched, and a failure above drops just
        // the pending one. Ownership moves to the current slot here, so loadedImage is fetched
        // again from there.
        InstallCurrentImage(std::move(pendingImage));
        loadedImage = CurrentIniMap();
    }
    return true;
}

} // namespace

std::string Naming(const std::string& text, const std::string& fileName, const std::string& why)
{
    std::string message = text + ": '" + fileName + "'";
    if (!why.empty())
        message += " (" + why + ")";
    return message;
}

std::string SaveProblem(const std::string& libraryText)
{
    // "Error code 1: Error accessing file (cannot write <file>: No space left on device)": the
    // system's words end the detail, after the file (which the message names anyway).
    const size_t open = libraryText.find(" (");
    // Empty text has no " (", so the first test returns before back() could be called on an empty
    // string.
    if (open == std::string::npos || libraryText.back() != ')')
        return libraryText;
    // Drops the " (" before the detail and the ")" after it, 3 characters in all. For "E (x: y)"
    // the size is 8 and open is 1, so 4 characters from index 3 give "x: y", and the part after
    // the colon is "y".
    const std::string detail = libraryText.substr(open + 2, libraryText.size() - open - 3);
    // Searching from the end passes over any colon inside the file name.
    const size_t colon = detail.rfind(": ");
    return colon == std::string::npos ? detail : detail.substr(colon + 2);
}

Ini<Stdcom>* LoadedDefinition()
{
    return loadedDefinition;
}

IniMap<Stdcom>* LoadedImage()
{
    return loadedImage;
}

const std::array<uint8_t, 256>& LoadedHeader()
{
    return loadedHeader;
}

std::unique_ptr<Ini<Stdcom>> TakeTemporaryDefinition()
{
    // The raw pointer is cleared before ownership leaves, so LoadedDefinition cannot return an
    // object the caller may destroy.
    if (loadedDefinition == temporaryDefinition.get())
        loadedDefinition = nullptr;
    return std::move(temporaryDefinition);
}

std::unique_ptr<IniMap<Stdcom>> TakeTemporaryImage()
{
    if (loadedImage == temporaryImage.get())
        loadedImage = nullptr;
    return std::move(temporaryImage);
}

void CreateDefinitionSlot(int flags)
{
    switch (SlotOf(flags)) {
    case CalLoadFlags::Current:
        CreateCurrentDefinition();
        loadedDefinition = CurrentIni();
        break;
    case CalLoadFlags::KeepDefinition:
        // Creates nothing: the slot borrows the current definition, which is why
        // FreeDefinitionSlot has no case for it.
        loadedDefinition = CurrentIni();
        break;
    case CalLoadFlags::Compare:
        CreateCompareDefinition();
        loadedDefinition = CompareIni();
        break;
    case CalLoadFlags::Temporary:
        // The old image points to the definition replaced on the next line, so it is dropped
        // first.
        temporaryImage.reset();
        temporaryDefinition = std::make_unique<Ini<Stdcom>>(nullptr, nullptr, 0, 0, 0, 0);
        loadedDefinition = temporaryDefinition.get();
        break;
    default:
        loadedDefinition = nullptr;
        break;
    }
}

void CreateCalibrationSlot(int flags)
{
    switch (SlotOf(flags)) {
    case CalLoadFlags::Current:
        CreateCurrentImage();
        loadedImage = CurrentIniMap();
        break;
    case CalLoadFlags::KeepDefinition:
        pendingImage.reset();
        // The new image is built beside the current one on the same definition; without a
        // definition the slot stays null.
        if (CurrentIni())
            pendingImage = std::make_unique<IniMap<Stdcom>>(CurrentIni());
        loadedImage = pendingImage.get();
        break;
    case CalLoadFlags::Compare:
        CreateCompareImage();
        loadedImage = CompareIniMap();
        break;
    case CalLoadFlags::Temporary:
        temporaryImage.reset();
        // Relies on CreateDefinitionSlot having run with the same flag, as loadedDefinition is
        // then the temporary definition.
        if (loadedDefinition)
            temporaryImage = std::make_unique<IniMap<Stdcom>>(loadedDefinition);
        loadedImage = temporaryImage.get();
        break;
    default:
        loadedImage = nullptr;
        break;
    }
}

void FreeDefinitionSlot(int flags)
{
    switch (SlotOf(flags)) {
    case CalLoadFlags::Current:
        ReleaseCurrentCalibration();
        break;
    case CalLoadFlags::Compare:
        ReleaseCompareCalibration();
        break;
    case CalLoadFlags::Temporary:
        temporaryImage.reset();
        temporaryDefinition.reset();
        break;
    default:
        // KeepDefinition and flags without a slot end here and leave both loaded pointers as they
        // were.
        return;
    }
    loadedDefinition = nullptr;
    loadedImage = nullptr;
}

void FreeCalibrationSlot(int flags)
{
    switch (SlotOf(flags)) {
    case CalLoadFlags::Current:
        ReleaseCurrentImage();
        break;
    case CalLoadFlags::KeepDefinition:
        pendingImage.reset();
        break;
    case CalLoadFlags::Compare:
        ReleaseCompareImage();
        break;
    case CalLoadFlags::Temporary:
        temporaryImage.reset();
        break;
    default:
        return;
    }
    // The definition stays loaded, so another image can be created on it.
    loadedImage = nullptr;
}

bool LoadCalibrationFile(const std::string& fileName, int flags,
                         std::span<const uint8_t> expectedHeader)
{
    // For a structured file bytes 13 to 255 keep these zeros, since only the signature, type and
    // version are written over them.
    loadedHeader.fill(0);
    Made made;
    try {
        std::ifstream in(fileName, std::ios::binary);
        // Fails for a file that cannot be opened and for one under 9 bytes; UnreadHeaderMessage
        // tells the two apart.
        if (!in || !in.read(reinterpret_cast<char*>(loadedHeader.data()), SignatureLength)) {
            Warn(UnreadHeaderMessage(fileName), flags);
            return false;
        }
        // The library's own boxes stay down: a failure is shown once, naming the file.
        DLLInterface::QuietScope quiet;
        return LoadOpened(fileName, flags, expectedHeader, in, made);
    } catch (...) {
        // The image could not be made for the definition (a log map the image cannot hold).
        Warn(Naming("Cannot read ZIN file structure", fileName,
                    "its definition does not fit this program"),
             flags);
        FreeSlots(flags, made);
        return false;
    }
}

bool CheckCalibrationFile(const std::string& fileName)
{
    // The scratch load overwrites loadedHeader, so the header of the file opened before is kept
    // here and put back at the end.
    const std::array<uint8_t, 256> header = loadedHeader;
    const bool loaded = LoadCalibrationFile(fileName, CalLoadFlags::Temporary);
    // The results are dropped at once, the image before the definition it was built on. After a
    // failed load both calls return null, which does no harm.
    TakeTemporaryImage();
    TakeTemporaryDefinition();
    loadedHeader = header;
    return loaded;
}

bool SaveCalibrationFile(const std::string& fileName, std::string* why)
{
    const IniMap<Stdcom>* image = CurrentIniMap();
    if (!image) {
        if (why)
            *why = "no calibration is open";
        return false;
    }
    if (!why)
        return WriteVelmoraCal(*image, fileName);
    // The caller shows the failure once, naming the file: the library's own box stays down.
    DLLInterface::QuietScope quiet;
    std::string text;
    // On success the caller's why is left unchanged; it is written only on failure.
    if (WriteVelmoraCal(*image, fileName, &text))
        return true;
    *why = text.empty() ? "the file could not be written" : SaveProblem(text);
    return false;
}

bool LoadEcuDefinitionFor(std::span<const uint8_t> header, int flags,
                          const std::string& calibrationFile)
{
    std::string fileName;
    if (!FindInstalledDefinition(header, fileName)) {
        const std::string text = "No installation for this ECU type or version";
        Warn(calibrationFile.empty() ? text
                                     : Naming(text, calibrationFile, IdentityProblem(header)),
             flags);
        return false;
    }
    // Tells the handler whether the slot was replaced. When the installed file cannot be opened it
    // is still false, and the slot keeps what it held.
    bool made = false;
    try {
        std::ifstream in(fileName, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot open " + fileName);
        CreateDefinitionSlot(flags);
        made = true;
        if (!loadedDefinition)
            throw std::runtime_error("no definition slot");
        // The binary form is tried first on the open stream. If that fails, the stream is closed
        // and the library reads the same file by name into the same definition object.
        if (ReadIniFile(*loadedDefinition, in))
            return true;
        in.close();
        std::string why;
        {
            // Needed for callers that come here directly, not through LoadCalibrationFile, which
            // already holds a quiet scope. The block ends it before the failure is reported.
            DLLInterface::QuietScope quiet;
            if (ReadVelmoraDefinition(*loadedDefinition, fileName, &why))
                return true;
        }
        Warn(Naming("Bad ECU definition file", fileName, why), flags);
        FreeDefinitionSlot(flags);
        return false;
    } catch (...) {
        Warn(Naming("Cannot open ZIN file", fileName, qyr::os::FileProblem(fileName)), flags);
        // A scratch load (a check before the open calibration is closed) leaves it alone.
        if (SlotOf(flags) != CalLoadFlags::Temporary)
            model::CurrentCalibration().SetHeader({});
        if (made)
            FreeDefinitionSlot(flags);
        return false;
    }
}

} // namespace qyr::model
