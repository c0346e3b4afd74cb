/*
 * Turns automation calls into length-prefixed messages and back, for both ends of a connection. On
 * the calling side AutomationCallClient packs the arguments with EncodeRequest, hands the bytes to
 * Exchange and unpacks the returned body through DecodeReply. On the serving side TakeFrame strips
 * the length prefix, DecodeRequest checks the body and ServeAutomationMessage runs it on an
 * AutomationServer. Both decoders check against the Shapes table, and later code picks fields by
 * position relying on that check, so the table, the serving switch and the client methods have to
 * agree.
 */
#include "logprog/automation/AutomationProtocol.h"

#include "common/core/LittleEndian.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace qyr::automation {

namespace {

// What each method sends and gets back: 'i' integer, 's' text, 'a' integer array. A reply
// starts with the result.
struct MethodShape
{
    AutomationMethod method;
    const char* name;
    // One letter per field, so the string's length is also the field count: "iss" stands for three
    // fields.
    const char* request;
    const char* reply;
};

// clang-format off
constexpr MethodShape Shapes[AutomationMethodCount] = {
    {AutomationMethod::ConnectToECU,     "ConnectToECU",     "ss",   "i"},
    {AutomationMethod::GetECUType,       "GetECUType",       "ss",   "iss"},
    {AutomationMethod::SetupChange,      "SetupChange",      "s",    "is"},
    {AutomationMethod::GetConfiguration, "GetConfiguration", "s",    "is"},
    {AutomationMethod::AddParameters,    "AddParameters",    "ia",   "iia"},
    {AutomationMethod::DeleteParameters, "DeleteParameters", "ia",   "iia"},
    {AutomationMethod::ParamList,        "ParamList",        "i",    "iiaaa"},
    {AutomationMethod::GetStatus,        "GetStatus",        "",     "i"},
    {AutomationMethod::StartLogging,     "StartLogging",     "",     "i"},
    {AutomationMethod::SaveLog,          "SaveLog",          "s",    "i"},
    {AutomationMethod::Terminate,        "Terminate",        "",     "i"},
    {AutomationMethod::Tile,             "Tile",             "iii",  "ii"},
    {AutomationMethod::ConnectToFile,    "ConnectToFile",    "ss",   "iss"},
    {AutomationMethod::DataChange,       "DataChange",       "ii",   "i"},
    {AutomationMethod::RequestChange,    "RequestChange",    "iiii", "iiiii"},
    {AutomationMethod::CloseFile,        "CloseFile",        "i",    "ii"},
};
// clang-format on

const MethodShape* ShapeOf(uint8_t method)
{
    // The number comes from the wire as a plain byte; refusing 0 and anything above 16 keeps the
    // index below within 0 to 15.
    if (method < 1 || method > AutomationMethodCount)
        return nullptr;
    // Holds only while the rows follow the enum's numbering from 1: ParamList is 7 and sits in row
    // 6. A new method needs its row at the matching place and a higher AutomationMethodCount.
    return &Shapes[method - 1];
}

// The letters returned here serve as tag bytes on the wire and are also the letters of the shape
// strings, so the two have to change together.
char KindOf(const AutomationField& field)
{
    if (std::holds_alternative<int32_t>(field))
        return 'i';
    if (std::holds_alternative<std::string>(field))
        return 's';
    // The variant has three alternatives, so what is left is the integer array.
    return 'a';
}

void StoreU32(uint8_t* at, uint32_t value)
{
    core::StoreU32LE(at, value);
}

uint32_t LoadU32(const uint8_t* at)
{
    return core::LoadU32LE(at);
}

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    // Kept as an offset, not a pointer, because the resize may move the storage.
    const size_t at = out.size();
    out.resize(at + 4);
    StoreU32(out.data() + at, value);
}

// The bytes a field takes on the wire.
size_t FieldSize(const AutomationField& field)
{
    // These sizes have to match what PutField writes, since Message derives the length prefix from
    // them before a field is written. A text is one tag byte, four length bytes and its
    // characters: "COM1" takes 9.
    if (const auto* text = std::get_if<std::string>(&field))
        return 5 + text->size();
    if (const auto* values = std::get_if<std::vector<int32_t>>(&field))
        return 5 + 4 * values->size();
    // An integer is its tag and four value bytes, with no length in between.
    return 5;
}

