#pragma once

#include "platform/os/DynamicLibrary.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <string>

namespace qyr::components {

// Reads the texts of a version record (ours are compiled into each program and library, see
// os/VersionRecord.h) and shows them in bound controls: About boxes and splashes bind labels
// and let the component fill them.
class TVersionInfo : public QObject
{
    Q_OBJECT

public:
    // The key table: GetIndexKey(1) is "CompanyName", ..., GetIndexKey(8) "ProductVersion".
    static constexpr int KeyCount = 8;
    static const std::array<const char*, KeyCount> Keys;
    // The language and code page every record is read under (UK English, Windows-1252).
    static constexpr uint32_t Translation = 0x080904E4;

    // Opens the program's own record (throws as OpenFile does).
    explicit TVersionInfo(QObject* owner = nullptr);
    ~TVersionInfo() override;

    // An empty name opens the running program; any other name is a library loaded by the
    // name the programs use ("Velmora", "QYRCOMS.DLL"), read while this object holds it.
    // Both throw std::runtime_error "Cannot retrieve Version Information for <name>" when the
    // file has a record that cannot be read; the component then holds no data.
    void SetFileName(const std::string& name);
    const std::string& FileName() const { return fileName_; }
    void OpenFile(const std::string& name);
    // Lets the data go; every key reads empty afterwards.
    void Close();
    // Whether a record was found.
    bool HasData() const { return hasData_; }

    // The key's text; empty without data or when the record has no such key.
    std::string GetKey(const std::string& keyName) const;
    // GetKey of the key table entry 1 to 8; empty for any other index.
    std::string GetIndexKey(int index) const;

    // Writes every bound control's key into it: its "text" property, else its "title".
    void Refresh();

    // Binding a control shows its key at once; a destroyed control is unbound by itself.
    void SetControl(int index, QWidget* control);
    QWidget* Control(int index) const;
    void SetCtlCompanyName(QWidget* c) { SetControl(1, c); }
    void SetCtlFileDescription(QWidget* c) { SetControl(2, c); }
    void SetCtlFileVersion(QWidget* c) { SetControl(3, c); }
    void SetCtlInternalName(QWidget* c) { SetControl(4, c); }
    void SetCtlLegalCopyRight(QWidget* c) { SetControl(5, c); }
    void SetCtlOriginalFileName(QWidget* c) { SetControl(6, c); }
    void SetCtlProductName(QWidget* c) { SetControl(7, c); }
    void SetCtlProductVersion(QWidget* c) { SetControl(8, c); }

private:
    std::string fileName_;
    bool hasData_ = false;
    // The library whose record is read; none for the program itself.
    std::unique_ptr<qyr::os::DynamicLibrary> library_;
    std::array<QPointer<QWidget>, KeyCount> controls_;
};

} // namespace qyr::components
