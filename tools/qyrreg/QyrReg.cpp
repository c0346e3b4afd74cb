// qyrreg: looks at and repairs the settings store from the command line, and prepares a
// store for the demo and for tests. Exit 0 on success, 1 when the key or value is absent,
// 2 on bad arguments, bad input or a store failure.

#include "tools/qyrreg/RegistryText.h"

#include "platform/os/Registry.h"
#include "platform/os/WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using qyr::os::Registry;
using qyr::os::RegistryChange;
using qyr::os::RegistryError;
using qyr::os::RegistryKind;
using qyr::os::RegistryValue;
namespace text = qyr::qyrreg;

const char kUsage[] =
    "usage: qyrreg [--store FILE] COMMAND [ARGS]\n"
    "  dump [KEY]               the key (default the root) and everything below it as text\n"
    "  get KEY NAME             the value's data; exit 1 when absent\n"
    "  set KEY NAME KIND DATA   KIND is text, expand, int (decimal or 0x hex) or bin (hex)\n"
    "  delete KEY [NAME]        the value, or the key with everything below it; exit 1 when "
    "absent\n"
    "  import FILE              writes every key and value the text names, all or nothing\n"
    "The store is FILE, else $QYR_REGISTRY, else $XDG_CONFIG_HOME/qyr/registry.db.\n"
    "Key paths use \\ as in \\Software\\QYR\\QyrPro\\Defaults; quote them in the shell.\n";

constexpr int kAbsent = 1;
constexpr int kFailed = 2;

int Usage()
{
    std::cerr << kUsage;
    return kFailed;
}

int Fail(const std::string& message)
{
    std::cerr << "qyrreg: " << message << "\n";
    return kFailed;
}

// Output to a closed pipe or a full disk is a failure, not a silent short dump.
int Print(const std::string& bytes)
{
    std::cout << bytes << std::flush;
    return std::cout ? 0 : Fail("cannot write the output");
}

int Dump(Registry& store, const std::string& key)
{
    auto dump = text::DumpKey(store, key);
    if (!dump) {
        Fail("no such key: " + key);
        return kAbsent;
    }
    return Print(*dump);
}

int Get(Registry& store, const std::string& key, const std::string& name)
{
    auto value = store.ReadValue(key, name);
    if (!value)
        return kAbsent;
    return Print((value->IsText() ? value->AsText() : text::FormatData(*value)) + "\n");
}

int Set(Registry& store, const std::vector<std::string>& args)
{
    const std::string& key = args[0];
    const std::string& name = args[1];
    const std::string& data = args[3];
    auto kind = text::KindNamed(args[2]);
    if (!kind)
        return Fail("unknown kind '" + args[2] + "': use text, expand, int or bin");
    RegistryValue value{*kind, {}};
    std::string reason;
    if (*kind == RegistryKind::Integer) {
        int32_t number = 0;
        if (!text::ParseInteger(data, number, reason))
            return Fail(reason);
        value = RegistryValue::Integer(number);
    } else if (*kind == RegistryKind::Binary) {
        if (!text::ParseHex(data, value.data, reason))
            return Fail(reason);
    } else {
        value.data.assign(data.begin(), data.end());
    }
    store.WriteValue(key, name, value);
    return 0;
}

int Delete(Registry& store, const std::vector<std::string>& args)
{
    if (args.size() == 2)
        return store.DeleteValue(args[0], args[1]) ? 0 : kAbsent;
    return store.DeleteKey(args[0]) ? 0 : kAbsent;
}

// The whole file is read and checked before the store is opened, so a bad line leaves the
// store file as it was.
int Import(const std::string& storePath, const std::string& file)
{
    const qyr::os::FileBytes read = qyr::os::ReadWholeFile(file);
    if (!read.Ok())
        return Fail(file + ": " + read.Reason());
    const std::string bytes(read.Text());
    std::vector<RegistryChange> changes;
    int line = 0;
    std::string reason;
    if (!text::ParseRegistryText(bytes, changes, line, reason))
        return Fail(file + ":" + std::to_string(line) + ": " + reason);
    Registry store(storePath);
    store.WriteBatch(changes);
    return 0;
}

int Run(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    std::string storePath;
    if (!args.empty() && args[0] == "--store") {
        if (args.size() < 2 || args[1].empty())
            return Usage();
        storePath = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty())
        return Usage();
    const std::string command = args[0];
    args.erase(args.begin());
    const size_t n = args.size();
    const bool fits = (command == "dump" && n <= 1) || (command == "get" && n == 2) ||
                      (command == "set" && n == 4) || (command == "delete" && (n == 1 || n == 2)) ||
                      (command == "import" && n == 1);
    if (!fits)
        return Usage();
    if (storePath.empty())
        storePath = Registry::DefaultPath();

    if (command == "import")
        return Import(storePath, args[0]);
    // What only reads may read a store the user cannot write (a backup, a snapshot, a home
    // mounted read-only); it is checked as any other.
    const bool reads = command == "dump" || command == "get";
    Registry store(storePath, reads ? Registry::Use::Read : Registry::Use::ReadWrite);
    if (command == "dump")
        return Dump(store, n ? args[0] : "\\");
    if (command == "get")
        return Get(store, args[0], args[1]);
    if (command == "set")
        return Set(store, args);
    return Delete(store, args);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const RegistryError& e) {
        return Fail(e.what());
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