void PutField(std::vector<uint8_t>& out, const AutomationField& field)
{
    const char kind = KindOf(field);
    out.push_back(uint8_t(kind));
    if (kind == 'i') {
        // The cast keeps the bit pattern, so -1 travels as four FF bytes and Reader::Field casts
        // it back to -1.
        PutU32(out, uint32_t(std::get<int32_t>(field)));
    } else if (kind == 's') {
        const std::string& text = std::get<std::string>(field);
        PutU32(out, uint32_t(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    } else {
        // A full sample array is 1025 entries a call: written in one pass, not byte by byte.
        const auto& values = std::get<std::vector<int32_t>>(field);
        PutU32(out, uint32_t(values.size()));
        const size_t at = out.size();
        // All the room is made before the pointer is taken; the loop does not grow the vector, so
        // the pointer stays valid.
        out.resize(at + 4 * values.size());
        uint8_t* to = out.data() + at;
        for (int32_t v : values) {
            StoreU32(to, uint32_t(v));
            to += 4;
        }
    }
}

// A message of header bytes and fields, its length prefix written in place, so the body is
// never copied into a second buffer.
std::vector<uint8_t> Message(std::initializer_list<uint8_t> header,
                             const std::vector<AutomationField>& fields)
{
    // For ConnectToECU with "COM1" and "19200" this is 4 + 3 + 9 + 10 = 26 bytes.
    size_t size = 4 + header.size();
    for (const AutomationField& field : fields)
        size += FieldSize(field);
    std::vector<uint8_t> out;
    out.reserve(size);
    // The prefix does not count its own four bytes: the 26-byte message above announces 22.
    PutU32(out, uint32_t(size - 4));
    out.insert(out.end(), header.begin(), header.end());
    for (const AutomationField& field : fields)
        PutField(out, field);
    return out;
}

// A forward-only cursor over bytes it does not own, so they have to outlive it. The position never
// passes the size, which is why the unsigned subtraction of the two cannot wrap, and each read
// compares the bytes left before it touches them. A failed read may leave the cursor behind a tag
// already taken, so callers give up on the message and do not retry.
class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool U8(uint8_t& value)
    {
        if (size_ - at_ < 1)
            return false;
        value = data_[at_++];
        return true;
    }
    bool U32(uint32_t& value)
    {
        // Comparing what is left, not the position plus 4, keeps the test free of a sum that could
        // overflow.
        if (size_ - at_ < 4)
            return false;
        value = LoadU32(data_ + at_);
        at_ += 4;
        return true;
    }
    // Reads a tag and its content, and replaces the caller's field only after the checks have
    // passed.
    bool Field(char expected, AutomationField& field, std::string& error)
    {
        uint8_t tag = 0;
        if (!U8(tag))
            return Fail(error, "message ends before a field");
        // Callers pass 'i', 's' or 'a', so once the tag matches, whatever is not handled by the
        // first two branches below is an array.
        if (tag != uint8_t(expected))
            return Fail(error, std::string("field of kind '") + expected + "' expected");
        // The same four bytes mean different things by tag: the value itself for 'i', a byte count
        // for 's', an entry count for 'a'.
        uint32_t value = 0;
        if (!U32(value))
            return Fail(error, "message ends inside a field");
        if (tag == 'i') {
            field = int32_t(value);
            return true;
        }
        if (tag == 's') {
            // Both limits are tested before the string is built, so a huge announced length causes
            // no allocation. A text of 4096 bytes passes, one of 4097 does not.
            if (value > MaxAutomationText || value > size_ - at_)
                return Fail(error, "text field too long");
            field = std::string(reinterpret_cast<const char*>(data_ + at_), value);
            at_ += value;
            return true;
        }
        // The division rounds down: with 10 bytes left, two entries are accepted and three are
        // refused.
        if (value > uint32_t(AutomationSampleSlots) || value > (size_ - at_) / 4)
            return Fail(error, "array field too long");
        // Switches the variant to an array of the announced length and fills it in place, without
        // a temporary vector.
        auto& values = field.emplace<std::vector<int32_t>>(value);
        for (uint32_t i = 0; i < value; ++i, at_ += 4)
            values[i] = int32_t(LoadU32(data_ + at_));
        return true;
    }
    bool AtEnd() const { return at_ == size_; }

    // Gives back false so that a caller can set the reason and leave in one statement.
    static bool Fail(std::string& error, const std::string& text)
    {
        error = text;
        return false;
    }

private:
    const uint8_t* data_;
    size_t size_;
    // Index of the next unread byte, from 0 up to and including the size.
    size_t at_ = 0;
};

// Reads the field count and then each field in the order of the shape. On failure the vector may
// be partly filled, so its content counts only when the result is true.
bool ReadFields(Reader& reader, const char* shape, std::vector<AutomationField>& fields,
                std::string& error)
{
    uint8_t count = 0;
    if (!reader.U8(count))
        return Reader::Fail(error, "message ends before its field count");
    // Settled before the loop, so that indexing the shape by the count cannot run past its end. An
    // empty shape, as for GetStatus, accepts only a count of 0.
    if (count != std::strlen(shape))
        return Reader::Fail(error, "wrong number of fields");
    // Drops whatever the caller's vector held; each place starts as integer 0 until its field is
    // read.
    fields.assign(count, AutomationField{});
    for (uint8_t i = 0; i < count; ++i)
        if (!reader.Field(shape[i], fields[i], error))
            return false;
    // A body must be used up exactly; leftover bytes mean that the sender's layout differs from
    // the shape.
    if (!reader.AtEnd())
        return Reader::Fail(error, "bytes after the last field");
    return true;
}

// std::get throws std::bad_variant_access on another kind, so this and the two accessors below are
// meant for fields whose kinds a decoder has checked.
const std::vector<int32_t>& Ints(const AutomationField& field)
{
    return std::get<std::vector<int32_t>>(field);
}

// The array sizes each method fixes: the channel lists hold exactly 120 entries, the sample
// arrays of one reply are equally long (at most 1025, checked when read).
bool ArraysFit(AutomationMethod method, const std::vector<AutomationField>& fields, bool reply,
               std::string& error)
{
    switch (method) {
    case AutomationMethod::AddParameters:
    case AutomationMethod::DeleteParameters:
        // In a reply the list stands behind the result and the count, at index 2; in a request
        // only the count precedes it, so it is at index 1.
        if (Ints(fields[reply ? 2 : 1]).size() != size_t(AutomationChannelSlots))
            return Reader::Fail(error, "channel list not of 120 entries");
        return true;
    case AutomationMethod::ParamList:
        // A ParamList request carries just the read position, so there are arrays to compare only
        // in a reply.
        if (reply && (Ints(fields[2]).size() != Ints(fields[3]).size() ||
                      Ints(fields[2]).size() != Ints(fields[4]).size()))
            return Reader::Fail(error, "sample arrays of different lengths");
        return true;
    default:
        return true;
    }
}

int32_t Int(const AutomationField& field)
{
    return std::get<int32_t>(field);
}

const std::string& Str(const AutomationField& field)
{
    return std::get<std::string>(field);
}

std::vector<int32_t> ToVector(const AutomationChannels& channels)
{
    return std::vector<int32_t>(channels.begin(), channels.end());
}

// Copies every entry it is given, so the vector must not hold more than 120; for decoded messages
// ArraysFit has established exactly that length.
void FromVector(const std::vector<int32_t>& values, AutomationChannels& channels)
{
    std::copy(values.begin(), values.end(), channels.begin());
}

} // namespace

