#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::os {

// The kinds of value the programs keep in the registry, numbered as the registry numbers
// them, because the numbers are stored in the store and in saved tree files.
enum class RegistryKind : uint32_t
{
    Text = 1,
    ExpandText = 2,
    Binary = 3,
    Integer = 4,
};

// One value: its kind and its bytes. Texts are kept byte for byte without a terminator,
// integers as 4 bytes, least significant first.
struct RegistryValue
{
    RegistryKind kind = RegistryKind::Binary;
    std::vector<uint8_t> data;

    static RegistryValue Text(std::string_view text);
    static RegistryValue ExpandText(std::string_view text);
    static RegistryValue Integer(int32_t number);
    static RegistryValue Binary(const void* bytes, size_t size);

    bool IsText() const { return kind == RegistryKind::Text || kind == RegistryKind::ExpandText; }
    // The bytes as text, whatever the kind.
    std::string AsText() const;
    // The number of an Integer value; 0 for a value of another kind.
    int32_t AsInteger() const;

    bool operator==(const RegistryValue&) const = default;
};

// A store failure: a file that is not a valid store, a refused or timed-out write, a bad
// name, a bad saved tree file. The message says which store or file and why.
class RegistryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One change of a batch that Registry::WriteBatch makes.
struct RegistryChange
{
    enum class Action
    {
        MakeKey,     // the key at path with its missing parents
        DeleteKey,   // the key at path with everything below it
        WriteValue,  // value under name, making the key
        DeleteValue, // the value name of the key at path
    };

    Action action = Action::MakeKey;
    std::string path;
    std::string name;
    RegistryValue value;
};

struct RegistryDb;

// The current user's registry: a tree of keys holding named values, kept in one SQLite file
// that both programs may use at the same time. Keys are addressed by paths from the root
// with "\" between the names ("\Software\QYR\QyrPro\Defaults"; a leading or repeated "\" is
// ignored). Key and value names compare without regard to the case of ASCII letters and
// keep the case they were created with; listings come in that case-insensitive order.
//
// Every change is one transaction and every multi-step read sees one state of the store, so
// a reader never sees half a change and concurrent writers wait for each other instead of
// losing a change. Reads report an absent key or value as such; failures of the store
// throw RegistryError. One object is used by one thread at a time.
class Registry
{
public:
    // Keys nest at most this deep, as in the registry; it bounds every walk over a tree.
    static constexpr int MaxDepth = 512;

    // The store's file: $QYR_REGISTRY when set, else $XDG_CONFIG_HOME/qyr/registry.db,
    // else ~/.config/qyr/registry.db.
    static std::string DefaultPath();

    // Why the store at path must not be used, or "" when it may: the file and SQLite's side
    // files beside it must belong to the effective user and be writable by nobody else, their
    // folder must belong to that user or root and be writable by nobody else, and so must
    // every folder above it unless it is sticky (as /tmp is), up to the user's home folder
    // ($HOME, else the account's) for a store inside it. Writable by nobody else: neither by
    // others' mode bits, nor through a group, nor through an ACL entry. Only a folder above the
    // store's may be written by the owner's private group (the owner's own group, listing no one
    // else, that no one else logs in with, as the user list tells). Where that cannot be checked
    // (an ACL that cannot be read, a user list that cannot be read whole) the store is refused
    // too, saying so. A store in memory may be used, and so may one still to be made where only
    // the user can make it.
    static std::string Refusal(const std::string& path);

    // Opens the store at path, making the file (mode 0600) and its folders (0700) when
    // missing. Throws RegistryError when the file is not a valid store, or when others could
    // have changed it (the reason Refusal gives); such a file is left as it is, unread. Throws
    // it too when the user cannot write the store, its side files or its folder ("The settings
    // store <path> cannot be written: <what and why>; <what to change>"), before anything is
    // made beside it.
    // A path "memory:<name>" names a store held in memory, shared by the Registry objects of
    // the process while one of them is open (tests and fuzz targets use it).
    // With Use::Read (for what only reads the store) a store the user may not write (a backup,
    // a snapshot, a home mounted read-only) is opened for reading alone, after the same checks
    // of who could have changed it, and nothing is made beside it; a change then throws.
    enum class Use
    {
        ReadWrite,
        Read,
    };
    explicit Registry(const std::string& path, Use use = Use::ReadWrite);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    const std::string& Path() const { return path_; }
    // Whether the file was there but empty, and was set up anew (its settings were lost).
    bool StartedEmpty() const { return startedEmpty_; }
    // Throws RegistryError ("The settings store <path> cannot be written: <reason>") when a
    // change could not be stored: a read-only file or folder, a side file that cannot be made.
    void CheckWritable();

