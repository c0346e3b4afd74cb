#pragma once

// What a window needs of the open data-file table to reach a file it shows: its run-data
// object, its name and run time, and the release of its use. The table implements it; window
// models take it as an argument, so their tests can hand them a table of their own.
#include "logprog/model/DataAccess.h"

#include <cstdint>
#include <string>

namespace qyr::logmodel {

class DataFileLookup
{
public:
    virtual ~DataFileLookup() = default;

    // The run-data object of an open session; false (and tda null) when it is not open.
    virtual bool GetDataAccess(int32_t session, TDA*& tda) = 0;
    // The file name with its folder; empty when the session is not open.
    virtual std::string GetDataFileName(int32_t session) = 0;
    // The run time in ms; 0 when the session is not open.
    virtual int32_t GetRunTime(int32_t session) = 0;
    // Releases one use of the file; false when the session cannot be released.
    virtual bool CloseDataFile(int32_t session) = 0;
};

} // namespace qyr::logmodel
