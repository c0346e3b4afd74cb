#include "common/components/VersInfo.h"

#include "platform/os/VersionRecord.h"

#include <QVariant>

#include <stdexcept>

namespace qyr::components {

const std::array<const char*, TVersionInfo::KeyCount> TVersionInfo::Keys = {
    "CompanyName",    "FileDescription",  "FileVersion", "InternalName",
    "LegalCopyRight", "OriginalFileName", "ProductName", "ProductVersion",
};

TVersionInfo::TVersionInfo(QObject* owner) : QObject(owner)
{
    SetFileName({});
}

TVersionInfo::~TVersionInfo() = default;

void TVersionInfo::SetFileName(const std::string& name)
{
    OpenFile(name);
}

void TVersionInfo::OpenFile(const std::string& name)
{
    Close();
    qyr::os::VersionRecordState state = qyr::os::VersionRecordState::Absent;
    if (name.empty()) {
        // The empty name stands for the program itself; the name kept is its folder.
        fileName_ = qyr::os::ProgramFolder();
        state = qyr::os::ProgramVersionRecordState();
        hasData_ = true;
    } else {
        fileName_ = name;
        auto library = std::make_unique<qyr::os::DynamicLibrary>();
        // A library that cannot be loaded has no record to read: every key reads empty.
        if (library->Load(name)) {
            state = qyr::os::LibraryVersionRecordState(*library);
            library_ = std::move(library);
            hasData_ = true;
        }
    }
    // No record reads as empty texts; a record that is there but does not read is an error.
    if (state == qyr::os::VersionRecordState::Damaged) {
        const std::string file = fileName_;
        Close();
        throw std::runtime_error("Cannot retrieve Version Information for " + file);
    }
    Refresh();
}

void TVersionInfo::Close()
{
    library_.reset();
    hasData_ = false;
    fileName_.clear();
}

std::string TVersionInfo::GetKey(const std::string& keyName) const
{
    if (!hasData_)
        return {};
    if (library_)
        return qyr::os::LibraryVersionValue(*library_, keyName);
    return qyr::os::ProgramVersionValue(keyName);
}

std::string TVersionInfo::GetIndexKey(int index) const
{
    if (index < 1 || index > KeyCount)
        return {};
    return GetKey(Keys[index - 1]);
}

void TVersionInfo::Refresh()
{
    for (int index = 1; index <= KeyCount; ++index) {
        QWidget* control = controls_[index - 1];
        if (!control)
            continue;
        // Records hold plain ASCII texts, so no code page conversion is needed here.
        QString text = QString::fromLatin1(GetIndexKey(index));
        if (control->property("text").isValid())
            control->setProperty("text", text);
        else if (control->property("title").isValid())
            control->setProperty("title", text);
    }
}

void TVersionInfo::SetControl(int index, QWidget* control)
{
    if (index < 1 || index > KeyCount)
        return;
    controls_[index - 1] = control;
    Refresh();
}

QWidget* TVersionInfo::Control(int index) const
{
    if (index < 1 || index > KeyCount)
        return nullptr;
    return controls_[index - 1];
}

} // namespace qyr::components
