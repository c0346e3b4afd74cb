// The tables of open windows. Each is made on first use, so a window may enter itself from
// any constructor, whatever the order in which globals are made.
#include "calprog/model/Views.h"

#include "calprog/model/ProgramServices.h"
#include "calprog/model/TargetViews.h"

#include "platform/os/UiThread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qyr::model {

void SetUiThread()
{
    // The os:: qualifier matters: without it the function would call itself without end.
    os::SetUiThread();
}

bool OnUiThread()
{
    return os::OnUiThread();
}

#ifndef NDEBUG
// Compiled only without NDEBUG, because the header supplies an empty inline body otherwise and a
// second definition would clash.
void AssertUiThread()
{
    if (OnUiThread())
        return;
    std::fputs("qyr::model: a window table, calibration slot or model entry point was reached "
               "off the UI thread\n",
               stderr);
    // Ends the process at the offending call, without unwinding the stack or running static
    // destructors.
    std::abort();
}
#endif

// Returns the slot itself and not a copy, so assigning through the result changes what later
// callers see.
LinkWindow*& CommsForm()
{
    AssertUiThread();
    return Services().linkWindow;
}

MainWindowLink*& MainFormLink()
{
    AssertUiThread();
    return Services().mainWindow;
}

// The empty braces make every slot start null. The array lives until the program ends, so a
// registration may keep a slot's address. A kept reference is used without a further thread check.
std::array<TableView*, TableViewSlots>& TableForm()
{
    AssertUiThread();
    static std::array<TableView*, TableViewSlots> views{};
    return views;
}

std::array<TableGraphView*, TableViewSlots>& TableGraphForm()
{
    AssertUiThread();
    static std::array<TableGraphView*, TableViewSlots> views{};
    return views;
}

std::array<MapView*, MapViewSlots>& MapForm()
{
    AssertUiThread();
    static std::array<MapView*, MapViewSlots> views{};
    return views;
}

std::array<MapGraphView*, MapViewSlots>& MapGraphForm()
{
    AssertUiThread();
    static std::array<MapGraphView*, MapViewSlots> views{};
    return views;
}

std::array<MapSliceView*, MapViewSlots>& MapSliceForm()
{
    AssertUiThread();
    static std::array<MapSliceView*, MapViewSlots> views{};
    return views;
}

std::array<MapEditEngine*, MapViewSlots>& MapInfos()
{
    AssertUiThread();
    static std::array<MapEditEngine*, MapViewSlots> engines{};
    return engines;
}

std::array<LogMapView*, LogViewSlots>& LogForms()
{
    AssertUiThread();
    static std::array<LogMapView*, LogViewSlots> views{};
    return views;
}

// A separate array from LogForms() with the same index, so one channel can have a log window and a
// target window open together.
std::array<LogMapView*, LogViewSlots>& TargetForms()
{
    AssertUiThread();
    static std::array<LogMapView*, LogViewSlots> views{};
    return views;
}

// Adding a window may move the elements, so a registration keeps the list's address and finds its
// entry by value.
std::vector<OptionView*>& OptionForms()
{
    AssertUiThread();
    static std::vector<OptionView*> views;
    return views;
}

std::vector<ScalarView*>& ScalarForms()
{
    AssertUiThread();
    static std::vector<ScalarView*> views;
    return views;
}

std::vector<ParamView*>& ParamForms()
{
    AssertUiThread();
    static std::vector<ParamView*> views;
    return views;
}

// Passing the last result back continues the search. With windows showing A, B, A, a search for A
// gives 0 from -1, then 2 from 0, then -1 from 2.
int FindParamForm(int after, const Ini<Stdcom>* definition)
{
    const std::vector<ParamView*>& forms = ParamForms();
    // The clamp turns a start below -1 into position 0; a negative index would become a huge
    // std::size_t.
    for (int i = std::max(after + 1, 0); i < int(forms.size()); ++i) {
        if (forms[std::size_t(i)] && forms[std::size_t(i)]->Definition() == definition)
            return i;
    }
    return -1;
}

std::array<OptionGroupView*, OptionGroupSlots>& CustGenOPWnd()
{
    AssertUiThread();
    static std::array<OptionGroupView*, OptionGroupSlots> views{};
    return views;
}

} // namespace qyr::model
