#include "LinkServices.h"

namespace qyr::link {

MainWindowServices*& MainWindow()
{
    static MainWindowServices* services = nullptr;
    return services;
}

} // namespace qyr::link
