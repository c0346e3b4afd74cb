#include "LinkServices.h"

namespace qyr::link {} // namespace qyr::link
