// The tables of open windows. Each is made on first use, so a window may enter itself from
// any constructor, whatever the order in which globals are made.
#include "Views.h"

namespace qyr::model {

LinkWindow*& CommsForm()
{
    static LinkWindow* window = nullptr;
    return window;
}

MainWindowLink*& MainFormLink()
{
    static MainWindowLink* window = nullptr;
    return window;
}

std::array<TableView*, TableViewSlots>& TableForm()
{
    static std::array<TableView*, TableViewSlots> views{};
    return views;
}

std::array<TableGraphView*, TableViewSlots>& TableGraphForm()
{
    static std::array<TableGraphView*, TableViewSlots> views{};
    return views;
}

std::array<MapView*, MapViewSlots>& MapForm()
{
    static std::array<MapView*, MapViewSlots> views{};
    return views;
}

std::array<MapGraphView*, MapViewSlots>& MapGraphForm()
{
    static std::array<MapGraphView*, MapViewSlots> views{};
    return views;
}

std::array<MapSliceView*, MapViewSlots>& MapSliceForm()
{
    static std::array<MapSliceView*, MapViewSlots> views{};
    return views;
}

std::array<MapEditEngine*, MapViewSlots>& MapInfos()
{
    static std::array<MapEditEngine*, MapViewSlots> engines{};
    return engines;
}

std::array<LogMapView*, LogViewSlots>& LogForms()
{
    static std::array<LogMapView*, LogViewSlots> views{};
    return views;
}

std::vector<OptionView*>& OptionForms()
{
    static std::vector<OptionView*> views;
    return views;
}

std::vector<ScalarView*>& ScalarForms()
{
    static std::vector<ScalarView*> views;
    return views;
}

std::vector<ParamView*>& ParamForms()
{
    static std::vector<ParamView*> views;
    return views;
}

std::array<OptionGroupView*, OptionGroupSlots>& CustGenOPWnd()
{
    static std::array<OptionGroupView*, OptionGroupSlots> views{};
    return views;
}

} // namespace qyr::model
