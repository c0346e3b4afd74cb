#include "common/core/RegFunc.h"

#include "common/core/LittleEndian.h"
#include "common/core/SharedStore.h"
#include "platform/os/UiThread.h"

#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qyr::core {

using Store = qyr::os::Registry;
using qyr::os::RegistryKind;
using qyr::os::RegistryValue;

RegistryValue DoubleValue(double number)
{
    uint8_t bytes[8];
    StoreF64LE(bytes, number);
    return RegistryValue::Binary(bytes, sizeof bytes);
}

namespace {

double DoubleOf(const std::vector<uint8_t>& bytes)
{
    return LoadF64LE(bytes.data());
}

// The UI thread's connection and the file it was opened on.
struct Shared
{
    std::shared_ptr<Store> store;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    int batches = 0;
    // RegFuncs alive on the connection.
    int users = 0;
    // Kept open though no RegFunc uses it, for a program that reads through it directly.
    bool kept = false;

    // A store in memory lives only while a connection to it is open: it goes with the last
    // user, as before, so each test that names one starts with it empty. A holder of the
    // connection itself, or its keeping (the log program keeps it), keeps it open.
    void ReleaseWhenUnused()
    {
        if (users == 0 && batches == 0 && !kept && path.rfind("memory:", 0) == 0 &&
            store.use_count() == 1)
            store.reset();
    }
};

Shared& TheShared()
{
    static Shared shared;
    return shared;
}

// The file at path, or false when there is none (a store in memory has none either).
bool FileIdentity(const std::string& path, dev_t& device, ino_t& inode)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

// The UI thread, or the main thread while none is named.
bool SharesStore()
{
    return os::UiThreadNamed() ? os::OnUiThread() : ::gettid() == ::getpid();
}

} // namespace

std::shared_ptr<Store> RegFunc::SharedStore(std::string* error)
{
    Shared& shared = TheShared();
    const std::string path = Store::DefaultPath();
    dev_t device = 0;
    ino_t inode = 0;
    const bool onFile = FileIdentity(path, device, inode);
    // Another store named, or the file deleted or replaced since: what a new connection would
    // find is the store now.
    if (shared.store &&
        (shared.path != path || (onFile && (device != shared.device || inode != shared.inode)) ||
         (!onFile && path.rfind("memory:", 0) != 0))) {
        shared.store.reset();
        shared.users = 0;
        shared.kept = false;
    }
    if (!shared.store) {
        try {
            shared.store = std::make_shared<Store>(path);
        } catch (const std::exception& e) {
            if (error)
                *error = e.what();
            return nullptr;
        }
        shared.path = path;
        shared.device = 0;
        shared.inode = 0;
        FileIdentity(path, shared.device, shared.inode);
    }
    return shared.store;
}

std::shared_ptr<Store> KeptSharedStore(std::string* error)
{
    auto store = RegFunc::SharedStore(error);
    if (store)
        TheShared().kept = true;
    return store;
}

void CloseSharedStore()
{
    Shared& shared = TheShared();
    if (shared.store && shared.users == 0 && shared.batches == 0 && shared.store.use_count() == 1) {
        shared.store.reset();
        shared.kept = false;
    }
}

RegFunc::RegFunc(const std::string& baseKey) : baseKey_(baseKey)
{
    // A store that cannot be opened is not an error yet: reads find nothing, and the first
    // write reports why.
    shared_ = SharesStore();
    if (shared_) {
        registry_ = SharedStore(&openError_);
        if (!registry_)
            return;
        ++TheShared().users;
    } else {
        try {
            registry_ = std::make_shared<Store>(Store::DefaultPath());
        } catch (const std::exception& e) {
            openError_ = e.what();
            return;
        }
    }
    try {
        OpenKey(baseKey_, false);
    } catch (const std::exception&) {
    }
}

RegFunc::~RegFunc()
{
    // Where a connection of its own would have been closed, which writes the log back.
    if (!shared_ || !registry_)
        return;
    Shared& shared = TheShared();
    // The shared connection may have been replaced meanwhile; this one's count went with it.
    if (shared.store != registry_)
        return;
    // As the last of the connections of their own closing did.
    if (--shared.users == 0 && shared.batches == 0) {
        try {
            registry_->Sync();
        } catch (const std::exception&) {
        }
    }
    registry_.reset();
    shared.ReleaseWhenUnused();
}

RegFuncBatch::RegFuncBatch()
{
    ++TheShared().batches;
}

RegFuncBatch::~RegFuncBatch()
{
    Shared& shared = TheShared();
    if (--shared.batches > 0 || !shared.store || shared.users > 0)
        return;
    try {
        shared.store->Sync();
    } catch (const std::exception&) {
    }
    shared.ReleaseWhenUnused();
}

std::string RegFunc::PathOf(const std::string& subKey) const
{
    return baseKey_ + "\\" + subKey;
}

bool RegFunc::OpenKey(const std::string& path, bool create)
{
    if (!registry_->OpenKey(path, create))
        return false;
    currentKey_ = path;
    return true;
}

Store& RegFunc::Writable(const std::string& what)
{
    if (!registry_)
        throw ERegistryException(what + ": " + openError_);
    return *registry_;
}

