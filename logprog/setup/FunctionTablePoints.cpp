/*
 * Reads and edits the points of one function table directly in the model's session, holding no
 * copy between calls. The methods go through InTableChild, first into the table and then, where a
 * single point's values are meant, into that point; each level closes what it opened. Grid row r
 * stands for point r - 1, as row 0 is the header. A missing table gives a count of 0, false or no
 * write.
 */
#include "logprog/setup/FunctionTablePoints.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace qyr::logsetup {

namespace vlm = logmodel::vlm;

namespace {

constexpr uint16_t RawInput = 1025;
constexpr uint16_t TableOutput = 1031;

// Runs with the cursor on child index of type, only when it exists (OpenItem past the last
// child would open the last one), and closes back.
bool InTableChild(SessionHandle h, uint16_t type, int index, const std::function<void()>& work)
{
    if (index < 0 || index >= vlm::GetItemCount(type, h) || !vlm::OpenItem(type, index, h))
        return false;
    // work must close whatever it opens itself, or the CloseItem after it would act on the wrong
    // level.
    work();
    vlm::CloseItem(h);
    return true;
}

} // namespace

int FunctionTablePoints::Count()
{
    const SessionHandle h = model_.H();
    int count = 0;
    InTableChild(h, item::FunctionTable, tableIndex_,
                 [&] { count = vlm::GetItemCount(item::TablePoint, h); });
    return count;
}

std::string FunctionTablePoints::CellText(int row, int col)
{
    if (row == 0)
        return col == 0 ? "Input" : col == 1 ? "Output" : "Invalid Col";
    if (col != 0 && col != 1)
        return "0";
    const SessionHandle h = model_.H();
    uint16_t input = 0;
    double output = 0;
    InTableChild(h, item::FunctionTable, tableIndex_, [&] {
        InTableChild(h, item::TablePoint, row - 1, [&] {
            vlm::GetU16(RawInput, input, h);
            vlm::GetF64(TableOutput, output, h);
        });
    });
    if (col == 0)
        return std::to_string(input);
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", output);
    return text;
}

void FunctionTablePoints::Commit(int row, int col, double value)
{
    const SessionHandle h = model_.H();
    InTableChild(h, item::FunctionTable, tableIndex_, [&] {
        InTableChild(h, item::TablePoint, row - 1, [&] {
            if (col == 0)
                vlm::PutU16(RawInput, uint16_t(std::clamp(value, 0.0, 65535.0)), h);
            else if (col == 1)
                vlm::PutF64(TableOutput, value, h);
        });
    });
    model_.Note(SetupEvent::CellEdited);
}

bool FunctionTablePoints::Insert()
{
    const SessionHandle h = model_.H();
    bool done = false;
    InTableChild(h, item::FunctionTable, tableIndex_,
                 [&] { done = vlm::InsertItemBlocks(item::TablePoint, 1, h); });
    return done;
}

bool FunctionTablePoints::Delete(int row)
{
    const SessionHandle h = model_.H();
    bool done = false;
    InTableChild(h, item::FunctionTable, tableIndex_, [&] {
        // Runs with the cursor on the table, not on the point, and checks the row first: with 3
        // points, rows 1 to 3 are accepted.
        done = row >= 1 && row <= vlm::GetItemCount(item::TablePoint, h) &&
               vlm::DeleteItem(item::TablePoint, row - 1, h);
    });
    return done;
}

void FunctionTablePoints::SortPoints()
{
    const SessionHandle h = model_.H();
    InTableChild(h, item::FunctionTable, tableIndex_, [&] {
        const int count = vlm::GetItemCount(item::TablePoint, h);
        std::vector<std::pair<uint16_t, double>> points;
        for (int k = 0; k < count; ++k) {
            uint16_t input = 0;
            double output = 0;
            InTableChild(h, item::TablePoint, k, [&] {
                vlm::GetU16(RawInput, input, h);
                vlm::GetF64(TableOutput, output, h);
            });
            // Added even when nothing could be read, so that points[k] exists for every k written
            // back below.
            points.emplace_back(input, output);
        }
        // Compares inputs alone: (5, 1), (3, 2), (5, 0) becomes (3, 2), (5, 1), (5, 0).
        std::stable_sort(points.begin(), points.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Starts only after all points are in memory, since it overwrites them in place.
        for (int k = 0; k < count; ++k)
            InTableChild(h, item::TablePoint, k, [&] {
                vlm::PutU16(RawInput, points[size_t(k)].first, h);
                vlm::PutF64(TableOutput, points[size_t(k)].second, h);
            });
    });
}

} // namespace qyr::logsetup