// A value outside the enum yields "?" and not a null pointer, so callers can build text from the
// result directly.
const char* AutomationMethodName(AutomationMethod method)
{
    const MethodShape* shape = ShapeOf(uint8_t(method));
    return shape ? shape->name : "?";
}

// The match is exact, including upper and lower case.
std::optional<AutomationMethod> AutomationMethodByName(std::string_view name)
{
    for (const MethodShape& shape : Shapes)
        if (name == shape.name)
            return shape.method;
    return std::nullopt;
}

// Writes the fields as given without looking at the shape; a mismatch is found by DecodeRequest at
// the receiving end. GetStatus without fields becomes 7 bytes: a prefix of 3, then 'Q', 8 and 0.
std::vector<uint8_t> EncodeRequest(const AutomationRequest& request)
{
    return Message({uint8_t('Q'), uint8_t(request.method), uint8_t(request.fields.size())},
                   request.fields);
}

std::vector<uint8_t> EncodeReply(const AutomationReply& reply)
{
    // A failure has no field count: the status 1 is followed directly by one text field. The text
    // is cut to 4096 bytes because Reader::Field refuses a longer one, which would hide the real
    // reason.
    if (!reply.ok)
        return Message({uint8_t('R'), uint8_t(reply.method), 1},
                       {AutomationField(reply.error.substr(0, MaxAutomationText))});
    return Message({uint8_t('R'), uint8_t(reply.method), 0, uint8_t(reply.fields.size())},
                   reply.fields);
}

