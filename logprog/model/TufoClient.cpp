#include "logprog/model/TufoClient.h"

#include "platform/os/AtomicFile.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

namespace qyr::logmodel {

namespace {

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* Handle(void* curl)
{
    return static_cast<CURL*>(curl);
}

size_t ReadFromFile(char* buffer, size_t size, size_t count, void* file)
{
    return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

size_t WriteToFile(char* buffer, size_t size, size_t count, void* target)
{
    auto* file = static_cast<os::AtomicFile*>(target);
    return file->Write(buffer, size * count) ? size * count : 0;
}

size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

struct TufoClient::Transfer
{
    char errorText[CURL_ERROR_SIZE] = {};
};

TufoClient::TufoClient(TufoLogin login) : login_(std::move(login))
{
    GlobalInit();
}

TufoClient::~TufoClient()
{
    Disconnect();
}

std::string TufoClient::Url(const std::string& remoteName) const
{
    std::string url = "ftp://" + login_.host + ":" + std::to_string(login_.port) + "/";
    if (!remoteName.empty()) {
        char* escaped = curl_easy_escape(Handle(curl_), remoteName.c_str(), int(remoteName.size()));
        url += escaped ? escaped : "";
        curl_free(escaped);
    }
    return url;
}

int TufoClient::Progress(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow)
{
    auto& client = *static_cast<TufoClient*>(self);
    if (client.cancelled_)
        return 1;
    const int64_t moved = dlNow + ulNow;
    const auto now = std::chrono::steady_clock::now();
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

bool TufoClient::Perform(const std::string& remoteName, const std::function<void(void*)>& setUp,
                         Transfer& transfer)
{
    error_.clear();
    cancelled_ = false;
    stalled_ = false;
    lastMoved_ = -1;
    lastChange_ = std::chrono::steady_clock::now();
    if (!curl_)
        curl_ = curl_easy_init();
    CURL* curl = Handle(curl_);
    if (!curl) {
        error_ = "The FTP client could not start";
        return false;
    }
    // A reset keeps the logged-in connection for the next operation.
    curl_easy_reset(curl);
    const std::string url = Url(remoteName);
    const long limitMs = long(stallLimit_.count());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, login_.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, login_.password.c_str());
    curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPRT, 1L);
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limitMs);
    curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, limitMs);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long((limitMs + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TufoClient::Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    setUp(curl);
    const CURLcode code = curl_easy_perform(curl);
    // The buffer lives in transfer, which goes before the handle's next use.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (code == CURLE_OK)
        return true;
    if (stalled_)
        error_ = "The logger stopped answering";
    else if (cancelled_)
        error_ = "Cancelled";
    else if (code == CURLE_REMOTE_FILE_NOT_FOUND || !transfer.errorText[0])
        // libcurl's detail for a missing file in active mode names an unrelated address fault.
        error_ = curl_easy_strerror(code);
    else
        error_ = transfer.errorText;
    return false;
}

bool TufoClient::Connect()
{
    Transfer transfer;
    return Perform(
        {}, [](void* curl) { curl_easy_setopt(Handle(curl), CURLOPT_NOBODY, 1L); }, transfer);
}

bool TufoClient::Upload(const std::string& localFile, const std::string& remoteName)
{
    FILE* file = std::fopen(localFile.c_str(), "rb");
    if (!file) {
        error_ = "Cannot open " + localFile;
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    Transfer transfer;
    const bool sent = Perform(
        remoteName,
        [&](void* curl) {
            curl_easy_setopt(Handle(curl), CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(Handle(curl), CURLOPT_READFUNCTION, &ReadFromFile);
            curl_easy_setopt(Handle(curl), CURLOPT_READDATA, file);
            curl_easy_setopt(Handle(curl), CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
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
            curl_easy_setopt(Handle(curl), CURLOPT_WRITEFUNCTION, &WriteToFile);
            curl_easy_setopt(Handle(curl), CURLOPT_WRITEDATA, &file);
        },
        transfer);
    if (!received)
        return false;
    if (!file.Commit()) {
        error_ = file.Error();
        return false;
    }
    return true;
}

bool TufoClient::Delete(const std::string& remoteName)
{
    return Command("DELE " + remoteName);
}

bool TufoClient::Command(const std::string& line)
{
    curl_slist* commands = curl_slist_append(nullptr, line.c_str());
    Transfer transfer;
    const bool done = Perform(
        {},
        [&](void* curl) {
            curl_easy_setopt(Handle(curl), CURLOPT_NOBODY, 1L);
            curl_easy_setopt(Handle(curl), CURLOPT_QUOTE, commands);
        },
        transfer);
    curl_slist_free_all(commands);
    return done;
}

void TufoClient::Disconnect()
{
    if (curl_)
        curl_easy_cleanup(Handle(curl_));
    curl_ = nullptr;
}

} // namespace qyr::logmodel
