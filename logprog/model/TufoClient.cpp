/*
 * Runs blocking FTP operations through libcurl functions looked up at run time. Connect, Upload,
 * Download and Command each hand Perform a remote name and a small function that adds their own
 * options; Perform resets the one handle, sets the shared options, runs the transfer and turns a
 * failure into error_. During the transfer libcurl calls back into Progress, which reports bytes
 * and aborts on a cancel or a stall. The handle, the stall watch and error_ serve one operation at
 * a time, so operations on a client must not overlap.
 */
#include "logprog/model/TufoClient.h"

#include "platform/os/AtomicFile.h"
#include "platform/os/DynamicLibrary.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

namespace qyr::logmodel {

namespace {

// libcurl, loaded when the first client is made rather than with the program: it and what it
// needs (TLS, LDAP, SSH, IDN ...) are a fifth of the libraries the log program would load at
// every start, and few sessions reach a Tufo logger. Loaded once, and kept to the end of the
// process: never closed, as curl_global_cleanup is never called.
struct Curl
{
    // Either error is empty and the pointers below are set, or they are null, so Loaded has to
    // pass before one is called.
    os::DynamicLibrary library;
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyReset)(CURL*) = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    char* (*easyEscape)(CURL*, const char*, int) = nullptr;
    void (*free)(void*) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    // Why it could not be loaded; empty once it is.
    std::string error;
};

const Curl& TheCurl()
{
    // Never destroyed: closed at exit without its global cleanup, libcurl would be unloaded under
    // what it set up (the TLS library's state, its exit handlers) while that still points into it.
    static const Curl* const curl = [] {
        // A local static is initialised once even when several threads arrive together, so the
        // load and curl_global_init run a single time.
        auto made = std::make_unique<Curl>();
        Curl& c = *made;
        if (!c.library.Load("libcurl.so.4")) {
            c.error = c.library.Error();
            return made.release();
        }
        bool found = true;
        // The field's own type gives the signature to look up; found stays false after one miss.
        const auto take = [&](auto& function, const char* name) {
            function = c.library.Function<std::remove_reference_t<decltype(function)>>(name);
            found = found && function;
        };
        take(c.globalInit, "curl_global_init");
        take(c.easyInit, "curl_easy_init");
        take(c.easyReset, "curl_easy_reset");
        take(c.easySetopt, "curl_easy_setopt");
        take(c.easyPerform, "curl_easy_perform");
        take(c.easyStrerror, "curl_easy_strerror");
        take(c.easyEscape, "curl_easy_escape");
        take(c.free, "curl_free");
        take(c.slistAppend, "curl_slist_append");
        take(c.slistFreeAll, "curl_slist_free_all");
        take(c.easyCleanup, "curl_easy_cleanup");
        if (!found) {
            // Drops the functions already found, so a set error goes with null pointers
            // throughout.
            c = Curl{};
            c.error = "libcurl.so.4 lacks a function the FTP client needs";
            return made.release();
        }
        c.globalInit(CURL_GLOBAL_DEFAULT);
        return made.release();
    }();
    return *curl;
}

// False, with why in error, when libcurl could not be loaded.
bool Loaded(std::string& error)
{
    const Curl& curl = TheCurl();
    if (curl.error.empty())
        return true;
    error = "The FTP client could not start: " + curl.error;
    return false;
}

CURL* Handle(void* curl)
{
    return static_cast<CURL*>(curl);
}

size_t ReadFromFile(char* buffer, size_t size, size_t count, void* file)
{
    return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

// Returning fewer bytes than were handed over makes libcurl end the transfer with a write error.
size_t WriteToFile(char* buffer, size_t size, size_t count, void* target)
{
    auto* file = static_cast<os::AtomicFile*>(target);
    return file->Write(buffer, size * count) ? size * count : 0;
}

// Claims the bytes as taken; with no write function set, libcurl would print them to standard
// output.
size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

struct TufoClient::Transfer
{
    // Starts empty, so Perform can tell from the first character whether libcurl left any detail.
    char errorText[CURL_ERROR_SIZE] = {};
};

// Loads libcurl now; a failed load is reported by the first operation, through Loaded.
TufoClient::TufoClient(TufoLogin login) : login_(std::move(login))
{
    TheCurl();
}

TufoClient::~TufoClient()
{
    Disconnect();
}

// Needs libcurl loaded and curl_ made, as Perform ensures first. Escaping turns a "/" in the name
// into "%2F", so the name stays one path segment; an empty name gives the server's root.
std::string TufoClient::Url(const std::string& remoteName) const
{
    std::string url = "ftp://" + login_.host + ":" + std::to_string(login_.port) + "/";
    if (!remoteName.empty()) {
        char* escaped =
            TheCurl().easyEscape(Handle(curl_), remoteName.c_str(), int(remoteName.size()));
        url += escaped ? escaped : "";
        TheCurl().free(escaped);
    }
    return url;
}

// Called by libcurl throughout an operation; a result other than 0 aborts it. A change in the byte
// count restarts the stall watch, so a slow transfer may outlast the limit as long as bytes keep
// moving.
int TufoClient::Progress(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow)
{
    auto& client = *static_cast<TufoClient*>(self);
    if (client.cancelled_)
        return 1;
    const int64_t moved = dlNow + ulNow;
    const auto now = client.Now();
    if (moved != client.lastMoved_) {
        client.lastMoved_ = moved;
        client.lastChange_ = now;
        if (client.progress_)
            client.progress_(moved, dlTotal + ulTotal);
    } else if (now - client.lastChange_ > client.stallLimit_) {
        client.stalled_ = true;
        return 1;
    }
    return 0;
}

std::chrono::steady_clock::time_point TufoClient::Now() const
{
    return stallClock_ ? stallClock_() : std::chrono::steady_clock::now();
}

// setUp runs after the shared options, so it can replace them, as Download does with the write
// function. transfer must outlive the call, since libcurl writes its error text there.
bool TufoClient::Perform(const std::string& remoteName, const std::function<void(void*)>& setUp,
                         Transfer& transfer)
{
    error_.clear();
    cancelled_ = false;
    stalled_ = false;
    // No real count is -1, so the first progress call, even at 0 bytes, counts as a change and is
    // reported.
    lastMoved_ = -1;
    lastChange_ = Now();
    if (!Loaded(error_))
        return false;
    if (!curl_)
        curl_ = TheCurl().easyInit();
    CURL* curl = Handle(curl_);
    if (!curl) {
        error_ = "The FTP client could not start";
        return false;
    }
    // A reset keeps the logged-in connection for the next operation.
    TheCurl().easyReset(curl);
    const std::string url = Url(remoteName);
    const long limitMs = long(stallLimit_.count());
    TheCurl().easySetopt(curl, CURLOPT_URL, url.c_str());
    TheCurl().easySetopt(curl, CURLOPT_USERNAME, login_.user.c_str());
    TheCurl().easySetopt(curl, CURLOPT_PASSWORD, login_.password.c_str());
    // "-" selects active mode with the machine's default address: the logger connects back for the
    // data.
    TheCurl().easySetopt(curl, CURLOPT_FTPPORT, "-");
    TheCurl().easySetopt(curl, CURLOPT_FTP_USE_EPRT, 1L);
    TheCurl().easySetopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    // Keeps libcurl from using signals for timeouts, which would not suit a worker thread.
    TheCurl().easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    TheCurl().easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limitMs);
    TheCurl().easySetopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, limitMs);
    // This option takes whole seconds, so the limit is rounded up: 30000 ms gives 30, 500 ms gives
    // 1 rather than 0.
    TheCurl().easySetopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long((limitMs + 999) / 1000));
    // Progress is off by default; without this line neither Cancel nor the stall limit would take
    // effect.
    TheCurl().easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    TheCurl().easySetopt(curl, CURLOPT_XFERINFOFUNCTION, &TufoClient::Progress);
    TheCurl().easySetopt(curl, CURLOPT_XFERINFODATA, this);
    TheCurl().easySetopt(curl, CURLOPT_ERRORBUFFER, transfer.errorText);
    TheCurl().easySetopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    setUp(curl);
    const CURLcode code = TheCurl().easyPerform(curl);
    // The buffer lives in transfer, which goes before the handle's next use.
    TheCurl().easySetopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (code == CURLE_OK)
        return true;
    // Both abort through Progress and give the same libcurl code, so the flags tell them apart.
    if (stalled_)
        error_ = "The logger stopped answering";
    else if (cancelled_)
        error_ = "Cancelled";
    else if (code == CURLE_REMOTE_FILE_NOT_FOUND || !transfer.errorText[0])
        // libcurl's detail for a missing file in active mode names an unrelated address fault.
        error_ = TheCurl().easyStrerror(code);
    else
        error_ = transfer.errorText;
    return false;
}