bool DecodeRequest(const uint8_t* body, size_t size, AutomationRequest& request, std::string& error)
{
    Reader reader(body, size);
    uint8_t tag = 0, method = 0;
    if (!reader.U8(tag) || tag != 'Q')
        return Reader::Fail(error, "not a request");
    // A body that ends before the method byte and a number without a row both give null here and
    // fail alike.
    const MethodShape* shape = reader.U8(method) ? ShapeOf(method) : nullptr;
    if (!shape)
        return Reader::Fail(error, "unknown method");
    request.method = shape->method;
    // The order matters: ArraysFit picks fields by index and kind, which is valid only once
    // ReadFields has succeeded.
    return ReadFields(reader, shape->request, request.fields, error) &&
           ArraysFit(shape->method, request.fields, false, error);
}

bool DecodeReply(const uint8_t* body, size_t size, AutomationReply& reply, std::string& error)
{
    Reader reader(body, size);
    uint8_t tag = 0, method = 0, status = 0;
    if (!reader.U8(tag) || tag != 'R')
        return Reader::Fail(error, "not a reply");
    const MethodShape* shape = reader.U8(method) ? ShapeOf(method) : nullptr;
    if (!shape)
        return Reader::Fail(error, "unknown method");
    reply.method = shape->method;
    // Only 0 (success) and 1 (failure) are known; another value would leave the layout of the rest
    // undecided.
    if (!reader.U8(status) || status > 1)
        return Reader::Fail(error, "reply without a valid status");
    reply.ok = status == 0;
    // The failure branch sets no fields, so without this a reused reply object would keep those of
    // an earlier call.
    reply.fields.clear();
    if (!reply.ok) {
        AutomationField text;
        // A refusal sent by the server still decodes successfully: the function returns true with
        // ok false, while a false return means a malformed message.
        if (!reader.Field('s', text, error))
            return false;
        if (!reader.AtEnd())
            return Reader::Fail(error, "bytes after the failure's text");
        reply.error = Str(text);
        return true;
    }
    return ReadFields(reader, shape->reply, reply.fields, error) &&
           ArraysFit(shape->method, reply.fields, true, error);
}

// Takes at most one message a call, so a caller with several queued repeats it until Partial.
// Partial and TooLong leave both vectors untouched; an announced length of 0 is Ready with an
// empty body.
FrameState TakeFrame(std::vector<uint8_t>& buffer, std::vector<uint8_t>& body)
{
    if (buffer.size() < 4)
        return FrameState::Partial;
    const uint32_t length = LoadU32(buffer.data());
    // Tested before waiting for the body, so an excessive length is refused as soon as its four
    // bytes are there.
    if (length > MaxAutomationMessage)
        return FrameState::TooLong;
    // The first test guarantees four bytes, so the subtraction cannot wrap. With 10 bytes buffered
    // and a length of 7 only 6 body bytes have arrived, and the answer is Partial.
    if (buffer.size() - 4 < length)
        return FrameState::Partial;
    // The body is copied out before the erase moves the following bytes to the front.
    body.assign(buffer.begin() + 4, buffer.begin() + 4 + length);
    buffer.erase(buffer.begin(), buffer.begin() + 4 + length);
    return FrameState::Ready;
}

std::string AutomationSocketPath(const std::string& handOverFolder)
{
    const char* named = std::getenv("QYR_AUTOMATION");
    // A variable that is set but empty counts as not set.
    if (named && *named)
        return named;
    return handOverFolder + "vo95";
}

