// A settings store of arbitrary content, read as the calibration program reads it. The input
// is a small program that fills an in-memory store with SQLite directly, as a crafted store
// file would hold it: keys nested to any depth (a chain beyond the store's limit, loops),
// values of any kind, size and name (mostly the names the program reads). Then every value
// made goes through one of the program's typed reads (the input picks which), the
// installed-definition lookup, the copy of the former program's key (when made), and a save and
// restore of the program's key. Invariants: nothing but a reported error (an exception of the
// store's) ever comes out, and a tree that saves restores.
#include "calprog/model/InstalledDefinitions.h"
#include "calprog/model/RegFunc.h"
#include "fuzz/AsanOptions.h"
#include "platform/os/Registry.h"
#include "platform/os/TempFile.h"

#include <sanitizer/asan_interface.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace qyr::model;
using qyr::os::Registry;
using qyr::os::RegistryError;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "settings_store: %s\n", what);
        std::abort();
    }
}

// Where the program reads its settings, so that arbitrary values land where they are read.
struct Setting
{
    const char* key;
    const char* name;
};
const Setting kSettings[] = {
    {"", RegLayout::ConvertedCals},
    {"", RegLayout::ShowNamed},
    {RegLayout::Defaults, RegLayout::LastPos},
    {RegLayout::Defaults, RegLayout::LastZDF},
    {RegLayout::Defaults, RegLayout::LastECU},
    {RegLayout::Defaults, RegLayout::ShowWarning},
    {RegLayout::Defaults, RegLayout::Password},
    {RegLayout::Connect, RegLayout::Port},
    {RegLayout::Connect, RegLayout::Baud},
    {RegLayout::Connect, RegLayout::UseUSB},
    {RegLayout::Colours, "Colour1"},
    {RegLayout::Reopen, "Reopen1"},
    {RegLayout::Dir, RegLayout::DirCal},
    {RegLayout::Logging, RegLayout::LNType},
    {RegLayout::Logging, RegLayout::CustomFName},
    {RegLayout::Startup, RegLayout::RunWizard},
};
const char* const kKeys[] = {
    "",
    RegLayout::Defaults,
    RegLayout::Connect,
    RegLayout::Colours,
    RegLayout::Reopen,
    RegLayout::Dir,
    RegLayout::Logging,
    RegLayout::Startup,
    RegLayout::Ecu,
    RegLayout::Menus3,
    RegLayout::UserScalars2,
};
constexpr size_t kIdentity = 13;

