#pragma once

// The ECU menu's decisions, without a window: the port the port dialog opens with, the six
// password writes and the bytes in which a read-back differs.

#include "calprog/files/EcuPasswordFile.h"

#include "calprog/model/Stdcom.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qyr::model {
template <class AddressT> class Ini;
template <class AddressT> class IniMap;
} // namespace qyr::model

namespace qyr::shell {

using files::EcuPasswordFile;

// The port the port dialog opens with for the stored "Port" text: 1 when there is none, the
// number of a "COMn" text, else 0 (no port).
int PortForDialog(const std::optional<std::string>& stored);

// The six password bytes the ECU is sent by Clear: 255 each.
EcuPasswordFile::Password ClearedPassword();

// Writes byte i of the password to the definition's password address i, in order, and stops at
// the first write refused. True when all six went through.
using RawByteWrite = std::function<bool(const qyr::model::Stdcom& address, uint8_t byte)>;
bool WritePasswordBytes(const qyr::model::Ini<qyr::model::Stdcom>& definition,
                        const EcuPasswordFile::Password& password, const RawByteWrite& write);

} // namespace qyr::shell
