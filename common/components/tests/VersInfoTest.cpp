/*
 * Checks TVersionInfo against the test program's own version record and against libraries with a
 * record, without one and with a damaged one. Each test makes its own component, points it at a
 * file by name and reads keys by name or index, or through Qt controls bound to a key. A component
 * starts out on the program's record, and a file opened later replaces what its keys and controls
 * show.
 */
#include "common/components/VersInfo.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <stdexcept>

using qyr::components::TVersionInfo;

namespace {

// The libraries' files as DynamicLibrary names them beside the program.
const char RecordLib[] = "libcomponents_recordlib.so";
const char NoRecordLib[] = "libcomponents_norecordlib.so";
const char DamagedRecordLib[] = "libcomponents_damagedrecordlib.so";

} // namespace

TEST(TVersionInfo, ReadsTheProgramsOwnRecordByNameAndIndex)
{
    TVersionInfo info;
    EXPECT_TRUE(info.HasData());
    EXPECT_EQ(info.GetKey("ProductVersion"), "7.6");
    EXPECT_EQ(info.GetKey("Comments"), "components test");
    EXPECT_EQ(info.GetIndexKey(3), "7.6.0.1"); // FileVersion
    EXPECT_EQ(info.GetIndexKey(8), "7.6");     // ProductVersion
}

TEST(TVersionInfo, AbsentKeysAndRecordsReadEmpty)
{
    TVersionInfo info;
    EXPECT_EQ(info.GetKey("CompanyName"), "");
    EXPECT_EQ(info.GetKey(""), "");
    // Indexes count from 1, as the loop below does, so 0 names no key.
    EXPECT_EQ(info.GetIndexKey(0), "");
    EXPECT_EQ(info.GetIndexKey(9), "");

    info.OpenFile(NoRecordLib);
    // HasData is true for a library without a record; only its keys read empty. The missing
    // library below gives false, and without a throw.
    EXPECT_TRUE(info.HasData());
    for (int index = 1; index <= TVersionInfo::KeyCount; ++index)
        EXPECT_EQ(info.GetIndexKey(index), "") << index;

    info.OpenFile("libcomponents_nosuchlib.so");
    EXPECT_FALSE(info.HasData());
    EXPECT_EQ(info.GetKey("ProductVersion"), "");

    info.Close();
    EXPECT_EQ(info.GetKey("ProductVersion"), "");
    EXPECT_EQ(info.FileName(), "");
}

TEST(TVersionInfo, ReadsALoadedLibrarysRecord)
{
    TVersionInfo info;
    info.OpenFile(RecordLib);
    EXPECT_EQ(info.GetKey("ProductVersion"), "3.2.1");
    EXPECT_EQ(info.GetIndexKey(1), "Qyr");
    EXPECT_EQ(info.FileName(), RecordLib);
    // Back to the program.
    info.SetFileName("");
    EXPECT_EQ(info.GetKey("ProductVersion"), "7.6");
}

TEST(TVersionInfo, ARecordThatDoesNotReadIsAnErrorNamingTheFile)
{
    TVersionInfo info;
    QLabel version;
    // Bound before the failing open, so the last check shows that the binding outlives both
    // throws.
    info.SetCtlProductVersion(&version);
    try {
        info.OpenFile(DamagedRecordLib);
        // FAIL returns from the test, so the checks below run only after the throw.
        FAIL() << "a damaged record was read";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  std::string("Cannot retrieve Version Information for ") + DamagedRecordLib);
    }
    EXPECT_FALSE(info.HasData());
    EXPECT_EQ(info.GetKey("ProductVersion"), "");
    EXPECT_THROW(info.SetFileName(DamagedRecordLib), std::runtime_error);
    // The component is usable again afterwards.
    info.OpenFile(RecordLib);
    EXPECT_EQ(version.text(), "3.2.1");
}

TEST(TVersionInfo, BoundControlsShowTheirKeysAndUnbindWhenDestroyed)
{
    TVersionInfo info;
    // Declared after info, so the controls are destroyed first, while info is still alive.
    QLabel version;
    QLineEdit file;
    QGroupBox company;
    info.SetCtlProductVersion(&version);
    info.SetCtlFileVersion(&file);
    // Binding fills a control at once, with no Refresh call.
    EXPECT_EQ(version.text(), "7.6");
    EXPECT_EQ(file.text(), "7.6.0.1");

    info.SetCtlCompanyName(&company);
    info.OpenFile(RecordLib);
    EXPECT_EQ(version.text(), "3.2.1");
    EXPECT_EQ(company.title(), "Qyr");
    EXPECT_EQ(file.text(), ""); // the library's record has no FileVersion

    {
        QLabel gone;
        info.SetCtlProductName(&gone);
        EXPECT_EQ(info.Control(7), &gone);
    }
    EXPECT_EQ(info.Control(7), nullptr);
    info.Refresh(); // must not touch the destroyed label
}
