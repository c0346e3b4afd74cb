/*
 * Feeds lookup points to a stub library and checks what an item makes of them when it reads its
 * table through a DLLInterface. Points and StubBinding name the same library, so points set
 * through one handle are seen through the other as long as both refer to one loaded copy. Each
 * test therefore creates Points first, then the binding, then calls ReadFuncTable. The stub's call
 * log shows how far the reader went.
 */
#include "calprog/model/ComType.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/Option.h"
#include "calprog/model/Stdcom.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageRecorder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qyr::model;

namespace {

constexpr const char* StubName = "calprog_lookupstub";

class StubBinding : public DLLInterface
{
public:
    StubBinding() : DLLInterface(StubName) {}
};

// Loads the stand-in and gives it the points of one lookup table.
class Points
{
public:
    // A missingAt of -1 matches no index, so every point has its value.
    Points(std::vector<int16_t> raws, std::vector<double> values, int missingAt = -1)
        : library(StubName)
    {
        EXPECT_TRUE(library.IsLoaded()) << library.Error();
        library.Function<void (*)(const int16_t*, const double*, int32_t, int32_t)>(
            "StubSetPoints")(raws.data(), values.data(), static_cast<int32_t>(raws.size()),
                             missingAt);
    }
    std::string Log() { return library.Function<const char* (*)()>("StubLog")(); }

private:
    qyr::os::DynamicLibrary library;
};

Option<Stdcom> LookupItem()
{
    ComConst<Stdcom> r;
    r.Name = "Lookup";
    r.Address = Stdcom(1, 0, 1, 1, 1, 1);
    r.UsesFuncTable = 1;
    r.Signed = 1;
    return Option<Stdcom>(r);
}

} // namespace

TEST(ComType, ReadsItsLookupTableFromTheStructuredDefinition)
{
    Points points({-100, 0, 400}, {-5.0, 0.5, 20.5});
    qyr::os::MessageRecorder boxes;
    StubBinding dll;
    auto item = LookupItem();
    ASSERT_TRUE(item.ReadFuncTable(dll));
    EXPECT_EQ(points.Log(), "GetItemCount 108\nOpenItem 108 0\nNextItem\nNextItem\n");
    ASSERT_TRUE(item.HasFuncTable());
    EXPECT_EQ(item.GetFuncTable()->Count(), 3);
    // Halfway between raw 0 (0.5) and raw 400 (20.5): 0.5 + 200 / 400 * 20 = 10.5.
    EXPECT_FLOAT_EQ(item.RawToValue(200), 10.5f);
    // Beyond the points the table holds its end points.
    EXPECT_FLOAT_EQ(item.RawToValue(0xFF00), -5.0f);
    EXPECT_FLOAT_EQ(item.RawToValue(1000), 20.5f);
    EXPECT_EQ(item.ValueToRaw(10.5f), 200);
    EXPECT_DOUBLE_EQ(item.Max(), 20.5);
    EXPECT_DOUBLE_EQ(item.Min(), -5.0);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST(ComType, StructuredLookupTableWithoutPointsLeavesTheItemLinear)
{
    Points points({}, {});
    StubBinding dll;
    auto item = LookupItem();
    ASSERT_TRUE(item.ReadFuncTable(dll));
    // A count of zero ends the read before any item is opened, yet the read succeeds and only the
    // table flag is cleared.
    EXPECT_EQ(points.Log(), "GetItemCount 108\n");
    EXPECT_FALSE(item.HasFuncTable());
    EXPECT_FALSE(item.UsesFuncTable());
    EXPECT_FLOAT_EQ(item.RawToValue(300), 300.0f);
    EXPECT_DOUBLE_EQ(item.Max(), 32767.0);
}

TEST(ComType, StructuredLookupTableWithAMissingValueFails)
{
    Points points({0, 10, 20}, {0.0, 1.0, 2.0}, 1);
    qyr::os::MessageRecorder boxes;
    StubBinding dll;
    auto item = LookupItem();
    // The point at index 1 has no value, so the whole table is refused rather than kept with two
    // points.
    EXPECT_FALSE(item.ReadFuncTable(dll));
    EXPECT_FALSE(item.HasFuncTable());
    EXPECT_TRUE(boxes.Texts().empty()); // a missing value is an outcome the reader expects
}