// Expects a request that has passed DecodeRequest, as fields are taken by index and kind.
// Arguments the server may change are copied into locals, passed by reference and sent back behind
// the result in argument order, which is the layout of the method's reply shape.
AutomationReply ServeAutomationRequest(AutomationServer& server, const AutomationRequest& request)
{
    AutomationReply reply;
    reply.method = request.method;
    const auto& f = request.fields;
    try {
        switch (request.method) {
        case AutomationMethod::ConnectToECU:
            reply.fields = {server.ConnectToECU(Str(f[0]), Str(f[1]))};
            break;
        case AutomationMethod::GetECUType: {
            std::string type = Str(f[0]), other = Str(f[1]);
            const int32_t result = server.GetECUType(type, other);
            reply.fields = {result, type, other};
            break;
        }
        case AutomationMethod::SetupChange: {
            std::string file = Str(f[0]);
            server.SetupChange(file);
            // The call returns nothing, but a reply starts with a result, so a fixed 0 fills that
            // place; Terminate, Tile and CloseFile do the same.
            reply.fields = {0, file};
            break;
        }
        case AutomationMethod::GetConfiguration: {
            std::string file = Str(f[0]);
            const int32_t result = server.GetConfiguration(file);
            reply.fields = {result, file};
            break;
        }
        case AutomationMethod::AddParameters:
        case AutomationMethod::DeleteParameters: {
            int32_t count = Int(f[0]);
            AutomationChannels channels{};
            FromVector(Ints(f[1]), channels);
            // The two methods have the same shapes and differ only in the call made.
            const int32_t result = request.method == AutomationMethod::AddParameters
                                       ? server.AddParameters(count, channels)
                                       : server.DeleteParameters(count, channels);
            // Built after the call, so it carries the count and the list as the server left them.
            reply.fields = {result, count, ToVector(channels)};
            break;
        }
        case AutomationMethod::ParamList: {
            int32_t readPos = Int(f[0]);
            // Large: kept off the stack of whatever thread serves, and not zeroed, since only
            // the entries the server filled are sent.
            const auto arrays = std::make_unique_for_overwrite<std::array<AutomationSamples, 3>>();
            const int32_t result =
                server.ParamList(readPos, (*arrays)[0], (*arrays)[1], (*arrays)[2]);
            // Limits the entries copied, not the result sent: -1 copies none and 2000 copies 1025,
            // while the reply still holds -1 or 2000, which AutomationCallClient::ParamList then
            // rejects.
            const size_t n = size_t(std::clamp(result, 0, AutomationSampleSlots));
            reply.fields = {result, readPos};
            for (const AutomationSamples& array : *arrays)
                reply.fields.emplace_back(std::vector<int32_t>(array.begin(), array.begin() + n));
            break;
        }
        case AutomationMethod::GetStatus:
            reply.fields = {server.GetStatus()};
            break;
        case AutomationMethod::StartLogging:
            reply.fields = {server.StartLogging()};
            break;
        case AutomationMethod::SaveLog:
            reply.fields = {server.SaveLog(Str(f[0]))};
            break;
        case AutomationMethod::Terminate:
            server.Terminate();
            reply.fields = {0};
            break;
        case AutomationMethod::Tile: {
            int32_t percent = Int(f[1]);
            server.Tile(Int(f[0]), percent, Int(f[2]));
            reply.fields = {0, percent};
            break;
        }
        case AutomationMethod::ConnectToFile: {
            std::string path = Str(f[0]), label = Str(f[1]);
            const int32_t result = server.ConnectToFile(path, label);
            reply.fields = {result, path, label};
            break;
        }
        case AutomationMethod::DataChange:
            reply.fields = {server.DataChange(Int(f[0]), Int(f[1]))};
            break;
        case AutomationMethod::RequestChange: {
            int32_t a = Int(f[0]), b = Int(f[1]), c = Int(f[2]), d = Int(f[3]);
            const int32_t result = server.RequestChange(a, b, c, d);
            reply.fields = {result, a, b, c, d};
            break;
        }
        case AutomationMethod::CloseFile: {
            int32_t id = Int(f[0]);
            server.CloseFile(id);
            reply.fields = {0, id};
            break;
        }
        }
    } catch (const AutomationError& error) {
        // Only AutomationError becomes a failed reply; any other exception passes on to the
        // caller.
        reply.ok = false;
        reply.error = error.what();
        reply.fields.clear();
    }
    return reply;
}

