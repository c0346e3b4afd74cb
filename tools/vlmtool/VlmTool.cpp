// vlmtool: inspects and edits structured files through libvelmora.so, loaded by name as the
// programs load it. Commands run in order on one current session, for example
//   vlmtool open setup.stf dump
//   vlmtool new insert 5 2 item 5 0 value 1002 "first" root save out.stf
#include "os/DynamicLibrary.h"
#include "filelib/Lzrw1kh.h"
#include "filelib/ValueId.h"
#include "filelib/Velmora.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kUsage[] = R"(usage: vlmtool COMMAND [ARGS] [COMMAND [ARGS]...]
Commands run in order on one current session:
  new                      start an empty session
  open FILE                open a structured file
  save FILE                save the session
  export FILE FORMAT       export the session in a logger format
  root                     cursor to the root
  item TYPE [INDEX]        cursor to child INDEX of TYPE (65535, the default: the last)
  close                    cursor to the parent
  next | prev              cursor to the next or previous sibling
  insert TYPE [COUNT]      add COUNT (default 1) children of TYPE to the current block
  value ID VALUE           store a value: a text for text identifiers, else a number
                           (decimal or 0x hex) in the identifier's size, or hex:0a0b...
  data FILE                store a file's bytes as the block's data (1063 and 1066)
  delete-value ID          remove a value of the current block
  delete-item TYPE INDEX   remove a child and its subtree
  delete                   remove the current item (at the root: empty it)
  dump                     print the tree: block, parent, type[index], values
  compress IN OUT          compress a file
  decompress IN OUT        decompress a file
)";

struct Api
{
    qyr::os::DynamicLibrary library;
#define VLM_EXPORTS(X)                                                                             \
    X(OpenSession)                                                                                 \
    X(NewSession) X(CloseSession) X(SaveSession) X(ExportSession) X(GotoRoot) X(GetTypeCount)      \
        X(GetTypeList) X(GetItemCount) X(OpenItem) X(NextItem) X(PreviousItem) X(CloseItem)        \
            X(GetValueCount) X(GetValueList) X(GetValue) X(GetValSize) X(InsertValue)              \
                X(InsertData) X(DeleteValue) X(InsertItemBlocks) X(DeleteItem)                     \
                    X(DeleteCurrentItem) X(GetFileType) X(GetLastVEStr) X(Compress) X(DeCompress)
#define VLM_MEMBER(name) decltype(&::name) name = nullptr;
    VLM_EXPORTS(VLM_MEMBER)
#undef VLM_MEMBER

    bool Load()
    {
        if (!library.Load("Velmora"))
            return false;
        bool all = true;
#define VLM_BIND(name)                                                                             \
    name = library.Function<decltype(&::name)>(#name);                                             \
    all = all && name;
        VLM_EXPORTS(VLM_BIND)
#undef VLM_BIND
        return all;
    }
};

class Tool
{
public:
    explicit Tool(Api& api) : v(api) {}
    int Run(int argc, char** argv);

private:
    bool Fail(const std::string& what)
    {
        std::fprintf(stderr, "vlmtool: %s: %s\n", what.c_str(), v.GetLastVEStr());
        return false;
    }
    bool Usage(const std::string& what)
    {
        std::fprintf(stderr, "vlmtool: %s\n", what.c_str());
        return false;
    }
    bool Session()
    {
        if (handle_ < 0 && !v.NewSession(&handle_))
            return Fail("new");
        return true;
    }
    bool Command(const std::string& name, std::vector<std::string>& args);
    bool InsertValue(const std::string& id, const std::string& text);
    void Dump();
    void DumpBlock(int depth, int32_t parent, uint16_t type, int32_t index);
    std::string ValueText(int16_t id);

    Api& v;
    int32_t handle_ = -1;
    int32_t nextBlock_ = 0;
};

bool ParseNumber(const std::string& text, long long& value)
{
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0' && !text.empty();
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes)
{
    if (text.size() % 2)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        long b = std::strtol(pair, &end, 16);
        if (*end)
            return false;
        bytes.push_back(static_cast<uint8_t>(b));
    }
    return true;
}

