#pragma once

#include "platform/os/Registry.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace qyr::core {

// The registry error: a write that the registry refused. Nothing in the calibration program
// catches it; the application's exception hook shows its message.
class ERegistryException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A floating-point setting as ReadWriteFloat stores it: the 8 bytes of the double, low first.
os::RegistryValue DoubleValue(double number);

// Reads or writes one named value of one sub key of a base key, tests, deletes and copies keys.
// On the UI thread all RegFuncs share the process's one connection to the store (opened anew when
// the store's file was replaced); changes reach the disk when the last live RegFunc ends, as with
// a connection of its own, or when the RegFuncBatch they live in ends. Other threads open their
// own. Reads never throw: an absent value, or one of another type, returns false and leaves the
// caller's variable as it was, so every caller presets its default. Reads and writes make a
// missing sub key. A write the store refuses throws ERegistryException.
class RegFunc
{
public:
    // Binds to the base key and opens it when it exists; it is not made here.
    explicit RegFunc(const std::string& baseKey);
    ~RegFunc();
    RegFunc(const RegFunc&) = delete;
    RegFunc& operator=(const RegFunc&) = delete;

    // Whether a key exists: a path beginning with "\" from the root, any other path from the
    // key opened last.
    bool KeyExists(const std::string& path);
    // Opens the base key, making it when missing.
    bool OpenBaseKey();

    // Write flag set: stores *value under valueName in base\subKey (an empty subKey names the
    // base key) and returns true. Clear: reads the value into *value and returns true, or
    // returns false with *value unchanged. Integers are 32-bit numbers, Booleans the numbers
    // 1 and 0 (any non-zero number reads as true), doubles binary values of exactly 8 bytes.
    bool ReadWriteInteger(const std::string& subKey, const std::string& valueName, bool write,
                          int* value);
    bool ReadWriteString(const std::string& subKey, const std::string& valueName, bool write,
                         std::string* value);
    bool ReadWriteBool(const std::string& subKey, const std::string& valueName, bool write,
                       bool* value);
    bool ReadWriteFloat(const std::string& subKey, const std::string& valueName, bool write,
                        double* value);
    // A stored block shorter than the buffer fills only its own length; a longer one is not
    // read.
    bool ReadWriteBinary(const std::string& subKey, const std::string& valueName, bool write,
                         void* buffer, size_t size);

    // The stored value of any kind, or nothing when it is absent or cannot be read; the sub
    // key is made as by the typed reads. For a caller with rules of its own about kinds.
    std::optional<qyr::os::RegistryValue> Read(const std::string& subKey,
                                               const std::string& valueName);
    // Stores a value of any kind as the typed writes do.
    void Write(const std::string& subKey, const std::string& valueName,
               const qyr::os::RegistryValue& value);

    // Deletes the value when it exists.
    void DeleteValue(const std::string& subKey, const std::string& valueName);
    // Deletes base\subKey with everything below it when it exists.
    void DeleteKey(const std::string& subKey);
    // Copies the texts, integers and binary values of the key tree at source (a full path)
    // into target, depth first; values of other types are skipped. The source stays as it is.
    void CopyTree(const std::string& source, const std::string& target);

    // The registry object, for callers that walk keys themselves; null when the store could
    // not be opened.
    qyr::os::Registry* Registry() const { return registry_.get(); }
    // The store the UI thread's RegFuncs share, opened when needed; null with the reason in
    // *error when it cannot be opened. Only for the UI thread.
    static std::shared_ptr<qyr::os::Registry> SharedStore(std::string* error = nullptr);
    const std::string& Base() const { return baseKey_; }

private:
    std::string PathOf(const std::string& subKey) const;
    bool OpenKey(const std::string& path, bool create);
    qyr::os::Registry& Writable(const std::string& what);

    std::shared_ptr<qyr::os::Registry> registry_;
    // Whether registry_ is the shared connection.
    bool shared_ = false;
    std::string openError_;
    std::string baseKey_;
    // The key opened last; empty (the root) until one is opened.
    std::string currentKey_;
};

// While one lives (on the UI thread), the changes of the RegFuncs that end reach the disk
// together when the last batch ends, not one RegFunc at a time: the program's start-up and a
// batch of conversions make dozens of small changes. Each change is still committed (and seen
// by the other program) at once, so the end of the program loses none of them.
class RegFuncBatch
{
public:
    RegFuncBatch();
    ~RegFuncBatch();
    RegFuncBatch(const RegFuncBatch&) = delete;
    RegFuncBatch& operator=(const RegFuncBatch&) = delete;
};

} // namespace qyr::core