std::vector<uint8_t> ServeAutomationMessage(AutomationServer& server,
                                            const AutomationRequest& request)
{
    // The other methods take the ordinary path. The bytes written by hand below have to stay
    // identical to what EncodeReply produces for the shape "iiaaa".
    if (request.method != AutomationMethod::ParamList)
        return EncodeReply(ServeAutomationRequest(server, request));
    // A full batch is three arrays of 1025 entries a call: written from the arrays themselves,
    // without the reply's field vectors in between.
    int32_t readPos = Int(request.fields[0]);
    const auto arrays = std::make_unique_for_overwrite<std::array<AutomationSamples, 3>>();
    int32_t result = 0;
    try {
        result = server.ParamList(readPos, (*arrays)[0], (*arrays)[1], (*arrays)[2]);
    } catch (const AutomationError& error) {
        // A failure holds just a text, so the ordinary encoder does for it.
        AutomationReply reply;
        reply.method = request.method;
        reply.ok = false;
        reply.error = error.what();
        return EncodeReply(reply);
    }
    const size_t n = size_t(std::clamp(result, 0, AutomationSampleSlots));
    // Prefix, four header bytes, two integers and three arrays: two samples give 18 + 3 * 13 = 57
    // bytes, a full batch 12333. The writes below advance a bare pointer, so this sum has to match
    // them exactly.
    std::vector<uint8_t> out(4 + 4 + 2 * 5 + 3 * (5 + 4 * n));
    uint8_t* at = out.data();
    StoreU32(at, uint32_t(out.size() - 4));
    at += 4;
    // In order: reply tag, method, status 0 for success, and the field count.
    for (const uint8_t header : {uint8_t('R'), uint8_t(request.method), uint8_t(0), uint8_t(5)})
        *at++ = header;
    for (const int32_t value : {result, readPos}) {
        *at++ = 'i';
        StoreU32(at, uint32_t(value));
        at += 4;
    }
    for (const AutomationSamples& array : *arrays) {
        *at++ = 'a';
        // The limited count goes here, since it has to agree with the entries that follow; the
        // server's own result was sent above.
        StoreU32(at, uint32_t(n));
        at += 4;
        // Stops at n because the later entries were never initialised.
        for (size_t i = 0; i < n; ++i, at += 4)
            StoreU32(at, uint32_t(array[i]));
    }
    return out;
}

std::string DescribeRequest(const AutomationRequest& request)
{
    std::string line = AutomationMethodName(request.method);
    for (const AutomationField& field : request.fields) {
        line += ' ';
        if (std::holds_alternative<int32_t>(field)) {
            line += std::to_string(Int(field));
        } else if (std::holds_alternative<std::string>(field)) {
            line += '"';
            // Line breaks inside a text become blanks, so that one call stays one line of the log.
            for (char c : Str(field))
                line += (c == '\n' || c == '\r') ? ' ' : c;
            line += '"';
        } else {
            line += '[' + std::to_string(Ints(field).size()) + ']';
        }
    }
    return line;
}

// The path shared by all the client methods below. It returns only a successful reply of the
// requested method with its shape checked, which lets them pick fields by index; everything else
// ends in an exception.
AutomationReply AutomationCallClient::Call(AutomationMethod method,
                                           std::vector<AutomationField> fields)
{
    const std::vector<uint8_t> body = Exchange(EncodeRequest({method, std::move(fields)}));
    AutomationReply reply;
    std::string error;
    if (!DecodeReply(body.data(), body.size(), reply, error))
        throw AutomationError(std::string(AutomationMethodName(method)) + ": malformed reply (" +
                              error + ")");
    // DecodeReply chose the shape by the method named in the reply, so until this comparison the
    // fields could be those of a different call.
    if (reply.method != method)
        throw AutomationError(std::string(AutomationMethodName(method)) +
                              ": reply to another call");
    // The server's refusal is thrown with the method's name in front, as the same exception type
    // the serving side caught.
    if (!reply.ok)
        throw AutomationError(std::string(AutomationMethodName(method)) + ": " + reply.error);
    return reply;
}

int32_t AutomationCallClient::ConnectToECU(const std::string& port, const std::string& baud)
{
    return Int(Call(AutomationMethod::ConnectToECU, {port, baud}).fields[0]);
}

int32_t AutomationCallClient::GetECUType(std::string& type, std::string& other)
{
    // The references are written only after Call has returned, so a call that throws leaves the
    // caller's texts as they were. The methods below keep to the same order.
    AutomationReply reply = Call(AutomationMethod::GetECUType, {type, other});
    type = Str(reply.fields[1]);
    other = Str(reply.fields[2]);
    return Int(reply.fields[0]);
}

void AutomationCallClient::SetupChange(std::string& file)
{
    // The text is copied out before the temporary reply is destroyed at the end of the statement.
    file = Str(Call(AutomationMethod::SetupChange, {file}).fields[1]);
}