bool RegFunc::KeyExists(const std::string& path)
{
    if (!registry_)
        return false;
    try {
        if (!path.empty() && path.front() == '\\')
            return registry_->KeyExists(path);
        return registry_->KeyExists(currentKey_ + "\\" + path);
    } catch (const std::exception&) {
        return false;
    }
}

bool RegFunc::OpenBaseKey()
{
    if (!registry_)
        return false;
    try {
        return OpenKey(baseKey_, true);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<RegistryValue> RegFunc::Read(const std::string& subKey, const std::string& valueName)
{
    if (!registry_)
        return std::nullopt;
    std::string path = PathOf(subKey);
    // Callers rely on the key being there after a read; when it cannot be made, a key
    // that exists can still be read. Both in one look at the store: every setting read
    // goes through here. A value name the store refuses still has its key made.
    if (valueName.find('\0') == std::string::npos) {
        std::optional<RegistryValue> value;
        try {
            if (registry_->OpenKeyAndRead(path, valueName, true, value))
                currentKey_ = path;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return value;
    }
    try {
        OpenKey(path, true);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void RegFunc::Write(const std::string& subKey, const std::string& valueName,
                    const RegistryValue& value)
{
    std::string what = "Failed to set data for '" + valueName + "'";
    Store& registry = Writable(what);
    std::string path = PathOf(subKey);
    try {
        registry.WriteValue(path, valueName, value);
    } catch (const std::exception& e) {
        throw ERegistryException(what + ": " + e.what());
    }
    currentKey_ = path;
}

bool RegFunc::ReadWriteInteger(const std::string& subKey, const std::string& valueName, bool write,
                               int* value)
{
    if (!value)
        return false;
    if (write) {
        Write(subKey, valueName, RegistryValue::Integer(*value));
        return true;
    }
    auto stored = Read(subKey, valueName);
    if (!stored || stored->kind != RegistryKind::Integer)
        return false;
    *value = stored->AsInteger();
    return true;
}

bool RegFunc::ReadWriteBool(const std::string& subKey, const std::string& valueName, bool write,
                            bool* value)
{
    if (!value)
        return false;
    int number = *value ? 1 : 0;
    if (!ReadWriteInteger(subKey, valueName, write, &number))
        return false;
    *value = number != 0;
    return true;
}

bool RegFunc::ReadWriteString(const std::string& subKey, const std::string& valueName, bool write,
                              std::string* value)
{
    if (!value)
        return false;
    if (write) {
        Write(subKey, valueName, RegistryValue::Text(*value));
        return true;
    }
    // Both kinds of registry text read as text; an expandable one is not expanded.
    auto stored = Read(subKey, valueName);
    if (!stored || !stored->IsText())
        return false;
    *value = stored->AsText();
    return true;
}

bool RegFunc::ReadWriteFloat(const std::string& subKey, const std::string& valueName, bool write,
                             double* value)
{
    if (!value)
        return false;
    if (write) {
        Write(subKey, valueName, DoubleValue(*value));
        return true;
    }
    auto stored = Read(subKey, valueName);
    if (!stored || stored->kind != RegistryKind::Binary || stored->data.size() != 8)
        return false;
    *value = DoubleOf(stored->data);
    return true;
}

bool RegFunc::ReadWriteBinary(const std::string& subKey, const std::string& valueName, bool write,
                              void* buffer, size_t size)
{
    if (!buffer && size > 0)
        return false;
    if (write) {
        Write(subKey, valueName, RegistryValue::Binary(buffer, size));
        return true;
    }
    auto stored = Read(subKey, valueName);
    if (!stored || stored->kind != RegistryKind::Binary || stored->data.size() > size)
        return false;
    if (!stored->data.empty())
        std::memcpy(buffer, stored->data.data(), stored->data.size());
    return true;
}

void RegFunc::DeleteValue(const std::string& subKey, const std::string& valueName)
{
    std::string what = "Failed to delete '" + valueName + "'";
    Store& registry = Writable(what);
    std::string path = PathOf(subKey);
    try {
        OpenKey(path, true);
        registry.DeleteValue(path, valueName);
    } catch (const std::exception& e) {
        throw ERegistryException(what + ": " + e.what());
    }
}

void RegFunc::DeleteKey(const std::string& subKey)
{
    std::string what = "Failed to delete key '" + subKey + "'";
    Store& registry = Writable(what);
    try {
        OpenKey(baseKey_, true);
        registry.DeleteKey(PathOf(subKey));
    } catch (const std::exception& e) {
        throw ERegistryException(what + ": " + e.what());
    }
}

void RegFunc::CopyTree(const std::string& source, const std::string& target)
{
    std::string what = "Failed to copy key '" + source + "' to '" + target + "'";
    Store& registry = Writable(what);
    try {
        OpenKey(target, true);
        OpenKey(source, true);
        // Only texts, integers and binary values are copied: of the store's kinds that
        // leaves out expandable texts.
        registry.CopyTree(source, target,
                          [](RegistryKind kind) { return kind != RegistryKind::ExpandText; });
    } catch (const std::exception& e) {
        throw ERegistryException(what + ": " + e.what());
    }
}

} // namespace qyr::core
