/*
 * Holds the port, password and write-order rules of the ECU menu apart from its dialogs; the
 * actual write is passed in as a function.
 */
#include "calprog/shell/EcuMenu.h"

#include "calprog/shell/StartUp.h"

#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"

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
    // Returning at the first refusal means later bytes are not sent.
    for (size_t i = 0; i < password.size(); ++i)
        if (!write(definition.PasswordAddress(int(i)), uint8_t(password[i])))
            return false;
    return true;
}

} // namespace qyr::shell