// With no body wanted and an empty name, the operation amounts to little more than the login.
bool TufoClient::Connect()
{
    Transfer transfer;
    return Perform(
        {}, [](void* curl) { TheCurl().easySetopt(Handle(curl), CURLOPT_NOBODY, 1L); }, transfer);
}

bool TufoClient::Upload(const std::string& localFile, const std::string& remoteName)
{
    FILE* file = std::fopen(localFile.c_str(), "rb");
    if (!file) {
        error_ = "Cannot open " + localFile;
        return false;
    }
    // Measures the size, then goes back to the start, where ReadFromFile has to begin.
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    Transfer transfer;
    const bool sent = Perform(
        remoteName,
        [&](void* curl) {
            TheCurl().easySetopt(Handle(curl), CURLOPT_UPLOAD, 1L);
            TheCurl().easySetopt(Handle(curl), CURLOPT_READFUNCTION, &ReadFromFile);
            TheCurl().easySetopt(Handle(curl), CURLOPT_READDATA, file);
            // The cast matters: a variadic call converts nothing, and this option reads a
            // curl_off_t.
            TheCurl().easySetopt(Handle(curl), CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
        },
        transfer);
    std::fclose(file);
    return sent;
}

bool TufoClient::Download(const std::string& remoteName, const std::string& localFile)
{
    os::AtomicFile file;
    if (!file.Open(localFile)) {
        error_ = file.Error();
        return false;
    }
    Transfer transfer;
    const bool received = Perform(
        remoteName,
        [&](void* curl) {
            TheCurl().easySetopt(Handle(curl), CURLOPT_WRITEFUNCTION, &WriteToFile);
            TheCurl().easySetopt(Handle(curl), CURLOPT_WRITEDATA, &file);
        },
        transfer);
    // Commit is reached only after a complete transfer, so a broken download never takes the place
    // of localFile.
    if (!received)
        return false;
    if (!file.Commit()) {
        error_ = file.Error();
        return false;
    }
    return true;
}

// The name goes into the command as it stands, without the escaping Url applies.
bool TufoClient::Delete(const std::string& remoteName)
{
    return Command("DELE " + remoteName);
}

bool TufoClient::Command(const std::string& line)
{
    // Checked here as well as in Perform, because slistAppend is called before Perform and would
    // be null.
    if (!Loaded(error_))
        return false;
    curl_slist* commands = TheCurl().slistAppend(nullptr, line.c_str());
    Transfer transfer;
    const bool done = Perform(
        {},
        [&](void* curl) {
            TheCurl().easySetopt(Handle(curl), CURLOPT_NOBODY, 1L);
            TheCurl().easySetopt(Handle(curl), CURLOPT_QUOTE, commands);
        },
        transfer);
    // libcurl does not copy the list, so it has to last until Perform returns; the next reset
    // clears the handle's pointer to it.
    TheCurl().slistFreeAll(commands);
    return done;
}

// Closes the kept connection; the next operation makes a new handle and logs in again. Calling it
// twice does no harm, but it must not run during an operation, which would lose its handle.
void TufoClient::Disconnect()
{
    if (curl_)
        TheCurl().easyCleanup(Handle(curl_));
    curl_ = nullptr;
}

} // namespace qyr::logmodel
