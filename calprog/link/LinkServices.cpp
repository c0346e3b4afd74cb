#include "calprog/link/LinkServices.h"

namespace qyr::link {} // namespace qyr::link