int32_t AutomationCallClient::GetConfiguration(std::string& file)
{
    AutomationReply reply = Call(AutomationMethod::GetConfiguration, {file});
    file = Str(reply.fields[1]);
    return Int(reply.fields[0]);
}

int32_t AutomationCallClient::AddParameters(int32_t& count, AutomationChannels& channels)
{
    // All 120 entries travel both ways, whatever the count says, because ArraysFit accepts no
    // other length.
    AutomationReply reply = Call(AutomationMethod::AddParameters, {count, ToVector(channels)});
    count = Int(reply.fields[1]);
    FromVector(Ints(reply.fields[2]), channels);
    return Int(reply.fields[0]);
}

int32_t AutomationCallClient::DeleteParameters(int32_t& count, AutomationChannels& channels)
{
    AutomationReply reply = Call(AutomationMethod::DeleteParameters, {count, ToVector(channels)});
    count = Int(reply.fields[1]);
    FromVector(Ints(reply.fields[2]), channels);
    return Int(reply.fields[0]);
}

int32_t AutomationCallClient::ParamList(int32_t& readPos, AutomationSamples& channels,
                                        AutomationSamples& values, AutomationSamples& times)
{
    AutomationReply reply = Call(AutomationMethod::ParamList, {readPos});
    const int32_t n = Int(reply.fields[0]);
    const auto& replyChannels = Ints(reply.fields[2]);
    // A count outside the arrays (or beyond what came with it) is never used as an index.
    if (n < 0 || n > AutomationSampleSlots || size_t(n) > replyChannels.size())
        throw AutomationError("ParamList: sample count " + std::to_string(n) + " out of range");
    // Moved only after the count has been accepted, so a rejected reply leaves the caller's read
    // position unchanged.
    readPos = Int(reply.fields[1]);
    std::copy_n(replyChannels.begin(), n, channels.begin());
    // The check against the channel array covers this one and the next too, as ArraysFit has
    // required equal lengths. Entries from n on keep what the caller had in them.
    std::copy_n(Ints(reply.fields[3]).begin(), n, values.begin());
    std::copy_n(Ints(reply.fields[4]).begin(), n, times.begin());
    return n;
}

int32_t AutomationCallClient::GetStatus()
{
    return Int(Call(AutomationMethod::GetStatus, {}).fields[0]);
}

int32_t AutomationCallClient::StartLogging()
{
    return Int(Call(AutomationMethod::StartLogging, {}).fields[0]);
}

int32_t AutomationCallClient::SaveLog(const std::string& file)
{
    return Int(Call(AutomationMethod::SaveLog, {file}).fields[0]);
}

void AutomationCallClient::Terminate()
{
    // The reply is awaited although its result is dropped, so a failure still throws.
    Call(AutomationMethod::Terminate, {});
}

void AutomationCallClient::Tile(int32_t position, int32_t& percent, int32_t mode)
{
    // Field 0 is the fixed 0 of a call without a result; the percentage the server settled on
    // follows it.
    percent = Int(Call(AutomationMethod::Tile, {position, percent, mode}).fields[1]);
}

int32_t AutomationCallClient::ConnectToFile(std::string& path, std::string& label)
{
    AutomationReply reply = Call(AutomationMethod::ConnectToFile, {path, label});
    path = Str(reply.fields[1]);
    label = Str(reply.fields[2]);
    return Int(reply.fields[0]);
}

int32_t AutomationCallClient::DataChange(int32_t which, int32_t flags)
{
    return Int(Call(AutomationMethod::DataChange, {which, flags}).fields[0]);
}

int32_t AutomationCallClient::RequestChange(int32_t& a, int32_t& fileId, int32_t& c, int32_t& d)
{
    // The four values come back in fields 1 to 4 in argument order, behind the result.
    AutomationReply reply = Call(AutomationMethod::RequestChange, {a, fileId, c, d});
    a = Int(reply.fields[1]);
    fileId = Int(reply.fields[2]);
    c = Int(reply.fields[3]);
    d = Int(reply.fields[4]);
    return Int(reply.fields[0]);
}

void AutomationCallClient::CloseFile(int32_t& fileId)
{
    fileId = Int(Call(AutomationMethod::CloseFile, {fileId}).fields[1]);
}

} // namespace qyr::automation