class Input
{
public:
    explicit Input(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool More() const { return pos_ < bytes_.size(); }
    uint8_t Byte() { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    std::string Text(size_t size)
    {
        std::string text;
        while (text.size() < size && More())
            text.push_back(static_cast<char>(Byte()));
        return text;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

struct Sql
{
    sqlite3* db = nullptr;
    sqlite3_stmt* find = nullptr;
    sqlite3_stmt* key = nullptr;
    sqlite3_stmt* value = nullptr;
    sqlite3_stmt* parent = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    std::vector<sqlite3_stmt*> clear;

    void Exec(const char* sql)
    {
        Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
    }
    static void Run(sqlite3_stmt* statement)
    {
        Check(sqlite3_step(statement) == SQLITE_DONE, sqlite3_sql(statement));
        sqlite3_reset(statement);
    }
    // An empty store of one root key, in a transaction the fill then commits.
    void Begin()
    {
        Run(begin);
        for (sqlite3_stmt* statement : clear)
            Run(statement);
    }
    void Commit() { Run(commit); }

    // The id of the new key, or of the one already there under that name.
    // Looked up first and inserted only when missing: an upsert with RETURNING would build a
    // temporary table for every key, which costs more than the rest of an input.
    int64_t Key(int64_t parentId, const std::string& name)
    {
        sqlite3_reset(find);
        sqlite3_bind_int64(find, 1, parentId);
        sqlite3_bind_text(find, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        int64_t id = sqlite3_step(find) == SQLITE_ROW ? sqlite3_column_int64(find, 0) : -1;
        sqlite3_reset(find);
        if (id > 0)
            return id;
        sqlite3_reset(key);
        sqlite3_bind_int64(key, 1, parentId);
        sqlite3_bind_text(key, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        if (sqlite3_step(key) == SQLITE_DONE)
            id = sqlite3_last_insert_rowid(db);
        sqlite3_reset(key);
        return id;
    }
    void Value(int64_t keyId, const std::string& name, int64_t kind, const std::string& data)
    {
        sqlite3_reset(value);
        sqlite3_bind_int64(value, 1, keyId);
        sqlite3_bind_text(value, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(value, 3, kind);
        sqlite3_bind_blob(value, 4, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        sqlite3_step(value);
    }
    void Parent(int64_t keyId, int64_t parentId)
    {
        sqlite3_reset(parent);
        sqlite3_bind_int64(parent, 1, keyId);
        sqlite3_bind_int64(parent, 2, parentId);
        sqlite3_step(parent);
    }
};

// SQLite's memory. The system's SQLite is built without its lookaside, so every cursor,
// bound value and page of every statement the store runs is a block of ASan's allocator,
// which records the stack of each and holds each in quarantine when freed: a third of an
// input. SQLite gets blocks from free lists of its own sizes here instead (SQLite is not
// instrumented; the program's code still is, and ASan still sees it step outside a block:
// the part of a block SQLite did not ask for and every free block are poisoned). A block
// SQLite never frees is not reported as a leak.
namespace BlockPool {

constexpr size_t kHeader = 16;    // the block's size class and size, while free the next one
constexpr uint32_t kSmallest = 4; // 16 bytes
constexpr uint32_t kLargest = 16; // 64 KB; larger blocks come from malloc
constexpr size_t kChunk = size_t(1) << 20;

struct Header
{
    uint32_t sizeClass; // kLargest + 1 for a block from malloc
    uint32_t size;      // what SQLite asked for
    Header* next;
};
static_assert(sizeof(Header) == kHeader);

Header* freeLists[kLargest + 1];
std::vector<void*> chunks; // never freed: every block stays reachable
uint8_t* chunkAt = nullptr;
size_t chunkLeft = 0;

uint32_t ClassOf(size_t size)
{
    uint32_t c = kSmallest;
    while ((size_t(1) << c) < size)
        ++c;
    return c;
}

uint8_t* User(Header* h)
{
    return reinterpret_cast<uint8_t*>(h) + kHeader;
}
Header* HeaderOf(void* p)
{
    return reinterpret_cast<Header*>(static_cast<uint8_t*>(p) - kHeader);
}

void* Malloc(int n)
{
    if (n <= 0)
        return nullptr;
    const size_t size = size_t(n);
    const uint32_t c = ClassOf(size);
    Header* h = nullptr;
    if (c > kLargest) {
        h = static_cast<Header*>(std::malloc(kHeader + size));
        if (!h)
            return nullptr;
    } else if (freeLists[c]) {
        h = freeLists[c];
        freeLists[c] = h->next;
    } else {
        const size_t need = kHeader + (size_t(1) << c);
        if (chunkLeft < need) {
            chunkAt = static_cast<uint8_t*>(std::malloc(kChunk));
            if (!chunkAt)
                return nullptr;
            chunks.push_back(chunkAt);
            chunkLeft = kChunk;
            ASAN_POISON_MEMORY_REGION(chunkAt, kChunk);
        }
        h = reinterpret_cast<Header*>(chunkAt);
        ASAN_UNPOISON_MEMORY_REGION(h, kHeader);
        chunkAt += need;
        chunkLeft -= need;
    }
    h->sizeClass = c;
    h->size = uint32_t(size);
    h->next = nullptr;
    ASAN_UNPOISON_MEMORY_REGION(User(h), size);
    return User(h);
}

void Free(void* p)
{
    if (!p)
        return;
    Header* h = HeaderOf(p);
    if (h->sizeClass > kLargest) {
        std::free(h);
        return;
    }
    ASAN_POISON_MEMORY_REGION(p, size_t(1) << h->sizeClass);
    h->next = freeLists[h->sizeClass];
    freeLists[h->sizeClass] = h;
}

int Size(void* p)
{
    return p ? int(HeaderOf(p)->size) : 0;
}

void* Realloc(void* p, int n)
{
    if (!p)
        return Malloc(n);
    Header* h = HeaderOf(p);
    if (n > 0 && h->sizeClass <= kLargest && size_t(n) <= size_t(1) << h->sizeClass) {
        // Within its block: only what is asked for is usable.
        ASAN_POISON_MEMORY_REGION(p, size_t(1) << h->sizeClass);
        ASAN_UNPOISON_MEMORY_REGION(p, size_t(n));
        h->size = uint32_t(n);
        return p;
    }
    void* q = Malloc(n);
    if (!q)
        return nullptr;
    std::memcpy(q, p, std::min<size_t>(h->size, size_t(n)));
    Free(p);
    return q;
}

// Sizes as asked (to 8 bytes), so that a block ends where SQLite's use of it ends.
int Roundup(int n)
{
    return (n + 7) & ~7;
}

int Init(void*)
{
    return SQLITE_OK;
}
void Shutdown(void*)
{}

} // namespace BlockPool

void UseBlockPools()
{
    static const sqlite3_mem_methods methods = {
        BlockPool::Malloc,  BlockPool::Free, BlockPool::Realloc,  BlockPool::Size,
        BlockPool::Roundup, BlockPool::Init, BlockPool::Shutdown, nullptr};
    Check(sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK,
          "cannot give SQLite its memory");
    // Nothing here asks how much SQLite holds: counting it took a lock on every block.
    Check(sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK,
          "cannot turn SQLite's memory count off");
}

struct Setup
{
    Setup()
    {
        const std::string shm = "/dev/shm";
        const std::string base = std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder();
        folder = base + "/settings_store_fuzz_" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        saved = folder + "/saved.reg";
        UseBlockPools();
        const std::string store = "memory:settings_store_fuzz_" + std::to_string(getpid());
        setenv("QYR_REGISTRY", store.c_str(), 1);
        // Made and kept open for the whole run: an in-memory store lasts while one is open.
        registry = std::make_unique<Registry>(store);
        const std::string uri =
            "file:/settings_store_fuzz_" + std::to_string(getpid()) + "?vfs=memdb";
        Check(sqlite3_open_v2(uri.c_str(), &sql.db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                              nullptr) == SQLITE_OK,
              "cannot open the store with SQLite");
        // A crafted file holds what the store's checks would refuse.
        sql.Exec("PRAGMA ignore_check_constraints = 1");
        sqlite3_prepare_v2(sql.db, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2", -1,
                           &sql.find, nullptr);
        sqlite3_prepare_v2(sql.db, "INSERT INTO keys(parent, name) VALUES(?1, ?2)", -1, &sql.key,
                           nullptr);
        sqlite3_prepare_v2(sql.db, "INSERT OR REPLACE INTO vals VALUES(?1, ?2, ?3, ?4)", -1,
                           &sql.value, nullptr);
        sqlite3_prepare_v2(sql.db, "UPDATE keys SET parent = ?2 WHERE id = ?1", -1, &sql.parent,
                           nullptr);
        // Prepared once: the fill runs them for every input.
        sqlite3_prepare_v2(sql.db, "BEGIN", -1, &sql.begin, nullptr);
        sqlite3_prepare_v2(sql.db, "COMMIT", -1, &sql.commit, nullptr);
        for (const char* text : {"DELETE FROM vals", "DELETE FROM keys WHERE id <> 1",
                                 "UPDATE keys SET parent = NULL"}) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(sql.db, text, -1, &statement, nullptr);
            Check(statement != nullptr, "cannot prepare the emptying statements");
            sql.clear.push_back(statement);
        }
        Check(sql.find && sql.key && sql.value && sql.parent && sql.begin && sql.commit,
              "cannot prepare the filling statements");
        reader = std::make_unique<RegFunc>("");
    }
    ~Setup()
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    std::unique_ptr<Registry> registry;
    // One reader for the run, as a program keeps its own.
    std::unique_ptr<RegFunc> reader;
    Sql sql;
    std::string folder;
    std::string saved;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

// Makes a path of the program's layout below its key and returns the id of its last key.
int64_t LayoutKey(Sql& sql, const std::string& base, const std::string& sub)
{
    int64_t id = 1;
    std::string path = base + (sub.empty() ? "" : "\\" + sub);
    size_t start = 0;
    while (start < path.size() && id > 0) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            id = sql.Key(id, path.substr(start, end - start));
        start = end + 1;
    }
    return id;
}

struct Key
{
    int64_t id;
    std::string path; // as made; a key moved later keeps its old path here
};

// What the input made that the program would read.
struct Filled
{
    struct Value
    {
        std::string path; // of its key
        std::string name;
        uint8_t read; // which typed read: every read meets every kind of value
    };
    std::vector<Value> values;
    bool legacy = false;
};

Filled Fill(Sql& sql, Input& in, const std::string& identity)
{
    Filled filled;
    std::vector<Key> keys{{1, ""}};
    auto pick = [&](uint8_t b) -> const Key& { return keys[b % keys.size()]; };
    // Enough for a chain beyond the store's depth, not so much that an input takes long.
    int chainBudget = 600;
    // A short identity names keys all the same; the lookup gets it as it came.
    std::string padded = identity;
    padded.resize(kIdentity, ' ');
    const std::string ecuType = padded.substr(0, 8), ecuVersion = padded.substr(8, 5);
    for (int steps = 0; in.More() && steps < 64; ++steps) {
        switch (in.Byte() % 6) {
        case 0: { // a key of the program's layout, or the installed definition's
            const uint8_t which = in.Byte();
            std::string sub = kKeys[which % std::size(kKeys)];
            if (which & 0x80)
                sub = std::string(RegLayout::Ecu) + "\\" + ecuType + "\\" + ecuVersion;
            const std::string base = (which & 0x40) ? LegacyBaseKey : BaseKey;
            filled.legacy = filled.legacy || (which & 0x40);
            const int64_t id = LayoutKey(sql, base, sub);
            if (id > 0)
                keys.push_back({id, base + (sub.empty() ? "" : "\\" + sub)});
            break;
        }
        case 1: { // a key of any name below any key
            const Key parent = pick(in.Byte());
            const std::string name = in.Text(in.Byte() % 12);
            const int64_t id = sql.Key(parent.id, name);
            if (id > 0)
                keys.push_back({id, parent.path + "\\" + name});
            break;
        }
        case 2: { // a chain, deeper than the store makes them if it likes
            Key key = pick(in.Byte());
            // Mostly short (1 to 4 keys): a long chain costs a query per key in every walk of
            // the tree (the fill, the save, the restore, the copy), and what changes with
            // length is only at the store's depth limit, which a chain marked long (top six
            // bits set) reaches, to 1024 keys.
            const uint16_t length = in.Word();
            const int depth =
                std::min<int>(1 + length % (length >= 0xFC00 ? 1024 : 4), chainBudget);
            chainBudget -= depth;
            const std::string name(1, static_cast<char>(in.Byte()));
            for (int i = 0; i < depth && key.id > 0; ++i) {
                key.id = sql.Key(key.id, name);
                key.path += "\\" + name;
            }
            if (key.id > 0)
                keys.push_back(std::move(key));
            break;
        }
        case 3:
        case 4: { // a value of any kind, size and name
            const Key& key = pick(in.Byte());
            const uint8_t n = in.Byte();
            const std::string name =
                n < 0xC0 ? std::string(kSettings[n % std::size(kSettings)].name) : in.Text(n % 12);
            const uint8_t kind = in.Byte();
            const int64_t stored = kind < 0xF0 ? 1 + kind % 4 : kind;
            const uint8_t size = in.Byte();
            sql.Value(key.id, name, stored, in.Text(size < 0xF0 ? size % 16 : size));
            // The bits of the kind byte its stored kind does not use.
            filled.values.push_back({key.path, name, uint8_t((kind >> 2) % 5)});
            break;
        }
        default: // a key moved below another, perhaps below itself: a loop
            sql.Parent(pick(in.Byte()).id, pick(in.Byte()).id);
            break;
        }
    }
    return filled;
}

// Every value the input made, through the typed read the input chose for it (each read costs
// as much as the others, and each meets every kind of value), then the installed-definition lookup
// (through the store kept open: a connection of its own, as the program's call opens, was a
// sixth of an input and reads the same store).
void ReadAsTheProgramDoes(RegFunc& reg, Registry& store, const Filled& filled,
                          const std::string& identity)
{
    for (const auto& [path, name, read] : filled.values) {
        // The reader's paths are below its base key, the root here.
        const std::string key = path.empty() ? path : path.substr(1);
        int number = 0;
        std::string text;
        bool flag = false;
        double real = 0;
        uint8_t block[RegLayout::LastPosSize] = {};
        switch (read) {
        case 0:
            reg.ReadWriteInteger(key, name, false, &number);
            break;
        case 1:
            reg.ReadWriteString(key, name, false, &text);
            break;
        case 2:
            reg.ReadWriteBool(key, name, false, &flag);
            break;
        case 3:
            reg.ReadWriteFloat(key, name, false, &real);
            break;
        default:
            reg.ReadWriteBinary(key, name, false, block, sizeof block);
            break;
        }
    }
    std::string fileName;
    const std::vector<uint8_t> header(identity.begin(), identity.end());
    FindInstalledDefinition(store, header, fileName);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = TheSetup();
    Sql& sql = setup.sql;
    sql.Begin();
    Input in({data, size});
    const std::string identity = in.Text(kIdentity);
    const Filled filled = Fill(sql, in, identity);
    sql.Commit();

    try {
        ReadAsTheProgramDoes(*setup.reader, *setup.registry, filled, identity);
    } catch (const RegistryError&) {
    } catch (const ERegistryException&) {
    }
    if (filled.legacy) {
        try {
            setup.reader->CopyTree(LegacyBaseKey, BaseKey);
        } catch (const ERegistryException&) {
        }
    }
    // What saves restores. The file of the last save stays: a save replaces a file as the
    // program's does (a new file costs reading the process's file mask each time).
    struct stat before;
    const bool hadFile = stat(setup.saved.c_str(), &before) == 0;
    bool saved = false;
    try {
        setup.registry->SaveTree(BaseKey, setup.saved);
        saved = true;
    } catch (const RegistryError&) {
    }
    if (saved) {
        try {
            setup.registry->RestoreTree(BaseKey, setup.saved);
        } catch (const RegistryError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            Check(false, "a saved tree does not restore");
        }
    } else {
        // A refused save leaves the file of the last one as it was: a save replaces the file
        // with a new one, so a changed file is a file of its own.
        struct stat after;
        const bool hasFile = stat(setup.saved.c_str(), &after) == 0;
        Check(hasFile == hadFile &&
                  (!hasFile || (after.st_ino == before.st_ino && after.st_size == before.st_size)),
              "a refused save changed the file");
    }
    return 0;
}