    // Whether the key exists; with create, makes it and its missing parents first.
    bool OpenKey(std::string_view path, bool create);
    bool KeyExists(std::string_view path) { return OpenKey(path, false); }

    // Names of the sub keys and of the values of a key; empty when the key is absent.
    std::vector<std::string> SubKeyNames(std::string_view path);
    std::vector<std::string> ValueNames(std::string_view path);

    // The value, or nothing when the key or the value is absent.
    std::optional<RegistryValue> ReadValue(std::string_view path, std::string_view name);
    // OpenKey(path, create) and ReadValue(path, name) in one read of the store when the key
    // is there: whether the key is there (made when absent with create), the value in value.
    // A bad path or value name throws before anything is made.
    bool OpenKeyAndRead(std::string_view path, std::string_view name, bool create,
                        std::optional<RegistryValue>& value);
    // Stores the value under the name (keeping the case of a name already there), making
    // the key and its missing parents first.
    void WriteValue(std::string_view path, std::string_view name, const RegistryValue& value);
    // Stores the value as WriteValue does unless the key holds a value of that name already,
    // in one transaction: true when this call stored it. Of many programs that claim one name at
    // once, exactly one is told it did (a one-time step that only one of them may take).
    bool WriteNewValue(std::string_view path, std::string_view name, const RegistryValue& value);
    // False when there was no such value.
    bool DeleteValue(std::string_view path, std::string_view name);
    // Deletes the key with everything below it; false when there was no such key.
    bool DeleteKey(std::string_view path);

    // Copies the values and the whole tree of sub keys of source into target, made when
    // missing; what target already holds stays unless a copied value replaces it. Only
    // values whose kind passes the filter (all, without one) are copied. The source is read
    // whole first, so a target inside the source is copied once. False when source is absent.
    bool CopyTree(std::string_view source, std::string_view target,
                  const std::function<bool(RegistryKind)>& copies = {});

    // Saves the key's values and sub keys to a file, replacing the file as a whole.
    void SaveTree(std::string_view path, const std::string& file);
    // Replaces everything below the key (made when missing) with what a file written by
    // SaveTree holds. A file that is not such a file changes nothing.
    void RestoreTree(std::string_view path, const std::string& file);

    // While one is alive, the object's reads share one read of the store, begun by the first
    // of them: they see the one state of the store it began with, and each key on their paths
    // is looked up once. A change through the object (or Sync) ends that read first, and the
    // reads after it begin another, so the object's own changes are always seen. For a stretch
    // of many reads, as a program's start is; a read held open keeps the store's log from being
    // written back in full. Sessions may nest; the object must outlive them.
    class ReadSession
    {
    public:
        explicit ReadSession(Registry& registry);
        ~ReadSession();
        ReadSession(const ReadSession&) = delete;
        ReadSession& operator=(const ReadSession&) = delete;

    private:
        Registry& registry_;
    };

    // Makes the changes in their order as one transaction: when one of them fails (a bad
    // name, the root deleted, a failed write), none is made and RegistryError is thrown.
    // Deleting an absent key or value is no failure.
    void WriteBatch(const std::vector<RegistryChange>& changes);

    // Makes the changes this object committed so far survive a crash of the system, as closing
    // the store's last connection does: the log is written back into the file. Nothing is done
    // when there was no change since the last time, nor while another program reads a state
    // the log still holds (its own end does it then). A long-lived object calls it where a
    // short-lived one would have been closed.
    void Sync();

private:
    void Open();
    // foundEmpty: the file was there but empty, a store that lost its settings. False when
    // another program had set it up meanwhile.
    bool Initialise(bool foundEmpty);

    std::string path_;
    Use use_ = Use::ReadWrite;
    bool startedEmpty_ = false;
    // The count of changed rows at the last Sync.
    int64_t syncedChanges_ = 0;
    std::unique_ptr<RegistryDb> db_;
};

} // namespace qyr::os
