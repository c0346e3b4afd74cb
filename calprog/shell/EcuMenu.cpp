#include "EcuMenu.h"

#include "StartUp.h"

#include "model/Ini.h"
#include "model/IniMap.h"

#include <algorithm>

namespace qyr::shell {

int PortForDialog(const std::optional<std::string>& stored)
{
    if (!stored)
        return 1;
    return PortNumberOf(*stored);
}

EcuPasswordFile::Password ClearedPassword()
{
    EcuPasswordFile::Password bytes;
    bytes.fill(char(0xFF));
    return bytes;
}

bool WritePasswordBytes(const qyr::model::Ini<qyr::model::Stdcom>& definition,
                        const EcuPasswordFile::Password& password, const RawByteWrite& write)
{
    for (size_t i = 0; i < password.size(); ++i)
        if (!write(definition.PasswordAddress(int(i)), uint8_t(password[i])))
            return false;
    return true;
}

int DifferingBytes(const qyr::model::IniMap<qyr::model::Stdcom>& a,
                   const qyr::model::IniMap<qyr::model::Stdcom>& b)
{
    const int regions = std::max(a.RegionBlockCount(), b.RegionBlockCount());
    int count = 0;
    for (int r = 0; r < regions; ++r) {
        const auto x = a.RegionData(r);
        const auto y = b.RegionData(r);
        const size_t common = std::min(x.size(), y.size());
        for (size_t k = 0; k < common; ++k)
            count += x[k] != y[k];
        count += int(std::max(x.size(), y.size()) - common);
    }
    return count;
}

} // namespace qyr::shell
