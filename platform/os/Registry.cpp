#include "platform/os/Registry.h"

#include "platform/os/AtomicFile.h"
#include "platform/os/RegistryTreeFile.h"
#include "platform/os/WholeFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_map>

namespace qyr::os {

// ---------------------------------------------------------------------------------------
// Values

RegistryValue RegistryValue::Text(std::string_view text)
{
    return {RegistryKind::Text, std::vector<uint8_t>(text.begin(), text.end())};
}

RegistryValue RegistryValue::ExpandText(std::string_view text)
{
    return {RegistryKind::ExpandText, std::vector<uint8_t>(text.begin(), text.end())};
}

RegistryValue RegistryValue::Integer(int32_t number)
{
    auto u = static_cast<uint32_t>(number);
    return {RegistryKind::Integer,
            {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)}};
}

RegistryValue RegistryValue::Binary(const void* bytes, size_t size)
{
    auto* p = static_cast<const uint8_t*>(bytes);
    return {RegistryKind::Binary, std::vector<uint8_t>(p, p + size)};
}

std::string RegistryValue::AsText() const
{
    return std::string(data.begin(), data.end());
}

int32_t RegistryValue::AsInteger() const
{
    if (kind != RegistryKind::Integer || data.size() != 4)
        return 0;
    return static_cast<int32_t>(uint32_t(data[0]) | uint32_t(data[1]) << 8 |
                                uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
}

// ---------------------------------------------------------------------------------------
// SQLite plumbing

namespace {

constexpr int32_t kApplicationId = 0x51595252; // "QYRR": tells our store from other files
constexpr int kSchemaVersion = 1;
constexpr int64_t kRootId = 1;
constexpr char kMemoryPrefix[] = "memory:";
// Long enough to wait out the other program's longest write (a tree restore).
constexpr int kBusyTimeoutMs = 10000;

constexpr const char* kSchema = R"(
CREATE TABLE keys(
    id INTEGER PRIMARY KEY,
    parent INTEGER,
    name TEXT NOT NULL COLLATE NOCASE,
    UNIQUE(parent, name));
CREATE TABLE vals(
    key INTEGER NOT NULL,
    name TEXT NOT NULL COLLATE NOCASE,
    kind INTEGER NOT NULL CHECK(kind BETWEEN 1 AND 4),
    data BLOB NOT NULL CHECK(kind <> 4 OR length(data) = 4),
    PRIMARY KEY(key, name)) WITHOUT ROWID;
INSERT INTO keys(id, parent, name) VALUES(1, NULL, '');
)";

bool IsDamage(int code)
{
    int primary = code & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::string UnwritableText(const std::string& path, const std::string& reason)
{
    return "The settings store " + path + " cannot be written: " + reason;
}

// Failures of the file rather than of its content: a read-only file or folder, a side file
// that cannot be made, a full disk.
bool IsUnwritable(int code)
{
    switch (code & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_FULL:
    case SQLITE_IOERR:
        return true;
    default:
        return false;
    }
}

} // namespace

struct RegistryDb
{
    sqlite3* handle = nullptr;
    std::string path;
    // Prepared statements by their text, one kept per text: a tree's walk and restore run
    // the same few statements once per key, and preparing costs more than running them.
    // Looked up by the text without making a string of it and marked in use rather than
    // taken out and put back, so running a kept statement allocates nothing: every read
    // of a value runs four or five of them.
    struct Kept
    {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    struct TextHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const
        {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, Kept, TextHash, std::equal_to<>> kept;

    // Open read sessions (Registry::ReadSession). Their reads share one read transaction, begun
    // by the first of them, and the keys found in it by parent and folded name (-1: absent),
    // which stay as they are while it lasts. A change ends both.
    int sessions = 0;
    bool sharedRead = false;
    std::unordered_map<std::string, int64_t> sessionKeys;

    void EndSharedRead()
    {
        if (!sharedRead)
            return;
        sharedRead = false;
        sessionKeys.clear();
        Exec("COMMIT", "cannot read");
    }

    ~RegistryDb()
    {
        for (auto& [sql, statement] : kept)
            sqlite3_finalize(statement.stmt);
        sqlite3_close_v2(handle);
    }

    [[noreturn]] void Fail(const std::string& what, int code) const
    {
        std::string reason = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
        if (IsDamage(code))
            throw RegistryError("Settings store " + path + " is damaged or not a settings store (" +
                                reason + "); it was left as it is");
        if (IsUnwritable(code)) {
            // The system's reason says more than SQLite's ("unable to open database file").
            const int system = handle ? sqlite3_system_errno(handle) : 0;
            throw RegistryError(UnwritableText(path, system ? std::strerror(system) : reason));
        }
        throw RegistryError("Settings store " + path + ": " + what + ": " + reason);
    }

    void Exec(const char* sql, const char* what)
    {
        int rc = sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            Fail(what, rc);
    }

    // Switching to WAL needs the file to itself for a moment and reports a busy file at
    // once instead of waiting, so wait here while the other program holds it.
    void SwitchToWal()
    {
        for (int waited = 0;; waited += 5) {
            int rc = sqlite3_exec(handle, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK)
                return;
            if ((rc & 0xFF) != SQLITE_BUSY || waited >= kBusyTimeoutMs)
                Fail("cannot set up", rc);
            usleep(5000);
        }
    }
};

namespace {

using Db = RegistryDb;

class Statement
{
public:
    Statement(Db& db, const char* sql) : db_(db)
    {
        const auto it = db.kept.find(std::string_view(sql));
        if (it != db.kept.end() && !it->second.inUse) {
            kept_ = &it->second;
            kept_->inUse = true;
            stmt_ = kept_->stmt;
            return;
        }
        int rc = sqlite3_prepare_v2(db.handle, sql, -1, &stmt_, nullptr);
        if (rc != SQLITE_OK)
            db_.Fail("cannot prepare a query", rc);
        // The first of a text is kept; a second one in use at the same time goes at the end.
        if (it == db.kept.end()) {
            kept_ = &db.kept.emplace(sql, Db::Kept{stmt_, true}).first->second;
        }
    }
    ~Statement()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        if (kept_)
            kept_->inUse = false;
        else
            sqlite3_finalize(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, int64_t number)
    {
        Check(sqlite3_bind_int64(stmt_, index, number));
        return *this;
    }
    Statement& Bind(int index, std::string_view text)
    {
        Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int index, const std::vector<uint8_t>& bytes)
    {
        // A null pointer would store NULL instead of an empty value.
        static const uint8_t empty = 0;
        Check(sqlite3_bind_blob(stmt_, index, bytes.empty() ? &empty : bytes.data(),
                                static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }

    // True while there is a row to read.
    bool Step()
    {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            db_.Fail("cannot read or write", rc);
        return false;
    }
    void Run()
    {
        while (Step()) {
        }
    }
    // One step, its result code as it came, for statements that return no rows.
    int Execute() { return sqlite3_step(stmt_); }
    void Reset()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
    bool IsNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string Text(int column)
    {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }
    std::vector<uint8_t> Blob(int column)
    {
        auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
        return p ? std::vector<uint8_t>(p, p + sqlite3_column_bytes(stmt_, column))
                 : std::vector<uint8_t>();
    }

private:
    void Check(int rc)
    {
        if (rc != SQLITE_OK)
            db_.Fail("cannot bind a query", rc);
    }

    Db& db_;
    Db::Kept* kept_ = nullptr; // the kept statement this one runs, if it is one
    sqlite3_stmt* stmt_ = nullptr;
};

// A write takes the write lock at once (waiting for the other program's write to end), so
// two writers never both read and then fail to upgrade; a read sees one state throughout.
class Transaction
{
public:
    Transaction(Db& db, bool write) : db_(db)
    {
        if (!write && db.sessions > 0) {
            // A read of a session: the session's read, begun by its first.
            if (!db.sharedRead) {
                Run("BEGIN", "cannot read");
                db.sharedRead = true;
            }
            return;
        }
        // A change ends the sessions' read, so that the reads after it see it.
        db.EndSharedRead();
        Run(write ? "BEGIN IMMEDIATE" : "BEGIN", write ? "cannot write" : "cannot read");
        open_ = true;
    }
    ~Transaction()
    {
        if (!open_)
            return;
        try {
            Statement rollback(db_, "ROLLBACK");
            rollback.Execute();
        } catch (const RegistryError&) {
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit()
    {
        if (!open_)
            return;
        Run("COMMIT", "cannot write");
        open_ = false;
    }

private:
    // Prepared once and kept like any query: every read and write of the store begins and
    // ends a transaction, and preparing the text each time cost more than the read itself.
    void Run(const char* sql, const char* what)
    {
        Statement statement(db_, sql);
        const int rc = statement.Execute();
        if (rc != SQLITE_DONE)
            db_.Fail(what, rc);
    }

    Db& db_;
    bool open_ = false;
};

int64_t QueryInt(Db& db, const char* sql)
{
    Statement query(db, sql);
    return query.Step() ? query.Int(0) : 0;
}

// ---------------------------------------------------------------------------------------
// Keys

using KeyPath = std::vector<std::string_view>;

void CheckName(std::string_view name)
{
    if (name.find('\0') != std::string_view::npos)
        throw RegistryError("A registry name may not hold a NUL character");
}

KeyPath SplitPath(std::string_view path)
{
    KeyPath parts;
    // One allocation: every read and write of a setting splits its path.
    parts.reserve(size_t(std::count(path.begin(), path.end(), '\\')) + 1);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
            CheckName(parts.back());
        }
        start = end + 1;
    }
    if (parts.size() > size_t(Registry::MaxDepth))
        throw RegistryError("Registry key nests deeper than " + std::to_string(Registry::MaxDepth) +
                            " keys: " + std::string(path));
    return parts;
}

std::optional<int64_t> FindChild(Db& db, int64_t parent, std::string_view name)
{
    // In a session's read the keys cannot change: each is looked up once.
    std::string folded;
    if (db.sharedRead) {
        folded = std::to_string(parent);
        folded += '\\';
        for (char c : name)
            folded += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        const auto known = db.sessionKeys.find(folded);
        if (known != db.sessionKeys.end()) {
            if (known->second < 0)
                return std::nullopt;
            return known->second;
        }
    }
    Statement query(db, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
    query.Bind(1, parent).Bind(2, name);
    std::optional<int64_t> id;
    if (query.Step())
        id = query.Int(0);
    if (db.sharedRead)
        db.sessionKeys.emplace(std::move(folded), id.value_or(-1));
    return id;
}

int64_t MakeChild(Db& db, int64_t parent, std::string_view name)
{
    if (auto id = FindChild(db, parent, name))
        return *id;
    Statement insert(db, "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
    insert.Bind(1, parent).Bind(2, name).Run();
    return sqlite3_last_insert_rowid(db.handle);
}

std::optional<int64_t> FindKey(Db& db, const KeyPath& path)
{
    int64_t id = kRootId;
    for (auto name : path) {
        auto child = FindChild(db, id, name);
        if (!child)
            return std::nullopt;
        id = *child;
    }
    return id;
}

int64_t MakeKey(Db& db, const KeyPath& path)
{
    int64_t id = kRootId;
    for (auto name : path)
        id = MakeChild(db, id, name);
    return id;
}

std::vector<std::string> Names(Db& db, const char* sql, int64_t key)
{
    Statement query(db, sql);
    query.Bind(1, key);
    std::vector<std::string> names;
    while (query.Step())
        names.push_back(query.Text(0));
    return names;
}

void PutValue(Db& db, int64_t key, std::string_view name, const RegistryValue& value)
{
    // A value already there keeps the case of its name.
    Statement upsert(db, "INSERT INTO vals(key, name, kind, data) VALUES(?1, ?2, ?3, ?4) "
                         "ON CONFLICT(key, name) DO UPDATE SET kind = excluded.kind, "
                         "data = excluded.data");
    upsert.Bind(1, key).Bind(2, name).Bind(3, int64_t(value.kind)).Bind(4, value.data).Run();
}

// Removes the values of key and every key below it; with withKey also key itself.
void DeleteBelow(Db& db, int64_t key, bool withKey)
{
    // UNION, not UNION ALL: keys of a crafted store that loop are visited once.
    Statement values(db, "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION "
                         "SELECT k.id FROM keys k JOIN tree ON k.parent = tree.id) "
                         "DELETE FROM vals WHERE key IN (SELECT id FROM tree)");
    values.Bind(1, key).Run();
    Statement keys(db, "WITH RECURSIVE tree(id) AS (SELECT id FROM keys WHERE parent = ?1 "
                       "UNION SELECT k.id FROM keys k JOIN tree ON k.parent = tree.id) "
                       "DELETE FROM keys WHERE id IN (SELECT id FROM tree) OR id = ?2");
    keys.Bind(1, key).Bind(2, withKey ? key : -1).Run();
}

// Reads the tree below a key in two queries, whatever its size: a crafted store may chain
// keys far deeper than the store makes them, or in a loop. Sub keys more than height below
// the key, where they would nest deeper than Registry::MaxDepth once copied or restored at
// the key's place, are refused with a RegistryError that starts with what. Saving, copying
// and restoring settings read whole trees, and a query per key cost more than the rest.
RegistryTree ReadTree(Db& db, int64_t key, std::string name, int height, const std::string& what)
{
    const auto tooDeep = [&] {
        return RegistryError(what + ": its keys nest deeper than " +
                             std::to_string(Registry::MaxDepth) + " keys from the root");
    };
    // Every key below, one level below the height at most: a key there means the tree is too
    // deep. The only loop a walk down from a key can meet leads back to the key itself (a key
    // has one parent), so the walk never steps onto it again and a loop is found below.
#define QYR_KEYS_BELOW                                                                             \
    "WITH RECURSIVE tree(id, depth) AS (SELECT ?1, 0 UNION ALL "                                   \
    "SELECT k.id, tree.depth + 1 FROM keys k JOIN tree ON k.parent = tree.id "                     \
    "WHERE tree.depth <= ?2 AND k.id <> ?1) "
    struct Row
    {
        int64_t id;
        int64_t parent;
        std::string name;
        int64_t depth;
    };
    std::vector<Row> rows;
    {
        Statement keys(db, QYR_KEYS_BELOW "SELECT k.id, k.parent, k.name, tree.depth FROM tree "
                                          "JOIN keys k ON k.id = tree.id WHERE tree.depth > 0 "
                                          "ORDER BY tree.depth, k.parent, k.name, k.id");
        keys.Bind(1, key).Bind(2, int64_t(height));
        while (keys.Step()) {
            rows.push_back({keys.Int(0), keys.Int(1), keys.Text(2), keys.Int(3)});
            if (rows.back().depth > height)
                throw tooDeep();
        }
    }
    // A key below its own tree: walking down never ends.
    {
        Statement parent(db, "SELECT parent FROM keys WHERE id = ?1");
        parent.Bind(1, key);
        if (parent.Step() && !parent.IsNull(0)) {
            const int64_t id = parent.Int(0);
            if (id == key || std::any_of(rows.begin(), rows.end(),
                                         [id](const Row& row) { return row.id == id; }))
                throw tooDeep();
        }
    }

    RegistryTree tree;
    tree.name = std::move(name);
    std::unordered_map<int64_t, RegistryTree*> nodes{{key, &tree}};
    nodes.reserve(rows.size() + 1);
    // The rows of one parent come together, in name order: its sub keys are sized once, so
    // the pointers to them stay valid.
    for (size_t first = 0; first < rows.size();) {
        size_t end = first + 1;
        while (end < rows.size() && rows[end].parent == rows[first].parent)
            ++end;
        RegistryTree* node = nodes.at(rows[first].parent);
        node->subKeys.resize(end - first);
        for (size_t i = first; i < end; ++i) {
            RegistryTree& sub = node->subKeys[i - first];
            sub.name = std::move(rows[i].name);
            nodes.emplace(rows[i].id, &sub);
        }
        first = end;
    }

    Statement values(db, QYR_KEYS_BELOW "SELECT v.key, v.name, v.kind, v.data FROM tree "
                                        "JOIN vals v ON v.key = tree.id ORDER BY v.key, v.name");
#undef QYR_KEYS_BELOW
    values.Bind(1, key).Bind(2, int64_t(height));
    while (values.Step()) {
        RegistryValue value{static_cast<RegistryKind>(values.Int(2)), values.Blob(3)};
        nodes.at(values.Int(0))->values.emplace_back(values.Text(1), std::move(value));
    }
    return tree;
}

int Height(const RegistryTree& tree)
{
    int height = 0;
    for (const auto& sub : tree.subKeys)
        height = std::max(height, 1 + Height(sub));
    return height;
}

void WriteTree(Db& db, int64_t key, const RegistryTree& tree,
               const std::function<bool(RegistryKind)>& copies)
{
    for (const auto& [name, value] : tree.values) {
        if (!copies || copies(value.kind))
            PutValue(db, key, name, value);
    }
    for (const auto& sub : tree.subKeys)
        WriteTree(db, MakeChild(db, key, sub.name), sub, copies);
}

void CheckFits(const KeyPath& target, const RegistryTree& tree)
{
    if (target.size() + size_t(Height(tree)) > size_t(Registry::MaxDepth))
        throw RegistryError("The copied keys would nest deeper than " +
                            std::to_string(Registry::MaxDepth) + " keys");
}

// The full check reads every page, which costs more than the rest of an open; the programs
// open the store for nearly every setting, so a file is checked once per process until it
// changes on disk.
void CheckWhole(Db& db)
{
    static std::mutex mutex;
    static std::set<std::string> checked;
    struct stat st;
    if (stat(db.path.c_str(), &st) != 0)
        return; // the reads report it
    std::string identity = db.path + "|" + std::to_string(st.st_dev) + ":" +
                           std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                           std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec);
    {
        std::lock_guard lock(mutex);
        if (checked.count(identity))
            return;
    }
    Statement check(db, "PRAGMA quick_check");
    if (!check.Step() || check.Text(0) != "ok")
        throw RegistryError("Settings store " + db.path + " is damaged (" + check.Text(0) +
                            "); it was left as it is");
    std::lock_guard lock(mutex);
    checked.insert(identity);
}

// Makes the folders of the store private to the user, as the user's registry is. Gives the
// first folder that could not be made, with the system's reason (0 when all are there).
struct MadeFolders
{
    std::string failed;
    int error = 0;
};

MadeFolders MakeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return {folder, errno};
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// Whose store it is

// The store decides what the programs do for the user (the log program starts an export's
// program on an approval kept there), so it is used only where nobody but the user, or root,
// can have changed it: ssh's rule for its own files. Side files are SQLite's, beside the store.
constexpr const char* kSideFiles[] = {"-wal", "-shm", "-journal"};

// Why a store must not be used: what was found, or (unchecked) what could not be checked.
struct Why
{
    Why() = default;
    Why(std::string found, bool notChecked = false, std::optional<uint32_t> foundOwner = {})
        : text(std::move(found)), unchecked(notChecked), owner(foundOwner)
    {}

    std::string text;
    bool unchecked = false;
    // The user another's store or folder was found to be, when that was the finding.
    std::optional<uint32_t> owner;
    // Every finding names the chmod that mends it.
    bool mend = false;

    bool empty() const { return text.empty(); }
};

// Every finding of first and then, named too, every one of then: each mend a user has to make
// is said at once, not one refusal at a time.
Why Both(Why first, const Why& then)
{
    if (first.empty())
        return then;
    if (then.empty())
        return first;
    first.text += "; " + then.text;
    // What could not be checked is said as such only where nothing was found for certain.
    first.unchecked = first.unchecked && then.unchecked;
    if (!first.owner)
        first.owner = then.owner;
    first.mend = first.mend && then.mend;
    return first;
}

Why Unchecked(std::string text)
{
    return {std::move(text), true};
}

std::string ModeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string RealPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string text = resolved ? resolved : "";
    std::free(resolved);
    return text;
}

// The user's home folder, resolved, where the default store lives; "" when there is none.
std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return RealPath(home);
    const passwd* user = getpwuid(getuid());
    return user && user->pw_dir && *user->pw_dir == '/' ? RealPath(user->pw_dir) : std::string();
}

// Whether folder (resolved) is the home folder or below it: the user's own to mend.
bool InsideHome(const std::string& folder, const std::string& home)
{
    return !home.empty() && home != "/" && (folder == home || folder.rfind(home + "/", 0) == 0);
}

// The id that id of this process's user namespace is outside it (map: its uid_map or gid_map);
// nothing when the namespace does not map it. A container's namespace maps only its own ids,
// and maybe to others (under `unshare -U -r` the user is root inside); a file of anyone else's
// shows as the overflow id, an ACL entry of theirs as -1, and neither names anyone there.
std::optional<uint64_t> IdOutside(uint32_t id, const char* map)
{
    if (id == uint32_t(-1))
        return std::nullopt;
    std::ifstream in(map);
    uint64_t inner = 0, outer = 0, count = 0;
    bool read = false;
    while (in >> inner >> outer >> count) {
        read = true;
        if (id >= inner && id - inner < count)
            return outer + (id - inner);
    }
    // Without the map (no /proc) the id is taken as it shows.
    if (!read)
        return id;
    return std::nullopt;
}

// "user 1000"; in a container that shows another id for it, which one it is outside, so that
// "user 0" is not taken for root.
std::string UserText(uint32_t id)
{
    const auto outside = IdOutside(id, "/proc/self/uid_map");
    if (!outside)
        return "a user outside the container";
    const std::string text = "user " + std::to_string(id);
    return *outside == id ? text
                          : text + " (user " + std::to_string(*outside) + " outside the container)";
}

// "group 100", or "its group 100" for a file's own (whose); in a container that shows another
// id for it, which group it is outside, so that "group 0" is not taken for root's.
std::string GroupText(uint32_t id, const char* whose = "")
{
    const auto outside = IdOutside(id, "/proc/self/gid_map");
    if (!outside)
        return *whose ? std::string(whose) + "group, from outside the container"
                      : "a group outside the container";
    const std::string text = std::string(whose) + "group " + std::to_string(id);
    return *outside == id
               ? text
               : text + " (group " + std::to_string(*outside) + " outside the container)";
}

// The user's own home as the user database names it; "" when there is none.
std::string AccountHome(uid_t uid)
{
    const passwd* user = getpwuid(uid);
    return user && user->pw_dir && *user->pw_dir == '/' ? RealPath(user->pw_dir) : std::string();
}

std::string RefusedText(const std::string& path, const Why& why)
{
    const std::string start = "The settings store " + path + " is refused: " + why.text;
    if (why.unchecked)
        return start + ". Whether another user could change what it holds cannot be known, so it "
                       "was neither read nor written; set QYR_REGISTRY to a store in folders "
                       "where it can be checked";
    const std::string me = UserText(geteuid());
    const std::string reason = start + ". Another user could change what it holds, so it was "
                                       "neither read nor written; ";
    if (!why.owner || geteuid() != 0)
        return reason + "it must belong to the user the program runs as (" + me +
               ") and be writable by that user alone, in folders only that user or root can "
               "write";
    // Root with another user's home (sudo -E, su without -) meets that user's store: giving it
    // to root would take it from its user.
    const std::string other = UserText(*why.owner);
    const std::string home = HomeFolder();
    std::string text = reason + "it is the store of " + other + ", and the program runs as root";
    if (const char* sudoUser = std::getenv("SUDO_USER"); sudoUser && *sudoUser)
        text += ": sudo -E keeps the caller's home (HOME=" + home + "), and with it " + sudoUser +
                "'s store";
    else if (!home.empty() && home != AccountHome(0))
        text += " with another user's home (HOME=" + home + ")";
    return text + ". Leave its owner as it is and start the program as " + other +
           ", without sudo, or set QYR_REGISTRY to a store of root's own";
}

// How far the user database can tell whether others than a file's owner are in a group.
enum class Others
{
    No,
    Yes,
    Unknown, // the list of users cannot be read to its end
};

// Whether a user other than owner logs in with the group.
Others OthersLogInWith(gid_t gid, uid_t owner)
{
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* user = nullptr;
    Others others = Others::No;
    setpwent();
    for (;;) {
        const int error = getpwent_r(&entry, buffer.data(), buffer.size(), &user);
        if (error == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == ENOENT)
            break;
        // Nobody can say that no one else logs in with it from a list read in part.
        if (error != 0 || !user) {
            others = Others::Unknown;
            break;
        }
        if (user->pw_gid == gid && user->pw_uid != owner) {
            others = Others::Yes;
            break;
        }
    }
    endpwent();
    return others;
}

// Whether others than owner may write through the group: the owner's private group (as a umask
// of 002 with private groups gives every folder such a user makes) counts as the owner, as it
// does for ssh. That is the owner's own group, listing no one else, that no one else logs in
// with, as the user database this process sees tells it. That database may leave someone out
// (a container's own /etc, a source that cannot be listed such as LDAP without enumeration, a
// user namespace that shows the user's group as root's), so it is asked only about folders
// above the store's.
Others GroupOthers(gid_t gid, uid_t owner)
{
    const passwd* user = getpwuid(owner);
    if (!user || user->pw_gid != gid)
        return Others::Yes;
    const std::string ownerName = user->pw_name;
    const group* members = getgrgid(gid);
    if (!members)
        return Others::Yes;
    for (char** member = members->gr_mem; member && *member; ++member) {
        if (ownerName != *member)
            return Others::Yes;
    }
    return OthersLogInWith(gid, owner);
}

// Where group write is refused outright: the programs make the store 0600 and its folder 0700,
// and SQLite gives the side files the store's mode, so a group that may write any of them was
// given that by hand. A folder further up may be the owner's private group's.
enum class GroupRule
{
    Refused,
    OwnersPrivateGroupAllowed,
};

constexpr const char* kUsersUnlisted = "the list of users cannot be read to its end";

// Who else a POSIX access ACL lets write, as "its ACL lets user 1001 write": nothing without
// an ACL (the mode bits say it all), "" for nobody, unchecked where that cannot be told. With an
// ACL the mode's group bits show only its mask, and its group or a named user or group may
// write through it.
std::optional<Why> AclWriters(const std::string& path, const struct stat& st, bool follow,
                              GroupRule rule)
{
    constexpr const char* kName = "system.posix_acl_access";
    std::vector<uint8_t> value(4 + 8 * 32);
    for (int tries = 0;; ++tries) {
        const ssize_t size = follow ? getxattr(path.c_str(), kName, value.data(), value.size())
                                    : lgetxattr(path.c_str(), kName, value.data(), value.size());
        if (size >= 0) {
            value.resize(size_t(size));
            break;
        }
        const int error = errno;
        if (error == ENODATA || error == ENOTSUP || error == ENOSYS)
            return std::nullopt;
        // Gone since it was looked at: SQLite removes its side files as the last connection
        // to the store closes, and nothing is left to write through.
        if (error == ENOENT)
            return std::nullopt;
        // A file system that will not answer (EPERM, EIO) says nothing about who may write.
        if (error != ERANGE || tries == 3)
            return Unchecked("its ACL cannot be read (" + std::string(std::strerror(error)) + ")");
        // It grew since: ask its size.
        const ssize_t needed = follow ? getxattr(path.c_str(), kName, nullptr, 0)
                                      : lgetxattr(path.c_str(), kName, nullptr, 0);
        value.resize(needed > 0 ? size_t(needed) : value.size() * 2);
    }
    // Little-endian: a version, then entries of a tag, permissions and an id.
    auto u16 = [&](size_t at) { return unsigned(value[at] | value[at + 1] << 8); };
    auto u32 = [&](size_t at) {
        return uint32_t(value[at]) | uint32_t(value[at + 1]) << 8 | uint32_t(value[at + 2]) << 16 |
               uint32_t(value[at + 3]) << 24;
    };
    if (value.size() < 4 || (value.size() - 4) % 8 != 0 || u32(0) != 2)
        return Unchecked("its ACL cannot be read (it is not in a form known here)");
    enum : unsigned
    {
        kUser = 0x02,
        kGroupObj = 0x04,
        kGroup = 0x08,
        kMask = 0x10,
        kOther = 0x20
    };
    constexpr unsigned kWrite = 2;
    unsigned mask = 7;
    for (size_t at = 4; at < value.size(); at += 8) {
        if (u16(at) == kMask)
            mask = u16(at + 2);
    }
    // The group's answer, or why it cannot be given.
    const auto groupWrites = [&](gid_t gid, const std::string& who) -> std::optional<Why> {
        if (rule == GroupRule::Refused)
            return Why{"its ACL lets " + who + " write"};
        switch (GroupOthers(gid, st.st_uid)) {
        case Others::No:
            return std::nullopt;
        case Others::Yes:
            return Why{"its ACL lets " + who + " write"};
        case Others::Unknown:
            break;
        }
        return Unchecked("its ACL lets " + who + " write, and " + kUsersUnlisted +
                         " to tell whether that group is its owner's alone");
    };
    for (size_t at = 4; at < value.size(); at += 8) {
        const unsigned tag = u16(at);
        const uint32_t id = u32(at + 4);
        const bool writes = (u16(at + 2) & (tag == kOther ? 7 : mask) & kWrite) != 0;
        if (!writes)
            continue;
        if (tag == kUser && id != st.st_uid)
            return Why{"its ACL lets " + UserText(id) + " write"};
        if (tag == kGroupObj) {
            if (auto why = groupWrites(st.st_gid, GroupText(st.st_gid, "its ")))
                return why;
        }
        if (tag == kGroup) {
            if (auto why = groupWrites(id, GroupText(id)))
                return why;
        }
        if (tag == kOther)
            return Why{"its ACL lets everyone write"};
    }
    return Why{};
}

// Why others than its owner may write path, named what ("it", "its folder /x"), or cannot be
// known not to; nothing when nobody may. Where the user may mend it (mendable) the change that
// does is named.
Why OthersWrite(const std::string& path, const std::string& what, const struct stat& st,
                bool follow, GroupRule rule, bool mendable)
{
    const std::string mode = "(mode " + ModeText(st.st_mode) + ")";
    const std::string found = "others than its owner may write " + what + " ";
    const std::string mend =
        mendable ? "; only its owner may write it: chmod " +
                       std::string((st.st_mode & S_IWOTH) != 0 ? "go-w " : "g-w ") + path
                 : std::string();
    const auto mended = [&](std::string text) {
        Why why{std::move(text)};
        why.mend = mendable;
        return why;
    };
    if ((st.st_mode & S_IWOTH) != 0)
        return mended(found + mode + mend);
    if (const auto acl = AclWriters(path, st, follow, rule)) {
        if (acl->empty())
            return {};
        if (acl->unchecked)
            return Unchecked("whether others than its owner may write " + what +
                             " cannot be checked: " + acl->text);
        return mended(found + "(" + acl->text + ")" + mend);
    }
    if ((st.st_mode & S_IWGRP) == 0)
        return {};
    if (rule == GroupRule::Refused)
        return mended(found + mode + mend);
    switch (GroupOthers(st.st_gid, st.st_uid)) {
    case Others::No:
        return {};
    case Others::Yes:
        return mended(found + mode + mend);
    case Others::Unknown:
        break;
    }
    return Unchecked("whether others than its owner may write " + what + " " + mode + " through " +
                     GroupText(st.st_gid, "its ") + " cannot be checked: " + kUsersUnlisted);
}

// The store's file with every symbolic link on its way followed, as SQLite follows them (its
// side files go beside the target); the checks and the open then meet the same file. Empty
// with errno set when its folder cannot be found.
std::string ResolvedPath(const std::string& path)
{
    if (std::string file = RealPath(path); !file.empty())
        return file;
    const std::string folder = RealPath(FolderOf(path));
    if (folder.empty())
        return {};
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return (folder == "/" ? folder : folder + "/") + name;
}

// Why folder (resolved) and those above it let others change what is in them, or nothing. The
// store's own folder (own) must be closed to others, its group too: whoever may make entries
// there can put a log beside the store that SQLite replays into it, sticky bit or not. A folder
// further up may be a sticky one such as /tmp, where nobody moves an entry of another's. The
// walk ends at the user's home folder, as ssh's does: above it the folders are the system's,
// and in a rootless container they belong to an owner the container does not know.
Why FoldersRefusal(std::string folder, bool own)
{
    const std::string home = HomeFolder();
    // Findings a chmod mends are gathered up the walk, so that one refusal names them all; the
    // first one that none mends ends it.
    Why found;
    for (;; own = false) {
        struct stat st;
        if (stat(folder.c_str(), &st) != 0)
            return Both(std::move(found), {"its folder " + folder + " cannot be examined (" +
                                           std::strerror(errno) + ")"});
        if (st.st_uid != geteuid() && st.st_uid != 0)
            return Both(
                std::move(found),
                {"its folder " + folder + " belongs to " + UserText(st.st_uid), false, st.st_uid});
        if (own || (st.st_mode & S_ISVTX) == 0) {
            const GroupRule rule = own ? GroupRule::Refused : GroupRule::OwnersPrivateGroupAllowed;
            // Above the store's own folder the user mends only the folders of the home, which
            // are the user's; the system's are the administrator's.
            const bool mendable = own || (st.st_uid == geteuid() && InsideHome(folder, home));
            if (Why why = OthersWrite(folder, "its folder " + folder, st, true, rule, mendable);
                !why.empty()) {
                const bool mended = why.mend;
                found = Both(std::move(found), why);
                if (!mended)
                    return found;
            }
        }
        if (folder == "/" || folder == home)
            return found;
        folder = FolderOf(folder);
    }
}

// Why the folders the store needs must not be made: the nearest one that is there lets others
// change what is made in it. Nothing when nothing is to be made.
Why MissingFoldersRefusal(const std::string& path)
{
    std::string folder = FolderOf(path);
    struct stat st;
    while (stat(folder.c_str(), &st) != 0 && errno == ENOENT && FolderOf(folder) != folder)
        folder = FolderOf(folder);
    if (folder == FolderOf(path))
        return {};
    // What cannot be resolved cannot be made either; the open reports it.
    const std::string real = ResolvedPath(folder);
    return real.empty() ? Why{} : FoldersRefusal(real, false);
}

// Why the file (resolved) or its side files may have been changed by another user, every
// finding, or nothing; the store itself is named self ("it", or "the store itself" after its
// folder's findings). What is missing or not a file is left to the open to report.
Why FileRefusal(const std::string& file, const std::string& self = "it")
{
    Why found;
    for (const char* suffix : {"", kSideFiles[0], kSideFiles[1], kSideFiles[2]}) {
        const std::string path = file + suffix;
        const std::string what = *suffix ? "its side file " + path : self;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue;
            return Both(std::move(found),
                        {what + " cannot be examined (" + std::strerror(errno) + ")"});
        }
        if (S_ISLNK(st.st_mode))
            return Both(std::move(found), {what + " is a symbolic link"});
        if (st.st_uid != geteuid())
            found = Both(std::move(found), {what + " belongs to " + UserText(st.st_uid) +
                                                ", not to " + UserText(geteuid()),
                                            false, st.st_uid});
        else
            found = Both(std::move(found), OthersWrite(path, *suffix ? path : self, st, false,
                                                       GroupRule::Refused, true));
    }
    return found;
}

// Why the store (resolved) is refused for its own folder or the folders above it, and then for
// itself and its side files: an old set-up made under a umask of 002 gets every chmod it needs
// in one refusal, not the folder's first and the store's at the next start.
Why StoreRefusal(const std::string& file)
{
    const Why folders = FoldersRefusal(FolderOf(file), true);
    if (folders.empty())
        return FileRefusal(file);
    return folders.mend ? Both(folders, FileRefusal(file, "the store itself")) : folders;
}

// ---------------------------------------------------------------------------------------
// Whether the user can write it

// Why the user cannot write path, named what in the text ("it", "its folder /x"), and what
// would mend it.
std::string Mend(const std::string& what, const std::string& path, int error, bool folder)
{
    if (error == EROFS)
        return what + " is on a read-only file system; mount that file system for writing, or "
                      "set QYR_REGISTRY to a store on one that can be written";
    struct stat st;
    if ((error != EACCES && error != EPERM) || stat(path.c_str(), &st) != 0)
        return what + ": " + std::strerror(error);
    const std::string user = std::to_string(geteuid());
    const std::string text = what + " (mode " + ModeText(st.st_mode) + ") " +
                             (folder ? "does not let user " + user + " make files in it"
                                     : "is not open to user " + user + " for reading and writing") +
                             " (" + std::strerror(error) + "); ";
    if (st.st_uid != geteuid())
        return text + "set QYR_REGISTRY to a store in a folder of that user's";
    return text + (folder ? "let its owner make files in it: chmod u+rwx " + path
                          : "let its owner read and write it: chmod u+rw " + path);
}

// Why the user cannot write the store (resolved), its side files or its folder, where SQLite
// makes and removes them; "" when nothing stops it. SQLite would open such a store for reading
// alone and fail at the first write, making its side files with the store's own mode on the
// way: read-only ones, which keep the store read-only once the user mends the store's mode.
// makeError: why the store could not be made, when it was not there.
std::string WriteBlocker(const std::string& file, int makeError)
{
    const std::string folder = FolderOf(file);
    struct stat st;
    if (lstat(file.c_str(), &st) != 0)
        return Mend("its folder " + folder, folder, makeError ? makeError : errno, true);
    if (faccessat(AT_FDCWD, file.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
        return Mend("it", file, errno, false);
    for (const char* suffix : kSideFiles) {
        const std::string side = file + suffix;
        if (lstat(side.c_str(), &st) == 0 &&
            faccessat(AT_FDCWD, side.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
            return Mend("its side file " + side, side, errno, false);
    }
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return Mend("its folder " + folder, folder, errno, true);
    return {};
}

// How SQLite is to read a store (resolved) the user may not write, as the query of its URI,
// making nothing beside it. Without a log the file is read alone, as a file nobody changes; a
// log with changes in it is read through the index beside it, which must be there: SQLite
// would make one. A change left half made is refused: only a writer can undo it.
std::string ReadAloneQuery(const std::string& path, const std::string& file)
{
    const auto holds = [](const std::string& side) {
        struct stat st;
        return lstat(side.c_str(), &st) == 0 && st.st_size > 0;
    };
    const std::string cannot =
        "The settings store " + path + " cannot be read without writing it: ";
    if (holds(file + "-journal"))
        throw RegistryError(cannot + "a change to it was left half made (" + file +
                            "-journal), which only a program that may write it can undo");
    if (!holds(file + "-wal"))
        return "immutable=1";
    struct stat st;
    if (lstat((file + "-shm").c_str(), &st) != 0)
        throw RegistryError(cannot + "its log " + file + "-wal holds changes, which are read " +
                            "through " + file + "-shm, and that is not there");
    return "mode=ro";
}

// A file's name as an SQLite URI with query, in which "?", "#" and "%" mean more.
std::string FileUri(const std::string& file, const std::string& query)
{
    std::string uri = "file:";
    for (char c : file) {
        if (c == '?' || c == '#' || c == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", unsigned(static_cast<unsigned char>(c)));
            uri += hex;
        } else {
            uri += c;
        }
    }
    return uri + "?" + query;
}

// The lock on the store's folder under which a store is made and set up. Where the file system
// keeps no such locks the store is made without one, as before: the worst is a start that takes
// the other's store in the making for an empty one, and says so.
class SetUpLock
{
public:
    explicit SetUpLock(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~SetUpLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SetUpLock(const SetUpLock&) = delete;
    SetUpLock& operator=(const SetUpLock&) = delete;

private:
    int fd_;
};

} // namespace

// ---------------------------------------------------------------------------------------
// The store

std::string Registry::DefaultPath()
{
    if (const char* path = std::getenv("QYR_REGISTRY"); path && *path)
        return path;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else {
        // A relative HOME would put the store below whatever folder the program started in:
        // it counts as unset, as it does for the walk over the folders.
        const char* home = std::getenv("HOME");
        if (!home || *home != '/') {
            const passwd* user = getpwuid(getuid());
            home = user && user->pw_dir ? user->pw_dir : "";
        }
        config = std::string(home) + "/.config";
    }
    return config + "/qyr/registry.db";
}

std::string Registry::Refusal(const std::string& path)
{
    if (path.rfind(kMemoryPrefix, 0) == 0)
        return {};
    Why why = MissingFoldersRefusal(path);
    // Folders still to be made are made private to the user.
    const std::string file = why.empty() ? ResolvedPath(path) : std::string();
    if (!file.empty())
        why = StoreRefusal(file);
    return why.empty() ? std::string() : RefusedText(path, why);
}

Registry::Registry(const std::string& path, Use use)
    : path_(path), use_(use), db_(std::make_unique<RegistryDb>())
{
    db_->path = path;
    Open();
}

Registry::~Registry() = default;

void Registry::Open()
{
    const bool inMemory = path_.rfind(kMemoryPrefix, 0) == 0;
    bool foundEmpty = false;
    std::string file = path_;
    // How SQLite reads a store it may not write; "" when it may.
    std::string readAlone;
    // Held while a missing or empty store is made and set up.
    std::optional<SetUpLock> setUp;
    if (!inMemory) {
        // Nothing is made, read or written in folders others can change.
        if (Why why = MissingFoldersRefusal(path_); !why.empty())
            throw RegistryError(RefusedText(path_, why));
        const MadeFolders made = MakeFolders(path_);
        file = ResolvedPath(path_);
        if (file.empty()) {
            const int error = errno;
            throw RegistryError(UnwritableText(
                path_, made.error ? Mend("its folder " + made.failed +
                                             " cannot be made: " + FolderOf(made.failed),
                                         FolderOf(made.failed), made.error, true)
                                  : std::strerror(error)));
        }
        if (Why why = StoreRefusal(file); !why.empty())
            throw RegistryError(RefusedText(path_, why));
        // Another start may be making the store right now: its file is empty until it is set
        // up, and would be taken for one that lost its settings. Whoever makes or sets up a
        // store does it under the lock, so whoever finds one missing or empty waits for it.
        struct stat st;
        if (lstat(file.c_str(), &st) != 0 || st.st_size == 0)
            setUp.emplace(FolderOf(file));
        // The store holds the user's settings and ECU password: only the user may read it.
        // SQLite gives its side files the same permissions.
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const int makeError = fd < 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
        if (Why why = FileRefusal(file); !why.empty())
            throw RegistryError(RefusedText(path_, why));
        // A store file that was there but empty lost its settings (a truncation): set it
        // up anew, but say so.
        const bool isFile = fd < 0 && stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        foundEmpty = isFile && st.st_size == 0;
        // Before SQLite meets it: it would leave read-only side files, and say less. A command
        // that only reads may read a store that is there, making nothing beside it.
        if (std::string why = WriteBlocker(file, makeError); !why.empty()) {
            if (use_ != Use::Read || !isFile || st.st_size == 0 ||
                faccessat(AT_FDCWD, file.c_str(), R_OK, AT_EACCESS) != 0)
                throw RegistryError(UnwritableText(path_, why));
            readAlone = ReadAloneQuery(path_, file);
        }
    }

    // An in-memory store is a database of SQLite's memory file system, which every
    // connection of the process that names it shares. A file is opened where the checks
    // found it.
    const std::string name =
        inMemory            ? "file:/" + path_.substr(std::strlen(kMemoryPrefix)) + "?vfs=memdb"
        : readAlone.empty() ? file
                            : FileUri(file, readAlone);
    // One object is used by one thread at a time (its kept statements are not shared either),
    // so the connection takes no lock of its own around every call: every read of a setting
    // makes a dozen of them.
    const int access =
        readAlone.empty() ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    int rc = sqlite3_open_v2(name.c_str(), &db_->handle,
                             access | SQLITE_OPEN_NOMUTEX |
                                 (inMemory || !readAlone.empty() ? SQLITE_OPEN_URI : 0),
                             nullptr);
    if (rc != SQLITE_OK)
        db_->Fail("cannot open", rc);
    sqlite3_extended_result_codes(db_->handle, 1);
    sqlite3_busy_timeout(db_->handle, kBusyTimeoutMs);

    // Nothing is written before the file is known to be ours and sound.
    int64_t id = QueryInt(*db_, "PRAGMA application_id");
    if (id == 0 && readAlone.empty()) {
        // The other program may have set it up meanwhile: then it was not found empty.
        foundEmpty = Initialise(foundEmpty) && foundEmpty;
    } else if (id != kApplicationId) {
        throw RegistryError("Settings store " + path_ +
                            " is a database of another program; it was left as it is");
    } else {
        CheckWhole(*db_);
        if (QueryInt(*db_, "PRAGMA user_version") > kSchemaVersion)
            throw RegistryError("Settings store " + path_ +
                                " was made by a newer version of the programs");
    }
    // Readers never wait for a writer, and a commit survives the program's crash. A store in
    // memory has no file to log beside (SQLite keeps its journal in memory whatever is asked).
    if (!inMemory && readAlone.empty())
        db_->SwitchToWal();
    startedEmpty_ = foundEmpty;
    db_->Exec("PRAGMA synchronous = NORMAL", "cannot set up");
    // The walks over a tree keep the keys they met in a temporary table: in memory, not in
    // a temporary file per statement.
    db_->Exec("PRAGMA temp_store = MEMORY", "cannot set up");
    // The set-up of a new file is on disk already (it is made before the switch to the log).
    syncedChanges_ = sqlite3_total_changes64(db_->handle);
}

Registry::ReadSession::ReadSession(Registry& registry) : registry_(registry)
{
    ++registry_.db_->sessions;
}

Registry::ReadSession::~ReadSession()
{
    if (--registry_.db_->sessions > 0)
        return;
    try {
        registry_.db_->EndSharedRead();
    } catch (const RegistryError&) {
    }
}

void Registry::Sync()
{
    const int64_t changes = sqlite3_total_changes64(db_->handle);
    if (changes == syncedChanges_)
        return;
    // No checkpoint runs inside a read.
    db_->EndSharedRead();
    // A passive checkpoint neither waits for nor disturbs the other program's readers.
    int rc = sqlite3_wal_checkpoint_v2(db_->handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                       nullptr);
    if (rc != SQLITE_OK && (rc & 0xFF) != SQLITE_BUSY)
        db_->Fail("cannot write", rc);
    syncedChanges_ = changes;
}

void Registry::CheckWritable()
{
    if (sqlite3_db_readonly(db_->handle, "main") == 1) {
        const std::string file = ResolvedPath(path_);
        const std::string why = file.empty() ? std::string() : WriteBlocker(file, 0);
        throw RegistryError(
            UnwritableText(path_, why.empty() ? "it was opened for reading alone" : why));
    }
    // Taking the write lock makes every side file a write needs.
    db_->EndSharedRead();
    db_->Exec("BEGIN IMMEDIATE", "cannot write");
    db_->Exec("ROLLBACK", "cannot write");
}

bool Registry::Initialise(bool foundEmpty)
{
    // Made in rollback mode, so the file is never empty beside a WAL file: SQLite takes the
    // WAL of an empty database for a stale one and deletes it, with the other program's
    // first changes in it.
    Transaction tx(*db_, true);
    // The other program may have made the store since the first look.
    int64_t id = QueryInt(*db_, "PRAGMA application_id");
    if (id == kApplicationId) {
        tx.Commit();
        return false;
    }
    if (id != 0 || QueryInt(*db_, "SELECT count(*) FROM sqlite_schema") != 0)
        throw RegistryError("Settings store " + path_ +
                            " is a database of another program; it was left as it is");
    if (foundEmpty)
        std::fprintf(stderr, "settings store %s was empty; starting with default settings\n",
                     path_.c_str());
    db_->Exec(kSchema, "cannot set up");
    db_->Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str(),
              "cannot set up");
    db_->Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str(), "cannot set up");
    tx.Commit();
    return true;
}

bool Registry::OpenKey(std::string_view path, bool create)
{
    KeyPath parts = SplitPath(path);
    // Mostly the key is there (every read of a value opens its key to make it): a read
    // finds it without taking the write lock.
    {
        Transaction tx(*db_, false);
        const bool found = FindKey(*db_, parts).has_value();
        tx.Commit();
        if (found || !create)
            return found;
    }
    Transaction tx(*db_, true);
    // The other program may have made it meanwhile.
    if (!FindKey(*db_, parts))
        MakeKey(*db_, parts);
    tx.Commit();
    return true;
}

std::vector<std::string> Registry::SubKeyNames(std::string_view path)
{
    KeyPath parts = SplitPath(path);
    Transaction tx(*db_, false);
    auto key = FindKey(*db_, parts);
    if (!key)
        return {};
    return Names(*db_, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name", *key);
}

std::vector<std::string> Registry::ValueNames(std::string_view path)
{
    KeyPath parts = SplitPath(path);
    Transaction tx(*db_, false);
    auto key = FindKey(*db_, parts);
    if (!key)
        return {};
    return Names(*db_, "SELECT name FROM vals WHERE key = ?1 ORDER BY name", *key);
}

std::optional<RegistryValue> Registry::ReadValue(std::string_view path, std::string_view name)
{
    KeyPath parts = SplitPath(path);
    CheckName(name);
    Transaction tx(*db_, false);
    auto key = FindKey(*db_, parts);
    if (!key)
        return std::nullopt;
    Statement query(*db_, "SELECT kind, data FROM vals WHERE key = ?1 AND name = ?2");
    query.Bind(1, *key).Bind(2, name);
    if (!query.Step())
        return std::nullopt;
    return RegistryValue{static_cast<RegistryKind>(query.Int(0)), query.Blob(1)};
}

bool Registry::OpenKeyAndRead(std::string_view path, std::string_view name, bool create,
                              std::optional<RegistryValue>& value)
{
    KeyPath parts = SplitPath(path);
    CheckName(name);
    value.reset();
    {
        Transaction tx(*db_, false);
        if (auto key = FindKey(*db_, parts)) {
            {
                Statement query(*db_, "SELECT kind, data FROM vals WHERE key = ?1 AND name = ?2");
                query.Bind(1, *key).Bind(2, name);
                if (query.Step())
                    value = RegistryValue{static_cast<RegistryKind>(query.Int(0)), query.Blob(1)};
            }
            tx.Commit();
            return true;
        }
    }
    if (!create)
        return false;
    // An absent key has no value: only the key is made.
    Transaction tx(*db_, true);
    if (!FindKey(*db_, parts))
        MakeKey(*db_, parts);
    tx.Commit();
    return true;
}

void Registry::WriteValue(std::string_view path, std::string_view name, const RegistryValue& value)
{
    KeyPath parts = SplitPath(path);
    CheckName(name);
    Transaction tx(*db_, true);
    PutValue(*db_, MakeKey(*db_, parts), name, value);
    tx.Commit();
}

bool Registry::WriteNewValue(std::string_view path, std::string_view name,
                             const RegistryValue& value)
{
    KeyPath parts = SplitPath(path);
    CheckName(name);
    // The write lock is taken before the look: no other writer finds the name absent meanwhile.
    Transaction tx(*db_, true);
    const int64_t key = MakeKey(*db_, parts);
    {
        Statement query(*db_, "SELECT 1 FROM vals WHERE key = ?1 AND name = ?2");
        query.Bind(1, key).Bind(2, name);
        if (query.Step())
            return false;
    }
    PutValue(*db_, key, name, value);
    tx.Commit();
    return true;
}

bool Registry::DeleteValue(std::string_view path, std::string_view name)
{
    KeyPath parts = SplitPath(path);
    CheckName(name);
    Transaction tx(*db_, true);
    auto key = FindKey(*db_, parts);
    if (!key)
        return false;
    Statement erase(*db_, "DELETE FROM vals WHERE key = ?1 AND name = ?2");
    erase.Bind(1, *key).Bind(2, name).Run();
    bool deleted = sqlite3_changes(db_->handle) > 0;
    tx.Commit();
    return deleted;
}

bool Registry::DeleteKey(std::string_view path)
{
    KeyPath parts = SplitPath(path);
    if (parts.empty())
        throw RegistryError("The root of the registry cannot be deleted");
    Transaction tx(*db_, true);
    auto key = FindKey(*db_, parts);
    if (!key)
        return false;
    DeleteBelow(*db_, *key, true);
    tx.Commit();
    return true;
}

bool Registry::CopyTree(std::string_view source, std::string_view target,
                        const std::function<bool(RegistryKind)>& copies)
{
    KeyPath from = SplitPath(source);
    KeyPath to = SplitPath(target);
    Transaction tx(*db_, true);
    auto key = FindKey(*db_, from);
    if (!key)
        return false;
    RegistryTree tree = ReadTree(*db_, *key, "", MaxDepth - static_cast<int>(to.size()),
                                 "Cannot copy registry key " + std::string(source));
    CheckFits(to, tree);
    WriteTree(*db_, MakeKey(*db_, to), tree, copies);
    tx.Commit();
    return true;
}

void Registry::SaveTree(std::string_view path, const std::string& file)
{
    KeyPath parts = SplitPath(path);
    RegistryTree tree;
    {
        Transaction tx(*db_, false);
        auto key = FindKey(*db_, parts);
        if (!key)
            throw RegistryError("Cannot save registry key " + std::string(path) +
                                ": there is no such key");
        // Only what restores at the key's own place is saved.
        tree = ReadTree(*db_, *key, parts.empty() ? "" : std::string(parts.back()),
                        MaxDepth - static_cast<int>(parts.size()),
                        "Cannot save registry key " + std::string(path));
    }
    std::vector<uint8_t> bytes = EncodeRegistryTree(tree);
    // A crafted store may hold what a saved file cannot (a name with "\", an unknown kind):
    // never write a file that restoring would refuse.
    RegistryTree check;
    std::string error;
    if (!DecodeRegistryTree(bytes.data(), bytes.size(), check, error))
        throw RegistryError("Cannot save registry key " + std::string(path) + ": " + error);
    if (!AtomicWriteFile(file, bytes.data(), bytes.size(), &error))
        throw RegistryError("Cannot save the settings to " + file + ": " + error);
}

void Registry::RestoreTree(std::string_view path, const std::string& file)
{
    KeyPath parts = SplitPath(path);
    const FileBytes read = ReadWholeFile(file);
    if (!read.Ok())
        throw RegistryError("Cannot read the settings file " + file + ": " + read.Reason());
    const std::vector<uint8_t>& bytes = read.bytes;
    RegistryTree tree;
    std::string error;
    if (!DecodeRegistryTree(bytes.data(), bytes.size(), tree, error))
        throw RegistryError("Cannot restore the settings from " + file + ": " + error);
    CheckFits(parts, tree);

    Transaction tx(*db_, true);
    int64_t key = MakeKey(*db_, parts);
    DeleteBelow(*db_, key, false);
    WriteTree(*db_, key, tree, {});
    tx.Commit();
}

void Registry::WriteBatch(const std::vector<RegistryChange>& changes)
{
    Transaction tx(*db_, true);
    for (const auto& change : changes) {
        KeyPath parts = SplitPath(change.path);
        switch (change.action) {
        case RegistryChange::Action::MakeKey:
            MakeKey(*db_, parts);
            break;
        case RegistryChange::Action::DeleteKey:
            if (parts.empty())
                throw RegistryError("The root of the registry cannot be deleted");
            if (auto key = FindKey(*db_, parts))
                DeleteBelow(*db_, *key, true);
            break;
        case RegistryChange::Action::WriteValue:
            CheckName(change.name);
            PutValue(*db_, MakeKey(*db_, parts), change.name, change.value);
            break;
        case RegistryChange::Action::DeleteValue:
            CheckName(change.name);
            if (auto key = FindKey(*db_, parts)) {
                Statement erase(*db_, "DELETE FROM vals WHERE key = ?1 AND name = ?2");
                erase.Bind(1, *key).Bind(2, change.name).Run();
            }
            break;
        }
    }
    tx.Commit();
}

} // namespace qyr::os
