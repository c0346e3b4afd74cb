// Helper of the registry tests: one of two programs writing into one store at once.
// Usage: registry_writer <store> <key> <name prefix> <count>
// It waits until its standard input ends, so that both writers start together, then writes
// <count> integer values <prefix>0, <prefix>1, ... each in its own transaction. Exits 3 when it
// found the store empty and set it up anew (the store had lost its settings).
#include "platform/os/Registry.h"

#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <store> <key> <name prefix> <count>\n", argv[0]);
        return 2;
    }
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    try {
        qyr::os::Registry store(argv[1]);
        int count = std::stoi(argv[4]);
        for (int i = 0; i < count; ++i)
            store.WriteValue(argv[2], argv[3] + std::to_string(i),
                             qyr::os::RegistryValue::Integer(i));
        if (store.StartedEmpty())
            return 3;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
