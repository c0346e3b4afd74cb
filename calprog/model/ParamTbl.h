#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qyr::model {

// A named list of live parameters of a version 3.13 definition. The definition reads and
// keeps these lists; nothing else consults them.
template <class AddressT> class ParamTbl
{
public:
    ParamTbl(uint16_t count, const int16_t* indexes, int16_t extraParam, const std::string& name,
             const int32_t header[2], double factor)
        : name(name), header{header[0], header[1]},
          factor(factor == 0 || std::isnan(factor) ? 1.0 : factor),
          paramIndexes(indexes, indexes + (indexes ? count : 0)),
          extraParam(extraParam < 0 ? int16_t(-1) : extraParam)
    {}

    const std::string& Name() const { return name; }
    int32_t Header(int i) const { return header[i & 1]; }
    double Factor() const { return factor; }
    uint16_t Count() const { return static_cast<uint16_t>(paramIndexes.size()); }
    // -1 outside the list.
    int16_t ParamAt(int16_t n) const
    {
        if (n < 0 || n >= static_cast<int>(paramIndexes.size()))
            return -1;
        return paramIndexes[n];
    }
    int16_t ExtraParam() const { return extraParam; }
    bool HasExtraParam() const { return extraParam != -1; }

private:
    std::string name;
    int32_t header[2];
    double factor;
    std::vector<int16_t> paramIndexes;
    int16_t extraParam;
};

} // namespace qyr::model