bool Tool::InsertValue(const std::string& idText, const std::string& text)
{
    long long id = 0;
    if (!ParseNumber(idText, id) || id < 0 || id > 65535)
        return Usage("value: bad identifier " + idText);
    const auto valueId = static_cast<velmora::ValueID>(id);
    std::vector<uint8_t> bytes;
    if (text.rfind("hex:", 0) == 0) {
        if (!ParseHex(text.substr(4), bytes))
            return Usage("value: bad hex " + text);
        bytes.resize(std::max<size_t>(bytes.size(), velmora::FixedSize(valueId)), 0);
        bytes.push_back(0);
    } else if (velmora::IsText(valueId)) {
        bytes.assign(text.begin(), text.end());
        bytes.push_back(0);
    } else {
        long long number = 0;
        if (!ParseNumber(text, number))
            return Usage("value: not a number: " + text);
        for (uint32_t i = 0; i < 8; ++i)
            bytes.push_back(
                static_cast<uint8_t>(static_cast<unsigned long long>(number) >> (8 * i)));
    }
    if (!v.InsertValue(static_cast<int16_t>(valueId), bytes.data(), handle_))
        return Fail("value " + idText);
    return true;
}

std::string Tool::ValueText(int16_t id)
{
    int32_t size = 0;
    if (!v.GetValSize(id, &size, handle_))
        return "?";
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && !v.GetValue(id, bytes.data(), handle_))
        return "?";
    const auto valueId = static_cast<velmora::ValueID>(id);
    if (velmora::IsText(valueId)) {
        std::string text(bytes.begin(), bytes.end());
        if (!text.empty() && text.back() == '\0')
            text.pop_back();
        return "\"" + text + "\"";
    }
    std::string out;
    if (bytes.size() <= 8 && !bytes.empty()) {
        unsigned long long number = 0;
        for (size_t i = bytes.size(); i-- > 0;)
            number = (number << 8) | bytes[i];
        out = std::to_string(number) + " ";
    }
    char hex[3];
    const size_t shown = std::min<size_t>(bytes.size(), 16);
    out += "[";
    for (size_t i = 0; i < shown; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        out += hex;
    }
    if (bytes.size() > shown)
        out += "... " + std::to_string(bytes.size()) + " bytes";
    return out + "]";
}

void Tool::DumpBlock(int depth, int32_t parent, uint16_t type, int32_t index)
{
    const int32_t block = nextBlock_++;
    std::string indent(static_cast<size_t>(depth) * 2, ' ');
    if (depth == 0)
        std::printf("%d root\n", block);
    else
        std::printf("%s%d parent %d type %u[%d]\n", indent.c_str(), block, parent, type, index);
    uint16_t count = 0;
    v.GetValueCount(&count, handle_);
    std::vector<int16_t> ids(count);
    v.GetValueList(ids.data(), handle_);
    for (int16_t id : ids)
        std::printf("%s  %u = %s\n", indent.c_str(), static_cast<uint16_t>(id),
                    ValueText(id).c_str());
    v.GetTypeCount(&count, handle_);
    std::vector<int16_t> types(count);
    v.GetTypeList(types.data(), handle_);
    for (int16_t t : types) {
        uint16_t children = 0;
        v.GetItemCount(t, &children, handle_);
        for (int32_t i = 0; i < children; ++i) {
            v.OpenItem(t, i, handle_);
            DumpBlock(depth + 1, block, static_cast<uint16_t>(t), i);
            v.CloseItem(handle_);
        }
    }
}

void Tool::Dump()
{
    int16_t fileType = 0;
    v.GetFileType(&fileType, handle_);
    std::printf("session %d, file type %d\n", handle_, fileType);
    v.GotoRoot(handle_);
    nextBlock_ = 0;
    DumpBlock(0, -1, 0, 0);
}

