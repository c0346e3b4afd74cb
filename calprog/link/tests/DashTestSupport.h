#pragma once

// A definition with a few live parameters for the dash tests, values equal to raw values.
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/Param.h"

#include <memory>

namespace dashtest {

inline void AddParameters(qyr::model::Ini<qyr::model::Stdcom>& ini, int params)
{
    using namespace qyr::model;
    ini.SetParamCount(params);
    for (int i = 0; i < params; ++i) {
        ParamConst<Stdcom> p;
        p.Com.Name = "P" + std::to_string(i);
        p.Com.Address = Stdcom(0, uint8_t(i), 0, 1, 0, 1);
        p.Com.Decimals = 1;
        ini.SetParam(i, std::make_unique<Param<Stdcom>>(p));
    }
}

inline std::unique_ptr<qyr::model::Ini<qyr::model::Stdcom>> Definition(int params = 3)
{
    using namespace qyr::model;
    auto ini = std::make_unique<Ini<Stdcom>>("DASHTEST", "01.02", 0, 0, 0, 0);
    AddParameters(*ini, params);
    return ini;
}

// The same definition as the current calibration's while it lives.
struct CurrentDefinition
{
    explicit CurrentDefinition(int params = 3)
    {
        qyr::model::CreateCurrentDefinition();
        qyr::model::Ini<qyr::model::Stdcom>* ini = qyr::model::CurrentIni();
        ini->SetEcuType("DASHTEST");
        ini->SetEcuVersion("01.02");
        AddParameters(*ini, params);
    }
    ~CurrentDefinition() { qyr::model::ReleaseCurrentCalibration(); }
    CurrentDefinition(const CurrentDefinition&) = delete;
    CurrentDefinition& operator=(const CurrentDefinition&) = delete;
};

} // namespace dashtest
