#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

class QSocketNotifier;
class QWidget;

namespace qyr::ui {

// Hand-over between the programs: a program's main window listens on a local socket named after
// its window class, in a folder only the user can enter; the other program connects and sends
// one message per connection: the bytes of a file path, ended by shutting its side for writing.
// An empty message asks the window to come to the front. The window answers HandOverTaken once
// it has the message, and takes it only if that answer went out: a sender that gets none (the
// window closed with the connection still queued, or dropped it) knows the file was not taken.
// The connection then stays open until the window has opened the file (or tried, and said why):
// a second byte, HandOverOpened. A sender that waits for it knows a file lost with a window that
// ended before opening it (the connection ends without it); one that wants only the first closes.

// The folder of the hand-over sockets: $XDG_RUNTIME_DIR/qyr/, else /tmp/qyr-<uid>/; with a
// trailing '/'.
std::string HandOverFolderPath();

// Makes the folder (mode 0700) when it is missing and checks that it is a real folder, not a
// symbolic link, owned by owner and closed to everyone else. False with a clear error otherwise.
bool PrepareHandOverFolder(const std::string& folder, uid_t owner, std::string& error);
// The same checks of a folder that must exist already, without making it: for a client that
// trusts what listens there only because nobody else could have put it there.
bool CheckHandOverFolder(const std::string& folder, uid_t owner, std::string& error);

// Whether a peer with these credentials may hand anything over: only the user's own processes.
bool AcceptsPeer(uid_t peerUid, uid_t ownUid);
// Whether the process at the other end of a connected local socket (descriptor) runs as
// ownUid, by the credentials the system took when it connected or listened; peerUid, when
// given, receives its user ((uid_t)-1 when the system cannot tell).
bool PeerIsUser(int descriptor, uid_t ownUid, uid_t* peerUid = nullptr);

// A connected, non-blocking stream socket to the local socket at path (closed on exec), or -1
// when nobody listens there within the time.
int ConnectLocalSocket(const std::string& path, int timeoutMs);

// The longest message taken, and the time a peer has to end it.
constexpr qsizetype MaxHandOverMessage = 64 * 1024;
constexpr int HandOverMessageTimeoutMs = 2000;
// The window's answer once it has taken a message, and how long a sender waits for it.
constexpr char HandOverTaken = '\x06';
constexpr int HandOverAnswerTimeoutMs = 5000;
// The second answer: the window has opened the file, or tried and told its user why not.
constexpr char HandOverOpened = '\x07';

// The kept connection of a file taken, held by the window until it has opened the file (or
// tried): Done sends HandOverOpened. Dropped without it, the connection just ends, and a sender
// that waits knows the file was not opened.
class HandOverReceipt
{
public:
    explicit HandOverReceipt(int descriptor) : fd_(descriptor) {}
    ~HandOverReceipt();
    HandOverReceipt(const HandOverReceipt&) = delete;
    HandOverReceipt& operator=(const HandOverReceipt&) = delete;
    // Sends the second answer (a sender that closed after the first hears nothing) and closes.
    void Done();

private:
    int fd_;
};

// Whether a failed connect to a socket's name (its errno) shows that nobody listens there: the
// system refused it, or the name is gone. Anything else (a full queue, no right to connect)
// leaves someone who may be listening.
bool NobodyListens(int connectError);

// Owned by the main window that others hand files to. Every message raises that window;
// a path is reported through FileHandedOver.
class HandOverServer : public QObject
{
    Q_OBJECT

public:
    HandOverServer(std::string_view className, QWidget* window, QObject* parent = nullptr);
    ~HandOverServer() override;

    // Starts listening; a socket left by a crash (nobody answers it) is replaced. Windows that
    // start together take the name in turn (a lock on the folder), so the later one finds the
    // first listening. False with Error() set when the folder is refused, or another instance of
    // the window answers.
    bool Listen();
    bool IsListening() const;
    // Stops listening: the name goes first, then the socket. Connections not answered yet are
    // closed unanswered, so their senders open their files themselves. A window calls it as it
    // begins to close, so that it takes no file it would not open.
    void Close();
    const std::string& Error() const { return error_; }
    // Whether the last Listen failed because another window of the class listens; any other
    // failure (a folder refused, a path too long for a socket) leaves the window unable to take
    // hand-overs at all, which its user must be told.
    bool AnotherListens() const { return anotherListens_; }
    const std::string& SocketPath() const { return socketPath_; }

    // During FileHandedOver: the file's receipt, for the window to answer once it has opened
    // the file. Not taken, the connection ends when the signal returns.
    std::unique_ptr<HandOverReceipt> TakeReceipt() { return std::move(receipt_); }

    // For tests: the time a peer has to end its message.
    void SetMessageTimeout(int milliseconds) { timeoutMs_ = milliseconds; }

signals:
    // A file path as the peer sent it (bytes, no encoding assumed).
    void FileHandedOver(const QByteArray& path);
    // Any complete message, after the window was raised.
    void MessageReceived(const QByteArray& message);

private:
    void Accept();
    void Deliver(const QByteArray& message, int receipt);
    void RaiseWindow();

    std::string className_;
    std::string socketPath_;
    std::string error_;
    bool anotherListens_ = false;
    QPointer<QWidget> window_;
    // The listening socket and its notifier; -1 when not listening.
    int listener_ = -1;
    QSocketNotifier* accepting_ = nullptr;
    // The parent of the connections being read.
    QObject* peers_ = nullptr;
    int timeoutMs_ = HandOverMessageTimeoutMs;
    std::unique_ptr<HandOverReceipt> receipt_;
};

enum class HandOverResult
{
    Sent,       // a window of that class took the message
    NoServer,   // nobody took it: nobody listens, or the window closed or dropped it before
                // answering; the file is the sender's to open
    Unanswered, // a window listens and holds the message but gave no answer within the time-out
                // (it is starting, or at a long task); it takes nothing of it. A window runs:
                // ask it again rather than start another beside it
    Refused,    // nothing was sent: a path with a NUL byte or too long, a folder not the user's
                // alone, or a listener that runs as another user
};

// Sends message to the window of that class and waits for its answer. error explains a Refused.
// With kept, a Sent leaves the connection open there (the caller closes it) for the second answer.
// whileWaiting, when given, runs about every 50 ms while the answer is awaited (a caller that
// keeps a window of its own painted meanwhile); an answer that comes meanwhile still counts.
HandOverResult SendHandOver(std::string_view className, std::string_view message,
                            std::string& error, int connectTimeoutMs = 500,
                            int answerTimeoutMs = HandOverAnswerTimeoutMs, int* kept = nullptr,
                            const std::function<void()>& whileWaiting = {});

// SendHandOver, asked again while the window listens but has not answered, until it answers, goes
// or patienceMs have passed (an ask begun before then runs its whole answer time): a busy window
// is still the running one. Unanswered when it never did.
HandOverResult SendHandOverPatiently(std::string_view className, std::string_view message,
                                     std::string& error, int patienceMs,
                                     const std::function<void()>& whileWaiting = {},
                                     int answerTimeoutMs = HandOverAnswerTimeoutMs);

enum class HandOverOpening
{
    Waiting, // no second answer yet
    Opened,  // the window opened the file, or tried and told its user why not
    Lost,    // the connection ended without it: the window went before opening the file
};
// Reads the second answer on a kept connection, without waiting.
HandOverOpening ReadHandOverOpening(int kept);

// Removes the hand-over socket of the class when nobody answers on it any more (its window's
// process died), under the folder's lock as Listen takes it. True when none is left there.
bool RemoveDeadHandOverSocket(std::string_view className);

} // namespace qyr::ui
