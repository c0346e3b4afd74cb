#pragma once

// The abstract of a data file: a new data file with the source's setup, the chosen channels
// with every channel they reference, and their data, whole or cut to a time range.
#include "logprog/model/VelmoraImport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qyr::logmodel {

struct AbstractRequest
{
    // Chosen channel names in order; referenced channels are added to it.
    std::vector<std::string> channels;
    bool zoom = false;
    int32_t zoomStart = 0; // ms
    int32_t zoomEnd = 0;   // ms
};

// What a zoomed abstract cut: the range after rounding to the longest period of the data.
struct AbstractRange
{
    int32_t start = 0;
    int32_t end = 0;
    int32_t step = 1;
};

// Builds the abstract of source (any cursor; it is put back) and saves it to fileName (the
// library writes atomically). False with error naming the file and the library's reason.
bool WriteAbstract(SessionHandle source, const std::string& fileName, AbstractRequest& request,
                   std::string& error, AbstractRange* range = nullptr);

} // namespace qyr::logmodel