bool Tool::Command(const std::string& name, std::vector<std::string>& a)
{
    auto number = [&](size_t i, long long fallback) {
        long long n = fallback;
        if (i < a.size() && !ParseNumber(a[i], n))
            n = fallback;
        return n;
    };
    if (name == "new") {
        if (handle_ >= 0)
            v.CloseSession(handle_);
        handle_ = -1;
        return Session();
    }
    if (name == "open") {
        if (handle_ >= 0)
            v.CloseSession(handle_);
        handle_ = -1;
        if (!v.OpenSession(a[0].c_str(), &handle_))
            return Fail("open " + a[0]);
        return true;
    }
    if (!Session())
        return false;
    if (name == "save")
        return v.SaveSession(a[0].c_str(), handle_) || Fail("save " + a[0]);
    if (name == "export")
        return v.ExportSession(a[0].c_str(), static_cast<int16_t>(number(1, 0)), handle_) ||
               Fail("export " + a[0]);
    if (name == "root")
        return v.GotoRoot(handle_) || Fail(name);
    if (name == "item")
        return v.OpenItem(static_cast<int16_t>(number(0, 0)),
                          static_cast<int32_t>(number(1, 65535)), handle_) ||
               Fail("item " + a[0]);
    if (name == "close")
        return v.CloseItem(handle_) || Fail(name);
    if (name == "next")
        return v.NextItem(handle_) || Fail(name);
    if (name == "prev")
        return v.PreviousItem(handle_) || Fail(name);
    if (name == "insert")
        return v.InsertItemBlocks(static_cast<int16_t>(number(0, 0)),
                                  static_cast<int16_t>(number(1, 1)), handle_) ||
               Fail("insert " + a[0]);
    if (name == "value")
        return InsertValue(a[0], a[1]);
    if (name == "data") {
        std::vector<uint8_t> bytes;
        if (!ReadFile(a[0], bytes))
            return Usage("cannot read " + a[0]);
        return v.InsertData(static_cast<int32_t>(bytes.size()), bytes.data(), handle_) ||
               Fail("data " + a[0]);
    }
    if (name == "delete-value")
        return v.DeleteValue(static_cast<int16_t>(number(0, 0)), handle_) ||
               Fail("delete-value " + a[0]);
    if (name == "delete-item")
        return v.DeleteItem(static_cast<int16_t>(number(0, 0)), static_cast<int32_t>(number(1, 0)),
                            handle_) ||
               Fail("delete-item " + a[0]);
    if (name == "delete")
        return v.DeleteCurrentItem(handle_) || Fail(name);
    if (name == "dump") {
        Dump();
        return true;
    }
    return Usage("unknown command " + name);
}

bool Transcode(Api& v, bool compress, const std::string& in, const std::string& out)
{
    std::vector<uint8_t> source;
    if (!ReadFile(in, source)) {
        std::fprintf(stderr, "vlmtool: cannot read %s\n", in.c_str());
        return false;
    }
    if (source.size() > 0x7FFFFFFE) {
        std::fprintf(stderr, "vlmtool: %s is too large\n", in.c_str());
        return false;
    }
    const auto length = static_cast<int32_t>(source.size());
    // The decoder trusts its caller to hold whatever the block can decode to.
    const size_t room =
        compress ? source.size() + 1 : velmora::Lzrw1khMaxDecodedSize(source.size());
    auto target = std::make_unique_for_overwrite<uint8_t[]>(room + 1);
    const int32_t n = compress ? v.Compress(source.data(), target.get(), length)
                               : v.DeCompress(source.data(), target.get(), length);
    if (n < 0) {
        std::fprintf(stderr, "vlmtool: %s is not a compressed block\n", in.c_str());
        return false;
    }
    if (!WriteFile(out, target.get(), static_cast<size_t>(n))) {
        std::fprintf(stderr, "vlmtool: cannot write %s\n", out.c_str());
        return false;
    }
    std::printf("%s: %d bytes -> %s: %d bytes\n", in.c_str(), length, out.c_str(), n);
    return true;
}

int Tool::Run(int argc, char** argv)
{
    const std::map<std::string, std::pair<size_t, size_t>> arity = {
        {"new", {0, 0}},          {"open", {1, 1}},        {"save", {1, 1}},   {"export", {2, 2}},
        {"root", {0, 0}},         {"item", {1, 2}},        {"close", {0, 0}},  {"next", {0, 0}},
        {"prev", {0, 0}},         {"insert", {1, 2}},      {"value", {2, 2}},  {"data", {1, 1}},
        {"delete-value", {1, 1}}, {"delete-item", {2, 2}}, {"delete", {0, 0}}, {"dump", {0, 0}},
        {"compress", {2, 2}},     {"decompress", {2, 2}},
    };
    for (int i = 1; i < argc;) {
        std::string name = argv[i++];
        auto it = arity.find(name);
        if (it == arity.end()) {
            Usage("unknown command " + name);
            return 2;
        }
        std::vector<std::string> args;
        while (args.size() < it->second.first && i < argc)
            args.emplace_back(argv[i++]);
        // Optional arguments end at the next command's name.
        while (args.size() < it->second.second && i < argc && !arity.count(argv[i]))
            args.emplace_back(argv[i++]);
        if (args.size() < it->second.first) {
            Usage(name + ": missing argument");
            return 2;
        }
        bool ok = name == "compress" || name == "decompress"
                      ? Transcode(v, name == "compress", args[0], args[1])
                      : Command(name, args);
        if (!ok)
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    Api api;
    if (!api.Load()) {
        std::fprintf(stderr, "vlmtool: cannot load the structured-file library: %s\n",
                     api.library.Error().c_str());
        return 1;
    }
    Tool tool(api);
    return tool.Run(argc, argv);
}
